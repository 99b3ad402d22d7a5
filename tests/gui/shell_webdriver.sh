#!/bin/bash
# Display test of the shell alone. Usage: tests/gui/shell_webdriver.sh (QM_SHELL_DEMO | BUILD_DIR)
# Needs xvfb-run, openbox, xdotool, WebKitWebDriver and node; drives the demo program tests/shell/demo.
set -u
target=$(realpath "${1:?usage: shell_webdriver.sh (QM_SHELL_DEMO | BUILD_DIR)}")
if [ -d "$target" ]; then
  program=$(find "$target" -name qm_shell_demo -type f -perm -u+x | head -n1)
else
  program=$target
fi
[ -n "$program" ] && [ -x "$program" ] || { echo "qm_shell_demo not found at $target" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${QM_SHELL_IN_XVFB:-}" ]; then
  QM_SHELL_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "$driver" "$wm" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
openbox >/dev/null 2>&1 &
wm=$!
port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
WebKitWebDriver --port="$port" >"$work/driver.log" 2>&1 &
driver=$!
sleep 1
node "$here/shell_webdriver.mjs" "$program" "$port" "$XDG_DATA_HOME"
status=$?

# Failures while building and in the setup step end run() with the shell's errors.
expect_failure() {
  local flag=$1 code=$2 text=$3 output actual
  output=$("$program" "$flag" 2>&1 >/dev/null)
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
[ $status -eq 0 ] || { echo "--- driver log"; tail -n 40 "$work/driver.log"; }
exit $status
