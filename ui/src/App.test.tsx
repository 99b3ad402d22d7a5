import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { MISSING_TRANSPORT } from "./shell/ipc";
import { liveValueKey } from "./store/appStore";
import { FALLBACK_DELAY_MS } from "./store/frameBatch";
import { startFrontEnd, type FrontEnd } from "./start";
import {
  installFakeBackend,
  sampleConnection,
  scenarioCommands,
  todaysBackendCommands,
  type FakeBackend,
} from "./test/fakeBackend";
import { renderWithStores } from "./test/renderWithStores";

let backend: FakeBackend | undefined;
let frontEnd: FrontEnd | undefined;
let root: HTMLElement | undefined;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  if (frontEnd) act(() => frontEnd!.stop());
  frontEnd = undefined;
  root?.remove();
  root = undefined;
  cleanup();
  backend?.uninstall();
  backend = undefined;
  document.documentElement.removeAttribute("style");
});

function start(): FrontEnd {
  root = document.createElement("div");
  document.body.append(root);
  act(() => {
    frontEnd = startFrontEnd(root!);
  });
  return frontEnd!;
}

const appInfo = () => document.getElementById("app-info")!;

describe("start", () => {
  it("applies the accent and resets the zoom before mounting, then loads everything and subscribes", async () => {
    localStorage.setItem("qm.accent", "purple");
    backend = installFakeBackend(scenarioCommands());
    const applied: string[] = [];
    backend.ipc.invoke = ((invoke) => (cmd, payload) => {
      // what the page looked like when each call went out
      applied.push(`${cmd} ${document.documentElement.style.getPropertyValue("--green")} ${!!document.querySelector(".app")}`);
      return invoke(cmd, payload);
    })(backend.ipc.invoke);
    start();
    await waitFor(() => expect(backend!.listenerCount("data-change")).toBe(1));
    expect(applied[0]).toBe("plugin:webview|set_webview_zoom #bc8cff false");
    // the frame's own start calls (the servers view loads its groups itself)
    const own = backend.log
      .filter((l) => /list_(?!groups)|get_connection_settings|check_for_updates|data-change/.test(l))
      .map((l) => l.replace(/ \d+$/, ""));
    expect(own).toEqual([
      "invoke list_connections",
      "invoke list_saved_nodes",
      "invoke list_monitors",
      "invoke get_connection_settings",
      "invoke check_for_updates",
      "listen data-change",
    ]);
  });

  it("files data-change events under their connection and node", async () => {
    backend = installFakeBackend(scenarioCommands());
    const { app } = start();
    await waitFor(() => expect(backend!.listenerCount("data-change")).toBe(1));
    act(() => void backend!.emit("data-change", { connection_id: "c1", node_id: "i=2258", value: 7, status: "Good", source_timestamp: null }));
    act(() => app.flushDataChanges());
    expect(app.getState().monitoredValues.get(liveValueKey("c1", "i=2258"))).toBe(7);
  });

  it("shows a connection-status event at once, without a refresh, and ignores one for an unknown id", async () => {
    const up = sampleConnection({ id: "c1", status: "connected", connected: true, pinned: true });
    backend = installFakeBackend(scenarioCommands({ connections: [up] }));
    const { app } = start();
    await waitFor(() => expect(backend!.listenerCount("connection-status")).toBe(1));
    await waitFor(() => expect(document.querySelector(".sidebar .status-dot.on")).not.toBeNull());
    const calls = backend.log.length;
    const status = "error: BadNotConnected: not connected";
    act(() => void backend!.emit("connection-status", { id: "c1", status, connected: false }));
    act(() => void backend!.emit("connection-status", { id: "gone", status, connected: false }));
    expect(app.getState().connections).toEqual([{ ...up, status, connected: false }]);
    expect(document.querySelector(".sidebar .status-dot.error")).not.toBeNull();
    expect(screen.getByText("0 up")).toBeTruthy();
    expect(backend.log.slice(calls)).toEqual([]);
  });

  it("keeps the values queued for the next frame when stopped, and applies none after", async () => {
    backend = installFakeBackend(scenarioCommands());
    const { app } = start();
    await waitFor(() => expect(backend!.listenerCount("data-change")).toBe(1));
    const change = (value: number) => ({ connection_id: "c1", node_id: "i=2258", value, status: "Good", source_timestamp: null });
    act(() => void backend!.emit("data-change", change(7)));
    const queuedBeforeStop = app.getState().monitoredValues.size;
    act(() => frontEnd!.stop());
    frontEnd = undefined;
    expect(queuedBeforeStop).toBe(0);
    expect(app.getState().monitoredValues.get(liveValueKey("c1", "i=2258"))).toBe(7);
    app.getState().applyDataChange(change(8));
    await new Promise((resolve) => setTimeout(resolve, FALLBACK_DELAY_MS + 50));
    expect(app.getState().monitoredValues.get(liveValueKey("c1", "i=2258"))).toBe(7);
  });

  it("stays usable with today's back end: info ready, every failure logged, the settings shown", async () => {
    const logged = vi.mocked(console.error);
    backend = installFakeBackend(todaysBackendCommands());
    const { app } = start();
    await waitFor(() => expect(appInfo().dataset.state).toBe("ready"));
    await waitFor(() => expect(app.getState().connectionSettings).not.toBeNull());
    await waitFor(() => {
      const failures = logged.mock.calls.map(([text]) => String(text));
      expect(failures).toContain("checkForUpdates failed");
    });
    const failures = logged.mock.calls.map(([text]) => String(text));
    expect(failures).not.toContain("listConnections failed");
    expect(failures).not.toContain("getConnectionSettings failed");
    expect(failures).not.toContain("listSavedNodes failed");
    expect(failures).not.toContain("listMonitors failed");
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(document.querySelector(".setting-card .red")).toBeNull();
    expect((screen.getByLabelText("Connect timeout") as HTMLInputElement).value).toBe("20");
    fireEvent.click(screen.getByRole("button", { name: "close" }));
    expect(document.querySelector(".settings-modal")).toBeNull();
    expect(document.querySelector(".empty-hint")!.textContent).toBe("no connections yet");
  });

  it("stops the data-change subscription on unmount, also when it arrives late", async () => {
    backend = installFakeBackend();
    let grant: () => void = () => {};
    const listen = backend.ipc.listen;
    backend.ipc.listen = (event, handler) =>
      event === "data-change" ? new Promise((resolve) => (grant = () => resolve(listen(event, handler)))) : listen(event, handler);
    const { unmount } = renderWithStores(<App />);
    unmount();
    await act(async () => grant());
    await waitFor(() => expect(backend!.log.some((l) => l.startsWith("unlisten data-change"))).toBe(true));
    expect(backend.listenerCount("data-change")).toBe(0);
  });

  it("shows the failure of a missing transport on the info element and still draws the frame", async () => {
    renderWithStores(<App />);
    await waitFor(() => expect(appInfo().dataset.state).toBe("error"));
    expect(appInfo().dataset.error).toBe(MISSING_TRANSPORT);
    expect(document.querySelectorAll(".view-keep")).toHaveLength(3);
  });
});

