// The monitors view's work on the shown monitor: the value editor and its
// write, the snapshot (capture, edit, clear) and the upload dialog. All of it
// starts afresh whenever the active monitor changes.

import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "react";
import { errorText, formatValue } from "../../api/bridge";
import type { ConnectionInfo, JsonValue, MonitorInfo, NodeValueRow, SavedNode, WriteResult } from "../../api/types";
import { useAppStore } from "../../store/StoresContext";
import { mayBeRounded, parseValueForType } from "./parseValue";
import { captureSnapshot, editSnapshot, entriesByNodeId, removeSnapshot, storeSnapshot, type SnapshotEntry } from "./snapshot";
import { ARRAY_REFUSED, notValidText, planUpload, selectWritable } from "./upload";
import { freshWork, workReducer, type Editor, type Step } from "./workReducer";

export type { Editor, MonitorWork, UploadState } from "./workReducer";

export interface WorkContext {
  connection: ConnectionInfo | null;
  monitor: MonitorInfo | null;
  rows: readonly SavedNode[];
}

/** How long the upload dialog stays open after every value was written. */
export const UPLOAD_CLOSE_DELAY_MS = 1000;

const firstStatus = (reply: unknown): string | undefined =>
  Array.isArray(reply) ? (reply as WriteResult[])[0]?.status : undefined;

