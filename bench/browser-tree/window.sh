#!/usr/bin/env bash
# The node tree in the real window: the program against the test peer on a private Xvfb display, a click on the
# twist of the peer's folder of 5,000 variables, ROUNDS times (default 3). Prints a markdown table on stdout,
# progress on stderr. Builds nothing: build the program first (scripts/build). Everything it starts is stopped and
# every folder it makes removed, also when it is told to stop.
# Usage: bench/browser-tree/window.sh [ROUNDS] [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
rounds="${1:-3}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: window.sh [ROUNDS] [BUILD_DIR]" >&2; exit 2; }
build="${2:-$root/build}"
program="$build/src/app/quillmarden"
[ -x "$program" ] || { echo "missing $program (build the program first: scripts/build)" >&2; exit 2; }
# the limit lets the measuring script clean up before anything is killed outright
exec "$root/tests/gui/with_display.sh" --time-limit $((150 + 100 * rounds)) \
  node "$root/bench/browser-tree/window_tree.mjs" "$program" "$rounds"
