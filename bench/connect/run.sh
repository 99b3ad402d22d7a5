#!/usr/bin/env bash
# Opening a session through the program's command path (quillmarden-headless: `connect`, and `reconnect` of a
# stored SignAndEncrypt connection) side by side with node-opcua's client opening a session, against one test peer
# process. Prints a markdown table of medians (wall and CPU time) and the ratios ours / node-opcua.
#   bench/connect/run.sh [BUILD_DIR] [--repetitions N] [--warmup N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
[[ $# -gt 0 ]] && shift
extra=("$@")
source "$root/bench/peer.sh"
find_headless "$build"
serve_peer "$root"

# our arguments | node-opcua's policy and mode
rows=(
  "--security-policy None|None None"
  "--security-policy Aes256_Sha256_RsaPss|Aes256_Sha256_RsaPss Sign"
  "--security-policy Aes256_Sha256_RsaPss --security-mode SignAndEncrypt|Aes256_Sha256_RsaPss SignAndEncrypt"
)
: >"$work/results"
for row in "${rows[@]}"; do
  IFS='|' read -r ours theirs <<<"$row"
  read -r policy mode <<<"$theirs"
  # shellcheck disable=SC2086
  node "$root/bench/connect/headless_connect_bench.mjs" "$headless" --endpoint "$endpoint" $ours "${extra[@]}" \
    >>"$work/results"
  node "$root/bench/compare/client_bench.mjs" --endpoint "$endpoint" --connect-only --security-policy "$policy" \
    --security-mode "$mode" "${extra[@]}" 2>/dev/null >>"$work/results"
done
python3 - "$work/results" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
print("| security | ours (command) | ours wall ms | node-opcua wall ms | wall ratio | ours CPU ms | node-opcua CPU ms | CPU ratio |")
print("|---|---|--:|--:|--:|--:|--:|--:|")
for ours, node in zip(lines[0::2], lines[1::2]):
    n = node["steps"]["connect"]
    print(f"| {ours['securityPolicy']} {ours['securityMode']} | {ours['command']} | {ours['medianWallMs']:.1f} | "
          f"{n['medianWallMs']:.1f} | {ours['medianWallMs'] / n['medianWallMs']:.2f} | {ours['medianCpuMs']:.1f} | "
          f"{n['medianCpuMs']:.1f} | {ours['medianCpuMs'] / n['medianCpuMs']:.2f} |")
print()
for line in lines:
    print(json.dumps(line))
PY
