// Turns what the user typed into the JSON value the back end converts to an
// OPC UA value of a named built-in type. A text is either written exactly as
// typed or refused; it is never quietly changed into another value.

import type { JsonValue } from "../../api/types";
import { parseByteStringText } from "./byteStringText";
import { parseDateTimeText } from "./dateTimeText";

/** The built-in types the back end can write, compared exactly. */
export const writableTypes: ReadonlySet<string> = new Set([
  "Boolean",
  "SByte",
  "Byte",
  "Int16",
  "UInt16",
  "Int32",
  "UInt32",
  "Int64",
  "UInt64",
  "Float",
  "Double",
  "String",
  "DateTime",
  "Guid",
  "ByteString",
]);

export const isWritableType = (dataType: string): boolean => writableTypes.has(dataType);

const INTEGER_TYPES = new Set(["SByte", "Byte", "Int16", "UInt16", "Int32", "UInt32", "Int64", "UInt64"]);

/**
 * Whether a value the page received for an integer type may differ from the
 * server's: an integer beyond 2^53 that arrived as a double rather than a
 * BigInt may have been rounded on its way, and its text must not be written
 * back as if it were exact (snapshots stored by earlier versions hold such
 * texts).
 */
export function mayBeRounded(dataType: string, value: unknown): boolean {
  return INTEGER_TYPES.has(dataType) && typeof value === "number" && !Number.isSafeInteger(value);
}

/**
 * A safe integer (|n| ≤ 2^53 − 1) is a number; any other is a BigInt, sent as
 * its own digits. A double may hold a larger integer exactly, but its JSON
 * text is the double's shortest form (2^60 writes as 1152921504606847000).
 */
function exactIntegerValue(digits: string): JsonValue {
  const asNumber = Number(digits);
  return Number.isSafeInteger(asNumber) ? asNumber : BigInt(digits);
}

const FLOAT_FORMS = /^(?:[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|0[xX][0-9a-fA-F]+|0[oO][0-7]+|0[bB][01]+)$/;

function floatValue(text: string): number | null {
  if (!FLOAT_FORMS.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

const GUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

/**
 * The JSON value for `text` as a value of `dataType`, or null when the text
 * is not a valid value of that type (or the type cannot be written).
 */
export function parseValueForType(text: string, dataType: string): JsonValue | null {
  const trimmed = text.trim();
  if (INTEGER_TYPES.has(dataType)) return /^-?\d+$/.test(trimmed) ? exactIntegerValue(trimmed) : null;
  switch (dataType) {
    case "Boolean":
      if (trimmed === "true" || trimmed === "1") return true;
      if (trimmed === "false" || trimmed === "0") return false;
      return null;
    case "Float":
    case "Double":
      return floatValue(trimmed);
    case "String":
      return text;
    case "DateTime":
      return parseDateTimeText(trimmed);
    case "Guid":
      return GUID.test(trimmed) ? trimmed.toLowerCase() : null;
    case "ByteString":
      return parseByteStringText(trimmed);
    default:
      return null;
  }
}