describe("frame", () => {
  it("keeps all three views mounted and shows only the store's view", async () => {
    backend = installFakeBackend(scenarioCommands({ connections: [sampleConnection({ id: "a", pinned: true })] }));
    const { app } = renderWithStores(<App />);
    const shown = () => [...document.querySelectorAll(".view-keep")].map((v) => `${v.getAttribute("data-view")}:${v.className}`);
    expect(shown()).toEqual(["servers:view-keep on", "browser:view-keep", "monitors:view-keep"]);
    await waitFor(() => expect(document.querySelector(".conn-item")).not.toBeNull());
    fireEvent.click(document.querySelector(".conn-item")!);
    expect(shown()).toEqual(["servers:view-keep", "browser:view-keep on", "monitors:view-keep"]);
    expect(app.getState().view).toBe("browser");
  });

  it("mounts the settings dialog afresh on each opening, on the store's tab", async () => {
    backend = installFakeBackend(scenarioCommands());
    const { app } = renderWithStores(<App />);
    act(() => app.getState().openSettings("about"));
    expect(document.querySelector(".settings-content-title")!.textContent).toBe("About");
    fireEvent.click(screen.getByRole("button", { name: "General" }));
    act(() => app.getState().closeSettings());
    act(() => app.getState().openSettings("about"));
    expect(document.querySelector(".settings-content-title")!.textContent).toBe("About");
    await waitFor(() => expect(backend!.callsOf("get_app_info")).toHaveLength(3));
  });
});

