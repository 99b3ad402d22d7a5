#!/usr/bin/env bash
# Wall time of the page's one-call-per-row commands (`save_node`, `start_monitoring`, `stop_monitoring`, 1,000 rows
# one call each) through quillmarden-headless against one test peer process; with further headless programs (for
# example an older build) their rounds alternate with this build's. Prints a markdown table and the JSON line.
#   bench/monitoring/row_commands.sh [BUILD_DIR] [--rows N] [--rounds N] [OTHER_HEADLESS...]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[[ $# -gt 0 ]] && shift
source "$root/bench/peer.sh"
find_headless "$build"
others=()
extra=()
for argument in "$@"; do
  if [[ "$argument" == /* ]]; then others+=("$argument"); else extra+=("$argument"); fi
done
serve_peer "$root"

node "$root/bench/monitoring/row_commands.mjs" --endpoint "$endpoint" "${extra[@]}" "$headless" "${others[@]}" \
  >"$work/rows"
python3 - "$work/rows" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
print(f"| {result['rows']} rows, one call each (median of {result['rounds']} rounds) | program | median ms per call "
      "| p95 ms per call | all rows ms |")
print("|---|---|--:|--:|--:|")
for figures in result["programs"]:
    for command in ("save_node", "start_monitoring", "stop_monitoring"):
        f = figures[command]
        print(f"| {command} | {figures['program']} | {f['medianCallMs']:.3f} | {f['p95CallMs']:.3f} | "
              f"{f['allRowsMs']:.1f} |")
print()
print(json.dumps(result))
PY
