#!/usr/bin/env bash
# Converts a 1920x1080 BGRA32 frame to I420 and back, single-threaded, with
# the image library (under Wine) and with ffmpeg's swscale, and prints the
# frames per second of both. Run after tools/build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-200}

"$build/wine-run" "$build/bench/image_convert_bench.exe" "$frames"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/bench_ffmpeg.sh"
write_bench_frame --opaque
# ffmpeg's run also reads and copies the raw frames: a run without any
# conversion gives that cost, which is taken off the others.
base=$(ffmpeg_seconds null)
ffmpeg_report 26 "BGRA32 -> I420" "format=yuv420p"
ffmpeg_report 26 "BGRA32 -> I420 -> BGRA32" "format=yuv420p,format=bgra"
