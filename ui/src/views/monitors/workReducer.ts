// The monitors view's work on the shown monitor as a reducer: the editors, the
// snapshot and the upload dialog. Every step names the generation it was
// started in; a step from before the last change of monitor changes nothing.

import { loadSnapshot, type ValueSnapshot } from "./snapshot";
import { startUpload, type ByNodeId } from "./upload";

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
  /** counts the changes of monitor, so that replies for an earlier monitor are dropped */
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

export function freshWork(monitorId: string | null, generation: number): MonitorWork {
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

/** A step of the work, without the generation it was started in. */
export type Step =
  | { type: "captureStarted" }
  | { type: "captureFailed"; error: string }
  | { type: "captured"; snapshot: ValueSnapshot; storeError: string | null }
  | { type: "replaceShown"; shown: boolean }
  | { type: "snapshotCleared" }
  | { type: "editorOpened"; editor: Editor }
  | { type: "draftTyped"; draft: string }
  | { type: "editorClosed" }
  /** changes the value editor of `rowId` while it is open; null closes it */
  | { type: "valueEditorChanged"; rowId: string; fields: Partial<Editor> | null }
  | { type: "snapshotEditFailed"; error: string }
  | { type: "snapshotEdited"; snapshot: ValueSnapshot }
  | { type: "uploadOpened" }
  | { type: "uploadClosed" }
  | { type: "uploadTyped"; nodeId: string; text: string }
  | { type: "uploadSelected"; nodeId: string; on: boolean }
  | { type: "uploadSelection"; selected: ByNodeId<boolean> }
  | { type: "uploadRefused"; parseErrors: ByNodeId<string> }
  | { type: "uploadStarted"; parseErrors: ByNodeId<string> }
  | { type: "uploadFinished"; results: ByNodeId<string> };

export type WorkAction = (Step & { generation: number }) | { type: "monitorShown"; work: MonitorWork };

const withUpload = (w: MonitorWork, change: (u: UploadState) => UploadState): MonitorWork =>
  w.upload ? { ...w, upload: change(w.upload) } : w;

function apply(w: MonitorWork, step: Step): MonitorWork {
  switch (step.type) {
    case "captureStarted":
      return { ...w, capturing: true, captureError: null };
    case "captureFailed":
      return { ...w, capturing: false, captureError: step.error };
    case "captured":
      return { ...w, capturing: false, snapshot: step.snapshot, captureError: step.storeError };
    case "replaceShown":
      return { ...w, replaceShown: step.shown };
    case "snapshotCleared":
      return { ...w, snapshot: null, upload: null, editor: w.editor?.kind === "snapshot" ? null : w.editor };
    case "editorOpened":
      return { ...w, editor: step.editor };
    case "draftTyped":
      return w.editor ? { ...w, editor: { ...w.editor, draft: step.draft, error: null } } : w;
    case "editorClosed":
      return { ...w, editor: null };
    case "valueEditorChanged":
      return w.editor?.kind === "value" && w.editor.rowId === step.rowId
        ? { ...w, editor: step.fields === null ? null : ({ ...w.editor, ...step.fields } as Editor) }
        : w;
    case "snapshotEditFailed":
      return w.editor?.kind === "snapshot" ? { ...w, editor: { ...w.editor, error: step.error } } : w;
    case "snapshotEdited":
      return { ...w, snapshot: step.snapshot, editor: null };
    case "uploadOpened": {
      if (!w.snapshot) return w;
      const { typed, selected } = startUpload(w.snapshot);
      return {
        ...w,
        editor: w.editor?.kind === "snapshot" ? null : w.editor,
        upload: { typed, selected, parseErrors: {}, results: {}, uploading: false },
      };
    }
    case "uploadClosed":
      return { ...w, upload: null };
    case "uploadTyped":
      return withUpload(w, (u) => ({ ...u, typed: { ...u.typed, [step.nodeId]: step.text } }));
    case "uploadSelected":
      return withUpload(w, (u) => ({ ...u, selected: { ...u.selected, [step.nodeId]: step.on } }));
    case "uploadSelection":
      return withUpload(w, (u) => ({ ...u, selected: step.selected }));
    case "uploadRefused":
      return withUpload(w, (u) => ({ ...u, parseErrors: step.parseErrors }));
    case "uploadStarted":
      return withUpload(w, (u) => ({ ...u, parseErrors: step.parseErrors, results: {}, uploading: true }));
    case "uploadFinished":
      return withUpload(w, (u) => ({ ...u, results: step.results, uploading: false }));
  }
}

export function workReducer(w: MonitorWork, action: WorkAction): MonitorWork {
  if (action.type === "monitorShown") return action.work.generation > w.generation ? action.work : w;
  return action.generation === w.generation ? apply(w, action) : w;
}
