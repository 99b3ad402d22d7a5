# shellcheck shell=bash
# Sourced by the comparison scripts: starts the test peer (tests/peer/server.mjs) once in a fresh folder and sets
# `work` (that folder, with TMPDIR pointing into it), `peer_pid` and `endpoint`. `stop_peer` stops a client that
# `run_client` is running, then the peer (it ends when its stdin closes), and removes the folder; callers call it
# from their EXIT trap.
work="$(mktemp -d)"
peer_pid=""
client_pid=""
stop_peer() {
  if [[ -n "$client_pid" ]]; then
    kill -TERM "$client_pid" 2>/dev/null || true
    wait "$client_pid" 2>/dev/null || true
  fi
  if [[ -n "$peer_pid" ]]; then
    exec 3>&-
    wait "$peer_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
start_peer() {
  local root=$1
  mkdir "$work/tmp"
  export TMPDIR="$work/tmp"
  exec 3> >(node "$root/tests/peer/server.mjs" --port 0 --pki "$work/pki" >"$work/peer.out" 2>"$work/peer.err")
  peer_pid=$!
  for _ in $(seq 1 300); do grep -q '^READY ' "$work/peer.out" 2>/dev/null && break; sleep 0.1; done
  endpoint="$(sed -n 's/^READY .*"endpointUrl":"\([^"]*\)".*/\1/p' "$work/peer.out")"
  [[ -n "$endpoint" ]] || { echo "the test peer did not start" >&2; cat "$work/peer.err" >&2; exit 1; }
}
# Runs one client with its output and errors in files, in the background so that a signal reaches the runner at
# once (`stop_peer` then stops the client too), and returns its exit status.
#   run_client OUTPUT ERRORS COMMAND [ARGS...]
run_client() {
  local output=$1 errors=$2
  shift 2
  "$@" >"$output" 2>"$errors" </dev/null &
  client_pid=$!
  local status=0
  wait "$client_pid" || status=$?
  client_pid=""
  return "$status"
}
# The whole start of a runner: `stop_peer` on exit (an interrupted run exits with the signal's code), then the
# peer.
serve_peer() {
  trap stop_peer EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  start_peer "$1"
}
# Sets `headless` to the headless program of the build folder $1, or ends the run when it is not built.
find_headless() {
  headless="$1/src/app/quillmarden-headless"
  [[ -x "$headless" ]] || { echo "missing $headless (build the target quillmarden-headless)" >&2; exit 2; }
}
