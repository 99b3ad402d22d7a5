import type { ConnectionInfo } from "../api/types";
import { useAppStore } from "../store/StoresContext";

/** The record of the active connection, or null; follows every refresh of the list. */
export function useActiveConnection(): ConnectionInfo | null {
  return useAppStore((s) => s.connections.find((c) => c.id === s.activeConnectionId) ?? null);
}
