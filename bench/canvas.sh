#!/usr/bin/env bash
# Scene A redrawn in the canvas (the frame through RenderFrame, the road of
# export, then painted with the overlays) beside the headless render of the
# same frames at the same size, on one core, at 1920 x 1080 and at a view's
# size. Goals: the canvas adds under 10% to the render and redraws at 60
# frames per second or more. Run after tools/build bench_canvas.
#
#   bench/canvas.sh [FRAMES] [TURNS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
cpu=${KESTROVA_BENCH_CPU:-0}
taskset -c "$cpu" "$build/wine-run" "$build/bench/bench_canvas.exe" "${1:-120}" "${2:-3}"
