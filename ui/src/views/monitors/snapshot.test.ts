import { beforeEach, describe, expect, it } from "vitest";
import type { NodeValueRow, SavedNode } from "../../api/types";
import { sampleSavedNode } from "../../test/fakeMonitorsCommands";
import {
  captureSnapshot,
  editSnapshot,
  entriesByNodeId,
  loadSnapshot,
  parseSnapshot,
  snapshotKey,
  snapshotText,
  storeSnapshot,
} from "./snapshot";
import { snapshotEntry, snapshotOf } from "./snapshotFixtures";

const savedNode = (id: string, fields: Partial<SavedNode> = {}) => sampleSavedNode(id, { monitored: true, ...fields });

const entry = snapshotEntry;

describe("capture", () => {
  it("makes one entry per row in row order from the rows read with status Good", () => {
    const rows = [
      savedNode("a"),
      savedNode("b", { display_name: "", browse_name: "2:B" }),
      savedNode("c", { data_type: "String" }),
      savedNode("d", { data_type: "Double" }),
      savedNode("e"),
      savedNode("f", { data_type: "ByteString" }),
      savedNode("g", { data_type: "UInt64" }),
      savedNode("h", { data_type: "Double" }),
    ];
    const reply: NodeValueRow[] = [
      { node_id: "ns=2;s=b", value: 1, status: "Good" },
      { node_id: "ns=2;s=b", value: 2, status: "Good" }, // the later row counts
      { node_id: "ns=2;s=a", value: 7, status: "Good" },
      { node_id: "ns=2;s=c", value: null, status: "Good" },
      { node_id: "ns=2;s=d", value: [1, 2], status: "Good" },
      { node_id: "ns=2;s=e", value: 5, status: "BadNotReadable" },
      { node_id: "ns=2;s=f", value: "AQID", status: "Good" },
      { node_id: "ns=2;s=g", value: 18446744073709551615, status: "Good" }, // arrives as 2^64
      { node_id: "ns=2;s=h", value: 1e21, status: "Good" },
    ];
    const snapshot = captureSnapshot("c1", "m1", rows, reply, new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 678)));
    expect(snapshot).toEqual({
      connection_id: "c1",
      monitor_id: "m1",
      captured_at: "2026-01-02T03:04:05.678Z",
      entries: [
        { node_id: "ns=2;s=a", display_name: "a", data_type: "Int32", text: "7", ok: true },
        { node_id: "ns=2;s=b", display_name: "2:B", data_type: "Int32", text: "2", ok: true },
        { node_id: "ns=2;s=c", display_name: "c", data_type: "String", text: "\u2014", ok: true, value_kind: "null" },
        { node_id: "ns=2;s=d", display_name: "d", data_type: "Double", text: "[1,2]", ok: true, value_kind: "array" },
        { node_id: "ns=2;s=e", display_name: "e", data_type: "Int32", text: "", ok: false },
        { node_id: "ns=2;s=f", display_name: "f", data_type: "ByteString", text: "AQID", ok: true },
        { node_id: "ns=2;s=g", display_name: "g", data_type: "UInt64", text: "18446744073709552000", ok: true, value_kind: "rounded" },
        { node_id: "ns=2;s=h", display_name: "h", data_type: "Double", text: "1e+21", ok: true },
      ],
    });
  });

  it("counts a row missing from the reply as not read", () => {
    const snapshot = captureSnapshot("c1", "m1", [savedNode("a")], [], new Date(0));
    expect(snapshot.entries).toEqual([{ node_id: "ns=2;s=a", display_name: "a", data_type: "Int32", text: "", ok: false }]);
  });
});

