// A stand-in for the desktop shell's transport, installed as
// window.__QM_IPC__. It answers commands from a table, records every call and
// delivers events to page listeners. It depends on nothing but the DOM so that
// component tests and browser tests can share it.

import type { QmIpc, ShellEvent, ShellPayload } from "../shell/ipc";
import type { AppInfo, ConnectionInfo, ConnectionSettings, MonitorInfo, SavedNode, UpdateInfo } from "../api/types";

/** Answers one command. Throw (or reject with) a text to fail the call with that text. */
export type CommandHandler = (payload: unknown, backend: FakeBackend) => unknown;
export type CommandTable = Record<string, CommandHandler>;

export interface RecordedCall {
  cmd: string;
  payload: unknown;
}

export interface FakeBackend {
  /** The object installed as window.__QM_IPC__; its methods may be replaced by a test. */
  readonly ipc: QmIpc;
  /** Every command call in arrival order, payloads as the shell would receive them. */
  readonly calls: RecordedCall[];
  /** Transport operations in order: "invoke <cmd>", "listen <event> <id>", "unlisten <event> <id>". */
  readonly log: string[];
  /** Whether the fake window is maximized (toggled by plugin:window|toggle_maximize). */
  maximized: boolean;
  /** Adds or replaces command handlers. */
  setCommands(table: CommandTable): void;
  /** Delivers an event to every listener of that name; returns how many were called. */
  emit(event: string, payload?: unknown): number;
  /** The number of listeners the shell side holds for an event. */
  listenerCount(event: string): number;
  /** The payloads of all calls of one command. */
  callsOf(cmd: string): unknown[];
  /** Removes window.__QM_IPC__ again. */
  uninstall(): void;
}

export const sampleAppInfo: AppInfo = {
  name: "Quill Marden",
  version: "0.2.0",
  identifier: "com.vorlandindustries.quillmarden",
  commit: "a1b2c3d",
};

/** Commands every page needs: application info and the main window's operations. */
export function defaultCommands(): CommandTable {
  return {
    get_app_info: () => sampleAppInfo,
    "plugin:window|minimize": () => null,
    "plugin:window|close": () => null,
    "plugin:window|is_maximized": (_payload, backend) => backend.maximized,
    "plugin:window|toggle_maximize": (_payload, backend) => {
      backend.maximized = !backend.maximized;
      backend.emit("window-resized", { width: 1280, height: 800 });
      return null;
    },
    "plugin:webview|set_webview_zoom": () => null,
  };
}

// The shell carries payloads as JSON (binary payloads as raw bytes), so a
// recorded payload looks exactly like what the back end would parse.
function asTransported(payload: ShellPayload | undefined): unknown {
  if (payload === undefined) return undefined;
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) return payload;
  return JSON.parse(JSON.stringify(payload)) as unknown;
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

/**
 * Installs a fake transport with the default commands plus `commands`.
 * Unknown commands fail with the dispatch's "Command {} not found".
 */
export function installFakeBackend(commands: CommandTable = {}, target: Window = window): FakeBackend {
  const table: CommandTable = { ...defaultCommands(), ...commands };
  const listeners = new Map<string, Map<number, (e: ShellEvent) => void>>();
  let nextListenerId = 1;

  const backend: FakeBackend = {
    calls: [],
    log: [],
    maximized: false,
    ipc: {
      async invoke(cmd, payload) {
        const transported = asTransported(payload);
        backend.calls.push({ cmd, payload: transported });
        backend.log.push(`invoke ${cmd}`);
        const handler = table[cmd];
        if (!handler) throw `Command ${cmd} not found`;
        try {
          return await handler(transported, backend);
        } catch (error) {
          throw failureText(error);
        }
      },
      async listen(event, handler) {
        const id = nextListenerId++;
        let byId = listeners.get(event);
        if (!byId) listeners.set(event, (byId = new Map()));
        byId.set(id, handler);
        backend.log.push(`listen ${event} ${id}`);
        return id;
      },
      async unlisten(event, id) {
        listeners.get(event)?.delete(id);
        backend.log.push(`unlisten ${event} ${id}`);
      },
    },
    setCommands(more) {
      Object.assign(table, more);
    },
    emit(event, payload = null) {
      const byId = listeners.get(event);
      if (!byId) return 0;
      // copy first: a handler may unlisten while events are delivered
      const targets = [...byId.entries()];
      for (const [id, handler] of targets) handler({ event, id, payload });
      return targets.length;
    },
    listenerCount(event) {
      return listeners.get(event)?.size ?? 0;
    },
    callsOf(cmd) {
      return backend.calls.filter((c) => c.cmd === cmd).map((c) => c.payload);
    },
    uninstall() {
      if (target.__QM_IPC__ === backend.ipc) delete target.__QM_IPC__;
    },
  };

  target.__QM_IPC__ = backend.ipc;
  return backend;
}

// ---- scenarios: a small stateful back end described as data ----

export function sampleConnection(fields: Partial<ConnectionInfo> & { id: string }): ConnectionInfo {
  return {
    name: `server ${fields.id}`,
    group: "",
    url: `opc.tcp://127.0.0.1:4840/${fields.id}`,
    endpoint_url: `opc.tcp://127.0.0.1:4840/${fields.id}`,
    security_policy: "http://opcfoundation.org/UA/SecurityPolicy#None",
    security_mode: "None",
    username: "",
    has_password: false,
    status: "disconnected",
    connected: false,
    pinned: false,
    ...fields,
  };
}

