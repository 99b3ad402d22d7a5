#!/usr/bin/env bash
# Opening a session through the program's command path (quillmarden-headless: `connect` on None and on
# Aes256_Sha256_RsaPss Sign and SignAndEncrypt, and `reconnect` of a stored SignAndEncrypt connection; user
# "operator" on the secured ones) side by side with node-opcua's client opening the same session, against one test
# peer process. Prints a markdown table of medians (wall and CPU time) and the ratios ours / node-opcua.
#   bench/connect/run.sh [BUILD_DIR] [--repetitions N] [--warmup N]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
[[ $# -gt 0 ]] && shift
extra=("$@")
source "$root/bench/peer.sh"
find_headless "$build"
serve_peer "$root"

user=operator:operator-pass
# policy mode user | our extra arguments
rows=(
  "None None -|"
  "Aes256_Sha256_RsaPss Sign $user|"
  "Aes256_Sha256_RsaPss SignAndEncrypt $user|"
  "Aes256_Sha256_RsaPss SignAndEncrypt $user|--stored"
)
: >"$work/results"
for row in "${rows[@]}"; do
  IFS='|' read -r security ours <<<"$row"
  read -r policy mode login <<<"$security"
  [[ "$login" == - ]] && login=""
  ours_mode=()
  [[ "$mode" == None ]] || ours_mode=(--security-mode "$mode")
  # shellcheck disable=SC2086
  node "$root/bench/connect/headless_connect_bench.mjs" "$headless" --endpoint "$endpoint" --security-policy "$policy" \
    "${ours_mode[@]}" --user "$login" $ours "${extra[@]}" >>"$work/results"
  node "$root/bench/connect/node_opcua_connect_bench.mjs" --endpoint "$endpoint" --security-policy "$policy" \
    --security-mode "$mode" --user "$login" "${extra[@]}" 2>/dev/null >>"$work/results"
done
python3 - "$work/results" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
print("| security | ours (command) | ours wall ms | node-opcua wall ms | wall ratio | ours CPU ms | node-opcua CPU ms | CPU ratio |")
print("|---|---|--:|--:|--:|--:|--:|--:|")
for ours, node in zip(lines[0::2], lines[1::2]):
    print(f"| {ours['securityPolicy']} {ours['securityMode']} | {ours['command']} | {ours['medianWallMs']:.1f} | "
          f"{node['medianWallMs']:.1f} | {ours['medianWallMs'] / node['medianWallMs']:.2f} | {ours['medianCpuMs']:.1f} | "
          f"{node['medianCpuMs']:.1f} | {ours['medianCpuMs'] / node['medianCpuMs']:.2f} |")
print()
for line in lines:
    print(json.dumps(line))
PY