describe("stored text", () => {
  beforeEach(() => localStorage.clear());

  it("is compact JSON with the members in their fixed order and reads back the same", () => {
    const snapshot = snapshotOf([entry({ node_id: "x", value_kind: "null", text: "\u2014" })]);
    // members given out of order must still be written in order
    const shuffled = { entries: snapshot.entries, captured_at: snapshot.captured_at, monitor_id: "m1", connection_id: "c1" };
    expect(snapshotText(shuffled)).toBe(
      '{"connection_id":"c1","monitor_id":"m1","captured_at":"2026-01-02T03:04:05.678Z",' +
        '"entries":[{"node_id":"x","display_name":"x","data_type":"Int32","text":"\u2014","ok":true,"value_kind":"null"}]}',
    );
    expect(storeSnapshot(snapshot)).toBeNull();
    expect(loadSnapshot("m1")).toEqual(snapshot);
  });

  const valid = JSON.parse(snapshotText(snapshotOf([entry({ node_id: "x" })]))) as Record<string, unknown>;
  const withEntry = (fields: Record<string, unknown>) => JSON.stringify({ ...valid, entries: [{ ...entry({ node_id: "x" }), ...fields }] });

  it.each([
    ["absent", null],
    ["empty", ""],
    ["not JSON", "{not json"],
    ["JSON null", "null"],
    ["a list", "[]"],
    ["no entries list", JSON.stringify({ ...valid, entries: undefined })],
    ["entries not a list", JSON.stringify({ ...valid, entries: {} })],
    ["an entry that is not an object", JSON.stringify({ ...valid, entries: [null] })],
    ["an entry without text", withEntry({ text: undefined })],
    ["an entry with ok as text", withEntry({ ok: "true" })],
    ["an entry with a numeric node id", withEntry({ node_id: 5 })],
    ["captured_at not a date", JSON.stringify({ ...valid, captured_at: "yesterday" })],
    ["monitor_id not a text", JSON.stringify({ ...valid, monitor_id: 1 })],
  ])("%s is no snapshot", (_name, text) => {
    expect(parseSnapshot(text)).toBeNull();
  });

  it("takes no other ids than its own into account and drops an unknown kind mark", () => {
    const text = JSON.stringify({ ...valid, monitor_id: "elsewhere", entries: [{ ...entry({ node_id: "x" }), value_kind: "object" }] });
    expect(parseSnapshot(text)).toEqual({ ...snapshotOf([entry({ node_id: "x" })]), monitor_id: "elsewhere" });
  });

  it("reports a full storage with its reason", () => {
    const full = Object.getPrototypeOf(localStorage) as Storage;
    const setItem = full.setItem;
    full.setItem = () => {
      throw new DOMException("the quota has been exceeded", "QuotaExceededError");
    };
    try {
      const error = storeSnapshot(snapshotOf([]));
      expect(error).toMatch(/^the snapshot could not be stored: .*the quota has been exceeded$/);
    } finally {
      full.setItem = setItem;
    }
    expect(localStorage.getItem(snapshotKey("m1"))).toBeNull();
  });
});

describe("editing", () => {
  it("sets every entry of the node to the typed text, counted as read, and leaves the rest", () => {
    const snapshot = snapshotOf([
      entry({ node_id: "x", text: "", ok: false }),
      entry({ node_id: "y" }),
      entry({ node_id: "x", text: "3" }),
    ]);
    const edited = editSnapshot(snapshot, "x", " 42 ");
    expect(edited.entries.map((e) => [e.node_id, e.text, e.ok])).toEqual([
      ["x", " 42 ", true],
      ["y", "1", true],
      ["x", " 42 ", true],
    ]);
    expect([edited.captured_at, edited.entries[1]]).toEqual([snapshot.captured_at, snapshot.entries[1]]);
    expect(entriesByNodeId(snapshot).get("x")?.text).toBe("3"); // the later entry shows
  });

  it("keeps the mark of a captured null or list only while the text is unchanged", () => {
    const snapshot = snapshotOf([entry({ node_id: "n", text: "\u2014", value_kind: "null", data_type: "String" })]);
    expect(editSnapshot(snapshot, "n", "\u2014").entries[0]?.value_kind).toBe("null");
    expect(editSnapshot(snapshot, "n", "-").entries[0]).not.toHaveProperty("value_kind");
  });
});
