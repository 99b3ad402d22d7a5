import { describe, expect, it } from "vitest";
import { parseJson, writeJson } from "./exactJson";

describe("parseJson", () => {
  it.each<[string, string, unknown]>([
    ["an Int64 beyond 2^53", '{"value":-9007199254740993}', { value: -9007199254740993n }],
    ["UInt64 max in a list", "[0, 18446744073709551615]", [0, 18446744073709551615n]],
    ["2^53 itself", "9007199254740992", 9007199254740992n],
    ["the largest safe integer", "-9007199254740991", -9007199254740991],
    ["a double with a long fraction", "0.30000000000000004", 0.30000000000000004],
    ["a double with an exponent", "1.2345678901234567e+300", 1.2345678901234567e300],
    ["a long integer with an exponent stays a double", "12345678901234567890e0", 12345678901234567890],
    ["minus zero", "-0", -0],
    ["digits inside a text stay a text", '"ns=2;i=12345678901234567"', "ns=2;i=12345678901234567"],
    ["escapes", String.raw`"a\"b\\c\u00e9\n"`, 'a"b\\c\u00e9\n'],
    ["blanks around everything", ' { "a" : [ true , false , null ] } ', { a: [true, false, null] }],
    ["empty containers", '{"a":{},"b":[]}', { a: {}, b: [] }],
    ["a later duplicate member wins", '{"a":1,"a":2}', { a: 2 }],
  ])("%s", (_name, text, value) => {
    expect(parseJson(text)).toEqual(value);
  });

  it("keeps __proto__ an own member, as JSON.parse does", () => {
    const parsed = parseJson('{"__proto__":{"polluted":1}}') as Record<string, unknown>;
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect(parsed).toEqual(JSON.parse('{"__proto__":{"polluted":1}}'));
  });

  it.each(["", "{", "[1,]", '{"a":1,}', "01", "+1", "1.", ".5", "tru", '"a', '"\u0001"', "[1] 2", "NaN", "{a:1}"])(
    "refuses %j as JSON.parse does",
    (text) => {
      expect(() => JSON.parse(text)).toThrow(SyntaxError);
      expect(() => parseJson(text)).toThrow(SyntaxError);
    },
  );
});

describe("writeJson", () => {
  it.each<[string, unknown, string]>([
    ["an Int64 beyond 2^53", { value: -9007199254740993n }, '{"value":-9007199254740993}'],
    ["UInt64 max among other values", [18446744073709551615n, 1.5, "x", null, true], '[18446744073709551615,1.5,"x",null,true]'],
    ["members JSON leaves out, and holes", { a: undefined, b: [undefined, 1n] }, '{"b":[null,1]}'],
  ])("%s", (_name, value, text) => {
    expect(writeJson(value)).toBe(text);
  });

  it("indents as JSON.stringify does, with the digits of every BigInt", () => {
    const plain = { a: [1, { b: "x" }], c: {}, d: [] };
    expect(writeJson({ ...plain, e: 1n }, 2)).toBe(JSON.stringify({ ...plain, e: 1 }, null, 2));
    expect(writeJson({ v: [9007199254740993n] }, 2)).toBe('{\n  "v": [\n    9007199254740993\n  ]\n}');
  });

  it("reads back what it writes, every digit kept", () => {
    const value = { i64: -9223372036854775808n, u64: 18446744073709551615n, list: [9007199254740993n, 2], text: "1234567890123456789" };
    expect(parseJson(writeJson(value))).toEqual(value);
  });
});
