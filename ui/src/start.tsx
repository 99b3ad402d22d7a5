// Start of the front end, in order: the stored accent is applied and the
// application store made, the zoom store made and reset with its keys
// installed, then the frame is mounted.

import { createRoot } from "react-dom/client";
import { applyAccent } from "./api/bridge";
import { App } from "./App";
import { createAppStore, type AppStore } from "./store/appStore";
import { readAccent } from "./store/preferences";
import { StoresProvider } from "./store/StoresContext";
import { createZoomStore, installZoomShortcuts, type ZoomStore } from "./store/zoomStore";

export interface FrontEnd {
  app: AppStore;
  zoom: ZoomStore;
  stop(): void;
}

export function startFrontEnd(root: HTMLElement): FrontEnd {
  const accent = readAccent();
  applyAccent(accent);
  const app = createAppStore({ accent });
  const zoom = createZoomStore();
  const removeZoomKeys = installZoomShortcuts(zoom);
  const reactRoot = createRoot(root);
  reactRoot.render(
    <StoresProvider app={app} zoom={zoom}>
      <App />
    </StoresProvider>,
  );
  return {
    app,
    zoom,
    stop() {
      reactRoot.unmount();
      // values already received are kept; none are applied after this
      app.dispose();
      removeZoomKeys();
    },
  };
}
