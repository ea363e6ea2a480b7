#!/usr/bin/env bash
# Converts a 1920x1080 BGRA32 frame to I420 and back on one core, with the
# image library (under Wine) and with ffmpeg's swscale, taking turns for a
# few rounds, and prints the median frames per second of each (with the
# range) and ours against swscale's, round by round. Both sides are timed in
# user processor time, so that a busy machine counts against neither. Run
# after tools/build.
#
#   bench/image_convert.sh [FRAMES] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-200}
rounds=${2:-3}
cpu=${KESTROVA_BENCH_CPU:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/bench_ffmpeg.sh"
write_bench_frame --opaque
# The way back starts from the same picture, made I420 once beforehand.
ffmpeg -hide_banner -nostdin -loglevel error -f rawvideo -pix_fmt bgra -s 1920x1080 -i "$work/frame.raw" \
  -vf format=yuv420p -f rawvideo "$work/frame420.raw"

ffmpeg_seconds() {  # filter chain, input format, input file -> user CPU seconds of the whole run
  taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f rawvideo -pix_fmt "$2" -s 1920x1080 -stream_loop $((frames - 1)) -i "$work/$3" \
    -vf "$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}
# ffmpeg's run also reads and copies the raw frames: a run without any
# conversion gives that cost, which is taken off.
swscale() {  # label, filter chain, input format, input file
  local base t
  base=$(ffmpeg_seconds null "$3" "$4")
  t=$(ffmpeg_seconds "$2" "$3" "$4")
  python3 -c "print('ffmpeg    %s: %.1f fps' % ('$1', $frames / max($t - $base, 1e-9)))"
}

for round in $(seq "$rounds"); do
  taskset -c "$cpu" "$build/wine-run" "$build/bench/image_convert_bench.exe" "$frames"
  swscale "BGRA32 -> I420" format=yuv420p bgra frame.raw
  swscale "I420 -> BGRA32" format=bgra yuv420p frame420.raw
  swscale "BGRA32 -> I420 -> BGRA32" format=yuv420p,format=bgra bgra frame.raw
done >"$work/rounds.txt"

python3 - "$work/rounds.txt" "$frames" "$rounds" "$cpu" <<'PY'
import re, statistics, sys
lines = open(sys.argv[1]).read().splitlines()
figures = {}  # (who, label) -> fps per round, in the order first seen
for line in lines:
    m = re.match(r"(kestrova|ffmpeg)\s+(.+?):\s+([0-9.]+) fps", line)
    if m:
        figures.setdefault((m.group(1), m.group(2).strip()), []).append(float(m.group(3)))
print("%s frames 1920x1080, core %s, %s rounds; median fps (lowest-highest)" % tuple(sys.argv[2:5]))
for (who, label), values in figures.items():
    print("%-9s %-28s %8.1f  (%.1f-%.1f)" % (who, label + ":", statistics.median(values), min(values), max(values)))
for label in ("BGRA32 -> I420", "I420 -> BGRA32", "BGRA32 -> I420 -> BGRA32"):
    ours, theirs = figures.get(("kestrova", label)), figures.get(("ffmpeg", label))
    if ours and theirs:
        ratios = [a / b for a, b in zip(ours, theirs)]
        print("ours / swscale, %-26s %.2fx  (%.2f-%.2fx)" % (label + ":", statistics.median(ratios), min(ratios), max(ratios)))
PY
