// Hands the two stores to the components: the start-up code makes them once,
// tests make fresh ones per case.

import { createContext, useContext, type ReactNode } from "react";
import { useStore } from "./createStore";
import type { AppState, AppStore } from "./appStore";
import type { Equality } from "./equality";
import type { ZoomState, ZoomStore } from "./zoomStore";

interface Stores {
  app: AppStore;
  zoom: ZoomStore;
}

const StoresContext = createContext<Stores | null>(null);

export function StoresProvider({ app, zoom, children }: Stores & { children: ReactNode }) {
  return <StoresContext.Provider value={{ app, zoom }}>{children}</StoresContext.Provider>;
}

function useStores(): Stores {
  const stores = useContext(StoresContext);
  if (!stores) throw new Error("StoresProvider is missing");
  return stores;
}

/** The application store itself (for its browser-state cache). */
export function useAppStoreApi(): AppStore {
  return useStores().app;
}

/**
 * A value of the application store; the caller is drawn again when it
 * changes, as `equal` (identity when not given) decides. A selector that
 * builds a new list or record on each call needs an equality such as
 * shallowEqual.
 */
export function useAppStore<U>(selector: (state: AppState) => U, equal?: Equality<U>): U {
  return useStore(useStores().app, selector, equal);
}

export function useZoomStore<U>(selector: (state: ZoomState) => U, equal?: Equality<U>): U {
  return useStore(useStores().zoom, selector, equal);
}
