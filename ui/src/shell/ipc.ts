// Typed access to the transport that the desktop shell injects into the page
// before any page script runs. Everything else in the front end talks to the
// shell through this module. Payloads go out as JSON text written here, and a
// reply or event that the shell hands over as text (it holds an integer a
// double cannot hold) is read here, so that 64-bit integers stay exact both
// ways (see exactJson.ts).

import { parseJson, writeJson } from "./exactJson";

/** One delivery of a shell event to a page listener. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type ShellPayload = object | ArrayBuffer | Uint8Array;

/** JSON text that crosses the transport as written. */
export interface JsonTextValue {
  readonly text: string;
}

/** The object the shell installs as `window.__QM_IPC__`. */
export interface QmIpc {
  /**
   * Runs a command; rejects with the error text (a plain string). A JsonText
   * payload is sent as its text; a reply may arrive as a JsonText.
   */
  invoke(cmd: string, payload?: ShellPayload | JsonTextValue): Promise<unknown>;
  /** Registers a listener for a named event; resolves with the listener's id. A payload may arrive as a JsonText. */
  listen(event: string, handler: (e: ShellEvent) => void): Promise<number>;
  /** Drops a listener registered by `listen`. */
  unlisten(event: string, id: number): Promise<void>;
  /** Wraps JSON text; the shell's own wrapper, told apart by instanceof. */
  readonly JsonText: new (text: string) => JsonTextValue;
}

declare global {
  interface Window {
    __QM_IPC__?: QmIpc;
  }
}

export const MISSING_TRANSPORT = "shell transport unavailable (window.__QM_IPC__ is not installed)";

function transport(): QmIpc {
  const ipc = typeof window === "undefined" ? undefined : window.__QM_IPC__;
  if (!ipc) throw MISSING_TRANSPORT;
  return ipc;
}

const isBytes = (payload: ShellPayload): boolean => payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);

/** A value as the page uses it: what arrived as text is read with exact integers. */
function received(ipc: QmIpc, value: unknown): unknown {
  return value instanceof ipc.JsonText ? parseJson(value.text) : value;
}

/**
 * Calls a shell command. Rejections carry the shell's error text unchanged;
 * a missing transport rejects with MISSING_TRANSPORT.
 */
export async function invoke<T = unknown>(cmd: string, payload?: ShellPayload): Promise<T> {
  const ipc = transport();
  const sent = payload === undefined || isBytes(payload) ? payload : new ipc.JsonText(writeJson(payload));
  return received(ipc, await ipc.invoke(cmd, sent)) as T;
}

/** Registers `handler` for every delivery of `event`; resolves with the listener id. */
export async function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<number> {
  const ipc = transport();
  return ipc.listen(event, (e) => {
    const payload = received(ipc, e.payload);
    handler((payload === e.payload ? e : { ...e, payload }) as ShellEvent<T>);
  });
}

export async function unlisten(event: string, id: number): Promise<void> {
  await transport().unlisten(event, id);
}

// ---- main window and its web view ----

const MAIN = { label: "main" } as const;

export function minimize(): Promise<void> {
  return invoke<void>("plugin:window|minimize", MAIN);
}

export function toggleMaximize(): Promise<void> {
  return invoke<void>("plugin:window|toggle_maximize", MAIN);
}

export function close(): Promise<void> {
  return invoke<void>("plugin:window|close", MAIN);
}

export async function isMaximized(): Promise<boolean> {
  return (await invoke<boolean>("plugin:window|is_maximized", MAIN)) === true;
}

/** Sets the web view's zoom factor (1 = 100 %). */
export function setZoom(value: number): Promise<void> {
  return invoke<void>("plugin:webview|set_webview_zoom", { ...MAIN, value });
}

/**
 * Calls `handler` after every resize of the window. Resolves with a stop
 * function that drops the listener.
 */
export async function onResized(handler: () => void): Promise<() => Promise<void>> {
  const id = await listen("window-resized", () => handler());
  return () => unlisten("window-resized", id);
}
