// The zoom of the whole page: one field, kept in the web view's zoom factor.
// The zoom is not remembered between runs; every start resets it to 100 %.

import { setZoom } from "../shell/ipc";
import { createStore, type Store } from "./createStore";

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;
export const ZOOM_STEP = 0.1;
export const ZOOM_DEFAULT = 1;

export interface ZoomState {
  /** web view zoom factor, two decimals, within ZOOM_MIN … ZOOM_MAX */
  zoom: number;
  stepIn(): void;
  stepOut(): void;
  reset(): void;
}

export type ZoomStore = Store<ZoomState>;

/** Rounds half up to two decimals (so 1 + 0.1 + 0.1 is exactly 1.2) and clamps. */
export function normalizeZoom(z: number): number {
  const rounded = Math.floor(z * 100 + 0.5) / 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, rounded));
}

export function createZoomStore(): ZoomStore {
  return createStore<ZoomState>((set, get) => {
    const applyZoom = (z: number): void => {
      const n = normalizeZoom(z);
      try {
        setZoom(n).catch(() => {});
      } catch {
        // the store follows the user's choice even when the shell refuses
      }
      set({ zoom: n });
    };
    return {
      zoom: ZOOM_DEFAULT,
      stepIn: () => applyZoom(get().zoom + ZOOM_STEP),
      stepOut: () => applyZoom(get().zoom - ZOOM_STEP),
      reset: () => applyZoom(ZOOM_DEFAULT),
    };
  });
}

/**
 * Resets the web view to 100 % and adds the zoom keys (Ctrl or Meta with
 * "=" / "+", "-" and "0"), handled before any element sees the press.
 * Returns a function that removes the key handler.
 */
export function installZoomShortcuts(store: ZoomStore, target: Window = window): () => void {
  store.getState().reset();
  const onKey = (event: KeyboardEvent): void => {
    if (!event.ctrlKey && !event.metaKey) return;
    const zoom = store.getState();
    switch (event.key) {
      case "=":
      case "+":
        zoom.stepIn();
        break;
      case "-":
        zoom.stepOut();
        break;
      case "0":
        zoom.reset();
        break;
      default:
        return;
    }
    event.preventDefault();
  };
  target.addEventListener("keydown", onKey, true);
  return () => target.removeEventListener("keydown", onKey, true);
}
