#!/usr/bin/env bash
# with_display.sh hands back the command's exit code and leaves neither its Xvfb nor its openbox running.
set -u
here=$(cd "$(dirname "$0")" && pwd)
record=$(mktemp)
trap 'rm -f "$record"' EXIT

# Inside, the parent is dbus-run-session; Xvfb and openbox are children of with_display.sh, which is its parent
# (or dbus-run-session itself, had the script exec'd it).
"$here/with_display.sh" bash -c '
  for runner in "$PPID" $(ps -o ppid= -p "$PPID"); do
    pgrep -P "$runner" -x Xvfb
    pgrep -P "$runner" -x openbox
  done > "$1"
  exit 7' inner "$record"
status=$?

failures=0
if [ "$status" -ne 7 ]; then
  echo "FAIL exit code $status instead of the command's 7"
  failures=1
fi
if [ "$(wc -l < "$record")" -ne 2 ]; then
  echo "FAIL expected the Xvfb and openbox processes while the command ran, found: $(tr '\n' ' ' < "$record")"
  failures=1
fi
while read -r pid; do
  if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" | cut -c1)" != "Z" ]; then
    echo "FAIL process $pid ($(ps -o comm= -p "$pid")) still runs"
    kill "$pid"
    failures=1
  fi
done < "$record"
[ "$failures" -eq 0 ] && echo "ok   the command's exit code comes back; Xvfb and openbox are gone"
exit "$failures"
