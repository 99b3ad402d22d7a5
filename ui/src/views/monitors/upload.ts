// The upload of snapshot values: what the dialog starts with and the one
// write_values call built from the user's selection and texts.

import type { WriteEntry } from "../../api/types";
import { isWritableType, parseValueForType } from "./parseValue";
import type { SnapshotEntry, ValueSnapshot } from "./snapshot";

export type ByNodeId<T> = Readonly<Record<string, T>>;

export interface UploadStart {
  typed: ByNodeId<string>;
  selected: ByNodeId<boolean>;
}

/** Each entry's text, and a selection of the entries that were read and can be written. */
export function startUpload(snapshot: ValueSnapshot): UploadStart {
  const typed: Record<string, string> = {};
  const selected: Record<string, boolean> = {};
  for (const e of snapshot.entries) {
    typed[e.node_id] = e.text;
    selected[e.node_id] = e.ok && isWritableType(e.data_type);
  }
  return { typed, selected };
}

/** "select all": every entry whose type can be written, read or not. */
export function selectWritable(snapshot: ValueSnapshot): ByNodeId<boolean> {
  return Object.fromEntries(snapshot.entries.map((e) => [e.node_id, isWritableType(e.data_type)]));
}

export const notValidText = (dataType: string): string => `not a valid ${dataType}`;
export const ARRAY_REFUSED = "array values cannot be written";
export const NULL_REFUSED = "null values cannot be written";

/**
 * The value to write for an entry and the text typed for it, or the reason it
 * cannot be written. A captured list or null whose text was left as captured
 * is refused rather than written as its display text.
 */
export function uploadValue(entry: SnapshotEntry, typed: string): { entry: WriteEntry } | { error: string } {
  const untouched = typed === entry.text;
  if (untouched && entry.value_kind === "array") return { error: ARRAY_REFUSED };
  const value = parseValueForType(typed, entry.data_type);
  if (value === null || (untouched && entry.value_kind === "rounded")) return { error: notValidText(entry.data_type) };
  if (untouched && entry.value_kind === "null") return { error: NULL_REFUSED };
  return { entry: { node_id: entry.node_id, data_type: entry.data_type, value } };
}

export interface UploadPlan {
  entries: WriteEntry[];
  parseErrors: ByNodeId<string>;
}

/** The write entries of the selected entries in entry order, and the texts that cannot be written. */
export function planUpload(snapshot: ValueSnapshot, typed: ByNodeId<string>, selected: ByNodeId<boolean>): UploadPlan {
  const entries: WriteEntry[] = [];
  const parseErrors: Record<string, string> = {};
  for (const e of snapshot.entries) {
    if (!selected[e.node_id]) continue;
    const outcome = uploadValue(e, typed[e.node_id] ?? "");
    if ("error" in outcome) parseErrors[e.node_id] = outcome.error;
    else entries.push(outcome.entry);
  }
  return { entries, parseErrors };
}
