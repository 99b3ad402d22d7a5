#!/usr/bin/env bash
# Making 1,000 monitored items after a reconnect: the program's `reconnect` of a connection with 1,000 monitored
# saved nodes (minus a reconnect without any) beside node-opcua's client making the same 1,000 items one request
# per item, awaited one by one and all at once, against one test peer process. Prints a markdown table of medians
# and the JSON lines behind it.
#   bench/monitoring/run.sh [BUILD_DIR] [--repetitions N] [--warmup N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
[[ $# -gt 0 ]] && shift
extra=("$@")
source "$root/bench/peer.sh"
find_headless "$build"
serve_peer "$root"

node "$root/bench/monitoring/headless_items_bench.mjs" "$headless" --endpoint "$endpoint" "${extra[@]}" >"$work/ours"
node "$root/bench/monitoring/node_opcua_items_bench.mjs" --endpoint "$endpoint" "${extra[@]}" 2>/dev/null >"$work/theirs"
python3 - "$work/ours" "$work/theirs" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))
theirs = json.load(open(sys.argv[2]))
print("| making 1,000 items | wall ms | CPU ms | wall ratio ours / this |")
print("|---|--:|--:|--:|")
print(f"| ours: reconnect with the items | {ours['reconnectWithItems']['medianWallMs']:.1f} | "
      f"{ours['reconnectWithItems']['medianCpuMs']:.1f} | |")
print(f"| ours: reconnect without items | {ours['reconnectWithout']['medianWallMs']:.1f} | "
      f"{ours['reconnectWithout']['medianCpuMs']:.1f} | |")
print(f"| ours: the items (difference) | {ours['itemsWallMs']:.1f} | {ours['itemsCpuMs']:.1f} | |")
for mode in ("sequential", "concurrent"):
    n = theirs[mode]
    print(f"| node-opcua, one request per item, {mode} | {n['medianWallMs']:.1f} | {n['medianCpuMs']:.1f} | "
          f"{ours['itemsWallMs'] / n['medianWallMs']:.2f} |")
print()
print(json.dumps(ours))
print(json.dumps(theirs))
PY
