#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the openbox window manager, then tears both down and exits with
# the command's exit code.
# Usage: with_display.sh COMMAND [ARGS...]
set -euo pipefail
display_number=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X${display_number}" ] || [ -e "/tmp/.X${display_number}-lock" ]; do
  display_number=$(( display_number + 1 ))
done
export DISPLAY=":${display_number}"
Xvfb "$DISPLAY" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
openbox_pid=""
cleanup() {
  if [ -n "$openbox_pid" ]; then kill "$openbox_pid" 2>/dev/null || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.05
done
openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 0.3
# A session bus of our own keeps the web processes from looking for the machine's. Not exec'd: the EXIT trap
# must run to stop Xvfb and openbox.
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
