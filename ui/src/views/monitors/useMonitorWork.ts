// The monitors view's work on the shown monitor: the value editor and its
// write, the snapshot (capture, edit, clear) and the upload dialog. All of it
// starts afresh whenever the active monitor changes.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, formatValue } from "../../api/bridge";
import { useAppStore } from "../../store/StoresContext";
import type { ConnectionInfo, JsonValue, MonitorInfo, NodeValueRow, SavedNode, WriteResult } from "../../api/types";
import { mayBeRounded, parseValueForType } from "./parseValue";
import {
  captureSnapshot,
  editSnapshot,
  entriesByNodeId,
  loadSnapshot,
  removeSnapshot,
  storeSnapshot,
  type SnapshotEntry,
  type ValueSnapshot,
} from "./snapshot";
import { ARRAY_REFUSED, notValidText, planUpload, selectWritable, startUpload, type ByNodeId } from "./upload";

export type Editor =
  | { kind: "value"; rowId: string; draft: string; busy: boolean; error: string | null }
  | { kind: "snapshot"; nodeId: string; draft: string; error: string | null };

export interface UploadState {
  typed: ByNodeId<string>;
  selected: ByNodeId<boolean>;
  parseErrors: ByNodeId<string>;
  results: ByNodeId<string>;
  uploading: boolean;
}

export interface MonitorWork {
  monitorId: string | null;
  /** counts the resets, so that replies for an earlier monitor are dropped */
  generation: number;
  snapshot: ValueSnapshot | null;
  capturing: boolean;
  captureError: string | null;
  replaceShown: boolean;
  /** at most one editor is open: the value editor or the snapshot editor */
  editor: Editor | null;
  /** the upload dialog, shown while not null */
  upload: UploadState | null;
}

export interface WorkContext {
  connection: ConnectionInfo | null;
  monitor: MonitorInfo | null;
  rows: readonly SavedNode[];
}

/** How long the upload dialog stays open after every value was written. */
export const UPLOAD_CLOSE_DELAY_MS = 1000;

function freshWork(monitorId: string | null, generation: number): MonitorWork {
  return {
    monitorId,
    generation,
    snapshot: monitorId === null ? null : loadSnapshot(monitorId),
    capturing: false,
    captureError: null,
    replaceShown: false,
    editor: null,
    upload: null,
  };
}

const firstStatus = (reply: unknown): string | undefined =>
  Array.isArray(reply) ? (reply as WriteResult[])[0]?.status : undefined;

