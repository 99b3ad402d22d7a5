// Hands the two stores to the components: the start-up code makes them once,
// tests make fresh ones per case.

import { createContext, useContext, type ReactNode } from "react";
import { useStore } from "./createStore";
import type { AppState, AppStore } from "./appStore";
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

export function useAppStore<U>(selector: (state: AppState) => U): U {
  return useStore(useStores().app, selector);
}

export function useZoomStore<U>(selector: (state: ZoomState) => U): U {
  return useStore(useStores().zoom, selector);
}
