import { afterEach, describe, expect, it } from "vitest";
import { installFakeBackend, type FakeBackend } from "../test/fakeBackend";
import { createZoomStore, installZoomShortcuts, normalizeZoom } from "./zoomStore";

let backend: FakeBackend | undefined;
let removeKeys: (() => void) | undefined;

afterEach(() => {
  removeKeys?.();
  removeKeys = undefined;
  backend?.uninstall();
  backend = undefined;
});

const times = (n: number, f: () => void) => Array.from({ length: n }, f);
const zoomCalls = () => backend!.callsOf("plugin:webview|set_webview_zoom").map((p) => (p as { value: number }).value);

describe("ZoomStore", () => {
  it("steps by 0.1 between 50 % and 200 % and never drifts off two decimals", () => {
    backend = installFakeBackend();
    const zoom = createZoomStore();
    times(2, () => zoom.getState().stepIn());
    expect(zoom.getState().zoom).toBe(1.2);
    times(8, () => zoom.getState().stepIn());
    expect(zoom.getState().zoom).toBe(2);
    zoom.getState().stepIn();
    expect(zoom.getState().zoom).toBe(2);
    zoom.getState().reset();
    times(6, () => zoom.getState().stepOut());
    expect(zoom.getState().zoom).toBe(0.5);
    expect(zoomCalls().slice(0, 2)).toEqual([1.1, 1.2]);
    expect(backend.callsOf("plugin:webview|set_webview_zoom")[0]).toEqual({ label: "main", value: 1.1 });
  });

  it.each([
    [1.125, 1.13],
    [0.3, 0.5],
    [7, 2],
    [1.2000000000000002, 1.2],
  ])("normalizes %s to %s", (z, n) => expect(normalizeZoom(z)).toBe(n));

  it("changes even when the shell refuses or is missing", () => {
    backend = installFakeBackend({ "plugin:webview|set_webview_zoom": () => Promise.reject("not allowed") });
    const zoom = createZoomStore();
    zoom.getState().stepIn();
    backend.uninstall();
    zoom.getState().stepIn();
    expect(zoom.getState().zoom).toBe(1.2);
  });
});

describe("zoom keys", () => {
  const press = (init: KeyboardEventInit) => {
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  };

  it("resets the web view to 100 % when installed", () => {
    backend = installFakeBackend();
    const zoom = createZoomStore();
    zoom.setState({ zoom: 1.5 });
    removeKeys = installZoomShortcuts(zoom);
    expect([zoom.getState().zoom, zoomCalls()]).toEqual([1, [1]]);
  });

  it.each<[string, KeyboardEventInit, number, boolean]>([
    ["Ctrl and =", { key: "=", ctrlKey: true }, 1.1, true],
    ["Ctrl, Shift and = (yields +)", { key: "+", ctrlKey: true, shiftKey: true }, 1.1, true],
    ["Meta and number-pad +", { key: "+", code: "NumpadAdd", metaKey: true }, 1.1, true],
    ["Ctrl and -", { key: "-", ctrlKey: true }, 0.9, true],
    ["Ctrl, Alt and number-pad -", { key: "-", code: "NumpadSubtract", ctrlKey: true, altKey: true }, 0.9, true],
    ["plain =", { key: "=" }, 1, false],
    ["plain 0", { key: "0" }, 1, false],
    ["Ctrl and a", { key: "a", ctrlKey: true }, 1, false],
  ])("%s", (_case, init, expected, prevented) => {
    backend = installFakeBackend();
    const zoom = createZoomStore();
    removeKeys = installZoomShortcuts(zoom);
    expect(press(init)).toBe(prevented);
    expect(zoom.getState().zoom).toBe(expected);
  });

  it("Ctrl+0 returns to 100 %", () => {
    backend = installFakeBackend();
    const zoom = createZoomStore();
    removeKeys = installZoomShortcuts(zoom);
    press({ key: "=", ctrlKey: true });
    press({ key: "=", ctrlKey: true });
    expect(press({ key: "0", ctrlKey: true })).toBe(true);
    expect(zoom.getState().zoom).toBe(1);
  });
});
