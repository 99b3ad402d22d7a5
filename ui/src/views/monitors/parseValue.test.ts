import { afterEach, describe, expect, it, vi } from "vitest";
import { parseValueForType } from "./parseValue";

const cases = (rows: Array<[string, unknown]>) => rows.map(([text, value]) => ({ text, value }));

describe("parseValueForType", () => {
  it.each([
    ...cases([
      [" 1 ", true],
      ["true", true],
      ["0", false],
      ["false", false],
      ["TRUE", null],
      ["yes", null],
      ["", null],
    ]).map((c) => ({ ...c, type: "Boolean" })),
    ...cases([
      ["007", 7],
      ["-0", -0],
      [" -12 ", -12],
      ["+5", null],
      ["1.0", null],
      ["1e3", null],
      ["1 000", null],
      ["-", null],
      ["", null],
    ]).map((c) => ({ ...c, type: "Int32" })),
    { text: "300", type: "Byte", value: 300 }, // the back end tests the range
    { text: "-129", type: "SByte", value: -129 },
    { text: "4294967296", type: "UInt32", value: 4294967296 },
    ...cases([
      [" 2.5 ", 2.5],
      ["1e3", 1000],
      ["0x10", 16],
      ["0o17", 15],
      ["0B101", 5],
      [".5", 0.5],
      ["5.", 5],
      ["-1.5e-2", -0.015],
      ["", null],
      ["Infinity", null],
      ["-Infinity", null],
      ["-0x10", null],
      ["1e400", null],
      ["NaN", null],
      ["1,5", null],
    ]).map((c) => ({ ...c, type: "Double" })),
    { text: "3.25", type: "Float", value: 3.25 },
    { text: "  padded  ", type: "String", value: "  padded  " },
    { text: "", type: "String", value: "" },
    ...cases([
      ["2026-01-02T03:04:05Z", "2026-01-02T03:04:05.000Z"],
      ["2026-01-02t03:04:05.5z", "2026-01-02T03:04:05.500Z"],
      ["2026-01-02 03:04:05+00:00", "2026-01-02T03:04:05.000Z"],
      ["2026-01-02T03:04:05.123456789+01:00", "2026-01-02T02:04:05.123456789Z"],
      ["2026-01-02T00:30-01:30", "2026-01-02T02:00:00.000Z"],
      ["2026-01-02", "2026-01-02T00:00:00.000Z"],
      ["2024-02-29", "2024-02-29T00:00:00.000Z"],
      ["0099-12-31T23:59:59Z", "0099-12-31T23:59:59.000Z"],
      ["1", null],
      ["12", null],
      ["2026", null],
      ["2026-01", null],
      ["2026-02-30", null],
      ["2025-02-29", null],
      ["2026-13-01", null],
      ["2026-01-02T24:00Z", null],
      ["2026-01-02T03:60Z", null],
      ["2026-01-02T03:04:05+0100", null],
      ["2026-01-02T03:04:05+24:00", null],
      ["Jan 2 2026", null],
      ["—", null],
    ]).map((c) => ({ ...c, type: "DateTime" })),
    ...cases([
      ["0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D", "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d"],
      ["{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}", null],
      ["0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d", null],
      ["0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5g", null],
    ]).map((c) => ({ ...c, type: "Guid" })),
    ...cases([
      ["", ""],
      ["   ", ""],
      [" 0xABC ", "0xABC"], // odd digits pass here; the back end refuses them
      ["0X0a 0b", "0X0a 0b"],
      ["0x", null],
      ["AQID", "0x010203"], // all-hex base64 still means base64
      ["AAEC", "0x000102"],
      ["AAE=", "0x0001"],
      ["/w==", "0xff"],
      ["0xZZ", "0xd31659"],
      ["AQ ID", "0x010203"],
      ["QQ", null],
      ["QR==", null], // bits that carry no data must be zero, or other bytes would be written
      ["A===", null],
      ["AQI*", null],
      ["—", null],
    ]).map((c) => ({ ...c, type: "ByteString" })),
    { text: "1", type: "int32", value: null },
    { text: "x", type: "LocalizedText", value: null },
    { text: "1", type: " Int32", value: null },
  ])("$type $text → $value", ({ text, type, value }) => {
    expect(parseValueForType(text, type)).toEqual(value);
  });
});

describe("integers beyond the safe range", () => {
  it.each([
    ["-9007199254740993", "Int64", -9007199254740993n],
    [" 0018446744073709551615 ", "UInt64", 18446744073709551615n],
    ["-9223372036854775807", "Int64", -9223372036854775807n],
    ["9007199254740992", "Int64", 9007199254740992n], // 2^53: a double holds it, but it is not safe
    ["1152921504606846976", "UInt64", 1152921504606846976n], // 2^60 likewise
    ["-9223372036854775808", "Int64", -9223372036854775808n],
    ["9007199254740991", "Int64", 9007199254740991], // a safe integer stays a number
    ["-9007199254740991", "Int64", -9007199254740991],
  ])("%s (%s) gives %s with every digit", (text, type, value) => {
    expect(parseValueForType(text, type)).toBe(value);
  });
});

describe("DateTime without an offset", () => {
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    ["Asia/Kolkata", "2026-01-02T03:04:05", "2026-01-01T21:34:05.000Z"],
    ["America/New_York", "2026-07-01T12:00", "2026-07-01T16:00:00.000Z"],
    ["America/New_York", "2026-01-02", "2026-01-02T00:00:00.000Z"], // a date alone is midnight UTC
  ])("under %s, %s is %s", (timeZone, text, iso) => {
    vi.stubEnv("TZ", timeZone);
    expect(parseValueForType(text, "DateTime")).toBe(iso);
  });
});
