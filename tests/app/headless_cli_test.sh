#!/usr/bin/env bash
# The headless runner as a process: a fresh data folder is set up, concurrent requests are all answered, and a
# setup failure ends the process with 101 and its line on standard error.
set -euo pipefail
runner="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok - $name"; else echo "not ok - $name"; failures=$((failures + 1)); fi
}

output="$(printf '%s\n' \
  '{"id":1,"cmd":"get_app_info","args":{}}' \
  '{"id":2,"cmd":"list_connections","args":{}}' \
  '{"id":3,"cmd":"scan_network","args":{"port":70000}}' \
  '{"id":4,"cmd":"NOPE","args":{}}' \
  '{"id":5,"cmd":"open_in_browser","args":{"url":"file:///etc/passwd"}}' \
  | "$runner" --data-dir "$scratch/data")"
check "every request is answered once" test "$(grep -c '"id":' <<<"$output")" -eq 5
check "get_app_info" grep -q '^{"id":1,"ok":{"name":"Quill Marden","version":"0.2.0","identifier":"com.vorlandindustries.quillmarden","commit":"[0-9a-f]\{7\}"}}$' <<<"$output"
check "argument error" grep -qF '{"id":3,"err":"invalid args `port` for command `scan_network`: invalid value: integer `70000`, expected u16"}' <<<"$output"
check "unknown command" grep -qF '{"id":4,"err":"Command NOPE not found"}' <<<"$output"
check "only web addresses are opened" grep -qF '{"id":5,"err":"failed to open file:///etc/passwd: only http and https URLs are opened"}' <<<"$output"
check "data folder, pki and database created" test -d "$scratch/data/pki" -a -f "$scratch/data/quillmarden.db"
check "data folder is private" test "$(stat -c %a "$scratch/data")" = 700
check "database file is private" test "$(stat -c %a "$scratch/data/quillmarden.db")" = 600

# Hostile request text: nesting that overflowed the stack, a member given twice (which was merged silently), and
# a line over the 64 MiB cap; each is refused and the runner goes on answering.
settings='"connect_timeout_secs":7,"request_timeout_secs":60,"session_timeout_secs":60,"connect_retries":3,"monitor_mode":"polling","poll_interval_ms":1000'
output="$(python3 -c '
import sys
settings = sys.argv[1]
lines = [
    "{\"id\":1,\"cmd\":\"set_connection_settings\",\"args\":{\"settings\":" + "[" * 60000 + "]" * 60000 + "}}",
    "{\"id\":2,\"cmd\":\"set_connection_settings\",\"args\":{\"settings\":{" + settings + ",\"connect_timeout_secs\":9}}}",
    "{\"id\":3,\"cmd\":\"get_app_info\",\"args\":{\"pad\":\"" + "x" * (64 << 20) + "\"}}",
    "{\"id\":4,\"cmd\":\"get_connection_settings\",\"args\":{}}",
]
sys.stdout.write("\n".join(lines) + "\n")
' "$settings" | "$runner" --data-dir "$scratch/data")"
check "deep nesting refused" grep -qF '{"id":1,"err":"invalid args `settings` for command `set_connection_settings`: nested deeper than 512 levels"}' <<<"$output"
check "duplicate member refused" grep -qF '{"id":2,"err":"invalid args `settings` for command `set_connection_settings`: duplicate field `connect_timeout_secs`"}' <<<"$output"
check "overlong line refused" grep -qF '{"id":null,"err":"invalid request line: longer than 67108864 bytes"}' <<<"$output"
check "settings unchanged, runner still answering" grep -qF '{"id":4,"ok":{"connect_timeout_secs":20,' <<<"$output"

# An argument object of 700,000 members (11 MB), clean and then with its first name given again at its end: the
# names are checked in linear time, so both are answered at once. The time-out only guards against a hang.
output="$(python3 -c '
import sys
members = ",".join("\"m%d\":0" % index for index in range(700000))
for id, tail in ((1, ""), (2, ",\"m0\":1")):
    sys.stdout.write("{\"id\":%d,\"cmd\":\"get_connection_settings\",\"args\":{%s%s}}\n" % (id, members, tail))
' | timeout 120 "$runner" --data-dir "$scratch/data")" || true
check "700,000 members answered" grep -qF '{"id":1,"ok":{"connect_timeout_secs":20,' <<<"$output"
check "700,000 members with one given twice refused" grep -qF '{"id":2,"err":"invalid args `m0` for command `get_connection_settings`: duplicate field `m0`"}' <<<"$output"

: > "$scratch/not-a-folder"
set +e
"$runner" --data-dir "$scratch/not-a-folder" </dev/null >/dev/null 2>"$scratch/stderr"
status=$?
set -e
check "setup failure exits 101" test "$status" -eq 101
check "setup failure line" grep -q '^Failed to setup app: ' "$scratch/stderr"

echo "$(( 16 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
