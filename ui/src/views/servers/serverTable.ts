// The rows of the servers table, rebuilt on every render from the connection
// list, the group list and the view's collapse and drag state.

import type { ConnectionInfo } from "../../api/types";

/** The key of the ungrouped section for collapsing and the drag-over highlight. */
export const UNGROUPED_KEY = "__ungrouped__";

/** A section's key: a named group by its name, the ungrouped section by UNGROUPED_KEY. */
export const sectionKey = (group: string): string => (group === "" ? UNGROUPED_KEY : group);

export type TableRow =
  | { kind: "group-header"; group: string; count: number; dragOver: boolean; collapsed: boolean }
  | { kind: "group-empty"; group: string }
  | { kind: "conn"; connection: ConnectionInfo };

export interface TableState {
  groups: readonly string[];
  collapsedKeys: ReadonlySet<string>;
  dragOverKey: string | null;
  dragging: boolean;
}

/**
 * One section per group of the list, in the list's order, then the ungrouped
 * section when it holds connections or a drag runs. Connections keep the
 * order of `connections`; one whose group is not in the list stands nowhere.
 */
export function buildTableRows(connections: readonly ConnectionInfo[], state: TableState): TableRow[] {
  const buckets = new Map<string, ConnectionInfo[]>();
  for (const connection of connections) {
    const bucket = buckets.get(connection.group);
    if (bucket) bucket.push(connection);
    else buckets.set(connection.group, [connection]);
  }

  const rows: TableRow[] = [];
  const addSection = (group: string): void => {
    const members = buckets.get(group) ?? [];
    const key = sectionKey(group);
    const collapsed = state.collapsedKeys.has(key);
    rows.push({ kind: "group-header", group, count: members.length, dragOver: state.dragOverKey === key, collapsed });
    if (collapsed) return;
    if (members.length === 0) rows.push({ kind: "group-empty", group });
    for (const connection of members) rows.push({ kind: "conn", connection });
  };

  for (const group of state.groups) addSection(group);
  if ((buckets.get("")?.length ?? 0) > 0 || state.dragging) addSection("");
  return rows;
}
