#!/usr/bin/env bash
# A drag of 200 selected objects on a shown canvas under Wine on a virtual
# display: each pointer move sent to the canvas runs the move tool over every
# selected object, then the re-render and paint of the frame at 1280 x 720,
# as in the editor. Time per move (wall and processor), with static
# positions and with a key set at the current time on each object, and the
# move tool alone. Goal: under 16 ms of processor time per move. No outside program drags
# objects on a canvas like this one: there is no peer. Run after tools/build
# bench_transform_drag.
#
#   bench/transform_drag.sh [MOVES]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
cpu=${KESTROVA_BENCH_CPU:-0}

source "$root/bench/display.sh"
taskset -c "$cpu" wine "$build/bench/bench_transform_drag.exe" "${1:-300}"
