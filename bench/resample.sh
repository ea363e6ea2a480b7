#!/usr/bin/env bash
# Resamples 10 minutes of 44.1 kHz stereo float samples to 48 kHz on one
# core, with the stream resampler (under Wine) and with ffmpeg's aresample
# filter on the same samples, taking turns for a few rounds, and prints the
# median multiple of real time of each (with the range) and ours against
# ffmpeg's, round by round, beside the goal (at least ffmpeg's speed). Both
# sides count the user processor time of their process, pinned to the same
# core: ours that of the reads alone, ffmpeg's that of a run less that of
# the same run without the resampler. Run after tools/build.
#
#   bench/resample.sh [MINUTES] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
minutes=${1:-10}
rounds=${2:-3}
cpu=${KESTROVA_BENCH_CPU:-0}
seconds=$((minutes * 60))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Music-like material: two tones per channel that move, and a little noise.
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*(440+20*sin(t))*t)+0.2*sin(2*PI*5000*t)+0.02*random(0)|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*(9000+500*sin(3*t))*t)+0.02*random(1):s=44100:d=$seconds" \
  -f f32le "$work/music.raw"

ffmpeg_seconds() {  # audio filter -> user CPU seconds of the whole run
  taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f f32le -ar 44100 -ac 2 -i "$work/music.raw" -af "$1" -c:a pcm_f32le -f null - 2>&1 |
    grep -o 'utime=[0-9.]*' | cut -d= -f2
}
# ffmpeg's run also reads the file and passes the samples on: a run without
# the resampler gives that cost, which is taken off.
aresample() {
  local base t
  base=$(ffmpeg_seconds anull)
  t=$(ffmpeg_seconds aresample=48000)
  python3 -c "print('ffmpeg    44.1 -> 48 kHz stereo: %.1f x real time' % ($seconds / max($t - $base, 1e-9)))"
}

for round in $(seq "$rounds"); do
  taskset -c "$cpu" "$build/wine-run" "$build/bench/resample_bench.exe" "$work/music.raw"
  aresample
done >"$work/rounds.txt"

python3 - "$work/rounds.txt" "$minutes" "$rounds" "$cpu" <<'PY'
import re, statistics, sys
lines = open(sys.argv[1]).read().splitlines()
figures = {}  # (who, label) -> multiples of real time per round, in the order first seen
for line in lines:
    m = re.match(r"(kestrova|ffmpeg)\s+(.+?):\s+([0-9.]+) x real time", line)
    if m:
        figures.setdefault((m.group(1), m.group(2).strip()), []).append(float(m.group(3)))
minutes, rounds, cpu = sys.argv[2:5]
print("%s minutes of 44.1 kHz stereo float, core %s, %s rounds; median multiple of real time (lowest-highest)"
      % (minutes, cpu, rounds))
for (who, label), values in figures.items():
    print("%-9s %-42s %8.1f  (%.1f-%.1f)" % (who, label + ":", statistics.median(values), min(values), max(values)))
label = "44.1 -> 48 kHz stereo"
ours, theirs = figures.get(("kestrova", label)), figures.get(("ffmpeg", label))
if ours and theirs:
    ratios = [a / b for a, b in zip(ours, theirs)]
    print("ours / aresample, %s: %.2fx  (%.2f-%.2fx)   (goal 1.0x)"
          % (label, statistics.median(ratios), min(ratios), max(ratios)))
PY