export function useMonitorWork(context: WorkContext) {
  const commands = useAppStore((s) => s.commands);
  const monitorId = context.monitor?.id ?? null;
  const [stored, setWork] = useState(() => freshWork(monitorId, 0));
  let work = stored;
  if (stored.monitorId !== monitorId) {
    work = freshWork(monitorId, stored.generation + 1);
    setWork(work);
  }

  // handlers read what was last drawn; they stay the same functions for the life of the view
  const latest = useRef({ work, context });
  latest.current = { work, context };

  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClose = useCallback(() => {
    if (closeTimer.current !== null) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }, []);
  useEffect(() => cancelClose, [monitorId, cancelClose]);

  const actions = useMemo(() => {
    /** Applies `change` unless the monitor changed since `generation`. */
    const updateFor = (generation: number, change: (w: MonitorWork) => MonitorWork): void =>
      setWork((w) => (w.generation === generation ? change(w) : w));
    const updateNow = (change: (w: MonitorWork) => MonitorWork): void =>
      updateFor(latest.current.work.generation, change);
    const updateUpload = (generation: number, change: (u: UploadState) => UploadState): void =>
      updateFor(generation, (w) => (w.upload ? { ...w, upload: change(w.upload) } : w));

    const capture = async (): Promise<void> => {
      const { connection, monitor, rows } = latest.current.context;
      if (!connection || !monitor || rows.length === 0) return;
      const { generation } = latest.current.work;
      updateFor(generation, (w) => ({ ...w, capturing: true, captureError: null }));
      let reply: NodeValueRow[];
      try {
        const answer = await commands.readNodeValues(
          connection.id,
          rows.map((r) => r.node_id),
        );
        if (!Array.isArray(answer)) throw `unexpected reply: ${JSON.stringify(answer)}`;
        reply = answer;
      } catch (error) {
        updateFor(generation, (w) => ({ ...w, capturing: false, captureError: errorText(error) }));
        return;
      }
      const snapshot = captureSnapshot(connection.id, monitor.id, rows, reply, new Date());
      const storeError = storeSnapshot(snapshot);
      updateFor(generation, (w) => ({ ...w, capturing: false, snapshot, captureError: storeError }));
    };

    const submitValue = async (row: SavedNode, liveValue: JsonValue | undefined): Promise<void> => {
      const { work: w, context: c } = latest.current;
      const editor = w.editor;
      if (editor?.kind !== "value" || editor.rowId !== row.id || editor.busy || !c.connection) return;
      const setEditor = (generation: number, fields: Partial<Editor> | null): void =>
        updateFor(generation, (x) =>
          x.editor?.kind === "value" && x.editor.rowId === row.id
            ? { ...x, editor: fields === null ? null : ({ ...x.editor, ...fields } as Editor) }
            : x,
        );
      const value = parseValueForType(editor.draft, row.data_type);
      const roundedLiveText = mayBeRounded(row.data_type, liveValue) && editor.draft.trim() === formatValue(liveValue);
      if (value === null || roundedLiveText) return setEditor(w.generation, { error: notValidText(row.data_type) });
      if (Array.isArray(liveValue)) return setEditor(w.generation, { error: ARRAY_REFUSED });
      setEditor(w.generation, { busy: true, error: null });
      let status: string | undefined;
      try {
        const reply = await commands.writeValues(c.connection.id, [
          { node_id: row.node_id, data_type: row.data_type, value },
        ]);
        status = firstStatus(reply);
      } catch (error) {
        return setEditor(w.generation, { busy: false, error: errorText(error) });
      }
      setEditor(w.generation, status === "Good" ? null : { busy: false, error: status ?? "write failed" });
    };

    const openUpload = (): void => {
      cancelClose();
      updateNow((w) => {
        if (!w.snapshot) return w;
        const { typed, selected } = startUpload(w.snapshot);
        const closesSnapshotEditor = w.editor?.kind === "snapshot";
        return {
          ...w,
          editor: closesSnapshotEditor ? null : w.editor,
          upload: { typed, selected, parseErrors: {}, results: {}, uploading: false },
        };
      });
    };

    const writeSelected = async (): Promise<void> => {
      const { work: w, context: c } = latest.current;
      if (!c.connection || !w.snapshot || !w.upload || w.upload.uploading) return;
      const { generation } = w;
      const { entries, parseErrors } = planUpload(w.snapshot, w.upload.typed, w.upload.selected);
      if (entries.length === 0) return updateUpload(generation, (u) => ({ ...u, parseErrors }));
      cancelClose();
      updateUpload(generation, (u) => ({ ...u, parseErrors, results: {}, uploading: true }));
      let results: Record<string, string> = {};
      try {
        const reply = await commands.writeValues(c.connection.id, entries);
        for (const row of Array.isArray(reply) ? reply : []) results[row.node_id] = row.status;
      } catch (error) {
        const text = errorText(error);
        results = Object.fromEntries(entries.map((e) => [e.node_id, text]));
      }
      updateUpload(generation, (u) => ({ ...u, results, uploading: false }));
      const allGood = Object.keys(parseErrors).length === 0 && entries.every((e) => results[e.node_id] === "Good");
      if (allGood && latest.current.work.generation === generation) {
        closeTimer.current = setTimeout(() => {
          closeTimer.current = null;
          updateFor(generation, (x) => ({ ...x, upload: null }));
        }, UPLOAD_CLOSE_DELAY_MS);
      }
    };

    return {
      capture,
      /** The capture button: asks first when a snapshot would be replaced. */
      requestCapture(): void {
        if (latest.current.work.snapshot) updateNow((w) => ({ ...w, replaceShown: true }));
        else void capture();
      },
      hideReplace: (): void => updateNow((w) => ({ ...w, replaceShown: false })),
      replace(): void {
        updateNow((w) => ({ ...w, replaceShown: false }));
        void capture();
      },
      clearSnapshot(): void {
        const { snapshot } = latest.current.work;
        if (!snapshot) return;
        removeSnapshot(snapshot.monitor_id);
        cancelClose();
        updateNow((w) => ({
          ...w,
          snapshot: null,
          upload: null,
          editor: w.editor?.kind === "snapshot" ? null : w.editor,
        }));
      },

      openValueEditor(row: SavedNode, draft: string): void {
        updateNow((w) => ({ ...w, editor: { kind: "value", rowId: row.id, draft, busy: false, error: null } }));
      },
      openSnapshotEditor(entry: SnapshotEntry): void {
        updateNow((w) => ({ ...w, editor: { kind: "snapshot", nodeId: entry.node_id, draft: entry.text, error: null } }));
      },
      setDraft(draft: string): void {
        updateNow((w) => (w.editor ? { ...w, editor: { ...w.editor, draft, error: null } } : w));
      },
      closeEditor: (): void => updateNow((w) => ({ ...w, editor: null })),
      submitValue,
      commitSnapshotEdit(): void {
        const { editor, snapshot } = latest.current.work;
        if (editor?.kind !== "snapshot" || !snapshot) return;
        const entry = entriesByNodeId(snapshot).get(editor.nodeId);
        if (!entry) return;
        const fail = (error: string): void =>
          updateNow((w) => (w.editor?.kind === "snapshot" ? { ...w, editor: { ...w.editor, error } } : w));
        if (parseValueForType(editor.draft, entry.data_type) === null) return fail(notValidText(entry.data_type));
        const next = editSnapshot(snapshot, editor.nodeId, editor.draft);
        const storeError = storeSnapshot(next);
        if (storeError !== null) return fail(storeError);
        updateNow((w) => ({ ...w, snapshot: next, editor: null }));
      },

      openUpload,
      closeUpload(): void {
        cancelClose();
        updateNow((w) => ({ ...w, upload: null }));
      },
      setTyped: (nodeId: string, text: string): void =>
        updateUpload(latest.current.work.generation, (u) => ({ ...u, typed: { ...u.typed, [nodeId]: text } })),
      setSelected: (nodeId: string, on: boolean): void =>
        updateUpload(latest.current.work.generation, (u) => ({ ...u, selected: { ...u.selected, [nodeId]: on } })),
      selectAll(): void {
        const { snapshot } = latest.current.work;
        if (snapshot) updateUpload(latest.current.work.generation, (u) => ({ ...u, selected: selectWritable(snapshot) }));
      },
      selectNone: (): void => updateUpload(latest.current.work.generation, (u) => ({ ...u, selected: {} })),
      writeSelected,
    };
  }, [cancelClose, commands]);

  return { work, actions };
}

export type MonitorWorkActions = ReturnType<typeof useMonitorWork>["actions"];
