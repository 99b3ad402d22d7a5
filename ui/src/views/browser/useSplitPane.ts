import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { readText, writeText } from "../../store/preferences";
import { clampSplit, parseSplitPercent, SPLIT_DEFAULT, SPLIT_KEY } from "./splitPercent";

export interface SplitPane {
  leftPercent: number;
  dragging: boolean;
  dividerProps: {
    onMouseDown(event: MouseEvent): void;
    onDoubleClick(): void;
    onKeyDown(event: KeyboardEvent): void;
  };
}

/**
 * The draggable divider of the split area: the mouse drags it anywhere in the
 * window, a double click resets it, the arrow keys nudge it. Every value is
 * written to local storage, the first one as soon as the view exists.
 */
export function useSplitPane(area: RefObject<HTMLElement | null>): SplitPane {
  const [leftPercent, setLeftPercent] = useState(() => parseSplitPercent(readText(SPLIT_KEY)));
  const [dragging, setDragging] = useState(false);
  const endDrag = useRef<(() => void) | null>(null);

  useEffect(() => writeText(SPLIT_KEY, String(leftPercent)), [leftPercent]);
  useEffect(() => () => endDrag.current?.(), []);

  const onMouseDown = (event: MouseEvent): void => {
    event.preventDefault();
    endDrag.current?.();
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    setDragging(true);
    const onMove = (move: globalThis.MouseEvent): void => {
      const rect = area.current?.getBoundingClientRect();
      if (!rect || rect.width <= 0) return;
      setLeftPercent(clampSplit(((move.clientX - rect.left) / rect.width) * 100));
    };
    const stop = (): void => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", stop);
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      endDrag.current = null;
      setDragging(false);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", stop);
    endDrag.current = stop;
  };

  const onKeyDown = (event: KeyboardEvent): void => {
    const step = event.shiftKey ? 5 : 1;
    if (event.key === "ArrowLeft") setLeftPercent((p) => clampSplit(p - step));
    else if (event.key === "ArrowRight") setLeftPercent((p) => clampSplit(p + step));
    else return;
    event.preventDefault();
  };

  return {
    leftPercent,
    dragging,
    dividerProps: { onMouseDown, onDoubleClick: () => setLeftPercent(SPLIT_DEFAULT), onKeyDown },
  };
}