describe("title bar", () => {
  it("is a deep drag region with the icon and the product name", () => {
    backend = installFakeBackend();
    const { container } = renderWithStores(<App />);
    const bar = container.querySelector("header.titlebar")!;
    expect(bar.getAttribute("data-qm-drag-region")).toBe("deep");
    expect(bar.querySelector(".titlebar-title")!.textContent).toBe("QuillMarden");
    expect(bar.querySelector(".titlebar-title-accent")!.textContent).toBe("Quill");
    const icon = bar.querySelector("img.titlebar-icon")!;
    expect([icon.getAttribute("alt"), icon.getAttribute("draggable")]).toEqual(["Quill Marden", "false"]);
  });

  it.each([
    ["Minimize", "plugin:window|minimize"],
    ["Maximize", "plugin:window|toggle_maximize"],
    ["Close", "plugin:window|close"],
  ])("%s calls %s on the main window", async (word, command) => {
    backend = installFakeBackend();
    renderWithStores(<App />);
    await waitFor(() => expect(backend!.callsOf("plugin:window|is_maximized")).toHaveLength(1));
    fireEvent.click(screen.getByTitle(word));
    await waitFor(() => expect(backend!.callsOf(command)).toEqual([{ label: "main" }]));
  });

  it("turns the middle button into Restore and back after each resize", async () => {
    backend = installFakeBackend();
    renderWithStores(<App />);
    await screen.findByTitle("Maximize");
    // maximized by a double press in the drag region: only the resize event tells the page
    backend.maximized = true;
    act(() => void backend!.emit("window-resized"));
    const restore = await screen.findByTitle("Restore");
    expect(restore.getAttribute("aria-label")).toBe("Restore");
    fireEvent.click(restore);
    await screen.findByTitle("Maximize");
    expect(backend.maximized).toBe(false);
  });

  it("keeps its word when the maximized query fails", async () => {
    backend = installFakeBackend();
    renderWithStores(<App />);
    await screen.findByTitle("Maximize");
    backend.setCommands({ "plugin:window|is_maximized": () => Promise.reject("window not found") });
    backend.maximized = true;
    act(() => void backend!.emit("window-resized"));
    await waitFor(() => expect(backend!.callsOf("plugin:window|is_maximized")).toHaveLength(2));
    expect(screen.getByTitle("Maximize")).toBeTruthy();
  });

  it("stops listening for resizes on unmount, also when the subscription arrives late", async () => {
    backend = installFakeBackend();
    let grant: () => void = () => {};
    const listen = backend.ipc.listen;
    backend.ipc.listen = (event, handler) =>
      event === "window-resized" ? new Promise((resolve) => (grant = () => resolve(listen(event, handler)))) : listen(event, handler);
    const { unmount } = renderWithStores(<App />);
    unmount();
    await act(async () => grant());
    await waitFor(() => expect(backend!.log.some((l) => l.startsWith("unlisten window-resized"))).toBe(true));
    expect(backend.listenerCount("window-resized")).toBe(0);
  });

  it("shows the zoom chip away from 100 % and resets with it", async () => {
    backend = installFakeBackend();
    const { zoom } = renderWithStores(<App />);
    expect(document.querySelector(".zoom-chip")).toBeNull();
    act(() => {
      zoom.getState().stepIn();
      zoom.getState().stepIn();
    });
    const chip = screen.getByTitle("click to reset to 100% (Ctrl+0)");
    expect(chip.textContent).toBe("120%");
    fireEvent.click(chip);
    expect([zoom.getState().zoom, document.querySelector(".zoom-chip")]).toEqual([1, null]);
  });
});

describe("window edges", () => {
  it("has eight resize zones that never start a window drag", () => {
    backend = installFakeBackend();
    const { container } = renderWithStores(<App />);
    const zones = [...container.querySelectorAll(".window-resize-cursors .wrc")];
    expect(zones.map((z) => z.className)).toEqual([
      "wrc wrc-top",
      "wrc wrc-bottom",
      "wrc wrc-left",
      "wrc wrc-right",
      "wrc wrc-tl",
      "wrc wrc-tr",
      "wrc wrc-bl",
      "wrc wrc-br",
    ]);
    for (const zone of zones) expect(zone.getAttribute("data-qm-drag-region")).toBe("false");
  });
});
