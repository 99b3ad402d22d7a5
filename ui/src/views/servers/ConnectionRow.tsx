// One stored connection in the servers table: drag handle, pin, status,
// name, url and the row's actions (a spinner while an action runs on it).

import type { DragEvent } from "react";
import type { ConnectionInfo } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { EllipsisCell } from "../../controls/EllipsisCell";
import { IconButton } from "../../controls/IconButton";
import { BinIcon, BrokenLinkIcon, LinkIcon, PencilIcon, PinIcon } from "./icons";

export interface ConnectionRowActions {
  onConnect(connection: ConnectionInfo): void;
  onDisconnect(connection: ConnectionInfo): void;
  onTogglePin(connection: ConnectionInfo): void;
  onEdit(connection: ConnectionInfo): void;
  onRemove(connection: ConnectionInfo): void;
  onDragStart(event: DragEvent<HTMLTableRowElement>, connection: ConnectionInfo): void;
  onDragEnd(): void;
}

function badgeClass(connection: ConnectionInfo): string {
  if (connection.connected) return "badge green";
  if (connection.status.startsWith("error")) return "badge red";
  return "badge";
}

const badgeGlyph = (connection: ConnectionInfo): string =>
  connection.connected || connection.status.startsWith("error") ? "●" : "○";

export function ConnectionRow({
  connection,
  busy,
  actions,
}: {
  connection: ConnectionInfo;
  busy: boolean;
  actions: ConnectionRowActions;
}) {
  return (
    <tr
      className="draggable-row"
      draggable
      data-connection-id={connection.id}
      onDragStart={(event) => actions.onDragStart(event, connection)}
      onDragEnd={actions.onDragEnd}
    >
      <td className="drag-handle-cell">⠿</td>
      <td>
        <IconButton
          label={connection.pinned ? "unpin" : "pin"}
          className={connection.pinned ? "icon-btn pinned" : "icon-btn"}
          onClick={() => actions.onTogglePin(connection)}
        >
          <PinIcon filled={connection.pinned} />
        </IconButton>
      </td>
      <td className="ellipsis">
        <span className={badgeClass(connection)} title={connection.status}>
          {badgeGlyph(connection)} {connection.status}
        </span>
      </td>
      <EllipsisCell text={connection.name} className="cell-name" />
      <EllipsisCell text={connection.url} className="cell-id" />
      <td style={{ textAlign: "right" }}>
        <div style={{ display: "flex", justifyContent: "flex-end", alignItems: "center" }}>
          {busy ? (
            <BrailleSpinner />
          ) : (
            <>
              {connection.connected ? (
                <IconButton label="disconnect" className="icon-btn warn" onClick={() => actions.onDisconnect(connection)}>
                  <BrokenLinkIcon />
                </IconButton>
              ) : (
                <IconButton label="connect" onClick={() => actions.onConnect(connection)}>
                  <LinkIcon />
                </IconButton>
              )}
              <IconButton label="edit" style={{ marginLeft: 8 }} onClick={() => actions.onEdit(connection)}>
                <PencilIcon />
              </IconButton>
              <IconButton label="remove" className="icon-btn danger" onClick={() => actions.onRemove(connection)}>
                <BinIcon />
              </IconButton>
            </>
          )}
        </div>
      </td>
    </tr>
  );
}
