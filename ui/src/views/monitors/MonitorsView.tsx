// The monitors view: one monitor group of the active connection at a time,
// its saved nodes as a table with live values, value writes, snapshots and
// their upload.

import { useCallback, useMemo, useState } from "react";
import { errorText } from "../../api/bridge";
import type { ConnectionInfo, MonitorInfo, SavedNode } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { Select } from "../../controls/Select";
import { liveValueKey, type AppState } from "../../store/appStore";
import { shallowEqual } from "../../store/equality";
import { useAppStore, useAppStoreApi } from "../../store/StoresContext";
import { useViewVisible } from "../ViewVisibility";
import { useClock } from "./clock";
import { DeleteGroupDialog, NewGroupDialog } from "./GroupDialogs";
import { IconButton } from "../../controls/IconButton";
import { BroomIcon, CameraIcon, UploadIcon } from "./icons";
import { MonitorTable } from "./MonitorTable";
import { removeSnapshot } from "./snapshot";
import { ReplaceSnapshotDialog, UploadDialog } from "./SnapshotDialogs";
import { formatClock } from "./timeText";
import { useMonitorWork } from "./useMonitorWork";

const NEW_MONITOR = "__new__";
const NO_ROWS: readonly SavedNode[] = [];

interface NewGroupState {
  shown: boolean;
  name: string;
  creating: boolean;
  error: string | null;
}

const selectConnections = (s: AppState): ConnectionInfo[] => s.connections;

function useMonitorsData() {
  const activeConnectionId = useAppStore((s) => s.activeConnectionId);
  const connections = useAppStore(selectConnections);
  const connection = connections.find((c) => c.id === activeConnectionId) ?? null;
  const monitors = useAppStore(
    (s) => s.monitors.filter((m) => m.connection_id === s.activeConnectionId),
    shallowEqual,
  );
  const activeMonitorId = useAppStore((s) => s.activeMonitorId);
  const monitor: MonitorInfo | null = monitors.find((m) => m.id === activeMonitorId) ?? null;
  const monitorId = monitor?.id ?? null;
  const rows = useAppStore(
    useCallback(
      (s: AppState) =>
        monitorId === null
          ? NO_ROWS
          : s.savedNodes.filter((n) => n.connection_id === s.activeConnectionId && n.monitor_id === monitorId),
      [monitorId],
    ),
    shallowEqual,
  );
  const isConnected = (connectionId: string): boolean =>
    connections.some((c) => c.id === connectionId && c.connected);
  const liveCount = rows.filter((r) => r.monitored && isConnected(r.connection_id)).length;
  // ages need a clock only while some row has received a value
  const anyChangeTime = useAppStore(
    useCallback(
      (s: AppState) => rows.some((r) => s.changeTimes.has(liveValueKey(r.connection_id, r.node_id))),
      [rows],
    ),
  );
  return { connection, monitors, monitor, rows, liveCount, anyChangeTime, connected: connection?.connected === true };
}

