// Draws only the table rows near the visible part of the scrolling view: a
// thousand live rows that all change ten times a second would otherwise have
// the browser lay out the whole table for every batch of values.

import { useLayoutEffect, useState, type RefObject } from "react";

/** rows drawn above and below the visible ones */
const OVERSCAN = 12;
/** the height assumed for a row until one has been measured */
const ROW_HEIGHT_GUESS = 34;

export interface RowWindow {
  start: number;
  end: number;
  /** the measured (or assumed) height of one row in pixels */
  rowHeight: number;
}

/** The nearest ancestor that scrolls vertically, or null. */
export function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

/**
 * Calls `measure` now and then at most once per frame after `scroller`
 * scrolls or it or one of `alsoResized` changes size; gives the function that
 * stops this.
 */
export function measureOnScroll(scroller: HTMLElement, measure: () => void, alsoResized: Element[] = []): () => void {
  let frame = 0;
  const schedule = (): void => {
    if (frame === 0)
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
  };
  measure();
  scroller.addEventListener("scroll", schedule, { passive: true });
  const resizes = typeof ResizeObserver === "function" ? new ResizeObserver(schedule) : null;
  for (const element of [scroller, ...alsoResized]) resizes?.observe(element);
  return () => {
    scroller.removeEventListener("scroll", schedule);
    resizes?.disconnect();
    if (frame !== 0) cancelAnimationFrame(frame);
  };
}

/**
 * The range of `count` rows to draw inside `body`. Without layout (no
 * scrolling parent, or one of no height, as in tests without a browser)
 * every row is drawn.
 */
export function useRowWindow(count: number, body: RefObject<HTMLElement | null>): RowWindow {
  const [range, setRange] = useState<RowWindow>({ start: 0, end: count, rowHeight: ROW_HEIGHT_GUESS });

  useLayoutEffect(() => {
    const element = body.current;
    const scroller = element ? scrollParent(element) : null;
    if (!element || !scroller) {
      setRange((w) => (w.start === 0 && w.end === count ? w : { ...w, start: 0, end: count }));
      return;
    }
    const measure = (): void => {
      const viewHeight = scroller.clientHeight;
      if (viewHeight === 0) {
        setRange((w) => (w.start === 0 && w.end === count ? w : { ...w, start: 0, end: count }));
        return;
      }
      const drawnRow = element.querySelector<HTMLElement>("tr[data-row-id]");
      const rowHeight = drawnRow?.offsetHeight || ROW_HEIGHT_GUESS;
      const bodyTop = element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      const first = Math.floor(-bodyTop / rowHeight);
      const start = Math.max(0, Math.min(count, first - OVERSCAN));
      const end = Math.max(start, Math.min(count, first + Math.ceil(viewHeight / rowHeight) + OVERSCAN));
      setRange((w) => (w.start === start && w.end === end && w.rowHeight === rowHeight ? w : { start, end, rowHeight }));
    };
    return measureOnScroll(scroller, measure);
  }, [count, body]);

  return { ...range, start: Math.min(range.start, count), end: Math.min(range.end, count) };
}
