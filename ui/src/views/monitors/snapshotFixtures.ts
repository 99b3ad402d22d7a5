// Small snapshots for tests.

import type { SnapshotEntry, ValueSnapshot } from "./snapshot";

export const snapshotEntry = (fields: Partial<SnapshotEntry> & { node_id: string }): SnapshotEntry => ({
  display_name: fields.node_id,
  data_type: "Int32",
  text: "1",
  ok: true,
  ...fields,
});

export const snapshotOf = (entries: SnapshotEntry[], monitorId = "m1"): ValueSnapshot => ({
  connection_id: "c1",
  monitor_id: monitorId,
  captured_at: "2026-01-02T03:04:05.678Z",
  entries,
});
