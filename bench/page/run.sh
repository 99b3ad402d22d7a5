#!/bin/sh
# Cost of "data-change" events in the page's application store.
# usage: bench/page/run.sh [REVISION]
# Measures this checkout's page sources and, when a git revision is given,
# that revision's page sources the same way, for comparison.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
ui="$here/../../ui"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qm-bench-page.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

measure() {
  (cd "$ui" && QM_BENCH_UI_SRC="$1" QM_BENCH_CACHE_DIR="$scratch/cache" \
    npx vitest run --config "$here/vitest.config.mjs" --reporter=dot) |
    sed 's/\x1b\[[0-9;]*m//g' | grep 'ms per event' | sed "s/^/  /"
}

echo "this checkout:"
measure "$ui/src"

if [ $# -ge 1 ]; then
  git -C "$here/../.." archive "$1" ui/src | tar -x -C "$scratch"
  echo "revision $1:"
  measure "$scratch/ui/src"
fi
