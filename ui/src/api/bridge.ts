// The front end's only road to the back end: command calls, event
// subscriptions, one method per back-end command, and the value and accent
// helpers that every view shares. Nothing here keeps state.

import { writeJson } from "../shell/exactJson";
import { invoke, listen, unlisten, type ShellEvent } from "../shell/ipc";
import type {
  AppInfo,
  BrowseChild,
  NewConnectionArgs,
  ConnectionInfo,
  ConnectionSettings,
  ConnectionStatusEvent,
  CreateMonitorArgs,
  DataChangeEvent,
  DecodedValue,
  EndpointRecord,
  MonitorInfo,
  NodeDetails,
  NodeValueRow,
  SavedNode,
  SaveNodeArgs,
  ServerRecord,
  UpdateConnectionArgs,
  UpdateInfo,
  UpdateProgress,
  WriteEntry,
  WriteResult,
} from "./types";

/** Removes a subscription. Never rejects; calling it again does nothing. */
export type StopListening = () => Promise<void>;

/**
 * Runs one back-end command with `args` as its JSON payload. Resolves with the
 * reply; rejects with the back end's error value (a text for every command).
 * No retry, no time limit.
 */
export function invokeCommand<T = unknown>(command: string, args: object = {}): Promise<T> {
  return invoke<T>(command, args);
}

/**
 * Delivers every event named `event` to `handler`. Resolves with a stop
 * function that first detaches the handler in the page (so nothing reaches it
 * any more) and then asks the shell to drop the listener.
 */
export async function listenEvent<T = unknown>(
  event: string,
  handler: (e: ShellEvent<T>) => void,
): Promise<StopListening> {
  let attached = true;
  const id = await listen<T>(event, (e) => {
    if (attached) handler(e);
  });
  return async () => {
    if (!attached) return;
    attached = false;
    try {
      await unlisten(event, id);
    } catch {
      // the handler is already detached; a listener the shell failed to drop delivers to nobody
    }
  };
}

export function onDataChange(handler: (payload: DataChangeEvent) => void): Promise<StopListening> {
  return listenEvent<DataChangeEvent>("data-change", (e) => handler(e.payload));
}

export function onConnectionStatus(handler: (payload: ConnectionStatusEvent) => void): Promise<StopListening> {
  return listenEvent<ConnectionStatusEvent>("connection-status", (e) => handler(e.payload));
}

export function onUpdateProgress(handler: (payload: UpdateProgress) => void): Promise<StopListening> {
  return listenEvent<UpdateProgress>("update-progress", (e) => handler(e.payload));
}

/**
 * One method per back-end command. Each returns the command call unchanged:
 * no catching, logging or reshaping of replies.
 */
export const backendApi = {
  getAppInfo: () => invokeCommand<AppInfo>("get_app_info"),
  checkForUpdates: () => invokeCommand<UpdateInfo>("check_for_updates"),
  openInBrowser: (url: string) => invokeCommand<null>("open_in_browser", { url }),
  installUpdate: () => invokeCommand<null>("install_update"),
  findServers: (url: string) => invokeCommand<ServerRecord[]>("find_servers", { url }),
  getEndpoints: (url: string) => invokeCommand<EndpointRecord[]>("get_endpoints", { url }),
  scanNetwork: (port: number) => invokeCommand<string[]>("scan_network", { port }),
  connect: (args: NewConnectionArgs) => invokeCommand<ConnectionInfo>("connect", args),
  reconnect: (connId: string) => invokeCommand<ConnectionInfo>("reconnect", { connId }),
  disconnect: (connId: string) => invokeCommand<null>("disconnect", { connId }),
  listConnections: () => invokeCommand<ConnectionInfo[]>("list_connections"),
  updateConnection: (args: UpdateConnectionArgs) =>
    invokeCommand<ConnectionInfo>("update_connection", args),
  removeConnection: (connId: string) => invokeCommand<null>("remove_connection", { connId }),
  listGroups: () => invokeCommand<string[]>("list_groups"),
  createGroup: (name: string) => invokeCommand<null>("create_group", { name }),
  deleteGroup: (name: string) => invokeCommand<null>("delete_group", { name }),
  renameGroup: (oldName: string, newName: string) => invokeCommand<null>("rename_group", { oldName, newName }),
  setConnectionGroup: (connId: string, group: string) =>
    invokeCommand<ConnectionInfo>("set_connection_group", { connId, group }),
  setConnectionPinned: (connId: string, pinned: boolean) =>
    invokeCommand<ConnectionInfo>("set_connection_pinned", { connId, pinned }),
  getConnectionSettings: () => invokeCommand<ConnectionSettings>("get_connection_settings"),
  setConnectionSettings: (settings: ConnectionSettings) =>
    invokeCommand<ConnectionSettings>("set_connection_settings", { settings }),
  browseNode: (connId: string, nodeId: string) => invokeCommand<BrowseChild[]>("browse_node", { connId, nodeId }),
  readNode: (connId: string, nodeId: string) => invokeCommand<NodeDetails>("read_node", { connId, nodeId }),
  decodeNodeValue: (connId: string, nodeId: string) =>
    invokeCommand<DecodedValue>("decode_node_value", { connId, nodeId }),
  saveNode: (args: SaveNodeArgs) => invokeCommand<SavedNode>("save_node", args),
  listSavedNodes: () => invokeCommand<SavedNode[]>("list_saved_nodes"),
  removeSavedNode: (id: string) => invokeCommand<null>("remove_saved_node", { id }),
  startMonitoring: (id: string) => invokeCommand<unknown>("start_monitoring", { id }),
  stopMonitoring: (id: string) => invokeCommand<unknown>("stop_monitoring", { id }),
  listMonitors: () => invokeCommand<MonitorInfo[]>("list_monitors"),
  createMonitor: (args: CreateMonitorArgs) =>
    invokeCommand<MonitorInfo>("create_monitor", args),
  deleteMonitor: (id: string) => invokeCommand<null>("delete_monitor", { id }),
  writeValues: (connId: string, entries: WriteEntry[]) =>
    invokeCommand<WriteResult[]>("write_values", { connId, entries }),
  readNodeValues: (connId: string, nodeIds: string[]) =>
    invokeCommand<NodeValueRow[]>("read_node_values", { connId, nodeIds }),
} as const;

