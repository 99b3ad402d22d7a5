// The monitors table: a header and one memoised row per saved node, drawn
// only near the visible part of the view. A row is drawn again only when its
// own record, editor, snapshot entry or live value changes.

import { useMemo, useRef } from "react";
import type { SavedNode } from "../../api/types";
import type { ClockStore } from "./clock";
import { MonitorRow } from "./MonitorRow";
import { entriesByNodeId, type ValueSnapshot } from "./snapshot";
import type { Editor, MonitorWorkActions } from "./useMonitorWork";
import { useRowWindow } from "./useRowWindow";

export interface MonitorTableProps {
  rows: readonly SavedNode[];
  connected: boolean;
  editor: Editor | null;
  snapshot: ValueSnapshot | null;
  clock: ClockStore;
  actions: MonitorWorkActions;
  onToggle(id: string): void;
  onRemove(id: string): void;
}

function editorOfRow(editor: Editor | null, row: SavedNode): Editor | null {
  if (editor?.kind === "value") return editor.rowId === row.id ? editor : null;
  if (editor?.kind === "snapshot") return editor.nodeId === row.node_id ? editor : null;
  return null;
}

/** Stands for the rows not drawn, so that the scroll range stays that of all rows. */
function Spacer({ height }: { height: number }) {
  if (height <= 0) return null;
  return (
    <tr aria-hidden="true">
      <td colSpan={8} style={{ height, padding: 0, border: 0 }} />
    </tr>
  );
}

export function MonitorTable({ rows, connected, editor, snapshot, clock, actions, onToggle, onRemove }: MonitorTableProps) {
  const entries = useMemo(() => entriesByNodeId(snapshot), [snapshot]);
  const body = useRef<HTMLTableSectionElement>(null);
  const { start, end, rowHeight } = useRowWindow(rows.length, body);
  return (
    <table className="table table--monitors">
      <thead>
        <tr>
          <th style={{ width: 52 }}>state</th>
          <th className="ellipsis">variable</th>
          <th className="ellipsis">node id</th>
          <th className="ellipsis">type</th>
          <th>value</th>
          <th>snapshot</th>
          <th>updated</th>
          <th style={{ width: 52, textAlign: "right" }} />
        </tr>
      </thead>
      <tbody ref={body}>
        <Spacer height={start * rowHeight} />
        {rows.slice(start, end).map((row) => (
          <MonitorRow
            key={row.id}
            row={row}
            connected={connected}
            editor={editorOfRow(editor, row)}
            snapshotEntry={entries.get(row.node_id)}
            clock={clock}
            actions={actions}
            onToggle={onToggle}
            onRemove={onRemove}
          />
        ))}
        <Spacer height={(rows.length - end) * rowHeight} />
      </tbody>
    </table>
  );
}
