#!/usr/bin/env bash
# Blends a 1920x1080 layer into a frame of that size by every mode, single-
# threaded, with the image library (under Wine) and with ffmpeg's blend
# filter on the modes it shares with us (Darken, Multiply, Lighten, Screen,
# Overlay, and Normal beside our straight over), and prints layers per
# second of both, each from its process's processor time (user and kernel),
# then a table of every mode on the translucent layer: ours, ffmpeg's, the
# ratio and the goal of 1,000 layers per second. ffmpeg's modes work plane by
# plane on opaque pictures, our opaque layer's arithmetic; with
# all_opacity=0.5 it mixes every pixel half way, the nearest it has to our
# translucent layer, whose every pixel has an alpha of its own. Run after
# tools/build; pin it to a core with taskset for steadier figures.
#
#   bench/blend.sh [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-100}
goal=1000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Ours: every mode on every kernel set (each figure runs a quarter second of
# processor time at least, so the plain kernels' few rounds suffice).
for layer in opaque translucent; do
  "$build/wine-run" "$build/bench/bench_blend.exe" 5 "$layer" | tee -a "$work/ours.txt" | grep -v '^rate '
done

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

blend_seconds() {  # blend options -> processor seconds (user and kernel) of the whole ffmpeg run
  local input=(-f rawvideo -pix_fmt gbrap -s 1920x1080 -stream_loop $((frames - 1)))
  ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    "${input[@]}" -i "$work/top.gbrap" "${input[@]}" -i "$work/bottom.gbrap" \
    -filter_complex "[0][1]blend=$1" -f null - 2>&1 |
    sed -n 's/.*utime=\([0-9.]*\)s stime=\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 + $2}'
}

# Normal at full opacity only copies the top plane by plane: the cost of
# reading and passing on the frames, taken off the others where it is
# smaller (at full opacity the modes' own work can drown in its noise).
base=$(blend_seconds all_mode=normal)
echo "base copy $base" >>"$work/ffmpeg.txt"
python3 -c "print('ffmpeg reading and copying the frames alone: %.0f per second' % ($frames / $base))"
for opacity in 1 0.5; do
  echo "ffmpeg blend, all_opacity=$opacity: layers per second of the whole run, and less the copying"
  for mode in normal darken multiply lighten screen overlay; do
    t=$(blend_seconds "all_mode=$mode:all_opacity=$opacity")
    echo "$opacity $mode $t" >>"$work/ffmpeg.txt"
    python3 -c "
whole, rest = $frames / $t, $t - $base
print('  %-10s %8.0f   %s' % ('$mode', whole, '%.0f' % ($frames / rest) if rest > 0.02 * $t else 'within the noise'))"
  done
done

# Every mode on the translucent layer (the widest kernels) beside ffmpeg at
# half opacity: its blend alone (the run less the copying) where that stands
# out of the noise, else its whole run.
python3 - "$work" "$frames" "$goal" <<'PY'
import sys

work, frames, goal = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
ours = {}
for line in open(work + "/ours.txt"):
    if line.startswith("rate "):
        _, layer, mode, rate = line.split()
        ours[(layer, mode.replace("_", " "))] = float(rate)
peer = {}
runs = [line.split() for line in open(work + "/ffmpeg.txt")]
base = float(next(seconds for opacity, mode, seconds in runs if opacity == "base"))
for opacity, mode, seconds in runs:
    if opacity == "0.5":
        whole = float(seconds)
        rest = whole - base
        peer[mode] = frames / (rest if rest > 0.02 * whole else whole)
pairs = {"Darken": "darken", "Multiply": "multiply", "Lighten": "lighten", "Screen": "screen",
         "Overlay": "overlay", "Straight over 255": "normal", "Straight over 200": "normal"}
print("translucent layer, layers per second (goal %.0f)" % goal)
print("  %-18s %8s %15s %11s   %s" % ("mode", "ours", "ffmpeg (0.5)", "ours/ffmpeg", "goal"))
for (layer, mode), rate in ours.items():
    if layer != "translucent":
        continue
    other = peer.get(pairs.get(mode, ""))
    print("  %-18s %8.0f %15s %11s   %s" % (mode, rate, "%.0f" % other if other else "-",
                                          "%.2fx" % (rate / other) if other else "-",
                                          "met" if rate >= goal else "below"))
PY
