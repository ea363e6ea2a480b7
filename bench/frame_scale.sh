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
# One frame of the benchmark's own picture, repeated by ffmpeg's input loop.
python3 - "$work/frame.raw" <<'PY'
import sys
w, h = 1920, 1080
rows = []
for y in range(h):
    row = bytearray(4 * w)
    for x in range(w):
        row[4 * x:4 * x + 4] = bytes((x * 255 // w, y * 255 // h, ((x ^ y) * 3) & 255, 128 + (x + y) % 128))
    rows.append(bytes(row))
open(sys.argv[1], "wb").write(b"".join(rows))
PY

seconds() {  # filter chain -> user CPU seconds of the whole ffmpeg run
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -stream_loop $((frames - 1)) -i "$work/frame.raw" \
    -vf "$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}
# ffmpeg's run also reads and copies the raw frames: a run without any
# scaling gives that cost, which is taken off the others.
base=$(seconds null)
report() {  # label, filter chain
  local t
  t=$(seconds "$2")
  python3 -c "print('ffmpeg    %-40s %8.1f fps  (whole run %.1f fps)' % ('$1:', $frames / max($t - $base, 1e-9), $frames / $t))"
}
report "scale to 1280x720 (bilinear)" "scale=1280:720:flags=bilinear"
report "letterbox to 720x576 (bilinear, pad)" "scale=720:405:flags=bilinear,pad=720:576:0:85:black"
report "scale to 1280x720 (fast_bilinear)" "scale=1280:720:flags=fast_bilinear"