export const defaultSettings: ConnectionSettings = {
  connect_timeout_secs: 20,
  request_timeout_secs: 60,
  session_timeout_secs: 60,
  connect_retries: 3,
  monitor_mode: "subscription",
  poll_interval_ms: 1000,
};

export const sampleUpdateInfo: UpdateInfo = {
  current_version: "0.2.0",
  latest_version: "0.2.0",
  has_update: false,
  status: "up-to-date",
  notes: null,
  published_at: null,
  release_url: null,
  assets: [],
  error: null,
};

/** A back end described as data (JSON, so that browser tests can pass it to the page). */
export interface FakeScenario {
  appInfo?: AppInfo;
  connections?: ConnectionInfo[];
  monitors?: MonitorInfo[];
  savedNodes?: SavedNode[];
  /** the stored settings, or the error text get_connection_settings fails with */
  settings?: ConnectionSettings | { error: string };
  updateInfo?: UpdateInfo;
  /** error texts for commands that should fail, by command name */
  failures?: Record<string, string>;
}

const SETTINGS_BOUNDS: Record<Exclude<keyof ConnectionSettings, "monitor_mode">, [number, number]> = {
  connect_timeout_secs: [5, 300],
  request_timeout_secs: [5, 600],
  session_timeout_secs: [10, 3600],
  connect_retries: [0, 10],
  poll_interval_ms: [100, 300000],
};

/** Clamps a settings record the way the back end does when it stores one. */
export function clampSettings(settings: ConnectionSettings): ConnectionSettings {
  const out = { ...settings };
  for (const [key, [lo, hi]] of Object.entries(SETTINGS_BOUNDS) as Array<[keyof typeof SETTINGS_BOUNDS, [number, number]]>) {
    out[key] = Math.min(hi, Math.max(lo, settings[key]));
  }
  return out;
}

/**
 * Commands for a scenario: lists, connect toggles and settings keep their
 * state between calls, like the real back end's maps do.
 */
export function scenarioCommands(scenario: FakeScenario = {}): CommandTable {
  let connections = (scenario.connections ?? []).map((c) => ({ ...c }));
  let settings = scenario.settings ?? defaultSettings;
  const fail = (cmd: string): void => {
    const text = scenario.failures?.[cmd];
    if (text !== undefined) throw text;
  };
  const find = (connId: string): ConnectionInfo => {
    const c = connections.find((x) => x.id === connId);
    if (!c) throw `connection '${connId}' not found`;
    return c;
  };
  const table: CommandTable = {
    get_app_info: () => scenario.appInfo ?? sampleAppInfo,
    list_connections: () => connections.map((c) => ({ ...c })),
    list_monitors: () => scenario.monitors ?? [],
    list_saved_nodes: () => scenario.savedNodes ?? [],
    check_for_updates: () => scenario.updateInfo ?? sampleUpdateInfo,
    reconnect: (payload) => {
      const c = find((payload as { connId: string }).connId);
      if (c.connected) throw "connection is already connected";
      connections = connections.map((x) => (x.id === c.id ? { ...x, connected: true, status: "connected" } : x));
      return find(c.id);
    },
    disconnect: (payload) => {
      const c = find((payload as { connId: string }).connId);
      connections = connections.map((x) => (x.id === c.id ? { ...x, connected: false, status: "disconnected" } : x));
      return null;
    },
    get_connection_settings: () => {
      if ("error" in settings) throw settings.error;
      return settings;
    },
    set_connection_settings: (payload) => {
      if ("error" in settings) throw "command 'set_connection_settings' is not available yet";
      settings = clampSettings((payload as { settings: ConnectionSettings }).settings);
      return settings;
    },
    open_in_browser: () => null,
  };
  // failures named by the scenario win over the handlers above
  for (const [cmd, handler] of Object.entries(table)) {
    table[cmd] = (payload, backend) => {
      fail(cmd);
      return handler(payload, backend);
    };
  }
  return table;
}

/** The commands the real back end registers but has not built yet; it answers them all the same way. */
const NOT_BUILT_YET = [
  "check_for_updates",
] as const;

/** Commands the real back end has built, answered as it does on a fresh data folder. */
const BUILT = [
  "list_connections",
  "get_connection_settings",
  "set_connection_settings",
  "list_saved_nodes",
  "list_monitors",
] as const;

/** The commands on one stored connection; with no connection stored they all find none. */
const ON_ONE_CONNECTION = ["reconnect", "disconnect"] as const;

/**
 * What the real back end answers today on a fresh data folder: application
 * info, no connections, the default settings (stored clamped), "not found"
 * for the commands on one connection (none is stored), and "not available
 * yet" for every command whose work is not built yet. The drift test
 * (node-tests/backend-api-drift.test.ts) checks these answers against the
 * real dispatcher.
 */
export function todaysBackendCommands(): CommandTable {
  const fresh = scenarioCommands();
  const table: CommandTable = {};
  for (const cmd of BUILT) table[cmd] = fresh[cmd]!;
  for (const cmd of NOT_BUILT_YET) {
    table[cmd] = () => {
      throw `command '${cmd}' is not available yet`;
    };
  }
  for (const cmd of ON_ONE_CONNECTION) {
    table[cmd] = (payload) => {
      throw `connection '${String((payload as { connId?: unknown }).connId)}' not found`;
    };
  }
  return table;
}
