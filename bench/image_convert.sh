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
# One frame of the same kind of picture, repeated by ffmpeg's input loop.
python3 - "$work/frame.raw" <<'PY'
import sys
w, h = 1920, 1080
rows = []
for y in range(h):
    row = bytearray(4 * w)
    for x in range(w):
        row[4 * x:4 * x + 4] = bytes((x * 255 // w, y * 255 // h, ((x ^ y) * 3) & 255, 255))
    rows.append(bytes(row))
open(sys.argv[1], "wb").write(b"".join(rows))
PY

seconds() {  # filter chain -> user CPU seconds of the whole ffmpeg run
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt bgra -s 1920x1080 -stream_loop $((frames - 1)) -i "$work/frame.raw" \
    -vf "$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}
# ffmpeg's run also reads and copies the raw frames: a run without any
# conversion gives that cost, which is taken off the others.
base=$(seconds null)
report() {  # label, filter chain
  local t
  t=$(seconds "$2")
  python3 -c "print('ffmpeg    %-26s %8.1f fps  (whole run %.1f fps)' % ('$1:', $frames / max($t - $base, 1e-9), $frames / $t))"
}
report "BGRA32 -> I420" "format=yuv420p"
report "BGRA32 -> I420 -> BGRA32" "format=yuv420p,format=bgra"