export function useMonitorWork(context: WorkContext) {
  const commands = useAppStore((s) => s.commands);
  const monitorId = context.monitor?.id ?? null;
  const [stored, dispatch] = useReducer(workReducer, monitorId, (id) => freshWork(id, 0));
  // another monitor is drawn with fresh work at once; the reducer takes that work over before the page is painted
  const work = useMemo(
    () => (stored.monitorId === monitorId ? stored : freshWork(monitorId, stored.generation + 1)),
    [stored, monitorId],
  );
  useLayoutEffect(() => {
    if (work !== stored) dispatch({ type: "monitorShown", work });
  }, [work, stored]);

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
    /** Takes `step` unless the monitor changed since `generation`. */
    const stepFor = (generation: number, step: Step): void => dispatch({ ...step, generation });
    const stepNow = (step: Step): void => stepFor(latest.current.work.generation, step);

    const capture = async (): Promise<void> => {
      const { connection, monitor, rows } = latest.current.context;
      if (!connection || !monitor || rows.length === 0) return;
      const { generation } = latest.current.work;
      stepFor(generation, { type: "captureStarted" });
      let reply: NodeValueRow[];
      try {
        const answer = await commands.readNodeValues(
          connection.id,
          rows.map((r) => r.node_id),
        );
        if (!Array.isArray(answer)) throw `unexpected reply: ${JSON.stringify(answer)}`;
        reply = answer;
      } catch (error) {
        stepFor(generation, { type: "captureFailed", error: errorText(error) });
        return;
      }
      const snapshot = captureSnapshot(connection.id, monitor.id, rows, reply, new Date());
      const storeError = storeSnapshot(snapshot);
      stepFor(generation, { type: "captured", snapshot, storeError });
    };

    const submitValue = async (row: SavedNode, liveValue: JsonValue | undefined): Promise<void> => {
      const { work: w, context: c } = latest.current;
      const editor = w.editor;
      if (editor?.kind !== "value" || editor.rowId !== row.id || editor.busy || !c.connection) return;
      const setEditor = (fields: Partial<Editor> | null): void =>
        stepFor(w.generation, { type: "valueEditorChanged", rowId: row.id, fields });
      const value = parseValueForType(editor.draft, row.data_type);
      const roundedLiveText = mayBeRounded(row.data_type, liveValue) && editor.draft.trim() === formatValue(liveValue);
      if (value === null || roundedLiveText) return setEditor({ error: notValidText(row.data_type) });
      if (Array.isArray(liveValue)) return setEditor({ error: ARRAY_REFUSED });
      setEditor({ busy: true, error: null });
      let status: string | undefined;
      try {
        const reply = await commands.writeValues(c.connection.id, [
          { node_id: row.node_id, data_type: row.data_type, value },
        ]);
        status = firstStatus(reply);
      } catch (error) {
        return setEditor({ busy: false, error: errorText(error) });
      }
      setEditor(status === "Good" ? null : { busy: false, error: status ?? "write failed" });
    };

    const writeSelected = async (): Promise<void> => {
      const { work: w, context: c } = latest.current;
      if (!c.connection || !w.snapshot || !w.upload || w.upload.uploading) return;
      const { generation } = w;
      const { entries, parseErrors } = planUpload(w.snapshot, w.upload.typed, w.upload.selected);
      if (entries.length === 0) return stepFor(generation, { type: "uploadRefused", parseErrors });
      cancelClose();
      stepFor(generation, { type: "uploadStarted", parseErrors });
      let results: Record<string, string> = {};
      try {
        const reply = await commands.writeValues(c.connection.id, entries);
        for (const row of Array.isArray(reply) ? reply : []) results[row.node_id] = row.status;
      } catch (error) {
        const text = errorText(error);
        results = Object.fromEntries(entries.map((e) => [e.node_id, text]));
      }
      stepFor(generation, { type: "uploadFinished", results });
      const allGood = Object.keys(parseErrors).length === 0 && entries.every((e) => results[e.node_id] === "Good");
      if (allGood && latest.current.work.generation === generation) {
        closeTimer.current = setTimeout(() => {
          closeTimer.current = null;
          stepFor(generation, { type: "uploadClosed" });
        }, UPLOAD_CLOSE_DELAY_MS);
      }
    };

    return {
      capture,
      /** The capture button: asks first when a snapshot would be replaced. */
      requestCapture(): void {
        if (latest.current.work.snapshot) stepNow({ type: "replaceShown", shown: true });
        else void capture();
      },
      hideReplace: (): void => stepNow({ type: "replaceShown", shown: false }),
      replace(): void {
        stepNow({ type: "replaceShown", shown: false });
        void capture();
      },
      clearSnapshot(): void {
        const { snapshot } = latest.current.work;
        if (!snapshot) return;
        removeSnapshot(snapshot.monitor_id);
        cancelClose();
        stepNow({ type: "snapshotCleared" });
      },

      openValueEditor(row: SavedNode, draft: string): void {
        stepNow({ type: "editorOpened", editor: { kind: "value", rowId: row.id, draft, busy: false, error: null } });
      },
      openSnapshotEditor(entry: SnapshotEntry): void {
        stepNow({ type: "editorOpened", editor: { kind: "snapshot", nodeId: entry.node_id, draft: entry.text, error: null } });
      },
      setDraft: (draft: string): void => stepNow({ type: "draftTyped", draft }),
      closeEditor: (): void => stepNow({ type: "editorClosed" }),
      submitValue,
      commitSnapshotEdit(): void {
        const { editor, snapshot } = latest.current.work;
        if (editor?.kind !== "snapshot" || !snapshot) return;
        const entry = entriesByNodeId(snapshot).get(editor.nodeId);
        if (!entry) return;
        const fail = (error: string): void => stepNow({ type: "snapshotEditFailed", error });
        if (parseValueForType(editor.draft, entry.data_type) === null) return fail(notValidText(entry.data_type));
        const next = editSnapshot(snapshot, editor.nodeId, editor.draft);
        const storeError = storeSnapshot(next);
        if (storeError !== null) return fail(storeError);
        stepNow({ type: "snapshotEdited", snapshot: next });
      },

      openUpload(): void {
        cancelClose();
        stepNow({ type: "uploadOpened" });
      },
      closeUpload(): void {
        cancelClose();
        stepNow({ type: "uploadClosed" });
      },
      setTyped: (nodeId: string, text: string): void => stepNow({ type: "uploadTyped", nodeId, text }),
      setSelected: (nodeId: string, on: boolean): void => stepNow({ type: "uploadSelected", nodeId, on }),
      selectAll(): void {
        const { snapshot } = latest.current.work;
        if (snapshot) stepNow({ type: "uploadSelection", selected: selectWritable(snapshot) });
      },
      selectNone: (): void => stepNow({ type: "uploadSelection", selected: {} }),
      writeSelected,
    };
  }, [cancelClose, commands]);

  return { work, actions };
}

export type MonitorWorkActions = ReturnType<typeof useMonitorWork>["actions"];
