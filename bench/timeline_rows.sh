#!/usr/bin/env bash
# The timeline's rows with a composition of 2,000 objects with keys in a
# shown panel on a virtual display under Wine: the time until the rows are
# built and painted, every wheel step while the expanded rows scroll from top
# to bottom, and every step of a key drag (one key, then 2,000 selected
# keys). Goals: built in under 500 ms, no step over 16 ms. No outside program
# shows these rows: there is no peer. Run after tools/build bench_timeline_rows.
#
#   bench/timeline_rows.sh [RUNS]
#
# KESTROVA_BENCH_CPU chooses the core (2 unless set; the layout worker
# shares it with the window's thread).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
cpu=${KESTROVA_BENCH_CPU:-2}
runs=${1:-1}

source "$root/bench/display.sh"
for run in $(seq "$runs"); do
  [ "$runs" = 1 ] || echo "run $run"
  taskset -c "$cpu" wine "$build/bench/bench_timeline_rows.exe"
done
