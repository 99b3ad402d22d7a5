import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";

export interface SelectOption<V> {
  value: V;
  label: string;
}

export interface SelectProps<V> {
  value: V;
  onValue(value: V): void;
  options: readonly SelectOption<V>[];
  disabled?: boolean;
  className?: string;
  title?: string;
  /** the button's width */
  width?: number | string;
}

export const OPTION_HEIGHT = 26;
export const MENU_PADDING = 8;
export const MENU_MAX_HEIGHT = 234;
const MENU_GAP = 4;
const MENU_MARGIN = 8;
/** scrolls and resizes right after opening (the opening click's own layout shifts) do not close the menu */
const SETTLE_MS = 250;

interface MenuPlace {
  top: number;
  left: number;
  width: number;
  height: number;
  openedAt: number;
}

/** Where the menu goes: below the button, or above it when it would not fit. */
export function menuPlacement(rect: DOMRect, optionCount: number, innerHeight: number) {
  const height = Math.min(optionCount * OPTION_HEIGHT + MENU_PADDING, MENU_MAX_HEIGHT);
  const top = rect.bottom + height + MENU_MARGIN > innerHeight ? rect.top - height - MENU_GAP : rect.bottom + MENU_GAP;
  return { top, left: rect.left, width: rect.width, height };
}

/** A drop-down drawn in the dark theme; its menu lives at the end of the body so no dialog clips it. */
export function Select<V>({ value, onValue, options, disabled = false, className, title, width }: SelectProps<V>) {
  const buttonRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<MenuPlace | null>(null);
  const [highlight, setHighlight] = useState(-1);
  const open = place !== null;
  const currentIndex = options.findIndex((o) => Object.is(o.value, value));

  const close = (): void => setPlace(null);

  const openMenu = (): void => {
    const rect = buttonRef.current?.getBoundingClientRect();
    if (!rect) return;
    setPlace({ ...menuPlacement(rect, options.length, window.innerHeight), openedAt: performance.now() });
    setHighlight(currentIndex >= 0 ? currentIndex : options.length > 0 ? 0 : -1);
  };

  const choose = (index: number): void => {
    const option = options[index];
    close();
    if (option) onValue(option.value);
  };

  // page-wide listeners only while the menu is open
  useEffect(() => {
    if (!place) return;
    const inside = (target: EventTarget | null): boolean =>
      target instanceof Node && (!!buttonRef.current?.contains(target) || !!menuRef.current?.contains(target));
    const settled = (): boolean => performance.now() - place.openedAt >= SETTLE_MS;
    const onPointerDown = (e: MouseEvent): void => {
      if (!inside(e.target)) close();
    };
    const onKey = (e: globalThis.KeyboardEvent): void => {
      if (e.key === "Escape") close();
    };
    const onScroll = (e: Event): void => {
      if (!settled()) return;
      const target = e.target;
      if (target instanceof Node && menuRef.current?.contains(target)) return;
      // only a scroll of something that holds the button moves it away from its menu
      const button = buttonRef.current;
      const holdsButton = target === document || target === window || (target instanceof Node && !!button && target.contains(button));
      if (holdsButton) close();
    };
    const onResize = (): void => {
      if (settled()) close();
    };
    document.addEventListener("mousedown", onPointerDown, true);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("scroll", onScroll, true);
    window.addEventListener("resize", onResize);
    return () => {
      document.removeEventListener("mousedown", onPointerDown, true);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("scroll", onScroll, true);
      window.removeEventListener("resize", onResize);
    };
  }, [place]);

  useLayoutEffect(() => {
    if (!open || highlight < 0) return;
    const option = menuRef.current?.querySelectorAll<HTMLElement>(".select-option")[highlight];
    option?.scrollIntoView?.({ block: "nearest" });
  }, [open, highlight]);

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>): void => {
    if (disabled) return;
    if (!open) {
      if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") {
        e.preventDefault();
        openMenu();
      }
      return;
    }
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        setHighlight((h) => Math.min(h + 1, options.length - 1));
        break;
      case "ArrowUp":
        e.preventDefault();
        setHighlight((h) => Math.max(h - 1, 0));
        break;
      case "Enter":
      case " ":
        e.preventDefault();
        if (highlight >= 0) choose(highlight);
        else close();
        break;
      case "Escape":
        e.preventDefault();
        close();
        break;
    }
  };

  const classes = ["select", open ? "open" : "", className ?? ""].filter(Boolean).join(" ");

  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className={classes}
        disabled={disabled}
        title={title}
        style={width !== undefined ? { width } : undefined}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close() : openMenu())}
        onKeyDown={onKeyDown}
      >
        <span className="select-label">{options[currentIndex]?.label ?? ""}</span>
        <svg className="select-caret" viewBox="0 0 10 10" width="10" height="10" aria-hidden="true">
          <path d="M2 3.5l3 3 3-3" />
        </svg>
      </button>
      {place &&
        createPortal(
          <div
            ref={menuRef}
            className="select-menu"
            style={{ top: place.top, left: place.left, width: place.width, maxHeight: place.height }}
          >
            <div className="select-list" role="listbox">
              {options.map((option, index) => (
                <button
                  key={index}
                  type="button"
                  role="option"
                  aria-selected={index === currentIndex}
                  className={index === highlight ? "select-option active" : "select-option"}
                  onMouseEnter={() => setHighlight(index)}
                  onClick={() => choose(index)}
                >
                  <span className="select-option-label">{option.label}</span>
                  {index === currentIndex && (
                    <svg className="select-check" viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
                      <path d="M2.5 6.5l2.5 2.5 4.5-5.5" />
                    </svg>
                  )}
                </button>
              ))}
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
