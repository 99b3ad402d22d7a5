#!/usr/bin/env bash
# Two headless runners on one data folder: the second refuses at start-up (exit 101, a line naming the folder on
# standard error) and leaves the folder as it was, while the first goes on answering. A runner killed with
# SIGKILL leaves the folder free for the next start.
set -euo pipefail
runner="$1"
scratch="$(mktemp -d)"
first=""
cleanup() {
  if [ -n "$first" ]; then
    kill -9 "$first" 2>/dev/null || true
    { wait "$first" || true; } 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
check() {  # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok - $name"; else echo "not ok - $name"; failures=$((failures + 1)); fi
}
answered() {  # answered FILE ID: waits up to 10 s for the successful answer to request ID
  local attempt
  for attempt in $(seq 100); do
    if grep -q "^{\"id\":$2,\"ok\"" "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}
folder_listing() { (cd "$data" && find . -printf '%p %M %s %T@\n' | sort); }

data="$scratch/data"
mkfifo "$scratch/input"
"$runner" --data-dir "$data" <"$scratch/input" >"$scratch/first.out" 2>"$scratch/first.err" &
first=$!
exec 3>"$scratch/input"
echo '{"id":1,"cmd":"get_app_info","args":{}}' >&3
check "first runner starts" answered "$scratch/first.out" 1

before="$(folder_listing)"
set +e
"$runner" --data-dir "$data" </dev/null >"$scratch/second.out" 2>"$scratch/second.err"
status=$?
set -e
check "second runner exits 101" test "$status" -eq 101
check "second runner names the folder" grep -qxF \
  "Failed to setup app: the data folder '$data' is in use by another running copy of Quill Marden" \
  "$scratch/second.err"
check "second runner answers nothing" test ! -s "$scratch/second.out"
check "second runner leaves the folder as it was" test "$(folder_listing)" = "$before"

echo '{"id":2,"cmd":"list_connections","args":{}}' >&3
check "first runner still answers" answered "$scratch/first.out" 2

kill -9 "$first"
{ wait "$first" || true; } 2>/dev/null
first=""
exec 3>&-
echo '{"id":3,"cmd":"list_connections","args":{}}' | "$runner" --data-dir "$data" >"$scratch/third.out" || true
check "after a SIGKILL of the holder the folder is free" answered "$scratch/third.out" 3

echo "$(( 7 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
