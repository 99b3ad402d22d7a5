// Every character outside ASCII that the page shows must have a font on this machine: fontconfig is asked,
// for each code point used in the page's sources, which installed fonts cover it. A glyph that no font has
// is drawn as an empty box.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

const sourceRoot = process.argv[2];
if (!sourceRoot) {
  console.error("usage: node glyph_coverage.mjs UI_SOURCE_DIR");
  process.exit(2);
}

function* pageSources(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== "test") yield* pageSources(full);
    } else if (/\.(tsx?|css|html)$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name)) {
      yield full;
    }
  }
}

const usedBy = new Map();
for (const file of pageSources(sourceRoot)) {
  for (const character of readFileSync(file, "utf8")) {
    const code = character.codePointAt(0);
    if (code < 0x80 || (code >= 0xfe00 && code <= 0xfe0f)) continue;  // ASCII, variation selectors
    if (!usedBy.has(code)) usedBy.set(code, path.relative(sourceRoot, file));
  }
}

const missing = [];
for (const [code, file] of [...usedBy].sort((a, b) => a[0] - b[0])) {
  const hex = code.toString(16).padStart(4, "0");
  const fonts = execFileSync("fc-list", [`:charset=${hex}`, "family"], { encoding: "utf8" }).trim();
  if (!fonts) missing.push(`U+${hex.toUpperCase()} ${String.fromCodePoint(code)} (first used in ${file})`);
}

if (missing.length > 0) {
  console.error(`no installed font has these characters of the page:\n  ${missing.join("\n  ")}`);
  process.exit(1);
}
console.log(`all ${usedBy.size} characters outside ASCII that the page uses have a font`);
