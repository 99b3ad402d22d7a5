// @vitest-environment node
// Builds the front end into a scratch folder and checks what the shell embeds:
// exactly three files, a page without inline code, one self-contained module.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const root = fileURLToPath(new URL("..", import.meta.url));
let outDir: string;

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [relative(outDir, path)];
  });
}

const read = (file: string) => readFileSync(join(outDir, file), "utf8");

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "qm-ui-build-"));
  // the test runner sets NODE_ENV=test, which would select React's development build
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({ root, mode: "production", logLevel: "silent", build: { outDir, emptyOutDir: true } });
  } finally {
    process.env.NODE_ENV = nodeEnv;
  }
}, 60_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe("front-end build", () => {
  it("writes exactly the page, the script and the style sheet", () => {
    expect(filesUnder(outDir).sort()).toEqual(["assets/index-BJNlqiTa.js", "assets/index-Da-A5SL9.css", "index.html"]);
  });

  it("writes the page the shell serves, without inline script or style", () => {
    const html = read("index.html");
    const normalized = html.replace(/\s+/g, " ").replace(/> </g, "><").trim();
    expect(normalized).toBe(
      '<!doctype html><html lang="en"><head>' +
        '<meta charset="UTF-8" />' +
        '<meta name="viewport" content="width=device-width, initial-scale=1.0" />' +
        "<title>Quill Marden</title>" +
        '<script type="module" crossorigin src="/assets/index-BJNlqiTa.js"></script>' +
        '<link rel="stylesheet" crossorigin href="/assets/index-Da-A5SL9.css">' +
        '</head><body><div id="root"></div></body></html>',
    );
  });

  it("bundles one module without imports or preload helpers", () => {
    const js = read("assets/index-BJNlqiTa.js");
    // booleans, not matchers on the bundle: a failure must not print 200 kB of script
    expect({
      staticImport: /^\s*import[\s{*"']/m.test(js),
      dynamicImport: /\bimport\s*\(/.test(js),
      preloadHelper: js.includes("__vitePreload"),
      importMeta: js.includes("import.meta"),
      // React's development build carries this warning; it must not ship
      reactDevelopmentBuild: js.includes("Maximum update depth exceeded. This can happen when a component calls setState inside useEffect"),
    }).toEqual({
      staticImport: false,
      dynamicImport: false,
      preloadHelper: false,
      importMeta: false,
      reactDevelopmentBuild: false,
    });
  });

  it("keeps the theme in the style sheet", () => {
    const css = read("assets/index-Da-A5SL9.css");
    expect(css).toContain("--green:#3fb950");
    expect(css).toContain(".window-resize-cursors");
  });
});
