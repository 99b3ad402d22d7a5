import { describe, expect, it } from "vitest";
import { parseArrayElementId } from "./arrayElements";
import { formatFullValue } from "./formatFullValue";
import { parseSplitPercent } from "./splitPercent";

describe("parseArrayElementId", () => {
  it.each([
    ["ns=2;s=Points#3", { parentId: "ns=2;s=Points", index: 3 }],
    ["ns=2;s=A#1#2", { parentId: "ns=2;s=A#1", index: 2 }], // split at the last "#"
    ["p#3abc", { parentId: "p", index: 3 }],
    ["p# 7", { parentId: "p", index: 7 }],
    ["p#-1", { parentId: "p", index: -1 }],
    ["p#+2", { parentId: "p", index: 2 }],
    ["#0", { parentId: "", index: 0 }],
    ["p#", null],
    ["p#x1", null],
    ["ns=2;i=5", null],
  ])("%j gives %j", (id, parsed) => expect(parseArrayElementId(id)).toEqual(parsed));
});

describe("formatFullValue", () => {
  it.each([
    [null, "\u2014"],
    [undefined, "\u2014"],
    [[1, 2], "[\n  1,\n  2\n]"],
    [{ a: { b: 1 } }, '{\n  "a": {\n    "b": 1\n  }\n}'],
    ["text", "text"],
    [false, "false"],
    [0, "0"],
  ])("%j gives %j", (value, text) => expect(formatFullValue(value)).toBe(text));
});

describe("parseSplitPercent", () => {
  it.each([
    [null, 42],
    ["95", 80],
    ["5", 20],
    ["abc", 42],
    ["12abc", 20],
    ["55.5", 55.5],
    [" 30", 30],
    ["Infinity", 42],
    ["", 42],
  ])("%j gives %j", (text, percent) => expect(parseSplitPercent(text)).toBe(percent));
});
