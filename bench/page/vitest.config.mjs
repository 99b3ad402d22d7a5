// Runs the page's live-value measurement under Vitest (jsdom, React's
// production build); started by run.sh. QM_BENCH_UI_SRC selects the page
// sources to measure (default: ui/src of this checkout), QM_BENCH_CACHE_DIR
// the scratch folder for Vite's cache; packages come from ui/node_modules.
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const packages = fileURLToPath(new URL("../../ui/node_modules/", import.meta.url));
const pageSources = process.env.QM_BENCH_UI_SRC ?? fileURLToPath(new URL("../../ui/src", import.meta.url));

// the shipped page runs React's production build
process.env.NODE_ENV = "production";

export default {
  root: here,
  cacheDir: process.env.QM_BENCH_CACHE_DIR ?? join(tmpdir(), "qm-bench-page-cache"),
  oxc: { jsx: { runtime: "automatic" } },
  resolve: {
    alias: [
      { find: /^@page\//, replacement: `${pageSources}/` },
      { find: /^(react|react-dom)(\/.*)?$/, replacement: `${packages}$1$2` },
    ],
  },
  test: {
    environment: "jsdom",
    include: ["*.measure.tsx"],
    globals: true,
    testTimeout: 600_000,
  },
};
