// JSON text to values and back with every integer exact: an integer literal
// that a double cannot hold (2^53 and beyond in magnitude) reads as a BigInt,
// and a BigInt is written as its plain digits. Everything else reads and
// writes as JSON.parse and JSON.stringify do.

const NUMBER = /-?(?:0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/y;

/** The value of a JSON text; throws a SyntaxError when the text is not JSON. */
export function parseJson(text: string): unknown {
  let at = 0;
  const fail = (): never => {
    throw new SyntaxError(`not valid JSON at position ${at}`);
  };
  const skipSpace = (): void => {
    for (; at < text.length; at += 1) {
      const c = text.charCodeAt(at);
      if (c !== 0x20 && c !== 0x0a && c !== 0x0d && c !== 0x09) return;
    }
  };
  const expect = (char: string): void => {
    skipSpace();
    if (text[at] !== char) fail();
    at += 1;
  };
  const readString = (): string => {
    const start = at;
    for (at += 1; at < text.length; at += 1) {
      const c = text[at];
      if (c === "\\") at += 1;
      else if (c === '"') break;
    }
    if (at >= text.length) fail();
    at += 1;
    // escapes and refused control characters exactly as the engine's own reader has them
    return JSON.parse(text.slice(start, at)) as string;
  };
  const readNumber = (): number | bigint => {
    NUMBER.lastIndex = at;
    const found = NUMBER.exec(text) ?? fail();
    at = NUMBER.lastIndex;
    const value = Number(found[0]);
    const integer = found[1] === undefined && found[2] === undefined;
    return integer && !Number.isSafeInteger(value) ? BigInt(found[0]) : value;
  };
  const readWord = <T>(word: string, value: T): T => {
    if (!text.startsWith(word, at)) fail();
    at += word.length;
    return value;
  };
  const readValue = (): unknown => {
    skipSpace();
    switch (text[at]) {
      case "{": {
        at += 1;
        const object: Record<string, unknown> = {};
        skipSpace();
        if (text[at] === "}") {
          at += 1;
          return object;
        }
        for (;;) {
          skipSpace();
          if (text[at] !== '"') fail();
          const key = readString();
          expect(":");
          const member = readValue();
          // an own member, as JSON.parse makes it, never the object's prototype
          if (key === "__proto__") {
            Object.defineProperty(object, key, { value: member, writable: true, enumerable: true, configurable: true });
          } else {
            object[key] = member;
          }
          skipSpace();
          if (text[at] === "}") {
            at += 1;
            return object;
          }
          expect(",");
        }
      }
      case "[": {
        at += 1;
        const list: unknown[] = [];
        skipSpace();
        if (text[at] === "]") {
          at += 1;
          return list;
        }
        for (;;) {
          list.push(readValue());
          skipSpace();
          if (text[at] === "]") {
            at += 1;
            return list;
          }
          expect(",");
        }
      }
      case '"':
        return readString();
      case "t":
        return readWord("true", true);
      case "f":
        return readWord("false", false);
      case "n":
        return readWord("null", null);
      default:
        return readNumber();
    }
  };
  const value = readValue();
  skipSpace();
  if (at !== text.length) fail();
  return value;
}

function writeValue(value: unknown, gap: string, indent: string): string | undefined {
  if (value !== null && typeof value === "object" && typeof (value as { toJSON?: unknown }).toJSON === "function") {
    value = (value as { toJSON: () => unknown }).toJSON();
  }
  if (typeof value === "bigint") return value.toString();
  if (value === null || typeof value !== "object") return JSON.stringify(value);
  const inner = indent + gap;
  const open = gap === "" ? "" : `\n${inner}`;
  const close = gap === "" ? "" : `\n${indent}`;
  const separator = gap === "" ? "," : `,\n${inner}`;
  if (Array.isArray(value)) {
    if (value.length === 0) return "[]";
    const items = value.map((item: unknown) => writeValue(item, gap, inner) ?? "null");
    return `[${open}${items.join(separator)}${close}]`;
  }
  const members: string[] = [];
  for (const [key, member] of Object.entries(value)) {
    const written = writeValue(member, gap, inner);
    if (written !== undefined) members.push(`${JSON.stringify(key)}${gap === "" ? ":" : ": "}${written}`);
  }
  if (members.length === 0) return "{}";
  return `{${open}${members.join(separator)}${close}}`;
}

/**
 * The JSON text of a value, as JSON.stringify(value, null, indent) gives it,
 * with every BigInt written as its digits.
 */
export function writeJson(value: unknown, indent = 0): string {
  try {
    return JSON.stringify(value, null, indent);
  } catch (error) {
    // JSON.stringify refuses BigInt; every other failure stands
    if (!(error instanceof TypeError) || !/bigint/i.test(error.message)) throw error;
  }
  return writeValue(value, " ".repeat(indent), "") as string;
}
