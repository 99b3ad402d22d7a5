// A stateful stand-in for the back end's monitor, saved-node, monitoring and
// value commands, for page tests of the monitors view. Each command keeps the
// lists the way the real maps do; a test replaces single commands with
// backend.setCommands to defer or fail them.

import type { MonitorInfo, NodeValueRow, SavedNode, WriteEntry, WriteResult } from "../api/types";
import type { CommandTable } from "./fakeBackend";

export function sampleSavedNode(id: string, fields: Partial<SavedNode> = {}): SavedNode {
  return {
    id,
    connection_id: "c1",
    monitor_id: "m1",
    node_id: `ns=2;s=${id}`,
    browse_name: `2:${id}`,
    display_name: id,
    data_type: "Int32",
    monitored: false,
    ...fields,
  };
}

export interface MonitorsState {
  monitors: MonitorInfo[];
  savedNodes: SavedNode[];
  /** the values read_node_values answers, by node id; a node id missing here is left out of the reply */
  values: Record<string, Omit<NodeValueRow, "node_id">>;
  /** every write_values batch, in order */
  writes: WriteEntry[][];
  /** the status each node id's write answers; "Good" when not named */
  writeStatus: Record<string, string>;
}

/** The commands on `state`, which they change as the back end would. */
export function monitorsCommands(state: MonitorsState): CommandTable {
  let nextMonitor = 1;
  const nodeById = (id: string): SavedNode => {
    const node = state.savedNodes.find((n) => n.id === id);
    if (!node) throw `saved node '${id}' not found`;
    return node;
  };
  const setMonitored = (id: string, monitored: boolean): SavedNode => {
    const node = nodeById(id);
    state.savedNodes = state.savedNodes.map((n) => (n.id === id ? { ...n, monitored } : n));
    return { ...node, monitored };
  };
  return {
    list_monitors: () => state.monitors.map((m) => ({ ...m })),
    list_saved_nodes: () => state.savedNodes.map((n) => ({ ...n })),
    create_monitor: (payload) => {
      const { connId, name } = payload as { connId: string; name: string };
      const trimmed = name.trim();
      if (trimmed === "") throw "monitor name cannot be empty";
      if (state.monitors.some((m) => m.connection_id === connId && m.name === trimmed)) {
        throw `a monitor named '${trimmed}' already exists for this connection`;
      }
      const monitor = { id: `new-${nextMonitor++}`, connection_id: connId, name: trimmed };
      state.monitors = [...state.monitors, monitor];
      return monitor;
    },
    delete_monitor: (payload) => {
      const { id } = payload as { id: string };
      state.savedNodes = state.savedNodes.filter((n) => n.monitor_id !== id);
      state.monitors = state.monitors.filter((m) => m.id !== id);
      return null;
    },
    remove_saved_node: (payload) => {
      const { id } = payload as { id: string };
      state.savedNodes = state.savedNodes.filter((n) => n.id !== id);
      return null;
    },
    start_monitoring: (payload) => setMonitored((payload as { id: string }).id, true),
    stop_monitoring: (payload) => setMonitored((payload as { id: string }).id, false),
    read_node_values: (payload) => {
      const { nodeIds } = payload as { nodeIds: string[] };
      return nodeIds.flatMap((nodeId) => {
        const read = state.values[nodeId];
        return read ? [{ node_id: nodeId, ...read }] : [];
      });
    },
    write_values: (payload) => {
      const { entries } = payload as { entries: WriteEntry[] };
      state.writes.push(entries);
      return entries.map((e): WriteResult => ({ node_id: e.node_id, status: state.writeStatus[e.node_id] ?? "Good" }));
    },
  };
}

export function monitorsState(fields: Partial<MonitorsState> = {}): MonitorsState {
  return { monitors: [], savedNodes: [], values: {}, writes: [], writeStatus: {}, ...fields };
}
