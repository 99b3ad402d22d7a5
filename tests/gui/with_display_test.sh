#!/usr/bin/env bash
# with_display.sh hands back the command's exit code and leaves nothing behind: not its Xvfb, openbox, session
# bus or folder, nor a process the command left running; also when it is stopped half-way by SIGTERM, by its
# time limit or by the end of its X server.
set -u
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
case_number=0
fail() {
  echo "FAIL $*"
  failures=1
}

# Run inside with_display.sh: writes the pids of Xvfb, openbox and the bus (children of with_display.sh, the
# command's parent or, under a time limit, grandparent), of a process the command leaves running, and with_display.sh's folder, then marks itself
# ready and ends with 7, or (when $2 is "wait") waits to be stopped, or ("end-x") ends the X server and waits.
inner='
  record=$1
  runner=$PPID
  [ "$(ps -o comm= -p "$runner")" = timeout ] && runner=$(ps -o ppid= -p "$runner" | tr -d " ")
  for name in Xvfb openbox dbus-daemon; do pgrep -P "$runner" -x "$name" | sed "s/^/$name /"; done > "$record.pids"
  sleep 300 &
  echo "sleep $!" >> "$record.pids"
  dirname "${DBUS_SESSION_BUS_ADDRESS#unix:path=}" > "$record.folder"
  touch "$record.ready"
  [ "$2" = end-x ] && kill "$(head -n1 "$record.pids" | cut -d" " -f2)"
  [ "$2" = exit ] || sleep 300
  exit 7'

# Every recorded process has ended and the folder is gone.
expect_all_gone() {
  local record=$1 pid
  if [ "$(wc -l < "$record.pids")" -ne 4 ]; then
    fail "$2: expected Xvfb, openbox, the bus and the left process while the command ran, found: $(tr '\n' ' ' < "$record.pids")"
  fi
  local name
  while read -r name pid; do
    # No state (it ended between the two looks) or Z (ended, waiting for its parent) both count as gone.
    local state
    state=$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)
    if [ -n "$state" ] && [ "$state" != "Z" ]; then
      fail "$2: $name (process $pid) still runs"
      kill "$pid" 2>/dev/null
    fi
  done < "$record.pids"
  local folder
  folder=$(cat "$record.folder")
  case "$folder" in
    */qm-display-*) [ -e "$folder" ] && fail "$2: folder $folder is left behind" ;;
    *) fail "$2: the bus is not in a folder of with_display.sh: $folder" ;;
  esac
}

# run_case NAME EXPECTED_STATUS MESSAGE [OPTIONS...] -- MODE: runs the inner command in MODE under
# with_display.sh OPTIONS; MESSAGE is a pattern that with_display.sh's errors must contain.
run_case() {
  local name=$1 expected=$2 message=$3
  shift 3
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  local mode=$2
  case_number=$((case_number + 1))
  local record="$scratch/case$case_number"
  "$here/with_display.sh" "${options[@]}" bash -c "$inner" inner "$record" "$mode" 2>"$record.errors" &
  local runner=$!
  if [ "$mode" = wait ]; then
    # Starting the display can take long on a loaded machine: up to 60 s.
    for _ in $(seq 1 600); do
      [ -e "$record.ready" ] && break
      sleep 0.1
    done
    kill -TERM "$runner"
  fi
  wait "$runner"
  local status=$?
  [ "$status" -eq "$expected" ] || fail "$name: exit code $status instead of $expected"
  [ -z "$message" ] || grep -q -- "$message" "$record.errors" || fail "$name: no \"$message\" in: $(cat "$record.errors")"
  if [ -e "$record.ready" ]; then
    expect_all_gone "$record" "$name"
  else
    fail "$name: the command did not start; with_display.sh said: $(tr '\n' ' ' < "$record.errors")"
  fi
}

run_case "the command ends by itself" 7 "stopping what the command left running: .*sleep 300" -- exit
run_case "SIGTERM" 143 "" -- wait
run_case "the time limit" 124 "the command ran out of its 5 s" --time-limit 5 -- time-limit
run_case "the X server ends" 1 "the X server ended while the command ran" -- end-x

# An openbox that ends at its first start: with_display.sh says so and starts it again (the real openbox keeps
# one spare start of its own for a loaded machine).
fake_bin="$scratch/fake-bin"
mkdir "$fake_bin"
cat >"$fake_bin/openbox" <<EOF
#!/bin/sh
[ -e "$scratch/openbox-failed" ] && exec "$(command -v openbox)" "\$@"
touch "$scratch/openbox-failed"
echo "cannot open display" >&2
exit 3
EOF
chmod +x "$fake_bin/openbox"
PATH="$fake_bin:$PATH" run_case "openbox ends at start" 7 "openbox ended at start (exit code 3): cannot open display" -- exit

[ "$failures" -eq 0 ] && echo "ok   the command's exit code comes back; nothing it or with_display.sh started is left, also when stopped"
exit "$failures"
