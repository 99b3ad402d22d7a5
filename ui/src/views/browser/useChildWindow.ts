// Which children of a long list are drawn: those near the visible part of the
// scrolling pane. A folder of thousands of children would otherwise have the
// page build, lay out and restyle thousands of rows, again for every frame of
// probe answers. Children left out are collapsed rows of one row height each,
// so the spacers that stand for them keep every drawn row at its place.

import { useLayoutEffect, useState, type RefObject } from "react";
import { measureOnScroll, scrollParent, type RowWindow } from "../monitors/useRowWindow";

/** lists shorter than this are drawn whole */
export const WINDOW_FROM = 200;
/** children drawn above and below the visible ones */
const OVERSCAN = 20;
/** the height assumed for a row until one has been measured */
const ROW_HEIGHT_GUESS = 24;

/**
 * The range of the children to draw, given their paths, for a list whose
 * first child follows `anchor` in the same block. An open child is taller
 * than one row by its block of children, measured where it is drawn. Without
 * layout (no scrolling parent, or one of no height, as in tests without a
 * browser) every child is drawn.
 */
export function useChildWindow(paths: readonly string[], anchor: RefObject<HTMLElement | null>): RowWindow {
  const count = paths.length;
  const [range, setRange] = useState<RowWindow>({ start: 0, end: Math.min(count, 2 * OVERSCAN), rowHeight: ROW_HEIGHT_GUESS });

  useLayoutEffect(() => {
    const element = anchor.current;
    const scroller = element ? scrollParent(element) : null;
    const all = (): void => setRange((w) => (w.start === 0 && w.end === count ? w : { ...w, start: 0, end: count }));
    if (!element || !scroller) {
      all();
      return;
    }
    const indexOf = new Map(paths.map((path, index) => [path, index]));
    const measure = (): void => {
      const viewHeight = scroller.clientHeight;
      if (viewHeight === 0) {
        all();
        return;
      }
      let rowHeight = 0;
      const extra = new Map<number, number>();
      for (const drawn of element.parentElement?.children ?? []) {
        if (!(drawn instanceof HTMLElement) || !drawn.classList.contains("tree-row")) continue;
        rowHeight ||= drawn.offsetHeight;
        const below = drawn.nextElementSibling;
        const index = indexOf.get(drawn.dataset.path ?? "");
        if (index !== undefined && below instanceof HTMLElement && below.classList.contains("tree-children")) {
          extra.set(index, below.offsetHeight);
        }
      }
      rowHeight ||= ROW_HEIGHT_GUESS;
      const viewTop = scroller.getBoundingClientRect().top - element.getBoundingClientRect().top;
      const viewBottom = viewTop + viewHeight;
      let first = count;
      let last = count;
      for (let i = 0, y = 0; i < count; i++) {
        const height = rowHeight + (extra.get(i) ?? 0);
        if (first === count && y + height > viewTop) first = i;
        if (y >= viewBottom) {
          last = i;
          break;
        }
        y += height;
      }
      const start = Math.max(0, Math.min(first, last) - OVERSCAN);
      const end = Math.min(count, last + OVERSCAN);
      setRange((w) => (w.start === start && w.end === end && w.rowHeight === rowHeight ? w : { start, end, rowHeight }));
    };
    // the list's block grows and shrinks as open children load or close
    return measureOnScroll(scroller, measure, element.parentElement ? [element.parentElement] : []);
  }, [paths, count, anchor]);

  return { ...range, start: Math.min(range.start, count), end: Math.min(range.end, count) };
}
