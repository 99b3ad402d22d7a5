// The servers view: every stored connection in one table, sectioned by
// group, with the row actions, the group commands, drag and drop between
// sections, and the connection dialog for a new or an edited connection.

import { useRef, useState, type DragEvent } from "react";
import { errorText } from "../../api/bridge";
import type { ConnectionInfo } from "../../api/types";
import { useAppStore, useAppStoreApi } from "../../store/StoresContext";
import { ConnectionDialog } from "./ConnectionDialog";
import { ConnectionRow, type ConnectionRowActions } from "./ConnectionRow";
import { GroupEntry } from "./GroupEntry";
import { GroupHeaderRow, type GroupHeaderActions } from "./GroupHeaderRow";
import { buildTableRows } from "./serverTable";
import { useGroups } from "./useGroups";

interface OpenDialog {
  /** tells this opening apart from later ones, whose dialog a late save must not close */
  opening: number;
  editTarget?: ConnectionInfo;
}

export function ServersView() {
  const store = useAppStoreApi();
  const connections = useAppStore((s) => s.connections);
  const commands = useAppStore((s) => s.commands);
  const [error, setError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [dragging, setDragging] = useState(false);
  const [dragOverKey, setDragOverKey] = useState<string | null>(null);
  const [collapsedKeys, setCollapsedKeys] = useState<ReadonlySet<string>>(new Set());
  const openings = useRef(0);
  const shownOpening = useRef<number | null>(null);
  const { groups, renameFor, startRename, deleteGroup, entry } = useGroups(setError);

  const openDialog = (editTarget?: ConnectionInfo): void => {
    openings.current += 1;
    shownOpening.current = openings.current;
    setDialog({ opening: openings.current, editTarget });
  };

  const closeDialog = async (closed: OpenDialog, id?: string): Promise<void> => {
    const autoBrowse = store.getState().autoBrowseOnConnect;
    const stillShown = shownOpening.current === closed.opening;
    // a save that ends after its dialog was closed leaves a dialog opened since alone
    const noOtherDialog = stillShown || shownOpening.current === null;
    if (stillShown) {
      shownOpening.current = null;
      setDialog(null);
    }
    const s = store.getState();
    await Promise.all([s.refreshConnections(), s.refreshSavedNodes()]);
    if (id !== undefined && closed.editTarget === undefined && autoBrowse && noOtherDialog) {
      store.getState().setActiveConnection(id);
    }
  };

  const runRowAction = async (id: string, command: () => Promise<unknown>, then: () => Promise<unknown>) => {
    setBusyId(id);
    setError(null);
    try {
      await command();
      await then();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusyId(null);
    }
  };

  const rowActions: ConnectionRowActions = {
    onConnect(connection) {
      const autoBrowse = store.getState().autoBrowseOnConnect;
      void runRowAction(
        connection.id,
        () => commands.reconnect(connection.id),
        async () => {
          const s = store.getState();
          await Promise.all([s.refreshConnections(), s.refreshSavedNodes()]);
          if (autoBrowse) store.getState().setActiveConnection(connection.id);
        },
      );
    },
    onDisconnect(connection) {
      void runRowAction(
        connection.id,
        () => commands.disconnect(connection.id),
        () => store.getState().refreshConnections(),
      );
    },
    onTogglePin(connection) {
      void runRowAction(
        connection.id,
        () => commands.setConnectionPinned(connection.id, !connection.pinned),
        () => store.getState().refreshConnections(),
      );
    },
    onRemove(connection) {
      void runRowAction(
        connection.id,
        () => commands.removeConnection(connection.id),
        () => {
          const s = store.getState();
          return Promise.all([s.refreshConnections(), s.refreshSavedNodes(), s.refreshMonitors()]);
        },
      );
    },
    onEdit: (connection) => openDialog(connection),
    onDragStart(event, connection) {
      event.dataTransfer.setData("text/plain", connection.id);
      event.dataTransfer.effectAllowed = "move";
      setDragging(true);
    },
    onDragEnd() {
      setDragging(false);
      setDragOverKey(null);
    },
  };

  const dropOn = async (event: DragEvent<HTMLTableRowElement>, group: string): Promise<void> => {
    event.preventDefault();
    setDragging(false);
    setDragOverKey(null);
    const connId = event.dataTransfer.getData("text/plain");
    if (connId === "") return;
    try {
      await commands.setConnectionGroup(connId, group);
    } catch (failure) {
      setError(errorText(failure));
      return;
    }
    await store.getState().refreshConnections();
  };

  const headerActions: GroupHeaderActions = {
    onToggle(key) {
      setCollapsedKeys((keys) => {
        const next = new Set(keys);
        if (!next.delete(key)) next.add(key);
        return next;
      });
    },
    onStartRename: startRename,
    onDelete: (group) => void deleteGroup(group),
    onDragOver(event, key) {
      event.preventDefault();
      event.dataTransfer.dropEffect = "move";
      setDragOverKey(key);
    },
    onDragLeave: () => setDragOverKey(null),
    onDrop: (event, group) => void dropOn(event, group),
  };

  const rows = buildTableRows(connections, { groups, collapsedKeys, dragOverKey, dragging });

  return (
    <div className="view">
      <div className="view-header">
        <h1 className="view-title">~ servers</h1>
        <span className="path">{connections.length} configured</span>
        <div className="view-actions">
          <button
            type="button"
            className="btn btn-primary"
            style={{ padding: "7px 11px" }}
            title="new connection"
            aria-label="new connection"
            onClick={() => openDialog()}
          >
            +
          </button>
        </div>
      </div>
      <div className="view-body">
        {error !== null && (
          <div className="red" style={{ marginBottom: 12 }}>
            ✗ {error}
          </div>
        )}
        {connections.length === 0 && groups.length === 0 ? (
          <div className="empty-state">
            <div className="glyph">▚</div>
            <div className="title">no servers configured</div>
            <div className="dim">add a connection to start browsing the address space</div>
            <button type="button" className="btn btn-primary" onClick={() => openDialog()}>
              + new connection
            </button>
          </div>
        ) : (
          <div className="panel">
            <table className="table">
              <thead>
                <tr>
                  <th style={{ width: 20 }} />
                  <th style={{ width: 28 }} />
                  <th className="ellipsis" style={{ width: "30%" }}>
                    status
                  </th>
                  <th className="ellipsis" style={{ width: "25%" }}>
                    name
                  </th>
                  <th className="ellipsis" style={{ width: "45%" }}>
                    url
                  </th>
                  <th style={{ textAlign: "right" }}>actions</th>
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => {
                  if (row.kind === "group-header") {
                    return (
                      <GroupHeaderRow
                        key={`header:${row.group}`}
                        group={row.group}
                        count={row.count}
                        dragOver={row.dragOver}
                        collapsed={row.collapsed}
                        rename={renameFor(row.group)}
                        actions={headerActions}
                      />
                    );
                  }
                  if (row.kind === "group-empty") {
                    return (
                      <tr key={`empty:${row.group}`} className="group-empty-row">
                        <td colSpan={6} className="group-empty-text">
                          drag connections here
                        </td>
                      </tr>
                    );
                  }
                  return (
                    <ConnectionRow
                      key={`conn:${row.connection.id}`}
                      connection={row.connection}
                      busy={busyId === row.connection.id}
                      actions={rowActions}
                    />
                  );
                })}
              </tbody>
            </table>
            <GroupEntry {...entry} />
          </div>
        )}
      </div>
      {dialog && (
        <ConnectionDialog
          key={dialog.opening}
          editTarget={dialog.editTarget}
          onClose={(id) => void closeDialog(dialog, id)}
        />
      )}
    </div>
  );
}
