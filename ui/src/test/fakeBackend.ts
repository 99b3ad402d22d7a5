// A stand-in for the desktop shell's transport, installed as
// window.__QM_IPC__. It answers commands from a table, records every call and
// delivers events to page listeners. It depends on nothing but the DOM so that
// component tests and browser tests can share it.

import { parseJson } from "../shell/exactJson";
import type { JsonTextValue, QmIpc, ShellEvent, ShellPayload } from "../shell/ipc";
import type {
  AppInfo,
  ConnectArgs,
  ConnectionInfo,
  ConnectionSettings,
  EndpointRecord,
  MonitorInfo,
  SavedNode,
  ServerRecord,
  UpdateConnectionArgs,
  UpdateInfo,
} from "../api/types";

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
  /**
   * Holds the next call of `cmd` until the test settles it, so that a test
   * can decide the order in which replies arrive. Several holds of one
   * command apply to its calls in turn.
   */
  hold(cmd: string): HeldCall;
  /** Answers the next calls of `cmd` with these outcomes, one each, before its handler is used again. */
  script(cmd: string, ...outcomes: ScriptedOutcome[]): void;
  /** Removes window.__QM_IPC__ again. */
  uninstall(): void;
}

/** One scripted reply: a result, or the error text the call fails with. */
export type ScriptedOutcome = { ok: unknown } | { err: string };

/** A call held back by FakeBackend.hold. */
export interface HeldCall {
  /** Resolves with the payload once the call has come in. */
  readonly arrived: Promise<unknown>;
  /** Lets the call go on: answered with `value` when given, else by the command's handler as it stands now. */
  release(value?: unknown): void;
  /** Fails the call with an error text. */
  fail(text: string): void;
}

interface HoldGate {
  held: HeldCall;
  arrive(payload: unknown): void;
  outcome: Promise<{ value?: unknown; hasValue: boolean } | { err: string }>;
}

