import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MonitorInfo, SavedNode } from "../api/types";
import {
  deferred,
  flush,
} from "../test/renderWithStores";
import {
  installFakeBackend,
  sampleConnection,
  sampleUpdateInfo,
  scenarioCommands,
  todaysBackendCommands,
  type FakeBackend,
} from "../test/fakeBackend";
import { createAppStore, liveValueKey, selectLiveValue, type AppState, type AppStore } from "./appStore";

let backend: FakeBackend;
let errors: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  localStorage.clear();
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  backend?.uninstall();
  document.documentElement.removeAttribute("style");
});

const A = "aaaaaaaa-0000-4000-8000-000000000001";
const B = "bbbbbbbb-0000-4000-8000-000000000002";
const monitor = (id: string, connection_id: string): MonitorInfo => ({ id, connection_id, name: id });
const savedNode = (id: string, monitored: boolean): SavedNode => ({
  id,
  connection_id: A,
  monitor_id: "m1",
  node_id: `ns=2;s=${id}`,
  browse_name: id,
  display_name: id,
  data_type: "Double",
  monitored,
});

/** The fields of the state, without the actions. */
function fields(state: AppState): Partial<AppState> {
  return Object.fromEntries(Object.entries(state).filter(([, v]) => typeof v !== "function"));
}

describe("initial state", () => {
  it.each([
    [null, "green"],
    ["cyan", "cyan"],
    ["violet", "green"],
    ["", "green"],
  ])("stored accent %j starts as %s", (stored, accent) => {
    if (stored !== null) localStorage.setItem("qm.accent", stored);
    expect(createAppStore().getState().accent).toBe(accent);
  });

  it.each([
    ["1", true],
    ["0", false],
    ["true", false],
    [null, false],
  ])("stored auto browse %j reads as %s", (stored, on) => {
    if (stored !== null) localStorage.setItem("qm.autoBrowse", stored);
    expect(createAppStore().getState().autoBrowseOnConnect).toBe(on);
  });

  it("survives a storage that throws on every access", () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    const state = createAppStore().getState();
    expect([state.accent, state.autoBrowseOnConnect]).toEqual(["green", false]);
    getItem.mockRestore();
  });
});

describe("failures of back-end calls", () => {
  // each action whose back-end command fails: the failure logged once, the state unchanged
  const cases: Array<[string, (s: AppState) => Promise<unknown>, string]> = [
    ["refreshConnections", (s) => s.refreshConnections(), "listConnections failed"],
    ["refreshSavedNodes", (s) => s.refreshSavedNodes(), "listSavedNodes failed"],
    ["refreshMonitors", (s) => s.refreshMonitors(), "listMonitors failed"],
    ["setConnectionSettings", (s) => s.setConnectionSettings({ ...s.connectionSettings! }), "setConnectionSettings failed"],
    ["deleteMonitor", (s) => s.deleteMonitor("m1"), "deleteMonitor failed"],
    ["saveNode", (s) => s.saveNode({ node_id: "i=85", browse_name: "", display_name: "", data_type: "" }), "saveNode failed"],
    ["removeSavedNode", (s) => s.removeSavedNode("n1"), "removeSavedNode failed"],
    ["toggleMonitoring", (s) => s.toggleMonitoring("n1"), "toggleMonitoring failed"],
    ["setAllMonitoring", (s) => s.setAllMonitoring(["n1"], true), "setAllMonitoring failed"],
  ];

  it.each(cases)("%s logs %j and changes nothing", async (_name, action, logged) => {
    backend = installFakeBackend({
      ...scenarioCommands({ connections: [sampleConnection({ id: A })], monitors: [monitor("m1", A)], savedNodes: [savedNode("n1", false)] }),
    });
    const store = createAppStore();
    const s0 = store.getState();
    await s0.refreshConnections();
    await s0.refreshMonitors();
    await s0.refreshSavedNodes();
    await s0.refreshConnectionSettings();
    store.getState().setActiveConnection(A);
    const before = fields(store.getState());
    backend.setCommands(todaysBackendCommands());
    // the list and settings commands, failing as they can
    backend.setCommands({
      list_connections: () => Promise.reject("database is locked"),
      set_connection_settings: () => Promise.reject("database is locked"),
      list_saved_nodes: () => Promise.reject("command 'list_saved_nodes' failed unexpectedly"),
      list_monitors: () => Promise.reject("command 'list_monitors' failed unexpectedly"),
    });
    // the commands that change a monitor or a saved node, failing on a locked database
    backend.setCommands({
      delete_monitor: () => Promise.reject("database is locked"),
      save_node: () => Promise.reject("database is locked"),
      remove_saved_node: () => Promise.reject("database is locked"),
      start_monitoring: () => Promise.reject("database is locked"),
    });

    await action(store.getState());

    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0]![0]).toBe(logged);
    expect(typeof errors.mock.calls[0]![1]).toBe("string");
    expect(fields(store.getState())).toEqual(before);
  });

  it("keeps the settings error for the dialog while the record stays null", async () => {
    backend = installFakeBackend(scenarioCommands({ settings: { error: "database is locked" } }));
    const store = createAppStore();
    await store.getState().refreshConnectionSettings();
    expect(errors).toHaveBeenCalledWith("getConnectionSettings failed", "database is locked");
    expect(store.getState().connectionSettings).toBeNull();
    expect(store.getState().connectionSettingsError).toBe("database is locked");
  });

  it("passes a createMonitor failure on after logging it", async () => {
    backend = installFakeBackend({ create_monitor: () => Promise.reject("database is locked") });
    const store = createAppStore();
    await expect(store.getState().createMonitor(A, "line 1")).rejects.toBe("database is locked");
    expect(errors).toHaveBeenCalledWith("createMonitor failed", "database is locked");
  });

  it("treats a list reply that is not a list as a failure", async () => {
    backend = installFakeBackend({ list_connections: () => ({ nope: true }) });
    const store = createAppStore();
    await store.getState().refreshConnections();
    expect(store.getState().connections).toEqual([]);
    expect(errors.mock.calls[0]![0]).toBe("listConnections failed");
  });
});

