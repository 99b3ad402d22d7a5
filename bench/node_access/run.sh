#!/usr/bin/env bash
# Node access through the program's command path (quillmarden-headless: browse_node of 5,000 children,
# read_node_values of 1,000, write_values of 1,000, 200 browse_node calls at once on one session) side by side with
# node-opcua's client doing the same work, against one test peer process. Prints a markdown table of medians (wall
# and CPU time) and the ratios ours / node-opcua, then both result lines.
#   bench/node_access/run.sh [BUILD_DIR] [--repetitions N] [--warmup N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
[[ $# -gt 0 ]] && shift
extra=("$@")
source "$root/bench/peer.sh"
find_headless "$build"
serve_peer "$root"

node "$root/bench/node_access/headless_node_access_bench.mjs" "$headless" --endpoint "$endpoint" "${extra[@]}" \
  >"$work/results"
node "$root/bench/node_access/node_opcua_node_access_bench.mjs" --endpoint "$endpoint" "${extra[@]}" 2>/dev/null \
  >>"$work/results"
python3 - "$work/results" <<'PY'
import json, sys
ours, theirs = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
names = {"browse": "browse_node, 5,000 children", "read": "read_node_values, 1,000",
         "write": "write_values, 1,000", "parallelBrowse": "200 browse_node at once"}
print("| work | ours wall ms | node-opcua wall ms | wall ratio | ours CPU ms | node-opcua CPU ms | CPU ratio |")
print("|---|--:|--:|--:|--:|--:|--:|")
for step, name in names.items():
    o, n = ours["steps"][step], theirs["steps"][step]
    print(f"| {name} | {o['medianWallMs']:.1f} | {n['medianWallMs']:.1f} | {o['medianWallMs'] / n['medianWallMs']:.2f} | "
          f"{o['medianCpuMs']:.1f} | {n['medianCpuMs']:.1f} | {o['medianCpuMs'] / n['medianCpuMs']:.2f} |")
print()
print(json.dumps(ours))
print(json.dumps(theirs))
PY
