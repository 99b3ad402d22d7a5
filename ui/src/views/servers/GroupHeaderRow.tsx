// The header of one section of the servers table: collapse toggle, name (or
// the rename input), count and delete button. Header rows are the only drop
// targets of a dragged connection.

import type { DragEvent, KeyboardEvent } from "react";
import { IconButton } from "../../controls/IconButton";
import { sectionKey } from "./serverTable";

export interface GroupRename {
  text: string;
  onChange(text: string): void;
  onKeyDown(event: KeyboardEvent<HTMLInputElement>): void;
  onBlur(): void;
}

export interface GroupHeaderActions {
  onToggle(key: string): void;
  onStartRename(group: string): void;
  onDelete(group: string): void;
  onDragOver(event: DragEvent<HTMLTableRowElement>, key: string): void;
  onDragLeave(): void;
  onDrop(event: DragEvent<HTMLTableRowElement>, group: string): void;
}

export function GroupHeaderRow({
  group,
  count,
  dragOver,
  collapsed,
  rename,
  actions,
}: {
  group: string;
  count: number;
  dragOver: boolean;
  collapsed: boolean;
  /** the rename input's state while this group is being renamed */
  rename: GroupRename | null;
  actions: GroupHeaderActions;
}) {
  const key = sectionKey(group);
  const named = group !== "";
  return (
    <tr
      className={dragOver ? "group-header-row drag-over" : "group-header-row"}
      data-section={key}
      onDragOver={(event) => actions.onDragOver(event, key)}
      onDragLeave={actions.onDragLeave}
      onDrop={(event) => actions.onDrop(event, group)}
    >
      <td colSpan={6}>
        <div className="group-header-bar">
          <button
            type="button"
            className="group-toggle"
            title={collapsed ? "expand" : "collapse"}
            onClick={() => actions.onToggle(key)}
          >
            {collapsed ? "▸" : "▾"}
          </button>
          {rename ? (
            <input
              className="input group-rename-input"
              autoFocus
              value={rename.text}
              onChange={(event) => rename.onChange(event.target.value)}
              onKeyDown={rename.onKeyDown}
              onBlur={rename.onBlur}
            />
          ) : (
            <span
              className="group-header"
              title={named ? "double-click to rename" : ""}
              onDoubleClick={named ? () => actions.onStartRename(group) : undefined}
            >
              {named ? group : "ungrouped"}
            </span>
          )}
          <span className="group-count">{count}</span>
          {named && !rename && (
            <IconButton label="delete group" className="icon-btn danger group-delete-btn" onClick={() => actions.onDelete(group)}>
              ×
            </IconButton>
          )}
        </div>
      </td>
    </tr>
  );
}
