#!/usr/bin/env bash
# Builds the page and measures its node tree on a folder of 5,000 children in headless Chromium.
# Usage: bench/browser-tree/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../../ui"
npm run build --silent >/dev/null
node ../bench/browser-tree/tree_bench.mjs "${1:-5}"
