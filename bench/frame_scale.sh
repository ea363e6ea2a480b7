#!/usr/bin/env bash
# Scales a 1920x1080 BGRA32 frame to 1280x720 and letterboxes it to 720x576
# (720x405 with black bars), single-threaded, with the line-stepping frame
# scalers (under Wine) and with ffmpeg's swscale (bilinear), and prints the
# frames per second of both. Run after tools/build.
#
#   bench/frame_scale.sh [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-100}

"$build/wine-run" "$build/bench/bench_frame_scale.exe" "$frames"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/bench_ffmpeg.sh"
write_bench_frame
# ffmpeg's run also reads and copies the raw frames: a run without any
# scaling gives that cost, which is taken off the others.
base=$(ffmpeg_seconds null)
ffmpeg_report 40 "scale to 1280x720 (bilinear)" "scale=1280:720:flags=bilinear"
ffmpeg_report 40 "letterbox to 720x576 (bilinear, pad)" "scale=720:405:flags=bilinear,pad=720:576:0:85:black"
ffmpeg_report 40 "scale to 1280x720 (fast_bilinear)" "scale=1280:720:flags=fast_bilinear"
