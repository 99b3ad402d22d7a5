// Waits, in component tests, for the node tree's answers to reach its rows:
// the answers arrive in promises, the rows hear of them in the next frame.

import { act } from "@testing-library/react";
import { flush } from "./renderWithStores";

const nextFrame = (): Promise<void> => new Promise((resolve) => requestAnimationFrame(() => resolve()));

export const settleTree = (): Promise<void> =>
  act(async () => {
    await flush();
    await nextFrame();
  });
