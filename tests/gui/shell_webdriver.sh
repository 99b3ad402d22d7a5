#!/bin/bash
# Display test of the shell alone. Usage: tests/gui/shell_webdriver.sh (QM_SHELL_DEMO | BUILD_DIR)
# Needs Xvfb, openbox, xdotool, WebKitWebDriver and node; drives the demo program tests/shell/demo on a private
# display (with_display.sh, which also stops whatever this test leaves running).
set -u
target=$(realpath "${1:?usage: shell_webdriver.sh (QM_SHELL_DEMO | BUILD_DIR)}")
if [ -d "$target" ]; then
  program=$(find "$target" -name qm_shell_demo -type f -perm -u+x | head -n1)
else
  program=$target
fi
[ -n "$program" ] && [ -x "$program" ] || { echo "qm_shell_demo not found at $target" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QM_SHELL_ON_DISPLAY:-}" ]; then
  # Stopped before ctest's time-out (which kills without a chance to clean up).
  QM_SHELL_ON_DISPLAY=1 exec "$here/with_display.sh" --time-limit 150 "$0" "$program"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Told to stop: the test in node cleans up after itself first.
child=""
stop() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child"
  exit "$1"
}
trap 'stop 143' TERM
trap 'stop 130' INT
export XDG_DATA_HOME="$work/data"
node "$here/shell_webdriver.mjs" "$program" "$XDG_DATA_HOME" &
child=$!
wait "$child"
status=$?
child=""

# Failures while building and in the setup step end run() with the shell's errors.
expect_failure() {
  local flag=$1 code=$2 text=$3 output actual
  output=$(timeout --foreground --kill-after=5 60 "$program" "$flag" 2>&1 >/dev/null)
  actual=$?
  if [ "$actual" -eq "$code" ] && [ "$output" = "$text" ]; then
    echo "ok   $flag ends run() with: $text"
  else
    echo "FAIL $flag: exit $actual, output: $output"
    status=1
  fi
}
expect_failure --fail-plugin 101 "demo: broken: no luck"
expect_failure --fail-setup 102 "demo setup: setup broke"
exit $status