describe("live values", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  const event = (connection_id: string, node_id: string, value: unknown) => ({
    connection_id,
    node_id,
    value,
    status: "Good",
    source_timestamp: null,
  });

  it("keeps the values of two connections with the same node id apart", () => {
    backend = installFakeBackend();
    let t = 1000;
    const store = createAppStore({ now: () => t++ });
    store.getState().applyDataChange(event(A, "ns=2;s=Temperature", 21.5) as never);
    store.flushDataChanges();
    const firstMap = store.getState().monitoredValues;
    store.getState().applyDataChange(event(B, "ns=2;s=Temperature", 80) as never);
    store.flushDataChanges();
    const s = store.getState();
    expect(selectLiveValue(s, A, "ns=2;s=Temperature")).toBe(21.5);
    expect(selectLiveValue(s, B, "ns=2;s=Temperature")).toBe(80);
    expect(s.changeTimes.get(liveValueKey(A, "ns=2;s=Temperature"))).toBe(1000);
    expect(s.changeTimes.get(liveValueKey(B, "ns=2;s=Temperature"))).toBe(1001);
    // every applied batch makes new maps, so selectors see the change
    expect(s.monitoredValues).not.toBe(firstMap);
  });

  it.each([
    ["null payload", null],
    ["no connection id", { node_id: "i=85", value: 1 }],
    ["numeric node id", { connection_id: A, node_id: 85, value: 1 }],
  ])("ignores an event with %s", (_case, payload) => {
    backend = installFakeBackend();
    const store = createAppStore();
    store.getState().applyDataChange(payload as never);
    store.flushDataChanges();
    expect(store.getState().monitoredValues.size).toBe(0);
  });

  it("applies the events of one frame in one update: arrival order, the last value and arrival time win", () => {
    vi.useFakeTimers();
    backend = installFakeBackend();
    let t = 5000;
    const store = createAppStore({ now: () => t++ });
    store.getState().applyDataChange(event(A, "ns=2;s=Old", "before") as never);
    store.flushDataChanges();
    let notifications = 0;
    store.subscribe(() => notifications++);

    // ten rounds over 100 nodes, an unknown node first seen in the middle, and a broken event
    for (let round = 0; round < 10; round++) {
      for (let node = 0; node < 100; node++) store.getState().applyDataChange(event(A, `ns=2;i=${node}`, round) as never);
      if (round === 4) {
        store.getState().applyDataChange(event(B, "ns=2;s=Late", null) as never);
        store.getState().applyDataChange({ node_id: "i=85" } as never);
      }
    }
    store.getState().applyDataChange(event(A, "ns=2;s=Old", "after") as never);
    expect([notifications, store.getState().monitoredValues.size]).toEqual([0, 1]);

    vi.advanceTimersToNextFrame();
    const s = store.getState();
    expect(notifications).toBe(1);
    // keys in the order they first arrived, as one update per event would have left them
    expect([...s.monitoredValues.keys()]).toEqual([
      liveValueKey(A, "ns=2;s=Old"),
      ...Array.from({ length: 100 }, (_, node) => liveValueKey(A, `ns=2;i=${node}`)),
      liveValueKey(B, "ns=2;s=Late"),
    ]);
    expect(selectLiveValue(s, A, "ns=2;i=7")).toBe(9);
    expect(selectLiveValue(s, B, "ns=2;s=Late")).toBeNull();
    expect(selectLiveValue(s, A, "ns=2;s=Old")).toBe("after");
    // 5000 went to the first event; round r, node n arrived at 5001 + 100 r + n (+1 after round 4)
    expect(s.changeTimes.get(liveValueKey(A, "ns=2;i=7"))).toBe(5001 + 900 + 7 + 1);
    expect(s.changeTimes.get(liveValueKey(B, "ns=2;s=Late"))).toBe(5001 + 500);
    expect(s.changeTimes.get(liveValueKey(A, "ns=2;s=Old"))).toBe(5001 + 1000 + 1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("applies the queue after a short delay when no animation frame comes (hidden window)", () => {
    vi.useFakeTimers();
    vi.spyOn(window, "requestAnimationFrame").mockReturnValue(1);
    backend = installFakeBackend();
    const store = createAppStore();
    for (let i = 0; i < 1000; i++) store.getState().applyDataChange(event(A, "ns=2;s=Speed", i) as never);
    vi.advanceTimersByTime(249);
    expect(store.getState().monitoredValues.size).toBe(0);
    vi.advanceTimersByTime(1);
    expect(selectLiveValue(store.getState(), A, "ns=2;s=Speed")).toBe(999);
  });

  it("keeps the queued values when disposed and applies nothing afterwards", () => {
    vi.useFakeTimers();
    backend = installFakeBackend();
    const store = createAppStore();
    let notifications = 0;
    store.subscribe(() => notifications++);
    store.getState().applyDataChange(event(A, "ns=2;s=Speed", 1) as never);
    store.dispose();
    expect([notifications, selectLiveValue(store.getState(), A, "ns=2;s=Speed")]).toEqual([1, 1]);
    expect(vi.getTimerCount()).toBe(0);
    store.getState().applyDataChange(event(A, "ns=2;s=Speed", 2) as never);
    vi.runAllTimers();
    store.flushDataChanges();
    expect([notifications, selectLiveValue(store.getState(), A, "ns=2;s=Speed")]).toEqual([1, 1]);
  });
});

describe("connections, monitors and nodes", () => {
  async function loaded(scenario: Parameters<typeof scenarioCommands>[0]): Promise<AppStore> {
    backend = installFakeBackend(scenarioCommands(scenario));
    const store = createAppStore();
    await Promise.all([store.getState().refreshConnections(), store.getState().refreshMonitors()]);
    return store;
  }
  const two = { connections: [sampleConnection({ id: A }), sampleConnection({ id: B })] };

  it.each([
    ["servers", "browser"],
    ["browser", "browser"],
    ["monitors", "monitors"],
  ] as const)("choosing a connection from the %s view shows the %s view", async (from, to) => {
    const store = await loaded(two);
    store.getState().setView(from);
    store.getState().setActiveConnection(A);
    expect(store.getState().view).toBe(to);
  });

  it("restores the node selected on a connection when it is chosen again", async () => {
    const store = await loaded(two);
    store.getState().setActiveConnection(A);
    store.getState().selectNode("ns=2;s=Pump");
    store.getState().setActiveConnection(B);
    expect(store.getState().selectedNodeId).toBeNull();
    store.getState().selectNode("i=2253");
    store.getState().setActiveConnection(A);
    expect(store.getState().selectedNodeId).toBe("ns=2;s=Pump");
    expect(store.getBrowserState(B)?.selectedNodeId).toBe("i=2253");
    expect(store.getBrowserState(A)).toMatchObject({ rootId: "ns=0;i=85", findText: "", expanded: [] });
  });

  it("chooses the remembered monitor of a connection, else its first", async () => {
    const monitors = [monitor("m1", A), monitor("m2", A), monitor("m3", B)];
    localStorage.setItem(`qm.monitor.${A}`, "m2");
    localStorage.setItem(`qm.monitor.${B}`, "m1"); // another connection's monitor is not taken
    const store = await loaded({ ...two, monitors });
    store.getState().setActiveConnection(A);
    expect(store.getState().activeMonitorId).toBe("m2");
    store.getState().setActiveConnection(B);
    expect(store.getState().activeMonitorId).toBe("m3");
    store.getState().setActiveMonitor("m3");
    expect(localStorage.getItem(`qm.monitor.${B}`)).toBe("m3");
  });

  it("clears the active connection, node and monitor when the connection is gone, keeping the view", async () => {
    backend = installFakeBackend(scenarioCommands({ ...two, monitors: [monitor("m1", A)] }));
    const store = createAppStore();
    await store.getState().refreshConnections();
    await store.getState().refreshMonitors();
    store.getState().setActiveConnection(A);
    store.getState().selectNode("i=85");
    backend.setCommands({ list_connections: () => [sampleConnection({ id: B })] });
    await store.getState().refreshConnections();
    const s = store.getState();
    expect([s.activeConnectionId, s.selectedNodeId, s.activeMonitorId, s.view]).toEqual([null, null, null, "browser"]);
  });

  it("after deleting the active monitor makes the first remaining one of the connection active", async () => {
    const monitors = [monitor("m1", A), monitor("m2", A), monitor("m3", B)];
    const store = await loaded({ ...two, monitors });
    store.getState().setActiveConnection(A);
    store.getState().setActiveMonitor("m2");
    backend.setCommands({ delete_monitor: () => null, list_monitors: () => [monitor("m1", A), monitor("m3", B)] });
    await store.getState().deleteMonitor("m2");
    expect(store.getState().activeMonitorId).toBe("m1");
    expect(localStorage.getItem(`qm.monitor.${A}`)).toBe("m2");
    expect(backend.log.filter((l) => l.startsWith("invoke list_"))).toContain("invoke list_saved_nodes");
  });

  it("keeps an active monitor of another connection that still exists", async () => {
    const store = await loaded({ ...two, monitors: [monitor("m1", A), monitor("m3", B)] });
    store.getState().setActiveConnection(A);
    store.getState().setActiveMonitor("m3");
    await store.getState().refreshMonitors();
    expect(store.getState().activeMonitorId).toBe("m3");
  });

  it("saveNode without an active connection calls nothing", async () => {
    const store = await loaded(two);
    const before = backend.calls.length;
    await store.getState().saveNode({ node_id: "i=85", browse_name: "Objects", display_name: "Objects", data_type: "" });
    expect(backend.calls.length).toBe(before);
  });

  it("saveNode sends the node under the active connection and adopts the monitor the back end chose", async () => {
    const store = await loaded(two);
    store.getState().setActiveConnection(A);
    backend.setCommands({
      save_node: () => savedNode("n9", false),
      list_monitors: () => [monitor("m1", A)],
    });
    await store.getState().saveNode({ node_id: "ns=2;s=Pump", browse_name: "Pump", display_name: "Pump 1", data_type: "Double" });
    expect(backend.callsOf("save_node")).toEqual([
      { connId: A, monitorId: "", nodeId: "ns=2;s=Pump", browseName: "Pump", displayName: "Pump 1", dataType: "Double" },
    ]);
    expect(store.getState().activeMonitorId).toBe("m1");
  });

  it("toggleMonitoring stops a monitored node and starts one that is not", async () => {
    backend = installFakeBackend({
      ...scenarioCommands({ savedNodes: [savedNode("n1", true), savedNode("n2", false)] }),
      start_monitoring: () => null,
      stop_monitoring: () => null,
    });
    const store = createAppStore();
    await store.getState().refreshSavedNodes();
    await store.getState().toggleMonitoring("n1");
    await store.getState().toggleMonitoring("n2");
    await store.getState().toggleMonitoring("missing");
    expect(backend.calls.filter((c) => c.cmd.endsWith("_monitoring"))).toEqual([
      { cmd: "stop_monitoring", payload: { id: "n1" } },
      { cmd: "start_monitoring", payload: { id: "n2" } },
    ]);
  });

  it("setAllMonitoring stops at the first failure and skips the refresh", async () => {
    backend = installFakeBackend({
      start_monitoring: (p) => {
        if ((p as { id: string }).id === "n2") throw "connection 'x' is not connected";
        return null;
      },
      list_saved_nodes: () => [],
    });
    const store = createAppStore();
    await store.getState().setAllMonitoring(["n1", "n2", "n3"], true);
    expect(backend.callsOf("start_monitoring")).toEqual([{ id: "n1" }, { id: "n2" }]);
    expect(backend.callsOf("list_saved_nodes")).toHaveLength(0);
  });
});

describe("preferences", () => {
  it("setAccent stores, keeps and applies the accent; green removes the overrides", () => {
    backend = installFakeBackend();
    const store = createAppStore();
    store.getState().setAccent("cyan");
    const root = document.documentElement.style;
    expect([localStorage.getItem("qm.accent"), store.getState().accent, root.getPropertyValue("--green")]).toEqual([
      "cyan",
      "cyan",
      "#56d4dd",
    ]);
    store.getState().setAccent("green");
    expect(root.getPropertyValue("--green-dim")).toBe("");
  });

  it("setAutoBrowseOnConnect stores 1 or 0", () => {
    backend = installFakeBackend();
    const store = createAppStore();
    store.getState().setAutoBrowseOnConnect(true);
    expect(localStorage.getItem("qm.autoBrowse")).toBe("1");
    store.getState().setAutoBrowseOnConnect(false);
    expect([localStorage.getItem("qm.autoBrowse"), store.getState().autoBrowseOnConnect]).toEqual(["0", false]);
  });
});

describe("updates", () => {
  it("runs one check at a time", async () => {
    const reply = deferred<unknown>();
    backend = installFakeBackend({ check_for_updates: () => reply.promise });
    const store = createAppStore();
    const first = store.getState().checkUpdates();
    await store.getState().checkUpdates();
    expect(backend.callsOf("check_for_updates")).toHaveLength(1);
    expect(store.getState().updateChecking).toBe(true);
    reply.resolve(sampleUpdateInfo);
    await first;
    expect([store.getState().updateChecking, store.getState().updateCheck]).toEqual([false, sampleUpdateInfo]);
  });

  it("turns a failed check into an offline record that keeps the earlier current version", async () => {
    backend = installFakeBackend({ check_for_updates: () => ({ ...sampleUpdateInfo, current_version: "0.1.9" }) });
    const store = createAppStore();
    await store.getState().checkUpdates();
    backend.setCommands({ check_for_updates: () => Promise.reject("error sending request") });
    await store.getState().checkUpdates();
    expect(store.getState().updateCheck).toEqual({
      current_version: "0.1.9",
      latest_version: null,
      has_update: false,
      status: "offline",
      notes: null,
      published_at: null,
      release_url: null,
      assets: [],
      error: "error sending request",
    });
    expect(errors).toHaveBeenCalledWith("checkForUpdates failed", "error sending request");
  });

  it("follows the progress events and ends in the error phase when the install fails", async () => {
    const install = deferred<unknown>();
    backend = installFakeBackend({ install_update: () => install.promise });
    const store = createAppStore();
    const running = store.getState().startUpdate();
    await flush();
    backend.emit("update-progress", { phase: "downloading", percent: 42, downloaded: 42, total: 100 });
    expect(store.getState().updateProgress).toEqual({ phase: "downloading", percent: 42, error: null });
    backend.emit("update-progress", { phase: "installing", percent: 100, downloaded: 100, total: 100 });
    await store.getState().startUpdate(); // ignored while installing
    expect(backend.callsOf("install_update")).toHaveLength(1);
    install.reject("download interrupted: connection reset");
    await running;
    expect(store.getState().updateProgress).toEqual({ phase: "error", percent: 0, error: "download interrupted: connection reset" });
    expect(backend.listenerCount("update-progress")).toBe(0);
    // from the error phase a new attempt starts again at downloading 0
    backend.setCommands({ install_update: () => new Promise(() => {}) });
    void store.getState().startUpdate();
    expect(store.getState().updateProgress).toEqual({ phase: "downloading", percent: 0, error: null });
  });
});
