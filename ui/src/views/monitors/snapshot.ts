// Value snapshots: the values of one monitor's rows captured in one read,
// kept per monitor in local storage, edited by hand and written back.

import { errorText, formatValue } from "../../api/bridge";
import type { NodeValueRow, SavedNode } from "../../api/types";
import { mayBeRounded } from "./parseValue";

/**
 * Why a captured text is not the value itself: a null value shows as "—", a
 * list as its JSON text, and an integer beyond 2^53 may have been rounded on
 * its way to the page; none of them can be written back from that text.
 */
export type CapturedKind = "null" | "array" | "rounded";

export interface SnapshotEntry {
  node_id: string;
  display_name: string;
  data_type: string;
  /** the value as shown, empty when it was not read; after an edit the typed text */
  text: string;
  /** read with status "Good", or edited by hand */
  ok: boolean;
  /** set while `text` still stands for a captured null or list */
  value_kind?: CapturedKind;
}

export interface ValueSnapshot {
  connection_id: string;
  monitor_id: string;
  /** ISO 8601 in UTC with milliseconds */
  captured_at: string;
  entries: SnapshotEntry[];
}

export const SNAPSHOT_KEY_PREFIX = "qm.snapshot.";
export const snapshotKey = (monitorId: string): string => SNAPSHOT_KEY_PREFIX + monitorId;

export const shownName = (node: Pick<SavedNode, "display_name" | "browse_name">): string =>
  node.display_name || node.browse_name;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readEntry(value: unknown): SnapshotEntry | null {
  if (!isRecord(value)) return null;
  const { node_id, display_name, data_type, text, ok, value_kind } = value;
  if (typeof node_id !== "string" || typeof display_name !== "string" || typeof data_type !== "string") return null;
  if (typeof text !== "string" || typeof ok !== "boolean") return null;
  const entry: SnapshotEntry = { node_id, display_name, data_type, text, ok };
  if (value_kind === "null" || value_kind === "array" || value_kind === "rounded") entry.value_kind = value_kind;
  return entry;
}

/**
 * A snapshot from its stored text, or null when there is none or the text is
 * not a snapshot: not JSON, no entries list, or any member of the wrong kind.
 * Stored text was written by an earlier page or by hand, so it is checked in
 * full before the view relies on it.
 */
export function parseSnapshot(text: string | null): ValueSnapshot | null {
  if (!text) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || !Array.isArray(parsed.entries)) return null;
  const { connection_id, monitor_id, captured_at } = parsed;
  if (typeof connection_id !== "string" || typeof monitor_id !== "string") return null;
  if (typeof captured_at !== "string" || Number.isNaN(Date.parse(captured_at))) return null;
  const entries: SnapshotEntry[] = [];
  for (const item of parsed.entries) {
    const entry = readEntry(item);
    if (!entry) return null;
    entries.push(entry);
  }
  return { connection_id, monitor_id, captured_at, entries };
}

/** Compact JSON with the members in their fixed order. */
export function snapshotText(snapshot: ValueSnapshot): string {
  return JSON.stringify({
    connection_id: snapshot.connection_id,
    monitor_id: snapshot.monitor_id,
    captured_at: snapshot.captured_at,
    entries: snapshot.entries.map((e) => {
      const ordered: SnapshotEntry = {
        node_id: e.node_id,
        display_name: e.display_name,
        data_type: e.data_type,
        text: e.text,
        ok: e.ok,
      };
      if (e.value_kind !== undefined) ordered.value_kind = e.value_kind;
      return ordered;
    }),
  });
}

export function loadSnapshot(monitorId: string): ValueSnapshot | null {
  try {
    return parseSnapshot(localStorage.getItem(snapshotKey(monitorId)));
  } catch {
    return null;
  }
}

/** Stores the snapshot under its monitor's key; gives the failure's text (storage full), or null. */
export function storeSnapshot(snapshot: ValueSnapshot): string | null {
  try {
    localStorage.setItem(snapshotKey(snapshot.monitor_id), snapshotText(snapshot));
    return null;
  } catch (error) {
    return `the snapshot could not be stored: ${errorText(error)}`;
  }
}

export function removeSnapshot(monitorId: string): void {
  try {
    localStorage.removeItem(snapshotKey(monitorId));
  } catch {
    // nothing stored, nothing to remove
  }
}

/** One entry per row, in row order, from the rows read (the later of two rows for one node id counts). */
export function captureSnapshot(
  connectionId: string,
  monitorId: string,
  rows: readonly SavedNode[],
  reply: readonly NodeValueRow[],
  capturedAt: Date,
): ValueSnapshot {
  const read = new Map(reply.map((r) => [r.node_id, r]));
  const entries = rows.map((row): SnapshotEntry => {
    const entry: SnapshotEntry = {
      node_id: row.node_id,
      display_name: shownName(row),
      data_type: row.data_type,
      text: "",
      ok: false,
    };
    const value = read.get(row.node_id);
    if (value?.status !== "Good") return entry;
    entry.text = formatValue(value.value);
    entry.ok = true;
    if (value.value === null || value.value === undefined) entry.value_kind = "null";
    else if (Array.isArray(value.value)) entry.value_kind = "array";
    else if (mayBeRounded(row.data_type, value.value)) entry.value_kind = "rounded";
    return entry;
  });
  return { connection_id: connectionId, monitor_id: monitorId, captured_at: capturedAt.toISOString(), entries };
}

/**
 * The snapshot with every entry of `nodeId` set to the typed text, counted as
 * read. An entry that still shows its captured null or list keeps that mark
 * only while the text is left as it was.
 */
export function editSnapshot(snapshot: ValueSnapshot, nodeId: string, text: string): ValueSnapshot {
  return {
    ...snapshot,
    entries: snapshot.entries.map((e) => {
      if (e.node_id !== nodeId) return e;
      const edited: SnapshotEntry = { ...e, text, ok: true };
      if (text !== e.text) delete edited.value_kind;
      return edited;
    }),
  };
}

/** The entry shown for each node id (the later of two entries for one node id counts). */
export function entriesByNodeId(snapshot: ValueSnapshot | null): ReadonlyMap<string, SnapshotEntry> {
  return new Map(snapshot?.entries.map((e) => [e.node_id, e]) ?? []);
}
