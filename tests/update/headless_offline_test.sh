#!/usr/bin/env bash
# quillmarden-headless answers check_for_updates with "offline" and the clear text when no update server can be
# reached. The program's own update server is never contacted: the runner gets a proxy on a closed port of
# 127.0.0.1 from the environment and, where one can be made, a network namespace without any network.
set -euo pipefail
runner="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check NAME CONDITION...
  local name="$1"; shift
  if "$@"; then echo "ok - $name"; else echo "not ok - $name"; failures=$((failures + 1)); fi
}

# A port that was free a moment ago: nothing listens there.
closed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
proxy="http://127.0.0.1:$closed_port"
isolate=()
if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi

output="$(printf '%s\n' '{"id":1,"cmd":"check_for_updates","args":{}}' \
  | env https_proxy="$proxy" HTTPS_PROXY="$proxy" all_proxy="$proxy" ALL_PROXY="$proxy" no_proxy= NO_PROXY= \
    "${isolate[@]}" "$runner" --data-dir "$scratch/data")"
echo "$output"
check "one answer" test "$(grep -c '"id":1' <<<"$output")" -eq 1
check "the proxy from the environment was asked" grep -qF "127.0.0.1 port $closed_port" <<<"$output"
check "offline, every key in order" grep -q '^{"id":1,"ok":{"current_version":"0.2.0","latest_version":null,"has_update":false,"status":"offline","notes":null,"published_at":null,"release_url":null,"assets":\[\],"error":"could not reach the update server: [^"]\+"}}$' <<<"$output"

echo "$(( 3 - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
