#!/usr/bin/env bash
# Decodes a 1920x1080 H.264 clip (ffmpeg's moving test pattern, libx264
# medium, B-frames, a key frame every 250 pictures) on one core through the
# indexed reader (under Wine; the packet index is built first and not
# counted), every frame in order and then one frame at each of 100 random
# times, beside `ffmpeg -threads 1 -i F -f null -` (and ffmpeg with its own
# thread count) and 100 runs of `ffmpeg -ss T -i F -frames:v 1 -f null -`,
# taking turns for a few rounds. Prints the medians of wall time and ours
# against ffmpeg's. Run after tools/build.
#
#   bench/video_decode.sh [SECONDS] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
seconds=${1:-20}
rounds=${2:-3}
cpu=${KESTROVA_BENCH_CPU:-0}
rate=25
frames=$((seconds * rate))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/tools/wine-env.sh"
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=$rate" -frames:v "$frames" \
  -c:v libx264 -preset medium -bf 3 -g 250 -pix_fmt yuv420p "$work/clip.mp4"
file="Z:${work//\//\\}\\clip.mp4"
# 100 random frame times (the same for every round and both sides).
times=$(python3 -c "
import random
random.seed(7)
print(' '.join(str(random.randrange($frames) * 1000 // $rate) for _ in range(100)))")

ours() {  # MODE [TIMES]: wall seconds
  KESTROVA_COMPONENTS_DIR="Z:$build/components" taskset -c "$cpu" "$build/wine-run" \
    "$build/bench/video_decode_bench.exe" "$file" "$@" | sed -n 's/.*wall \([0-9.]*\) s.*/\1/p'
}
ffmpeg_all() {  # THREADS: wall seconds
  local start end
  start=$(date +%s.%N)
  taskset -c "$cpu" ffmpeg -hide_banner -nostdin -loglevel error -threads "$1" -i "$work/clip.mp4" -f null -
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
ffmpeg_seeks() {
  local start end t
  start=$(date +%s.%N)
  for t in $times; do
    taskset -c "$cpu" ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -ss "$(python3 -c "print($t / 1000)")" \
      -i "$work/clip.mp4" -frames:v 1 -f null -
  done
  end=$(date +%s.%N)
  python3 -c "print($end - $start)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

os="" f1="" fa="" ok="" fs=""
for ((r = 0; r < rounds; ++r)); do
  os+=" $(ours sequential)"
  f1+=" $(ffmpeg_all 1)"
  fa+=" $(ffmpeg_all 0)"
  ok+=" $(ours seeks $times)"
  fs+=" $(ffmpeg_seeks)"
done
mos=$(median $os) mf1=$(median $f1) mfa=$(median $fa) mok=$(median $ok) mfs=$(median $fs)
printf '%d frames of 1920x1080 H.264 (%d s at %d fps), one core, medians of %d rounds (wall seconds)\n' \
  "$frames" "$seconds" "$rate" "$rounds"
printf 'rounds: ours in order%s / ffmpeg -threads 1%s / ffmpeg%s / ours 100 seeks%s / ffmpeg 100 -ss%s\n' \
  "$os" "$f1" "$fa" "$ok" "$fs"
python3 -c "
print('every frame: ours %.2f s (%.0f fps)  ffmpeg -threads 1 %.2f s (%.0f fps)  ffmpeg %.2f s  ours/ffmpeg -threads 1 %.2fx (goal 1.10x)' % (
    $mos, $frames / $mos, $mf1, $frames / $mf1, $mfa, $mos / $mf1))
print('100 seeks:   ours %.2f s (%.1f ms a seek)  ffmpeg -ss %.2f s (%.1f ms a seek)  ours/ffmpeg %.2fx (goal below 1)' % (
    $mok, $mok * 10, $mfs, $mfs * 10, $mok / $mfs))"
