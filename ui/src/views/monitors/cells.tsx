// The cells of a monitors-table row that change with the row's live value.

import { formatValue } from "../../api/bridge";
import type { JsonValue, SavedNode } from "../../api/types";
import { BrailleSpinner } from "../../controls/BrailleSpinner";
import { useStore } from "../../store/createStore";
import type { ClockStore } from "./clock";
import { InlineEditor } from "./InlineEditor";
import { isWritableType } from "./parseValue";
import type { SnapshotEntry } from "./snapshot";
import { formatAge } from "./timeText";
import type { Editor, MonitorWorkActions } from "./useMonitorWork";
import { ValueDisplay } from "./ValueDisplay";

export const notWritableTitle = (dataType: string): string => `type '${dataType}' is not writable`;

function valueTitle(dataType: string, value: JsonValue | undefined, connected: boolean): string {
  if (!isWritableType(dataType)) return notWritableTitle(dataType);
  if (Array.isArray(value)) return "array values cannot be written";
  return connected ? "click to edit" : "connection is not active";
}

export interface ValueCellProps {
  row: SavedNode;
  live: boolean;
  connected: boolean;
  value: JsonValue | undefined;
  changeTime: number | undefined;
  editor: Extract<Editor, { kind: "value" }> | null;
  actions: MonitorWorkActions;
}

export function ValueCell({ row, live, connected, value, changeTime, editor, actions }: ValueCellProps) {
  if (editor) {
    return (
      <InlineEditor
        draft={editor.draft}
        error={editor.error}
        busy={editor.busy}
        onDraft={actions.setDraft}
        onSubmit={() => void actions.submitValue(row, value)}
        onCancel={actions.closeEditor}
      />
    );
  }
  const editable = isWritableType(row.data_type) && connected && !Array.isArray(value);
  let content;
  if (!live) content = <span className="dim">{"\u2014"}</span>;
  else if (value === undefined) content = <BrailleSpinner />;
  else {
    // a new element per arrival replays the flash animation
    content = (
      <span key={changeTime ?? "none"} className={changeTime === undefined ? "cell-value" : "cell-value flash"}>
        {formatValue(value)}
      </span>
    );
  }
  return (
    <ValueDisplay
      className={editable ? "value-display editable" : "value-display"}
      title={valueTitle(row.data_type, value, connected)}
      text={live && value !== undefined ? formatValue(value) : ""}
      onClick={editable ? () => actions.openValueEditor(row, value === undefined ? "" : formatValue(value)) : undefined}
    >
      {content}
    </ValueDisplay>
  );
}

export interface SnapshotCellProps {
  entry: SnapshotEntry | undefined;
  value: JsonValue | undefined;
  editor: Extract<Editor, { kind: "snapshot" }> | null;
  actions: MonitorWorkActions;
}

export function SnapshotCell({ entry, value, editor, actions }: SnapshotCellProps) {
  if (!entry) return <span className="dim">{"\u2014"}</span>;
  if (editor) {
    return (
      <InlineEditor
        draft={editor.draft}
        error={editor.error}
        onDraft={actions.setDraft}
        onSubmit={actions.commitSnapshotEdit}
        onCancel={actions.closeEditor}
      />
    );
  }
  const writable = isWritableType(entry.data_type);
  const differs = value !== undefined && formatValue(value) !== entry.text;
  return (
    <ValueDisplay
      className={writable ? "value-display editable" : "value-display"}
      title={writable ? "click to edit snapshot value" : notWritableTitle(entry.data_type)}
      text={entry.text}
      onClick={writable ? () => actions.openSnapshotEditor(entry) : undefined}
    >
      {entry.text === "" ? (
        <span className="dim">{"\u2014"}</span>
      ) : (
        <span className={differs ? "cell-value diff" : "cell-value"}>{entry.text}</span>
      )}
    </ValueDisplay>
  );
}

/** The "updated" age; drawn again only when its text changes. */
export function AgeCell({ changeTime, clock }: { changeTime: number | undefined; clock: ClockStore }) {
  const text = useStore(clock, (s) => (changeTime === undefined ? "\u2014" : formatAge(changeTime, s.now)));
  return <>{text}</>;
}
