// Typed access to the transport that the desktop shell injects into the page
// before any page script runs. Everything else in the front end talks to the
// shell through this module.

/** One delivery of a shell event to a page listener. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type ShellPayload = object | ArrayBuffer | Uint8Array;

/** The object the shell installs as `window.__QM_IPC__`. */
export interface QmIpc {
  /** Runs a command; rejects with the error text (a plain string). */
  invoke(cmd: string, payload?: ShellPayload): Promise<unknown>;
  /** Registers a listener for a named event; resolves with the listener's id. */
  listen(event: string, handler: (e: ShellEvent) => void): Promise<number>;
  /** Drops a listener registered by `listen`. */
  unlisten(event: string, id: number): Promise<void>;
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

/**
 * Calls a shell command. Rejections carry the shell's error text unchanged;
 * a missing transport rejects with MISSING_TRANSPORT.
 */
export async function invoke<T = unknown>(cmd: string, payload?: ShellPayload): Promise<T> {
  return (await transport().invoke(cmd, payload)) as T;
}

/** Registers `handler` for every delivery of `event`; resolves with the listener id. */
export async function listen<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<number> {
  return transport().listen(event, handler as (e: ShellEvent) => void);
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