export function MonitorsView() {
  const store = useAppStoreApi();
  const { connection, monitors, monitor, rows, liveCount, anyChangeTime, connected } = useMonitorsData();
  const monitorMode = useAppStore((s) => s.connectionSettings?.monitor_mode ?? null);
  const setActiveMonitor = useAppStore((s) => s.setActiveMonitor);
  const setView = useAppStore((s) => s.setView);
  const toggleMonitoring = useAppStore((s) => s.toggleMonitoring);
  const removeSavedNode = useAppStore((s) => s.removeSavedNode);
  const setAllMonitoring = useAppStore((s) => s.setAllMonitoring);

  const clock = useClock(useViewVisible() && anyChangeTime);
  const { work, actions } = useMonitorWork({ connection, monitor, rows });
  const { snapshot } = work;

  const [newGroup, setNewGroup] = useState<NewGroupState>({ shown: false, name: "", creating: false, error: null });
  const [deleteShown, setDeleteShown] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const openNewGroup = (): void => setNewGroup({ shown: true, name: "", creating: false, error: null });
  const create = async (): Promise<void> => {
    const name = newGroup.name.trim();
    if (!connection || name === "" || newGroup.creating) return;
    setNewGroup((g) => ({ ...g, creating: true }));
    try {
      await store.getState().createMonitor(connection.id, name);
      setNewGroup((g) => ({ ...g, shown: false, creating: false }));
    } catch (error) {
      setNewGroup((g) => ({ ...g, creating: false, error: errorText(error) }));
    }
  };

  const deleteGroup = async (): Promise<void> => {
    if (!monitor) return;
    setDeleting(true);
    await store.getState().deleteMonitor(monitor.id);
    // the store reports no failure: a monitor that is still listed was not deleted, and keeps its snapshot
    if (!store.getState().monitors.some((m) => m.id === monitor.id)) removeSnapshot(monitor.id);
    setDeleting(false);
    setDeleteShown(false);
  };

  const allMonitored = rows.length > 0 && rows.every((r) => r.monitored);
  const rowIds = useMemo(() => rows.map((r) => r.id), [rows]);

  const header = (
    <div className="view-header">
      <div className="view-title">
        <h1>~ monitors</h1>
        <div className="path">
          {`${liveCount} live \u00B7 ${rows.length} saved`}
          {monitor && ` \u00B7 ${monitor.name}`}
          {snapshot && (
            <>
              {" \u00B7 "}
              <CameraIcon className="path-icon" size={12} />
              {` ${formatClock(new Date(snapshot.captured_at))}`}
            </>
          )}
        </div>
      </div>
      {connection && (
        <div className="view-actions">
          {monitorMode !== null && (
            <span className="method-badge" title="how monitored values are obtained">
              {monitorMode === "polling" ? "\u27F3 polling" : "\u25A4 subscription"}
            </span>
          )}
          {liveCount > 0 && <BrailleSpinner label="streaming" speed={130} />}
        </div>
      )}
    </div>
  );

  const toolbar = connection && (
    <div className="table-toolbar">
      <div className="toolbar-left">
        <IconButton
          label={allMonitored ? "turn all off" : "make all live"}
          className={allMonitored ? "icon-btn" : "icon-btn primary"}
          disabled={rows.length === 0 || !connected}
          onClick={() => void setAllMonitoring(rowIds, !allMonitored)}
        >
          {allMonitored ? "\u25CB" : "\u25C9"}
        </IconButton>
        <span className="toolbar-sep" />
        <IconButton
          label="capture snapshot"
          title="capture a snapshot of the current values"
          disabled={!connected || rows.length === 0}
          onClick={actions.requestCapture}
        >
          {work.capturing ? <BrailleSpinner /> : <CameraIcon />}
        </IconButton>
        <IconButton
          label="upload snapshot values"
          title={snapshot ? `upload snapshot values (${snapshot.entries.length} values)` : "no snapshot captured"}
          disabled={!snapshot || !connected}
          onClick={actions.openUpload}
        >
          <UploadIcon />
        </IconButton>
        <IconButton
          label="clear snapshot"
          title="clear the stored snapshot"
          disabled={!snapshot}
          onClick={actions.clearSnapshot}
        >
          <BroomIcon />
        </IconButton>
      </div>
      <div className="toolbar-right">
        <Select
          width={220}
          title="monitor group"
          value={monitor?.id ?? NEW_MONITOR}
          options={[
            ...monitors.map((m) => ({ value: m.id, label: m.name })),
            { value: NEW_MONITOR, label: "+ new monitor\u2026" },
          ]}
          onValue={(id) => (id === NEW_MONITOR ? openNewGroup() : setActiveMonitor(id))}
        />
        <IconButton
          label="delete monitor group"
          className="icon-btn danger"
          disabled={!monitor}
          onClick={() => setDeleteShown(true)}
        >
          {"\u00D7"}
        </IconButton>
      </div>
    </div>
  );

  let content;
  if (!connection) {
    content = (
      <EmptyState
        glyph={"\u25C8"}
        title="no server selected"
        line="select a connection from the sidebar to manage its monitor groups"
        button="servers"
        onClick={() => setView("servers")}
      />
    );
  } else if (monitors.length === 0) {
    content = (
      <EmptyState
        glyph={"\u25CE"}
        title="no monitor group"
        line={`create a monitor group for \u201C${connection.name}\u201D to start saving nodes`}
        button="new monitor group"
        onClick={openNewGroup}
      />
    );
  } else if (rows.length === 0) {
    content = (
      <EmptyState
        glyph={"\u25C9"}
        title="no monitored variables"
        line="browse a server and add nodes here to watch them live"
        button="open browser"
        onClick={() => setView("browser")}
      />
    );
  } else {
    content = (
      <div className="panel">
        <MonitorTable
          rows={rows}
          connected={connected}
          editor={work.editor}
          snapshot={snapshot}
          clock={clock}
          actions={actions}
          onToggle={toggleMonitoring}
          onRemove={removeSavedNode}
        />
      </div>
    );
  }

  return (
    <div className="view">
      {header}
      <div className="view-body">
        {toolbar}
        {work.captureError !== null && <div className="red snap-error">{"\u2717 " + work.captureError}</div>}
        {content}
      </div>
      {newGroup.shown && (
        <NewGroupDialog
          name={newGroup.name}
          creating={newGroup.creating}
          error={newGroup.error}
          onName={(name) => setNewGroup((g) => ({ ...g, name, error: null }))}
          onCreate={() => void create()}
          onCancel={() => setNewGroup((g) => ({ ...g, shown: false }))}
        />
      )}
      {deleteShown && monitor && (
        <DeleteGroupDialog
          name={monitor.name}
          rowCount={rows.length}
          deleting={deleting}
          onDelete={() => void deleteGroup()}
          onCancel={() => setDeleteShown(false)}
        />
      )}
      {work.replaceShown && snapshot && (
        <ReplaceSnapshotDialog snapshot={snapshot} capturing={work.capturing} actions={actions} />
      )}
      {work.upload && snapshot && (
        <UploadDialog snapshot={snapshot} upload={work.upload} connected={connected} actions={actions} />
      )}
    </div>
  );
}

function EmptyState(props: { glyph: string; title: string; line: string; button: string; onClick(): void }) {
  return (
    <div className="empty-state">
      <div className="glyph">{props.glyph}</div>
      <div className="title">{props.title}</div>
      <div className="dim">{props.line}</div>
      <button type="button" className="btn" onClick={props.onClick}>
        {props.button}
      </button>
    </div>
  );
}
