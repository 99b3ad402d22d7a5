#!/usr/bin/env bash
# Runs our client (qm_bench_client) and node-opcua's client (client_bench.mjs) against one test peer process,
# started once. Each client opens sessions (anonymous) on None and on Basic256Sha256, Aes128_Sha256_RsaOaep and
# Aes256_Sha256_RsaPss in Sign and SignAndEncrypt, and browses and reads on None and on Aes256_Sha256_RsaPss
# SignAndEncrypt. Prints a markdown table (medians of wall time, client CPU time and peak RSS per step, and the
# ratios ours / node-opcua), then the clients' JSON lines. Where our client refuses a security policy, its row
# says so ("not supported by this build") and the run goes on.
#
#   bench/compare/run.sh [BUILD_DIR] [--repetitions N] [--warmup N]
# BUILD_DIR defaults to ./build; it must hold bench/compare/qm_bench_client. OURS_THREADS (default 2) sets the
# worker threads of our client's io_context. Every process and folder the run starts goes at the end, also on
# failure, Ctrl-C, SIGTERM and SIGHUP.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
[[ $# -gt 0 ]] && shift
extra=("$@")
ours="$build/bench/compare/qm_bench_client"
[[ -x "$ours" ]] || { echo "missing $ours (build the target qm_bench_client)" >&2; exit 2; }

# policy, mode, and whether the browse and read steps run there too
rows=(
  "None None all"
  "Basic256Sha256 Sign connect"
  "Basic256Sha256 SignAndEncrypt connect"
  "Aes128_Sha256_RsaOaep Sign connect"
  "Aes128_Sha256_RsaOaep SignAndEncrypt connect"
  "Aes256_Sha256_RsaPss Sign connect"
  "Aes256_Sha256_RsaPss SignAndEncrypt all"
)
not_supported=3 # qm_bench_client's exit status when it refuses the security policy

# Both clients keep their certificate stores under the peer's folder, so that nothing outlives the run.
source "$root/bench/peer.sh"
serve_peer "$root"

# A client that ended by a signal (Ctrl-C reaches the whole process group) ends the run the same way, quietly.
fail() {
  local what="$1" errors="$2" status="$3"
  ((status > 128)) && exit "$status"
  echo "$what failed (exit status $status):" >&2
  tail -n 20 "$errors" >&2
  exit 1
}

for row in "${rows[@]}"; do
  read -r policy mode steps <<<"$row"
  security=(--security-policy "$policy" --security-mode "$mode")
  [[ "$steps" == all ]] || security+=(--connect-only)
  echo "measuring $policy $mode ($steps)" >&2

  status=0
  run_client "$work/ours.json" "$work/ours.err" \
    "$ours" --endpoint "$endpoint" --threads "${OURS_THREADS:-2}" "${security[@]}" "${extra[@]}" || status=$?
  if [[ $status -eq $not_supported ]]; then
    echo "our client: $policy $mode not supported by this build" >&2
  elif [[ $status -ne 0 ]]; then
    fail "our client on $policy $mode" "$work/ours.err" "$status"
  fi
  cat "$work/ours.json" >>"$work/results.jsonl"

  status=0
  run_client "$work/node.json" "$work/node.err" \
    node "$root/bench/compare/client_bench.mjs" --endpoint "$endpoint" --no-monitor "${security[@]}" "${extra[@]}" ||
    status=$?
  [[ $status -eq 0 ]] || fail "node-opcua's client on $policy $mode" "$work/node.err" "$status"
  cat "$work/node.json" >>"$work/results.jsonl"
done

python3 "$root/bench/compare/report.py" "$work/results.jsonl"
