#!/usr/bin/env bash
# Runs a command on a private Xvfb display with the openbox window manager and a session bus of its own, then
# stops everything it started and exits with the command's exit code.
# The command runs in a process group of its own: whatever of it is still running when it ends (or when this
# script is told to stop by SIGTERM, SIGINT or SIGHUP) gets SIGTERM, then SIGKILL. With --time-limit, the
# command is told to stop (SIGTERM) after that many seconds: give less than the test's own time-out, so that the
# test cleans up after itself instead of being killed outright. When the X server ends early, so does the command.
# Usage: with_display.sh [--time-limit SECONDS] COMMAND [ARGS...]
set -uo pipefail

time_limit=""
if [ "${1:-}" = "--time-limit" ]; then
  time_limit=${2:?--time-limit needs a number of seconds}
  shift 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-display-XXXXXX")
xvfb_pid=""
openbox_pid=""
bus_pid=""
command_group=""
finished=""
grace=20  # tenths of a second for the command's last processes (web processes end after their parent)

# Succeeds while a process of the group runs (zombies waiting for their parent do not count).
group_running() {
  local pid
  for pid in $(pgrep -g "$1" 2>/dev/null); do
    [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != "Z" ] && return 0
  done
  return 1
}

# Waits up to $2 tenths of a second for the group to end.
wait_for_group() {
  local tenths=$2
  while group_running "$1" && [ "$tenths" -gt 0 ]; do
    sleep 0.1
    tenths=$((tenths - 1))
  done
  ! group_running "$1"
}

# Waits $1 tenths of a second for the command's group to end by itself, then stops what is left.
stop_group() {
  [ -n "$command_group" ] || return 0
  wait_for_group "$command_group" "$1" && return 0
  echo "with_display.sh: stopping what the command left running: $(pgrep -g "$command_group" -a | tr '\n' ';')" >&2
  kill -TERM -- "-$command_group" 2>/dev/null
  wait_for_group "$command_group" 50 && return 0
  kill -KILL -- "-$command_group" 2>/dev/null
  wait_for_group "$command_group" 50
}

cleanup() {
  trap '' TERM INT HUP
  stop_group "$grace"
  local pid
  for pid in "$openbox_pid" "$bus_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Told to stop: the command's processes get SIGTERM and ten seconds for their own clean-up.
stop() {
  grace=100
  [ -n "$command_group" ] && kill -TERM -- "-$command_group" 2>/dev/null
  exit "$1"
}
trap 'stop 143' TERM
trap 'stop 130' INT
trap 'stop 129' HUP

# Xvfb picks a free display itself and names it once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display_number <"$work/display" || { echo "with_display.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":${display_number}"

# Starts openbox and waits up to 20 s for it to manage the screen. Fails when openbox ends before that; what
# it printed is kept in the folder for the message.
start_window_manager() {
  openbox >"$work/openbox.log" 2>&1 &
  openbox_pid=$!
  for _ in $(seq 1 400); do
    kill -0 "$openbox_pid" 2>/dev/null || break
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.05
  done
  kill -0 "$openbox_pid" 2>/dev/null && return 0  # slow, but running: the command may start
  wait "$openbox_pid"
  echo "with_display.sh: openbox ended at start (exit code $?): $(tr '\n' ' ' <"$work/openbox.log")" >&2
  openbox_pid=""
  return 1
}
# On a loaded machine openbox has been seen to end at start; it gets two more starts before the display fails.
start_window_manager || start_window_manager || start_window_manager || exit 1

# Services the programs start on the bus (the accessibility bus) end with it.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >/dev/null 2>&1 &
bus_pid=$!
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
for _ in $(seq 1 200); do
  [ -S "$work/bus" ] && break
  sleep 0.05
done

if [ -n "$time_limit" ]; then
  set -- timeout --foreground --kill-after=10 "$time_limit" "$@"
fi
set -m  # the command gets a process group of its own
"$@" &
command_group=$!
set +m
wait -n -p finished "$command_group" "$xvfb_pid"
status=$?
if [ "$finished" = "$xvfb_pid" ]; then
  xvfb_pid=""
  echo "with_display.sh: the X server ended while the command ran" >&2
  stop 1
fi
[ "$status" -eq 124 ] && [ -n "$time_limit" ] && echo "with_display.sh: the command ran out of its $time_limit s" >&2
exit "$status"
