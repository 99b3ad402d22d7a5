import { describe, expect, it } from "vitest";
import type { ConnectionInfo } from "../../api/types";
import { sampleConnection } from "../../test/fakeBackend";
import { buildTableRows, UNGROUPED_KEY, type TableRow, type TableState } from "./serverTable";

// one short text per row: "# name count [drag-over] [collapsed]", "- empty", "id"
function summary(rows: TableRow[]): string[] {
  return rows.map((row) => {
    if (row.kind === "conn") return row.connection.id;
    if (row.kind === "group-empty") return `- ${row.group || "ungrouped"}`;
    const flags = [row.dragOver && "drag-over", row.collapsed && "collapsed"].filter(Boolean);
    return [`# ${row.group || "ungrouped"} ${row.count}`, ...flags].join(" ");
  });
}

const connections = [
  sampleConnection({ id: "a", group: "line 2" }),
  sampleConnection({ id: "b" }),
  sampleConnection({ id: "c", group: "line 1", pinned: true }),
  sampleConnection({ id: "d", group: "gone" }),
  sampleConnection({ id: "e", group: "line 2" }),
];

const state = (fields: Partial<TableState>): TableState => ({
  groups: [],
  collapsedKeys: new Set(),
  dragOverKey: null,
  dragging: false,
  ...fields,
});

describe("buildTableRows", () => {
  it.each<[string, ConnectionInfo[], Partial<TableState>, string[]]>([
    ["nothing at all", [], {}, []],
    ["groups only: each with its placeholder, no ungrouped section", [], { groups: ["B", "a"] }, ["# B 0", "- B", "# a 0", "- a"]],
    ["ungrouped only", [connections[1]!], {}, ["# ungrouped 1", "b"]],
    [
      "groups in the list's order, members in the reply's order, pinned not moved, an orphan group nowhere",
      connections,
      { groups: ["line 1", "line 2"] },
      ["# line 1 1", "c", "# line 2 2", "a", "e", "# ungrouped 1", "b"],
    ],
    [
      "collapsed sections keep their count, by name and by the ungrouped key",
      connections,
      { groups: ["line 1", "line 2"], collapsedKeys: new Set(["line 2", UNGROUPED_KEY]) },
      ["# line 1 1", "c", "# line 2 2 collapsed", "# ungrouped 1 collapsed"],
    ],
    [
      "a drag shows an empty ungrouped section as a drop target",
      [connections[2]!],
      { groups: ["line 1"], dragging: true, dragOverKey: UNGROUPED_KEY },
      ["# line 1 1", "c", "# ungrouped 0 drag-over", "- ungrouped"],
    ],
    ["the drag-over highlight on a named section", [connections[2]!], { groups: ["line 1"], dragOverKey: "line 1" }, ["# line 1 1 drag-over", "c"]],
  ])("%s", (_name, list, fields, expected) => {
    expect(summary(buildTableRows(list, state(fields)))).toEqual(expected);
  });
});
