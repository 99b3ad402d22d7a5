#!/usr/bin/env bash
# Time from start to first paint and resident memory of the program with its web processes.
# Usage: bench/startup.sh [RUNS]   (builds nothing; run scripts/build first)
# Runs on a private Xvfb display; first paint = the first screenshot in which the window's centre is painted.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
program="$PWD/build/src/app/quillmarden"
[ -x "$program" ] || { echo "build the program first (scripts/build)"; exit 1; }

measure() {
  local data_home
  data_home="$(mktemp -d)"
  local start end pid centre rss
  start=$(date +%s%N)
  XDG_DATA_HOME="$data_home" "$program" >/dev/null 2>&1 &
  pid=$!
  while :; do
    centre=$(import -window root -crop 1x1+960+540 txt:- 2>/dev/null | tail -1 | awk '{print $3}')
    if [ -n "$centre" ] && [ "$centre" != "#000000" ]; then break; fi
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 30000 ]; then echo "no paint within 30 s"; break; fi
  done
  end=$(date +%s%N)
  sleep 3
  # The program and every process it started (web and network processes).
  rss=0
  for child in $(pstree -p "$pid" | grep -o '([0-9]*)' | tr -d '()'); do
    kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$child/status" 2>/dev/null || echo 0)
    rss=$(( rss + ${kb:-0} ))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data_home"
  echo "$(( (end - start) / 1000000 )) $rss"
}

export -f measure
export program
results=$(tests/gui/with_display.sh bash -c "for i in \$(seq 1 $runs); do measure; done")
echo "$results" | awk '{ printf "run %d: first paint %d ms, resident memory %.1f MiB\n", NR, $1, $2/1024; t[NR]=$1; m[NR]=$2 }
  END { n=asort(t); asort(m); printf "median of %d: first paint %d ms, resident memory %.1f MiB\n", n, t[int((n+1)/2)], m[int((n+1)/2)]/1024 }'
