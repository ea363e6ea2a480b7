#!/usr/bin/env bash
# Start-up of kestrova.exe under Wine: from the start of the process to its
# main window shown on the display, over several runs (the first on a fresh
# wineserver, the rest on a running one, as a user's second start of the day
# would find it). Prints every run and the median; the goal is under 1.5 s.
# No peer program is installed to compare with. Run after tools/build.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
runs=${1:-7}

source "$root/bench/display.sh"
wineserver -k >/dev/null 2>&1 || true

exe="$build/editor/app/kestrova.exe"
times=()
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  wine "$exe" >/dev/null 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 1500); do
    window=$(xdotool search --onlyvisible --name ' - Kestrova$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.01
  done
  end=$(date +%s.%N)
  [ -n "$window" ] || { echo "run $run: no window within 15 s" >&2; kill "$pid"; exit 1; }
  t=$(awk "BEGIN { print $end - $start }")
  printf 'run %d: first window after %.3f s%s\n' "$run" "$t" "$([ "$run" = 1 ] && echo ' (fresh wineserver)')"
  times+=("$t")
  # Without a window manager a key press need not reach the window: the
  # program is ended through the running server, which stays up for the
  # next run.
  [ "$run" = 1 ] && wineserver -p >/dev/null 2>&1
  wine taskkill /f /im kestrova.exe >/dev/null 2>&1
  for _ in $(seq 1000); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  kill -0 "$pid" 2>/dev/null && { echo "run $run: the program did not end" >&2; kill "$pid"; exit 1; }
  wait "$pid"
done
median=$(printf '%s\n' "${times[@]:1}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
printf 'median of runs 2 to %d: %.3f s (goal: under 1.5 s)\n' "$runs" "$median"
