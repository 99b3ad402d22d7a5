// Access to the web view's local storage. Storage may be unavailable or full
// and any stored text may have been edited by hand, so every read validates
// what it finds and every access swallows storage errors: a bad preference is
// treated as absent instead of breaking the page.

import { accentPalette, DEFAULT_ACCENT } from "../api/bridge";

export const ACCENT_KEY = "qm.accent";
export const AUTO_BROWSE_KEY = "qm.autoBrowse";
export const MONITOR_KEY_PREFIX = "qm.monitor.";
export const SETTINGS_DIALOG_SIZE_KEY = "qm.dialogSize.settings";

function storage(): Storage | null {
  try {
    return typeof window === "undefined" ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function readText(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // a preference that cannot be stored is simply not remembered
  }
}

export function removeKey(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing to undo
  }
}

/** The stored accent id, or the default when absent or not a palette id. */
export function readAccent(): string {
  const id = readText(ACCENT_KEY);
  return accentPalette.some((a) => a.id === id) ? id! : DEFAULT_ACCENT;
}

/** Auto browse is on only when the stored text is exactly "1". */
export function readAutoBrowse(): boolean {
  return readText(AUTO_BROWSE_KEY) === "1";
}

export const monitorKey = (connId: string): string => MONITOR_KEY_PREFIX + connId;

export interface StoredSize {
  w: number;
  h: number;
}

export type StoredSizeRead = { kind: "absent" } | { kind: "invalid-json" } | { kind: "unusable" } | { kind: "size"; size: StoredSize };

/**
 * Reads a dialog size stored as the JSON object {w, h}. Distinguishes text
 * that is not JSON (the caller removes it) from JSON that holds no usable
 * size (null, a list, missing or non-finite numbers), which is ignored.
 */
export function readStoredSize(key: string): StoredSizeRead {
  const text = readText(key);
  if (text === null) return { kind: "absent" };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { kind: "invalid-json" };
  }
  if (typeof parsed !== "object" || parsed === null) return { kind: "unusable" };
  const { w, h } = parsed as Record<string, unknown>;
  if (typeof w !== "number" || typeof h !== "number" || !Number.isFinite(w) || !Number.isFinite(h)) {
    return { kind: "unusable" };
  }
  return { kind: "size", size: { w, h } };
}
