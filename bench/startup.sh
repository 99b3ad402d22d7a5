#!/usr/bin/env bash
# Time from start to first paint and resident memory of the program with its web processes.
# Usage: bench/startup.sh [RUNS] [BUILD_DIR]   (builds nothing; run scripts/build first)
# Runs on a private Xvfb display; first paint = the first screenshot in which the window's centre is painted.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
program="${2:-$PWD/build}/src/app/quillmarden"
[ -x "$program" ] || { echo "build the program first (scripts/build)"; exit 1; }

measure() {
  local data_home
  data_home="$(mktemp -d)"
  local start end pid centre rss
  start=$(date +%s%N)
  # The start-up update check goes to a proxy on 127.0.0.1 where nothing listens, never to the update server.
  XDG_DATA_HOME="$data_home" https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY= \
    "$program" >/dev/null 2>&1 &
  pid=$!
  while :; do
    centre=$(import -window root -crop 1x1+960+540 txt:- 2>/dev/null | tail -1 | awk '{print $3}')
    if [ -n "$centre" ] && [ "$centre" != "#000000" ]; then break; fi
    if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 30000 ]; then echo "no paint within 30 s"; break; fi
  done
  end=$(date +%s%N)
  sleep 3
  # The program and every process it started (web and network processes).
  # Resident set (shared libraries counted in every process) and proportional set (shared pages split).
  rss=0
  pss=0
  local tree sharing
  tree=$(pstree -p -T "$pid" | grep -o '([0-9]*)' | tr -d '()')
  # Other processes on the machine that map WebKit's library share its pages, which lowers the proportional set.
  # shellcheck disable=SC2086 # one process id per word
  sharing=$(grep -l libwebkit2gtk /proc/[0-9]*/maps 2>/dev/null |
    grep -c -v -x -F -f <(printf '/proc/%s/maps\n' $tree))
  for child in $tree; do
    kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$child/status" 2>/dev/null || echo 0)
    rss=$(( rss + ${kb:-0} ))
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$child/smaps_rollup" 2>/dev/null || echo 0)
    pss=$(( pss + ${kb:-0} ))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$data_home"
  echo "$(( (end - start) / 1000000 )) $rss $pss $sharing"
}

export -f measure
export program
results=$(tests/gui/with_display.sh bash -c "for i in \$(seq 1 $runs); do measure; done" 2>/dev/null | grep -E "^[0-9]+ [0-9]+ [0-9]+ [0-9]+$")
echo "$results" | awk '{ printf "run %d: first paint %d ms, resident %.1f MiB, proportional %.1f MiB, " \
  "other processes mapping WebKit %d\n", NR, $1, $2/1024, $3/1024, $4 }'
paint_median=$(echo "$results" | awk '{print $1}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
memory_median=$(echo "$results" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
proportional_median=$(echo "$results" | awk '{print $3}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
echo "median of $runs: first paint ${paint_median} ms, resident $(( memory_median / 1024 )) MiB," \
  "proportional $(( proportional_median / 1024 )) MiB (program + web processes)"
