#!/usr/bin/env bash
# Runs our client (qm_bench_client) and node-opcua's client (client_bench.mjs) against one test peer process and
# prints a table: median wall time and client CPU time per step, peak RSS, and the ratios (node-opcua / ours).
#
#   bench/compare/run.sh [BUILD_DIR] [--repetitions N] [--warmup N]
# BUILD_DIR defaults to ./build; it must hold bench/compare/qm_bench_client. OURS_THREADS (default 2) sets the
# worker threads of our client's io_context.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
[[ $# -gt 0 ]] && shift
extra=("$@")
ours="$build/bench/compare/qm_bench_client"
[[ -x "$ours" ]] || { echo "missing $ours (build the target qm_bench_client)" >&2; exit 2; }

work="$(mktemp -d)"
exec 3> >(node "$root/tests/peer/server.mjs" --port 0 --pki "$work/pki" >"$work/peer.out" 2>"$work/peer.err")
peer_pid=$!
cleanup() { exec 3>&-; wait "$peer_pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 1 300); do grep -q '^READY ' "$work/peer.out" 2>/dev/null && break; sleep 0.1; done
endpoint="$(sed -n 's/^READY .*"endpointUrl":"\([^"]*\)".*/\1/p' "$work/peer.out")"
[[ -n "$endpoint" ]] || { echo "the test peer did not start" >&2; cat "$work/peer.err" >&2; exit 1; }

"$ours" --endpoint "$endpoint" --threads "${OURS_THREADS:-2}" "${extra[@]}" >"$work/ours.json"
node "$root/bench/compare/client_bench.mjs" --endpoint "$endpoint" --no-monitor "${extra[@]}" >"$work/node.json" 2>"$work/node.err"

python3 - "$work/ours.json" "$work/node.json" <<'PY'
import json, sys
ours = json.load(open(sys.argv[1]))
node = json.load(open(sys.argv[2]))
print(f"endpoint {ours['endpointUrl']}, {ours['repetitions']} repetitions after {ours['warmup']} warm-up runs (medians), "
      f"our client on {ours['threads']} worker thread(s)")
print(f"{'step':<8} {'ours wall ms':>12} {'node wall ms':>12} {'wall ratio':>10} {'ours CPU ms':>12} {'node CPU ms':>12} {'CPU ratio':>10}")
for step in ("connect", "browse", "read"):
    o, n = ours["steps"][step], node["steps"][step]
    print(f"{step:<8} {o['medianWallMs']:>12.2f} {n['medianWallMs']:>12.2f} {n['medianWallMs']/o['medianWallMs']:>9.1f}x "
          f"{o['medianCpuMs']:>12.2f} {n['medianCpuMs']:>12.2f} {n['medianCpuMs']/max(o['medianCpuMs'],0.001):>9.1f}x")
print(f"peak RSS KiB: ours {ours['peakRssKiB']}, node-opcua {node['peakRssKiB']} "
      f"({node['peakRssKiB']/ours['peakRssKiB']:.1f}x)")
print("ratios are node-opcua / ours: above 1 means ours is faster or smaller")
PY
