import { useEffect, useRef, type PointerEvent } from "react";
import { readStoredSize, removeKey, writeText } from "../store/preferences";

export interface DialogResizeGripProps {
  /** style-sheet selector of the dialog box: the nearest matching ancestor */
  selector: string;
  minW?: number;
  minH?: number;
  /** local-storage key under which the size is remembered */
  persistKey?: string;
}

const RESIZING_CLASS = "dialog-resizing";

// the upper bound wins when the window is smaller than the minimum
const clamp = (v: number, lo: number, hi: number): number => Math.min(Math.max(v, lo), hi);
const maxWidth = (): number => (window.innerWidth * 96) / 100;
const maxHeight = (): number => (window.innerHeight * 92) / 100;

interface Drag {
  box: HTMLElement;
  width: number;
  height: number;
  x: number;
  y: number;
}

/** The corner grip that resizes a dialog and, with a key, remembers the size. */
export function DialogResizeGrip({ selector, minW = 320, minH = 180, persistKey }: DialogResizeGripProps) {
  const gripRef = useRef<HTMLDivElement>(null);
  // the drag's start values live outside the drawn state: a drag draws nothing again
  const drag = useRef<Drag | null>(null);

  const findBox = (): HTMLElement | null => gripRef.current?.parentElement?.closest<HTMLElement>(selector) ?? null;

  useEffect(() => {
    if (!persistKey) return;
    const box = gripRef.current?.parentElement?.closest<HTMLElement>(selector);
    const stored = readStoredSize(persistKey);
    if (stored.kind === "invalid-json") removeKey(persistKey);
    if (stored.kind !== "size" || !box) return;
    box.style.width = `${clamp(stored.size.w, minW, maxWidth())}px`;
    box.style.height = `${clamp(stored.size.h, minH, maxHeight())}px`;
  }, [selector, minW, minH, persistKey]);

  useEffect(() => () => document.body.classList.remove(RESIZING_CLASS), []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>): void => {
    const box = findBox();
    if (!box) return;
    event.preventDefault();
    try {
      event.currentTarget.setPointerCapture(event.pointerId);
    } catch {
      // a pointer that cannot be captured still resizes while it stays on the grip
    }
    const rect = box.getBoundingClientRect();
    drag.current = { box, width: rect.width, height: rect.height, x: event.clientX, y: event.clientY };
    document.body.classList.add(RESIZING_CLASS);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>): void => {
    const d = drag.current;
    if (!d) return;
    d.box.style.width = `${clamp(d.width + event.clientX - d.x, minW, maxWidth())}px`;
    d.box.style.height = `${clamp(d.height + event.clientY - d.y, minH, maxHeight())}px`;
  };

  const onPointerEnd = (): void => {
    const d = drag.current;
    if (d && persistKey) {
      const rect = d.box.getBoundingClientRect();
      writeText(persistKey, JSON.stringify({ w: Math.round(rect.width), h: Math.round(rect.height) }));
    }
    drag.current = null;
    document.body.classList.remove(RESIZING_CLASS);
  };

  const onDoubleClick = (): void => {
    const box = findBox();
    if (box) {
      box.style.width = "";
      box.style.height = "";
    }
    if (persistKey) removeKey(persistKey);
  };

  return (
    <div
      ref={gripRef}
      className="dialog-grip"
      title="drag to resize · double-click to reset"
      aria-label="resize dialog"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerEnd}
      onPointerCancel={onPointerEnd}
      onDoubleClick={onDoubleClick}
    >
      <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
        <path d="M14 6L6 14M14 10L10 14M14 14L14 14" />
      </svg>
    </div>
  );
}
