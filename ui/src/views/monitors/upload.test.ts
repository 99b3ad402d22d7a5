import { describe, expect, it } from "vitest";
import type { SnapshotEntry, ValueSnapshot } from "./snapshot";
import { snapshotEntry, snapshotOf } from "./snapshotFixtures";
import { planUpload, selectWritable, startUpload } from "./upload";

const entry = (node_id: string, data_type: string, text: string, fields: Partial<SnapshotEntry> = {}) =>
  snapshotEntry({ node_id, data_type, text, ...fields });

const mixed = snapshotOf([
  entry("int", "Int32", "7"),
  entry("unread", "Double", "", { ok: false }),
  entry("text", "LocalizedText", "hello"),
  entry("str", "String", " spaced "),
]);

describe("starting an upload", () => {
  it("types each entry's text and selects the read entries of writable types", () => {
    expect(startUpload(mixed)).toEqual({
      typed: { int: "7", unread: "", text: "hello", str: " spaced " },
      selected: { int: true, unread: false, text: false, str: true },
    });
  });

  it("select all takes every writable entry, read or not", () => {
    expect(selectWritable(mixed)).toEqual({ int: true, unread: true, text: false, str: true });
  });
});

describe("planning the write", () => {
  const allSelected = (s: ValueSnapshot) => Object.fromEntries(s.entries.map((e) => [e.node_id, true]));
  const typedAsCaptured = (s: ValueSnapshot) => Object.fromEntries(s.entries.map((e) => [e.node_id, e.text]));

  it("writes the selected entries in entry order and names each text that is not valid", () => {
    const snapshot = snapshotOf([
      entry("a", "Int32", "7"),
      entry("b", "Int32", "x"),
      entry("skipped", "Int32", "1"),
      entry("c", "String", " spaced "),
      entry("d", "ByteString", "AQID"),
      entry("e", "Boolean", "maybe"),
    ]);
    const selected = { ...allSelected(snapshot), skipped: false };
    expect(planUpload(snapshot, typedAsCaptured(snapshot), selected)).toEqual({
      entries: [
        { node_id: "a", data_type: "Int32", value: 7 },
        { node_id: "c", data_type: "String", value: " spaced " },
        { node_id: "d", data_type: "ByteString", value: "0x010203" },
      ],
      parseErrors: { b: "not a valid Int32", e: "not a valid Boolean" },
    });
  });

  it("uses the typed texts, and the empty text for an entry with none", () => {
    const snapshot = snapshotOf([entry("a", "Int32", "7"), entry("s", "String", "old")]);
    expect(planUpload(snapshot, { a: " 8 " }, allSelected(snapshot)).entries).toEqual([
      { node_id: "a", data_type: "Int32", value: 8 },
      { node_id: "s", data_type: "String", value: "" },
    ]);
  });

  it.each([
    ["a captured null of a String", entry("n", "String", "\u2014", { value_kind: "null" }), "null values cannot be written"],
    ["a captured null of a number", entry("n", "Int32", "\u2014", { value_kind: "null" }), "not a valid Int32"],
    ["a captured list of a String", entry("n", "String", '["a"]', { value_kind: "array" }), "array values cannot be written"],
    ["a captured list of a number", entry("n", "Double", "[1,2]", { value_kind: "array" }), "array values cannot be written"],
    ["an integer that may have been rounded", entry("n", "Int64", "9007199254740992", { value_kind: "rounded" }), "not a valid Int64"],
  ])("refuses %s left as captured", (_name, captured, error) => {
    const snapshot = snapshotOf([captured]);
    expect(planUpload(snapshot, typedAsCaptured(snapshot), allSelected(snapshot))).toEqual({
      entries: [],
      parseErrors: { n: error },
    });
  });

  it("writes a captured null, list or rounded integer once the user typed another text", () => {
    const snapshot = snapshotOf([
      entry("n", "String", "\u2014", { value_kind: "null" }),
      entry("l", "Double", "[1,2]", { value_kind: "array" }),
      entry("r", "Int64", "9007199254740992", { value_kind: "rounded" }),
    ]);
    expect(planUpload(snapshot, { n: "", l: "3", r: "9007199254740991" }, allSelected(snapshot)).entries).toEqual([
      { node_id: "n", data_type: "String", value: "" },
      { node_id: "l", data_type: "Double", value: 3 },
      { node_id: "r", data_type: "Int64", value: 9007199254740991 },
    ]);
  });

});
