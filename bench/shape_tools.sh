#!/usr/bin/env bash
# A pencil stroke of 10,000 points drawn on a shown canvas under a virtual
# display, each mouse move recording a point and drawing its segment over
# the frame as the program does (bench_shape_tools.exe); beside it rsvg-convert drawing
# the same finished stroke (an SVG polyline of the same points and width at
# the same size), processor time of its process. Goal: under 16 ms a move.
# Run after tools/build bench_shape_tools.
#
#   bench/shape_tools.sh [POINTS] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (2 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
export KESTROVA_BUILD_DIR=$build
cpu=${KESTROVA_BENCH_CPU:-2}
points=${1:-10000}
rounds=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"; kestrova_stop_xvfb 2>/dev/null || true' EXIT
source "$root/tools/wine-env.sh"
source "$root/tools/xvfb.sh"
kestrova_start_xvfb
svg="$work/stroke.svg"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cpu" "$build/wine-run" "$build/bench/bench_shape_tools.exe" "$points" "Z:${svg//\//\\}"
python3 - "$svg" "$rounds" "$cpu" <<'PY'
import os, resource, subprocess, sys
svg, rounds, cpu = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times = []
for _ in range(rounds):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["taskset", "-c", cpu, "rsvg-convert", "-o", svg + ".png", svg], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    times.append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000)
times.sort()
print(f"peer: rsvg-convert draws the same stroke (process, processor time): median {times[len(times) // 2]:.1f} ms")
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