function makeHoldGate(): HoldGate {
  let arrive!: (payload: unknown) => void;
  let settle!: (outcome: { value?: unknown; hasValue: boolean } | { err: string }) => void;
  const arrived = new Promise<unknown>((resolve) => (arrive = resolve));
  const outcome = new Promise<{ value?: unknown; hasValue: boolean } | { err: string }>((resolve) => (settle = resolve));
  return {
    arrive,
    outcome,
    held: {
      arrived,
      release: (...value: unknown[]) => settle(value.length > 0 ? { value: value[0], hasValue: true } : { hasValue: false }),
      fail: (text) => settle({ err: text }),
    },
  };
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

/** The transport's wrapper of JSON text, as the shell has one. */
export class FakeJsonText implements JsonTextValue {
  constructor(readonly text: string) {}
}

// The shell carries payloads as JSON (binary payloads as raw bytes), so a
// recorded payload looks exactly like what the back end would parse; integers
// a double cannot hold are recorded as BigInt.
function asTransported(payload: ShellPayload | JsonTextValue | undefined): unknown {
  if (payload === undefined) return undefined;
  if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) return payload;
  if (payload instanceof FakeJsonText) return parseJson(payload.text);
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
  const holds = new Map<string, HoldGate[]>();
  const scripted = new Map<string, ScriptedOutcome[]>();

  const backend: FakeBackend = {
    calls: [],
    log: [],
    maximized: false,
    ipc: {
      JsonText: FakeJsonText,
      async invoke(cmd, payload) {
        const transported = asTransported(payload);
        backend.calls.push({ cmd, payload: transported });
        backend.log.push(`invoke ${cmd}`);
        const gate = holds.get(cmd)?.shift();
        if (gate) {
          gate.arrive(transported);
          const outcome = await gate.outcome;
          if ("err" in outcome) throw outcome.err;
          if (outcome.hasValue) return outcome.value;
        }
        const next = scripted.get(cmd)?.shift();
        if (next) {
          if ("err" in next) throw next.err;
          return next.ok;
        }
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
    hold(cmd) {
      const gate = makeHoldGate();
      let queue = holds.get(cmd);
      if (!queue) holds.set(cmd, (queue = []));
      queue.push(gate);
      return gate.held;
    },
    script(cmd, ...outcomes) {
      let queue = scripted.get(cmd);
      if (!queue) scripted.set(cmd, (queue = []));
      queue.push(...outcomes);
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
  /** the stored group names, in any order (list_groups sorts them as the database does) */
  groups?: string[];
  /** what the local network scan finds: the hosts with the scanned port open */
  openHosts?: string[];
  /** find_servers replies by the url asked; other urls fail as an unreachable server does */
  servers?: Record<string, ServerRecord[]>;
  /** get_endpoints replies by the url asked; other urls fail as an unreachable server does */
  endpoints?: Record<string, EndpointRecord[]>;
  /** error texts for commands that should fail, by command name */
  failures?: Record<string, string>;
}

/** What find_servers and get_endpoints fail with when nothing answers at a url. */
export const UNREACHABLE_TEXT = "BadCommunicationError: could not connect to server";

/** Sorts texts as the database's default collation does: byte by byte. */
function byteOrder(a: string, b: string): number {
  const x = new TextEncoder().encode(a);
  const y = new TextEncoder().encode(b);
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
    if (x[i] !== y[i]) return x[i]! - y[i]!;
  }
  return x.length - y.length;
}

const trimGroupName = (name: string): string => name.trim();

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
  let groups = [...new Set(scenario.groups ?? [])];
  let nextConnectionNumber = connections.length + 1;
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
  const change = (connId: string, fields: Partial<ConnectionInfo>): ConnectionInfo => {
    find(connId);
    connections = connections.map((x) => (x.id === connId ? { ...x, ...fields } : x));
    return { ...find(connId) };
  };
  const modeOf = (endpointUrl: string, policy: string): string =>
    Object.values(scenario.endpoints ?? {})
      .flat()
      .find((e) => e.endpoint_url === endpointUrl && e.security_policy === policy)?.security_mode ?? "None";
  const groupName = (payload: unknown, key: string): string => {
    const name = trimGroupName(String((payload as Record<string, unknown>)[key] ?? ""));
    if (name === "") throw "group name cannot be empty";
    return name;
  };
  const table: CommandTable = {
    get_app_info: () => scenario.appInfo ?? sampleAppInfo,
    list_connections: () => connections.map((c) => ({ ...c })),
    list_groups: () => [...groups].sort(byteOrder),
    create_group: (payload) => {
      const name = groupName(payload, "name");
      if (!groups.includes(name)) groups.push(name);
      return null;
    },
    rename_group: (payload) => {
      const { oldName } = payload as { oldName: string };
      const newName = groupName(payload, "newName");
      if (newName !== oldName && groups.includes(newName)) throw "UNIQUE constraint failed: groups.name";
      groups = groups.map((g) => (g === oldName ? newName : g));
      connections = connections.map((c) => (c.group === oldName ? { ...c, group: newName } : c));
      return null;
    },
    delete_group: (payload) => {
      const { name } = payload as { name: string };
      groups = groups.filter((g) => g !== name);
      connections = connections.map((c) => (c.group === name ? { ...c, group: "" } : c));
      return null;
    },
    set_connection_group: (payload) => {
      const { connId, group } = payload as { connId: string; group: string };
      return change(connId, { group: trimGroupName(group) });
    },
    set_connection_pinned: (payload) => {
      const { connId, pinned } = payload as { connId: string; pinned: boolean };
      return change(connId, { pinned });
    },
    remove_connection: (payload) => {
      const c = find((payload as { connId: string }).connId);
      connections = connections.filter((x) => x.id !== c.id);
      return null;
    },
    connect: (payload) => {
      const args = payload as ConnectArgs;
      const stored: ConnectionInfo = {
        id: `c${nextConnectionNumber++}`,
        name: args.name,
        group: "",
        url: args.url,
        endpoint_url: args.endpointUrl,
        security_policy: args.securityPolicy,
        security_mode: modeOf(args.endpointUrl, args.securityPolicy),
        username: args.username,
        has_password: args.password !== "",
        status: "connected",
        connected: true,
        pinned: false,
      };
      connections = [...connections, stored];
      // the reply is built from the call's own values: it never tells whether a password was given
      return { ...stored, has_password: false };
    },
    update_connection: (payload) => {
      const args = payload as UpdateConnectionArgs;
      const before = find(args.connId);
      return change(args.connId, {
        name: args.name,
        url: args.url,
        endpoint_url: args.endpointUrl,
        security_policy: args.securityPolicy,
        security_mode: args.securityMode,
        username: args.username,
        has_password: args.password !== "" || before.has_password,
      });
    },
    scan_network: () => scenario.openHosts ?? [],
    find_servers: (payload) => {
      const reply = scenario.servers?.[(payload as { url: string }).url];
      if (!reply) throw UNREACHABLE_TEXT;
      return reply;
    },
    get_endpoints: (payload) => {
      const reply = scenario.endpoints?.[(payload as { url: string }).url];
      if (!reply) throw UNREACHABLE_TEXT;
      return reply;
    },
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
      if ("error" in settings) throw settings.error;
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

/** A server record as find_servers gives it, and as the server part of an endpoint record. */
export function sampleServer(fields: Partial<ServerRecord> & { application_uri: string }): ServerRecord {
  return {
    product_uri: "urn:example:product",
    application_name: "Example Server",
    application_type: "Server",
    discovery_urls: [],
    ...fields,
  };
}

export function sampleEndpoint(
  fields: Partial<EndpointRecord> & { endpoint_url: string; security_policy: string },
): EndpointRecord {
  return {
    security_mode: "None",
    server: sampleServer({ application_uri: "urn:example:server" }),
    ...fields,
  };
}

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
 * for the commands on one connection (none is stored). The drift test
 * (node-tests/backend-api-drift.test.ts) checks these answers against the
 * real dispatcher.
 */
export function todaysBackendCommands(): CommandTable {
  const fresh = scenarioCommands();
  const table: CommandTable = {};
  for (const cmd of BUILT) table[cmd] = fresh[cmd]!;
  for (const cmd of ON_ONE_CONNECTION) {
    table[cmd] = (payload) => {
      throw `connection '${String((payload as { connId?: unknown }).connId)}' not found`;
    };
  }
  return table;
}
