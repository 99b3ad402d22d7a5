#!/usr/bin/env bash
# Events per second from a worker thread into the page's listener, the latency of a reply sent during the flood
# and the page's frame rate, on a private Xvfb display with the shell demo program.
# Usage: bench/shell_events.sh [RUNS] [EVENTS]   (builds nothing; build the tree first)
set -euo pipefail
cd "$(dirname "$0")/.."
program="$PWD/build/tests/shell/qm_shell_demo"
[ -x "$program" ] || { echo "build the shell demo first (cmake --build build --target qm_shell_demo)"; exit 1; }
tests/gui/with_display.sh node bench/shell_events.mjs "$program" "${1:-5}" "${2:-10000}" 2>/dev/null | grep -v "^SpiRegistry"
