import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, type FakeBackend } from "../test/fakeBackend";
import { MISSING_TRANSPORT } from "../shell/ipc";
import { backendApi, invokeCommand, listenEvent, onDataChange, onUpdateProgress } from "./bridge";
import type { DataChangeEvent, UpdateProgress } from "./types";

let backend: FakeBackend;

beforeEach(() => {
  backend = installFakeBackend();
});

afterEach(() => {
  backend.uninstall();
});

describe("invokeCommand", () => {
  it("sends the arguments as the payload and resolves with the reply", async () => {
    backend.setCommands({ echo: (payload) => ({ got: payload }) });
    await expect(invokeCommand("echo", { connId: "c1", nodeIds: ["i=85"] })).resolves.toEqual({
      got: { connId: "c1", nodeIds: ["i=85"] },
    });
  });

  it("sends an empty object when no arguments are given", async () => {
    backend.setCommands({ list_groups: () => [] });
    await invokeCommand("list_groups");
    expect(backend.callsOf("list_groups")).toEqual([{}]);
  });

  it.each([
    ["a command's own failure", "read_node", "connection 'c9' not found"],
    ["an unknown command", "no_such_command", "Command no_such_command not found"],
  ])("rejects with the plain error text for %s", async (_case, cmd, text) => {
    backend.setCommands({
      read_node: () => {
        throw "connection 'c9' not found";
      },
    });
    const failure = await invokeCommand(cmd).then(
      () => "resolved",
      (e: unknown) => e,
    );
    expect(failure).toBe(text);
  });

  it("rejects with a clear text when the shell transport is missing", async () => {
    backend.uninstall();
    await expect(invokeCommand("get_app_info")).rejects.toBe(MISSING_TRANSPORT);
    await expect(listenEvent("data-change", () => {})).rejects.toBe(MISSING_TRANSPORT);
  });

  it("stays pending while the back end does not answer", async () => {
    let answer: (v: unknown) => void = () => {};
    backend.setCommands({ scan_network: () => new Promise((resolve) => (answer = resolve)) });
    let settled = false;
    const call = invokeCommand("scan_network", { port: 4840 }).finally(() => (settled = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toBe(false);
    answer(["127.0.0.1"]);
    await expect(call).resolves.toEqual(["127.0.0.1"]);
  });
});

describe("listenEvent", () => {
  it("delivers each event object to the handler until stopped", async () => {
    const seen: unknown[] = [];
    const stop = await listenEvent("custom", (e) => seen.push(e));
    backend.emit("custom", { n: 1 });
    backend.emit("other", { n: 2 });
    backend.emit("custom", { n: 3 });
    await stop();
    backend.emit("custom", { n: 4 });
    expect(seen).toEqual([
      { event: "custom", id: 1, payload: { n: 1 } },
      { event: "custom", id: 1, payload: { n: 3 } },
    ]);
    expect(backend.listenerCount("custom")).toBe(0);
  });

  it("detaches the handler before asking the shell to drop the listener", async () => {
    const seen: unknown[] = [];
    const stop = await listenEvent("custom", (e) => seen.push(e.payload));
    const dropListener = backend.ipc.unlisten;
    const unlistenArgs: unknown[] = [];
    // an event that races the shell's unlisten must not reach the page any more
    backend.ipc.unlisten = async (event, id) => {
      unlistenArgs.push([event, id]);
      backend.emit("custom", "during unlisten");
      return dropListener(event, id);
    };
    await stop();
    expect(seen).toEqual([]);
    expect(unlistenArgs).toEqual([["custom", 1]]);
  });

  it("asks the shell only once however often the stop function is called", async () => {
    const stop = await listenEvent("custom", () => {});
    await stop();
    await stop();
    expect(backend.log.filter((l) => l.startsWith("unlisten"))).toEqual(["unlisten custom 1"]);
  });

  it("resolves the stop function even when the shell fails to drop the listener", async () => {
    const seen: unknown[] = [];
    const stop = await listenEvent("custom", (e) => seen.push(e.payload));
    backend.ipc.unlisten = () => Promise.reject("listener not found");
    await expect(stop()).resolves.toBeUndefined();
    backend.emit("custom", "late");
    expect(seen).toEqual([]);
  });

  it("fails the subscription when the shell refuses it", async () => {
    backend.ipc.listen = () => Promise.reject("event.listen not allowed");
    await expect(listenEvent("custom", () => {})).rejects.toBe("event.listen not allowed");
  });
});

describe("onDataChange and onUpdateProgress", () => {
  it("pass the payload alone to the handler", async () => {
    const changes: DataChangeEvent[] = [];
    const progress: UpdateProgress[] = [];
    const stopChanges = await onDataChange((p) => changes.push(p));
    const stopProgress = await onUpdateProgress((p) => progress.push(p));

    const change: DataChangeEvent = {
      connection_id: "c1",
      node_id: "ns=2;s=Pump",
      value: 42,
      status: "Good",
      source_timestamp: null,
    };
    const step: UpdateProgress = { phase: "downloading", percent: 10, downloaded: 100, total: 1000 };
    backend.emit("data-change", change);
    backend.emit("update-progress", step);

    expect(changes).toEqual([change]);
    expect(progress).toEqual([step]);
    await stopChanges();
    await stopProgress();
    expect(backend.listenerCount("data-change") + backend.listenerCount("update-progress")).toBe(0);
  });
});

describe("backendApi", () => {
  const connectArgs = {
    name: "plc",
    url: "opc.tcp://127.0.0.1:4840",
    endpointUrl: "opc.tcp://127.0.0.1:4840",
    securityPolicy: "http://opcfoundation.org/UA/SecurityPolicy#None",
    username: "",
    password: "",
  };
  const updateArgs = { connId: "c1", ...connectArgs, securityMode: "None" };
  const settings = {
    connect_timeout_secs: 20,
    request_timeout_secs: 60,
    session_timeout_secs: 60,
    connect_retries: 3,
    monitor_mode: "subscription",
    poll_interval_ms: 1000,
  } as const;
  const saveArgs = {
    connId: "c1",
    monitorId: "",
    nodeId: "ns=2;s=Pump",
    browseName: "Pump",
    displayName: "Pump",
    dataType: "Double",
  };
  const entries = [{ node_id: "ns=2;s=Pump", data_type: "Double", value: 1.5 }];

  // method, its arguments, the command it calls, the payload the back end receives
  const cases: Array<[keyof typeof backendApi, unknown[], string, unknown]> = [
    ["getAppInfo", [], "get_app_info", {}],
    ["checkForUpdates", [], "check_for_updates", {}],
    ["openInBrowser", ["https://example.org/"], "open_in_browser", { url: "https://example.org/" }],
    ["installUpdate", [], "install_update", {}],
    ["findServers", ["opc.tcp://h:4840"], "find_servers", { url: "opc.tcp://h:4840" }],
    ["getEndpoints", ["opc.tcp://h:4840"], "get_endpoints", { url: "opc.tcp://h:4840" }],
    ["scanNetwork", [4840], "scan_network", { port: 4840 }],
    ["connect", [connectArgs], "connect", connectArgs],
    ["reconnect", ["c1"], "reconnect", { connId: "c1" }],
    ["disconnect", ["c1"], "disconnect", { connId: "c1" }],
    ["listConnections", [], "list_connections", {}],
    ["updateConnection", [updateArgs], "update_connection", updateArgs],
    ["removeConnection", ["c1"], "remove_connection", { connId: "c1" }],
    ["listGroups", [], "list_groups", {}],
    ["createGroup", ["line 1"], "create_group", { name: "line 1" }],
    ["deleteGroup", ["line 1"], "delete_group", { name: "line 1" }],
    ["renameGroup", ["a", "b"], "rename_group", { oldName: "a", newName: "b" }],
    ["setConnectionGroup", ["c1", "line 1"], "set_connection_group", { connId: "c1", group: "line 1" }],
    ["setConnectionPinned", ["c1", false], "set_connection_pinned", { connId: "c1", pinned: false }],
    ["getConnectionSettings", [], "get_connection_settings", {}],
    ["setConnectionSettings", [settings], "set_connection_settings", { settings }],
    ["browseNode", ["c1", "i=85"], "browse_node", { connId: "c1", nodeId: "i=85" }],
    ["readNode", ["c1", "i=2258"], "read_node", { connId: "c1", nodeId: "i=2258" }],
    ["decodeNodeValue", ["c1", "ns=2;i=7"], "decode_node_value", { connId: "c1", nodeId: "ns=2;i=7" }],
    ["saveNode", [saveArgs], "save_node", saveArgs],
    ["listSavedNodes", [], "list_saved_nodes", {}],
    ["removeSavedNode", ["s1"], "remove_saved_node", { id: "s1" }],
    ["startMonitoring", ["s1"], "start_monitoring", { id: "s1" }],
    ["stopMonitoring", ["s1"], "stop_monitoring", { id: "s1" }],
    ["listMonitors", [], "list_monitors", {}],
    ["createMonitor", [{ connId: "c1", name: "boiler" }], "create_monitor", { connId: "c1", name: "boiler" }],
    ["deleteMonitor", ["m1"], "delete_monitor", { id: "m1" }],
    ["writeValues", ["c1", entries], "write_values", { connId: "c1", entries }],
    ["readNodeValues", ["c1", ["i=2258", "bad"]], "read_node_values", { connId: "c1", nodeIds: ["i=2258", "bad"] }],
  ];

  it("declares one method per command, in the command table's order", () => {
    expect(Object.keys(backendApi)).toEqual(cases.map(([method]) => method));
    expect(Object.keys(backendApi)).toHaveLength(34);
  });

  it.each(cases)("%s calls its command with exactly its argument object", async (method, args, command, payload) => {
    const reply = { reply: command };
    backend.setCommands({ [command]: () => reply });
    const call = backendApi[method] as (...a: unknown[]) => Promise<unknown>;
    await expect(call(...args)).resolves.toEqual(reply);
    expect(backend.calls).toEqual([{ cmd: command, payload }]);
  });

  it("passes failures on unchanged", async () => {
    backend.setCommands({
      create_monitor: () => {
        throw "a monitor named 'boiler' already exists";
      },
    });
    await expect(backendApi.createMonitor({ connId: "c1", name: "boiler" })).rejects.toBe(
      "a monitor named 'boiler' already exists",
    );
  });
});
