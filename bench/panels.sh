#!/usr/bin/env bash
# The left panels with 1,000 entries in shown windows on a virtual display
# under Wine: the media bin handed 1,000 small picture files (its worker
# makes their thumbnails) and the objects tree of a composition of 1,000
# objects, the time until each is painted, and every paint while each is
# scrolled from top to bottom by wheel steps (worst and mean). Goals: each
# shown in under 1 s, no frame over 16 ms. No outside program shows these
# panels: there is no peer. Run after tools/build bench_panels.
#
#   bench/panels.sh [RUNS]
#
# KESTROVA_BENCH_CPU chooses the cores (0 unless set; the bin's worker
# thread shares them with the window's thread).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
cpu=${KESTROVA_BENCH_CPU:-0}
runs=${1:-1}

source "$root/bench/display.sh"
# The build's components, which the program finds beside itself (zlib).
export KESTROVA_COMPONENTS_DIR="Z:$build/components"
for run in $(seq "$runs"); do
  [ "$runs" = 1 ] || echo "run $run"
  taskset -c "$cpu" wine "$build/bench/bench_panels.exe"
done