export type BackendApi = typeof backendApi;

// ---- value display ----

/**
 * One-line display text of a JSON value: "—" for null or absent, compact JSON
 * for objects and lists, the plain text of anything else (texts without quotes;
 * every digit of a BigInt).
 */
export function formatValue(value: unknown): string {
  if (value === null || value === undefined) return "\u2014";
  if (typeof value === "object") return writeJson(value);
  return String(value);
}

// ---- accent ----

export interface AccentEntry {
  id: string;
  label: string;
  color: string;
}

export const accentPalette: readonly AccentEntry[] = [
  { id: "green", label: "Green", color: "#3fb950" },
  { id: "cyan", label: "Cyan", color: "#56d4dd" },
  { id: "blue", label: "Blue", color: "#58a6ff" },
  { id: "purple", label: "Purple", color: "#bc8cff" },
  { id: "orange", label: "Orange", color: "#db6d28" },
  { id: "red", label: "Red", color: "#f85149" },
];

/** The accent whose colours are the style sheet's own. */
export const DEFAULT_ACCENT = "green";

/** The style variables an accent overrides, in the order they are set. */
export const ACCENT_VARIABLES = ["--green", "--green-dim", "--green-glow", "--border-focus"] as const;
export type AccentVariable = (typeof ACCENT_VARIABLES)[number];
export type AccentOverrides = Partial<Record<AccentVariable, string>>;

export function accentColor(id: string): string {
  const entry = accentPalette.find((a) => a.id === id) ?? accentPalette[0]!;
  return entry.color;
}

function parseHexColor(text: string): [number, number, number] | null {
  const m = /^#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/.exec(text.trim());
  if (!m) return null;
  return [parseInt(m[1]!, 16), parseInt(m[2]!, 16), parseInt(m[3]!, 16)];
}

function rgbToHsl(red: number, green: number, blue: number): [number, number, number] {
  const r = red / 255;
  const g = green / 255;
  const b = blue / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [60 * h, s, l];
}

function hslToHex(h: number, s: number, l: number): string {
  const a = s * Math.min(l, 1 - l);
  const channel = (n: number): string => {
    const k = (n + h / 30) % 12;
    const value = l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(255 * value).toString(16).padStart(2, "0");
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

const clamp = (x: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, x));

/**
 * The four accent style values for a colour text ("#rrggbb" or "rrggbb", any
 * case, blanks around allowed); empty when the text is not such a colour.
 */
export function accentOverrides(color: string): AccentOverrides {
  const rgb = parseHexColor(color);
  if (!rgb) return {};
  const [h, s, l] = rgbToHsl(...rgb);
  const main = hslToHex(h, s, l);
  const dim = hslToHex(h, s, clamp(l - 0.2, 0.05, 0.95));
  const [r, g, b] = parseHexColor(main)!;
  return {
    "--green": main,
    "--green-dim": dim,
    "--green-glow": `rgba(${r}, ${g}, ${b}, 0.16)`,
    "--border-focus": main,
  };
}

/**
 * Recolours the page for an accent: the default accent removes the inline
 * overrides from the root element, any other id sets them.
 */
export function applyAccent(id: string): void {
  const style = document.documentElement.style;
  if (id === DEFAULT_ACCENT) {
    for (const name of ACCENT_VARIABLES) style.removeProperty(name);
    return;
  }
  const overrides = accentOverrides(accentColor(id));
  for (const name of ACCENT_VARIABLES) {
    const value = overrides[name];
    if (value !== undefined) style.setProperty(name, value);
  }
}

/** The text of a failure as the page shows it: back-end rejections are already texts. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
