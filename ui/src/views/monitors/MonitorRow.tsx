// One row of the monitors table. It listens to its own node's live value
// only, so a value arriving for one node draws one row.

import { memo } from "react";
import type { SavedNode } from "../../api/types";
import { useLiveValue } from "../useLiveValue";
import { AgeCell, SnapshotCell, ValueCell } from "./cells";
import { EllipsisCell } from "../../controls/EllipsisCell";
import { IconButton } from "../../controls/IconButton";
import type { ClockStore } from "./clock";
import type { SnapshotEntry } from "./snapshot";
import { shownName } from "./snapshot";
import type { Editor, MonitorWorkActions } from "./useMonitorWork";

export interface MonitorRowProps {
  row: SavedNode;
  connected: boolean;
  /** the open editor when it belongs to this row, else null */
  editor: Editor | null;
  snapshotEntry: SnapshotEntry | undefined;
  clock: ClockStore;
  actions: MonitorWorkActions;
  onToggle(id: string): void;
  onRemove(id: string): void;
}

const NAME_STYLE = { color: "var(--text-bright)" } as const;

function stateTitle(connected: boolean, monitored: boolean): string {
  if (connected) return monitored ? "stop monitoring" : "start monitoring";
  return monitored ? "will resume when the connection is active" : "connection is not active";
}

export const MonitorRow = memo(function MonitorRow({
  row,
  connected,
  editor,
  snapshotEntry,
  clock,
  actions,
  onToggle,
  onRemove,
}: MonitorRowProps) {
  const { value, changeTime } = useLiveValue(row.connection_id, row.node_id);
  const live = row.monitored && connected;
  return (
    <tr data-row-id={row.id}>
      <td>
        <IconButton
          label={row.monitored ? "stop monitoring" : "start monitoring"}
          title={stateTitle(connected, row.monitored)}
          className={live ? "icon-btn on" : "icon-btn"}
          disabled={!connected}
          onClick={() => onToggle(row.id)}
        >
          {live ? "\u25C9" : "\u25CB"}
        </IconButton>
      </td>
      <EllipsisCell text={shownName(row)} style={NAME_STYLE} />
      <EllipsisCell text={row.node_id} className="cell-id" />
      <EllipsisCell text={row.data_type} className="muted" />
      <td>
        <ValueCell
          row={row}
          live={live}
          connected={connected}
          value={value}
          changeTime={changeTime}
          editor={editor?.kind === "value" ? editor : null}
          actions={actions}
        />
      </td>
      <td>
        <SnapshotCell
          entry={snapshotEntry}
          value={value}
          editor={editor?.kind === "snapshot" ? editor : null}
          actions={actions}
        />
      </td>
      <td className="muted mono">
        <AgeCell changeTime={changeTime} clock={clock} />
      </td>
      <td style={{ textAlign: "right" }}>
        <IconButton label="remove" className="icon-btn danger" onClick={() => onRemove(row.id)}>
          {"\u00D7"}
        </IconButton>
      </td>
    </tr>
  );
});
