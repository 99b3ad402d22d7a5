// The dialogs that create and delete monitor groups.

import type { KeyboardEvent } from "react";
import { DialogButtons, Modal } from "../../controls/Modal";

export interface NewGroupDialogProps {
  name: string;
  creating: boolean;
  error: string | null;
  onName(name: string): void;
  onCreate(): void;
  onCancel(): void;
}

export function NewGroupDialog({ name, creating, error, onName, onCreate, onCancel }: NewGroupDialogProps) {
  const blank = name.trim() === "";
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (!blank && !creating) onCreate();
  };
  return (
    <Modal
      title="new monitor group"
      maxWidth={380}
      foot={
        <DialogButtons
          dismissLabel="cancel"
          onDismiss={onCancel}
          confirmLabel="create"
          onConfirm={onCreate}
          busy={creating}
          confirmDisabled={blank}
        />
      }
    >
      <div className="field">
        <label htmlFor="new-monitor-group-name">name</label>
        <input
          id="new-monitor-group-name"
          className="input"
          autoFocus
          placeholder="e.g. line-1"
          value={name}
          onChange={(e) => onName(e.target.value)}
          onKeyDown={onKeyDown}
        />
      </div>
      {error !== null && <div className="red">{"\u2717 " + error}</div>}
    </Modal>
  );
}

export interface DeleteGroupDialogProps {
  name: string;
  rowCount: number;
  deleting: boolean;
  onDelete(): void;
  onCancel(): void;
}

export function DeleteGroupDialog({ name, rowCount, deleting, onDelete, onCancel }: DeleteGroupDialogProps) {
  return (
    <Modal
      title="delete monitor group"
      maxWidth={420}
      foot={
        <DialogButtons
          dismissLabel="cancel"
          onDismiss={onCancel}
          confirmLabel="delete"
          confirmClassName="icon-btn danger"
          onConfirm={onDelete}
          busy={deleting}
        />
      }
    >
      {"Delete "}
      <span style={{ color: "var(--text-bright)" }}>{`\u201C${name}\u201D`}</span>
      {` and its ${rowCount} saved node${rowCount === 1 ? "" : "s"}?`}
    </Modal>
  );
}
