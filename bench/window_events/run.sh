#!/usr/bin/env bash
# Live values into the real window: 1,000 variables of the test peer changing every 100 ms, shown in the monitors
# view of the real program on a private Xvfb display, measured for SECONDS (default 10) in polling mode and in
# subscription mode. Prints a markdown table on stdout, diagnostics on stderr. Builds nothing: build the program
# first (scripts/build). Everything it starts is stopped and every folder it makes removed, also when it is told
# to stop (the display runner passes SIGTERM, SIGINT and SIGHUP on and cleans up after the command).
# Usage: bench/window_events/run.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
program="${QM_BUILD_DIR:-$root/build}/src/app/quillmarden"
[ -x "$program" ] || { echo "missing $program (build the program first: scripts/build)" >&2; exit 2; }
seconds="${1:-10}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "usage: run.sh [SECONDS]" >&2; exit 2; }
# the limit lets the measuring script clean up before anything is killed outright
exec "$root/tests/gui/with_display.sh" --time-limit $((230 + 3 * seconds)) \
  node "$root/bench/window_events/window_events.mjs" "$program" "$seconds"
