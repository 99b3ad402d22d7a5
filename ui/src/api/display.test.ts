import { afterEach, describe, expect, it } from "vitest";
import { accentColor, accentOverrides, accentPalette, applyAccent, formatValue } from "./bridge";

describe("formatValue", () => {
  it.each<[string, unknown, string]>([
    ["null", null, "\u2014"],
    ["absent", undefined, "\u2014"],
    ["zero", 0, "0"],
    ["false", false, "false"],
    ["true", true, "true"],
    ["empty text", "", ""],
    ["node id text", "ns=2;s=Pump", "ns=2;s=Pump"],
    ["text with quotes", 'say "hi"', 'say "hi"'],
    ["list", [1, 2], "[1,2]"],
    ["nested object, keys in received order", { z: 1, a: [null, "x"] }, '{"z":1,"a":[null,"x"]}'],
    ["empty list", [], "[]"],
    ["shortest round-trip number", 0.1 + 0.2, "0.30000000000000004"],
    ["float narrowed on the server", 1.5, "1.5"],
    ["large integer", 1e21, "1e+21"],
    ["negative", -42, "-42"],
    ["Int64 beyond 2^53", -9007199254740993n, "-9007199254740993"],
    ["UInt64 max in a list", [1, 18446744073709551615n], "[1,18446744073709551615]"],
    ["UInt64 max in a structure", { v: 18446744073709551615n, s: "x" }, '{"v":18446744073709551615,"s":"x"}'],
  ])("%s", (_case, value, text) => {
    expect(formatValue(value)).toBe(text);
  });
});

describe("accentOverrides", () => {
  it.each<[string, string, Record<string, string>]>([
    [
      "blue",
      "#58a6ff",
      {
        "--green": "#58a6ff",
        "--green-dim": "#0071f1",
        "--green-glow": "rgba(88, 166, 255, 0.16)",
        "--border-focus": "#58a6ff",
      },
    ],
    [
      "red",
      "#f85149",
      {
        "--green": "#f85149",
        "--green-dim": "#d31108",
        "--green-glow": "rgba(248, 81, 73, 0.16)",
        "--border-focus": "#f85149",
      },
    ],
    [
      "computed green (differs from the sheet's own dim)",
      "#3fb950",
      {
        "--green": "#3fb950",
        "--green-dim": "#256d2f",
        "--green-glow": "rgba(63, 185, 80, 0.16)",
        "--border-focus": "#3fb950",
      },
    ],
    [
      "grey (no hue)",
      "#808080",
      {
        "--green": "#808080",
        "--green-dim": "#4d4d4d",
        "--green-glow": "rgba(128, 128, 128, 0.16)",
        "--border-focus": "#808080",
      },
    ],
    [
      "black (lightness clamped up)",
      "#000000",
      {
        "--green": "#000000",
        "--green-dim": "#0d0d0d",
        "--green-glow": "rgba(0, 0, 0, 0.16)",
        "--border-focus": "#000000",
      },
    ],
  ])("%s", (_case, color, expected) => {
    const overrides = accentOverrides(color);
    expect(overrides).toEqual(expected);
    expect(Object.keys(overrides)).toEqual(["--green", "--green-dim", "--green-glow", "--border-focus"]);
  });

  it.each(accentPalette.map((a) => [a.id, a.color]))("gives back the palette colour of %s", (_id, color) => {
    expect(accentOverrides(color)["--green"]).toBe(color);
  });

  it.each([
    ["without the number sign", "58a6ff"],
    ["in upper case", "#58A6FF"],
    ["with blanks around", "  #58a6ff \t"],
  ])("accepts a colour %s", (_case, text) => {
    expect(accentOverrides(text)["--green-dim"]).toBe("#0071f1");
  });

  it.each([
    ["five digits", "#58a6f"],
    ["seven digits", "#58a6ff0"],
    ["a colour name", "blue"],
    ["two number signs", "##58a6ff"],
    ["a non-hex digit", "#58a6fg"],
    ["blanks inside", "#58 a6ff"],
    ["empty", ""],
  ])("gives no overrides for %s", (_case, text) => {
    expect(accentOverrides(text)).toEqual({});
  });
});

describe("accentColor and applyAccent", () => {
  const rootStyle = () => document.documentElement.style;
  const inline = () =>
    ["--green", "--green-dim", "--green-glow", "--border-focus"].map((n) => rootStyle().getPropertyValue(n));

  afterEach(() => applyAccent("green"));

  it("falls back to the first palette colour for an unknown id", () => {
    expect(accentColor("cyan")).toBe("#56d4dd");
    expect(accentColor("teal")).toBe("#3fb950");
  });

  it("sets the four overrides on the root element and removes them for the default accent", () => {
    applyAccent("blue");
    expect(inline()).toEqual(["#58a6ff", "#0071f1", "rgba(88, 166, 255, 0.16)", "#58a6ff"]);
    applyAccent("green");
    expect(inline()).toEqual(["", "", "", ""]);
  });

  it("sets the computed green overrides for an unknown id", () => {
    applyAccent("teal");
    expect(inline()).toEqual(["#3fb950", "#256d2f", "rgba(63, 185, 80, 0.16)", "#3fb950"]);
  });
});
