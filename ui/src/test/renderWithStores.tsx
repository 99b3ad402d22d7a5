// Renders a component inside fresh stores, as the start-up code would.

import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { createAppStore, type AppStoreOptions } from "../store/appStore";
import { StoresProvider } from "../store/StoresContext";
import { createZoomStore } from "../store/zoomStore";

export function renderWithStores(ui: ReactElement, options: AppStoreOptions = {}) {
  const app = createAppStore(options);
  const zoom = createZoomStore();
  const result = render(
    <StoresProvider app={app} zoom={zoom}>
      {ui}
    </StoresProvider>,
  );
  return { ...result, app, zoom };
}

/** Lets every settled promise run its continuations. */
export const flush = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/** A promise whose outcome the test decides. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
