// The dialogs of value snapshots: replacing the shown snapshot, and writing
// chosen snapshot values back to the server.

import { IconButton } from "../../controls/IconButton";
import { DialogButtons, Modal } from "../../controls/Modal";
import { notWritableTitle } from "./cells";
import { BoxCrossIcon, BoxTickIcon } from "./icons";
import { isWritableType } from "./parseValue";
import type { SnapshotEntry, ValueSnapshot } from "./snapshot";
import { formatDateTime } from "./timeText";
import type { MonitorWorkActions, UploadState } from "./useMonitorWork";

export function ReplaceSnapshotDialog({
  snapshot,
  capturing,
  actions,
}: {
  snapshot: ValueSnapshot;
  capturing: boolean;
  actions: MonitorWorkActions;
}) {
  return (
    <Modal
      title="replace snapshot?"
      maxWidth={420}
      foot={
        <DialogButtons
          dismissLabel="cancel"
          onDismiss={actions.hideReplace}
          confirmLabel="replace"
          onConfirm={actions.replace}
          busy={capturing}
        />
      }
    >
      {"Replace the snapshot from "}
      <span className="mono">{formatDateTime(new Date(snapshot.captured_at))}</span>?
    </Modal>
  );
}

function StatusCell({ entry, upload }: { entry: SnapshotEntry; upload: UploadState }) {
  const result = upload.results[entry.node_id];
  if (result !== undefined) return <span className={result === "Good" ? "mono green" : "mono red"}>{result}</span>;
  const parseError = upload.parseErrors[entry.node_id];
  if (parseError !== undefined) return <span className="mono red">{parseError}</span>;
  if (entry.ok) return null;
  return <span className="mono dim">read failed</span>;
}

export interface UploadDialogProps {
  snapshot: ValueSnapshot;
  upload: UploadState;
  connected: boolean;
  actions: MonitorWorkActions;
}

export function UploadDialog({ snapshot, upload, connected, actions }: UploadDialogProps) {
  const { uploading } = upload;
  const selectedCount = snapshot.entries.filter((e) => upload.selected[e.node_id]).length;
  const total = snapshot.entries.length;
  return (
    <Modal
      title="upload snapshot values"
      className="modal modal-wide"
      bodyClassName="modal-body snap-body"
      headExtra={
        <span className="path">{`captured ${formatDateTime(new Date(snapshot.captured_at))} \u00B7 ${selectedCount} of ${total} selected`}</span>
      }
      foot={
        <DialogButtons
          dismissLabel="close"
          onDismiss={actions.closeUpload}
          confirmLabel="write selected values"
          confirmTitle={connected ? "write the selected values" : "connection is not active"}
          onConfirm={() => void actions.writeSelected()}
          busy={uploading}
          confirmDisabled={selectedCount === 0 || !connected}
        />
      }
    >
      <div className="snap-toolbar">
        <IconButton label="select all" disabled={uploading} onClick={actions.selectAll}>
          <BoxTickIcon />
        </IconButton>
        <IconButton label="select none" disabled={uploading} onClick={actions.selectNone}>
          <BoxCrossIcon />
        </IconButton>
      </div>
      <table className="table snap-table">
        <thead>
          <tr>
            <th style={{ width: 36 }} />
            <th>variable</th>
            <th>type</th>
            <th>value</th>
            <th style={{ textAlign: "right", width: 170 }}>status</th>
          </tr>
        </thead>
        <tbody>
          {snapshot.entries.map((entry, index) => {
            const writable = isWritableType(entry.data_type);
            const selected = upload.selected[entry.node_id] === true;
            return (
              <tr key={`${index}:${entry.node_id}`} data-node-id={entry.node_id}>
                <td>
                  <input
                    type="checkbox"
                    className="snap-check"
                    checked={selected}
                    disabled={uploading || !writable}
                    title={writable ? undefined : notWritableTitle(entry.data_type)}
                    onChange={(e) => actions.setSelected(entry.node_id, e.target.checked)}
                  />
                </td>
                <td style={{ color: "var(--text-bright)" }}>{entry.display_name}</td>
                <td className="muted">{entry.data_type}</td>
                <td>
                  {writable ? (
                    <input
                      className="input"
                      value={upload.typed[entry.node_id] ?? ""}
                      disabled={uploading || !selected}
                      onChange={(e) => actions.setTyped(entry.node_id, e.target.value)}
                    />
                  ) : (
                    <span className="dim" title={notWritableTitle(entry.data_type)}>
                      not writable
                    </span>
                  )}
                </td>
                <td style={{ textAlign: "right" }}>
                  <StatusCell entry={entry} upload={upload} />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </Modal>
  );
}
