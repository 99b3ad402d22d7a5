// The port field of the connection dialog.

/** The default port of opc.tcp, used for a host picked while the port text is empty. */
export const DEFAULT_PORT = 4840;

/**
 * The port a text names: a whole number from 1 to 65535, blanks around it
 * allowed; null for anything else ("4840abc", "-1", "1e3", "").
 */
export function parsePort(text: string): number | null {
  const match = /^\s*(\d+)\s*$/.exec(text);
  if (!match) return null;
  const port = Number(match[1]);
  return port >= 1 && port <= 65535 ? port : null;
}
