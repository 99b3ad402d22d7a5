// The width of the tree pane in percent of the split area, remembered in
// local storage across runs.

export const SPLIT_KEY = "qm.split.leftPct";
export const SPLIT_MIN = 20;
export const SPLIT_MAX = 80;
export const SPLIT_DEFAULT = 42;

export const clampSplit = (percent: number): number => Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, percent));

/** A stored text whose leading decimal number is finite gives that number clamped; anything else the default. */
export function parseSplitPercent(text: string | null): number {
  if (text === null) return SPLIT_DEFAULT;
  const value = parseFloat(text);
  return Number.isFinite(value) ? clampSplit(value) : SPLIT_DEFAULT;
}
