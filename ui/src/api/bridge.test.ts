import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeBackend, type FakeBackend } from "../test/fakeBackend";
import { MISSING_TRANSPORT } from "../shell/ipc";
import { backendApiCases } from "./backendApiCases";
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
  it("has exactly one shared case per method, so the drift test calls every method", () => {
    expect(backendApiCases.map(([method]) => method).sort()).toEqual(Object.keys(backendApi).sort());
  });

  it.each(backendApiCases)("%s calls its command with exactly its argument object", async (method, args, command, payload) => {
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
