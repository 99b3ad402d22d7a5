import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionInfo } from "../api/types";
import {
  installFakeBackend,
  sampleAppInfo,
  sampleConnection,
  scenarioCommands,
  type FakeBackend,
  type FakeScenario,
} from "../test/fakeBackend";
import { deferred, renderWithStores } from "../test/renderWithStores";
import { Sidebar } from "./Sidebar";

let backend: FakeBackend;

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  backend.uninstall();
});

async function renderSidebar(scenario: FakeScenario = {}) {
  backend = installFakeBackend(scenarioCommands(scenario));
  const result = renderWithStores(<Sidebar />);
  await act(() => result.app.getState().refreshConnections());
  return result;
}

const entries = () => [...document.querySelectorAll<HTMLElement>(".conn-item")];
const hint = () => document.querySelector(".empty-hint")?.textContent ?? null;
const footer = () => document.querySelector(".sidebar-footer")!.textContent;

describe("connections list", () => {
  it("says so when there are no connections", async () => {
    await renderSidebar();
    expect([hint(), entries().length, footer()]).toEqual(["no connections yet", 0, "opc ua client0 up"]);
  });

  it("lists nothing but a hint when no connection is pinned or connected", async () => {
    await renderSidebar({ connections: ["a", "b", "c"].map((id) => sampleConnection({ id })) });
    expect([hint(), entries().length]).toEqual(["pin a server or connect one to show it here", 0]);
  });

  it("lists pinned or connected connections in reply order with their status dots", async () => {
    const connections: ConnectionInfo[] = [
      sampleConnection({ id: "p", name: "pinned broken", pinned: true, status: "error: BadTimeout: no answer" }),
      sampleConnection({ id: "x", name: "hidden" }),
      sampleConnection({ id: "c", name: "connected", connected: true, status: "error: stale text" }),
      sampleConnection({ id: "q", name: "pinned idle", pinned: true }),
    ];
    await renderSidebar({ connections });
    expect(entries().map((e) => [e.querySelector(".conn-name")!.textContent, e.querySelector(".status-dot")!.className, e.title])).toEqual([
      ["pinned broken", "status-dot error", "opc.tcp://127.0.0.1:4840/p"],
      ["connected", "status-dot on", "opc.tcp://127.0.0.1:4840/c"],
      ["pinned idle", "status-dot", "opc.tcp://127.0.0.1:4840/q"],
    ]);
    expect(footer()).toBe("opc ua client1 up");
    expect(within(entries()[1]!).getByRole("button").className).toBe("icon-btn conn-toggle warn");
    expect(within(entries()[1]!).getByRole("button").title).toBe("disconnect");
    expect(within(entries()[0]!).getByRole("button").title).toBe("connect");
  });

  it("shows server names as text, never as markup", async () => {
    await renderSidebar({ connections: [sampleConnection({ id: "h", name: "<img src=x onerror=alert(1)>", pinned: true })] });
    expect(document.querySelector(".sidebar img")).toBeNull();
    expect(entries()[0]!.textContent).toContain("<img src=x onerror=alert(1)>");
  });

  it("connects from the toggle without choosing the entry, and drops a disconnected one from the list", async () => {
    const { app } = await renderSidebar({ connections: [sampleConnection({ id: "a", name: "plc", pinned: false, connected: true })] });
    const toggle = within(entries()[0]!).getByRole("button", { name: "disconnect" });
    fireEvent.click(toggle);
    expect(entries()[0]!.querySelector(".conn-busy")).not.toBeNull();
    await waitFor(() => expect(entries()).toHaveLength(0));
    expect(backend.callsOf("disconnect")).toEqual([{ connId: "a" }]);
    expect([app.getState().activeConnectionId, app.getState().view]).toEqual([null, "servers"]);
  });

  it("swallows a failed connect: no message, no refresh, the spinner goes", async () => {
    const reply = deferred<unknown>();
    const { app } = await renderSidebar({ connections: [sampleConnection({ id: "a", pinned: true })] });
    backend.setCommands({ reconnect: () => reply.promise });
    const refreshes = backend.callsOf("list_connections").length;
    fireEvent.click(screen.getByRole("button", { name: "connect" }));
    await act(async () => reply.reject("could not connect to server (timed out or connection refused)"));
    await waitFor(() => expect(entries()[0]!.querySelector(".conn-busy")).toBeNull());
    expect(backend.callsOf("list_connections")).toHaveLength(refreshes);
    expect(document.body.textContent).not.toContain("could not connect");
    expect(app.getState().connections[0]!.connected).toBe(false);
  });

  it("chooses a connection on click and switches from the servers view to the browser", async () => {
    const { app } = await renderSidebar({ connections: [sampleConnection({ id: "a", pinned: true })] });
    fireEvent.click(entries()[0]!.querySelector(".conn-name")!);
    expect([app.getState().activeConnectionId, app.getState().view]).toEqual(["a", "browser"]);
    expect(entries()[0]!.className).toBe("conn-item active");
  });
});

describe("navigation and settings", () => {
  it("marks the current view and switches views", async () => {
    const { app } = await renderSidebar();
    const nav = [...document.querySelectorAll(".nav .nav-item")];
    expect(nav.map((n) => n.textContent)).toEqual(["▚Servers", "⌗Browser", "◉Monitors"]);
    fireEvent.click(nav[2]!);
    expect(app.getState().view).toBe("monitors");
    expect(document.querySelector(".nav .nav-item.active")!.textContent).toBe("◉Monitors");
  });

  it("opens the About tab from the version and the General tab from Settings", async () => {
    const { app } = await renderSidebar();
    fireEvent.click(screen.getByTitle("About QuillMarden"));
    expect([app.getState().settingsOpen, app.getState().settingsTab]).toEqual([true, "about"]);
    app.getState().closeSettings();
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect([app.getState().settingsOpen, app.getState().settingsTab]).toEqual([true, "general"]);
  });
});

describe("application info", () => {
  const versionLines = () => [
    document.querySelector(".sidebar-version-num")!.textContent,
    document.querySelector(".sidebar-version-commit")!.textContent,
  ];

  it.each([
    ["0.2.0", "v0.2"],
    ["1.0.0", "v1.0"],
    ["2.0", "v2"],
  ])("version %s shows %s with the commit, and the whole record on #app-info", async (version, shown) => {
    await renderSidebar({ appInfo: { ...sampleAppInfo, version } });
    await waitFor(() => expect(document.getElementById("app-info")!.dataset.state).toBe("ready"));
    expect(versionLines()).toEqual([shown, "a1b2c3d"]);
    expect({ ...document.getElementById("app-info")!.dataset }).toEqual({
      state: "ready",
      name: "Quill Marden",
      version,
      identifier: "com.vorlandindustries.quillmarden",
      commit: "a1b2c3d",
    });
    expect(backend.callsOf("get_app_info")).toHaveLength(1);
  });

  it("keeps its placeholders when the back end fails", async () => {
    await renderSidebar({ failures: { get_app_info: "poisoned lock: another task failed inside" } });
    await waitFor(() => expect(document.getElementById("app-info")!.dataset.state).toBe("error"));
    expect(versionLines()).toEqual(["v…", "…"]);
    expect(document.getElementById("app-info")!.dataset.error).toBe("poisoned lock: another task failed inside");
  });
});
