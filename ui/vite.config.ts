import { defineConfig, type Plugin } from "vitest/config";

// The shell embeds exactly these three files and the page names the two assets
// by these paths, so the names are fixed rather than derived from content.
export const SCRIPT_FILE = "assets/index-BJNlqiTa.js";
export const STYLE_FILE = "assets/index-Da-A5SL9.css";
const EXPECTED_OUTPUT = ["index.html", SCRIPT_FILE, STYLE_FILE].sort();

// Fails the build when the bundle would contain anything but the three embedded files
// (an extra chunk from a dynamic import, an asset that was not inlined, ...).
function exactlyThreeFiles(): Plugin {
  return {
    name: "qm-exactly-three-files",
    apply: "build",
    enforce: "post",
    generateBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      if (JSON.stringify(names) !== JSON.stringify(EXPECTED_OUTPUT)) {
        this.error(`unexpected build output: ${names.join(", ")}; expected ${EXPECTED_OUTPUT.join(", ")}`);
      }
      const script = bundle[SCRIPT_FILE];
      if (script?.type !== "chunk" || script.imports.length > 0 || script.dynamicImports.length > 0) {
        this.error("the script must be one module without imports");
      }
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [exactlyThreeFiles()],
  oxc: {
    jsx: { runtime: "automatic" },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // no preload helper or polyfill: the page has a single module and no inline script
    modulePreload: false,
    cssCodeSplit: false,
    // everything the page needs (icons, images) travels inside the script or the sheet
    assetsInlineLimit: 100_000_000,
    sourcemap: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: SCRIPT_FILE,
        chunkFileNames: SCRIPT_FILE,
        assetFileNames: STYLE_FILE,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "node-tests/**/*.test.ts"],
    restoreMocks: true,
  },
});
