#!/usr/bin/env bash
# Blends a 1920x1080 layer into a frame of that size by the modes ffmpeg's
# blend filter shares with us (Darken, Multiply, Lighten, Screen, Overlay),
# single-threaded, with the image library (under Wine) and with ffmpeg, and
# prints layers per second of both. ffmpeg's modes work plane by plane on
# opaque pictures, our opaque layer's arithmetic; with all_opacity=0.5 it
# mixes every pixel half way, the nearest it has to our translucent layer,
# whose every pixel has an alpha of its own. Run after tools/build.
#
#   bench/blend.sh [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-100}

# Ours: every mode on both kernels, a fifth of the rounds (the plain kernels
# are slow).
"$build/wine-run" "$build/bench/bench_blend.exe" "$((frames / 5 + 1))" opaque
"$build/wine-run" "$build/bench/bench_blend.exe" "$((frames / 5 + 1))" translucent

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The benchmarks' opaque picture as the bottom, its channels turned as the
# top, both in ffmpeg's planar G, B, R, A order so that no conversion runs.
python3 - "$work" "$root/bench" <<'PY'
import sys

sys.path.insert(0, sys.argv[2])
import bench_frames  # noqa: E402

work = sys.argv[1]
bench_frames.write(work + "/frame.raw", opaque=True)
bgra = open(work + "/frame.raw", "rb").read()
b, g, r, a = bgra[0::4], bgra[1::4], bgra[2::4], bgra[3::4]
open(work + "/bottom.gbrap", "wb").write(g + b + r + a)
open(work + "/top.gbrap", "wb").write(b + r + g + a)
PY

blend_seconds() {  # blend options -> user CPU seconds of the whole ffmpeg run
  local input=(-f rawvideo -pix_fmt gbrap -s 1920x1080 -stream_loop $((frames - 1)))
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    "${input[@]}" -i "$work/top.gbrap" "${input[@]}" -i "$work/bottom.gbrap" \
    -filter_complex "[0][1]blend=$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}

# Normal at full opacity only copies the top plane by plane: the cost of
# reading and passing on the frames, taken off the others where it is
# smaller (at full opacity the modes' own work can drown in its noise).
base=$(blend_seconds all_mode=normal)
python3 -c "print('ffmpeg reading and copying the frames alone: %.0f per second' % ($frames / $base))"
for opacity in 1 0.5; do
  echo "ffmpeg blend, all_opacity=$opacity: layers per second of the whole run, and less the copying"
  for mode in darken multiply lighten screen overlay; do
    t=$(blend_seconds "all_mode=$mode:all_opacity=$opacity")
    python3 -c "
whole, rest = $frames / $t, $t - $base
print('  %-10s %8.0f   %s' % ('$mode', whole, '%.0f' % ($frames / rest) if rest > 0.02 * $t else 'within the noise'))"
  done
done
