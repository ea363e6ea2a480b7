#!/usr/bin/env bash
# Runs 10 minutes of 44.1 kHz stereo float samples through the 4,095-tap FIR
# equaliser on one core (under Wine), and the same samples through ffmpeg's
# afir with the same taps and through firequalizer with the same curve,
# taking turns for a few rounds; prints the median multiple of real time of
# each (with the range) and ours against each of ffmpeg's, round by round.
# Each side's cost of reading the samples is taken off. Run after
# tools/build.
#
#   bench/audio_eq.sh [MINUTES] [ROUNDS]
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
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*(440+20*sin(t))*t)+0.2*sin(2*PI*5000*t)+0.02*random(0)|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*(9000+500*sin(3*t))*t)+0.02*random(1):s=44100:d=$seconds" \
  -f f32le "$work/music.raw"
# The taps of our filter, for afir.
"$build/wine-run" "$build/bench/equalizer_bench.exe" "$work/music.raw" 0 "$work/taps.raw" >/dev/null

ffmpeg_seconds() {  # filter graph -> user CPU seconds of the whole run
  taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f f32le -ar 44100 -ac 2 -i "$work/music.raw" -f f32le -ar 44100 -ac 1 -i "$work/taps.raw" \
    -filter_complex "$1" -c:a pcm_f32le -f null - 2>&1 |
    grep -o 'utime=[0-9.]*' | cut -d= -f2
}
entries="entry(0,0);entry(200,0);entry(400,-18);entry(2000,-18);entry(3000,6);entry(8000,6);entry(12000,-24);entry(20000,-24)"
peers() {
  local base a f
  base=$(ffmpeg_seconds "[0:a]anull")
  a=$(ffmpeg_seconds "[0:a][1:a]afir=gtype=none:irfmt=mono")
  f=$(ffmpeg_seconds "[0:a]firequalizer=gain_entry='$entries':delay=0.0464:zero_phase=1")
  python3 -c "print('ffmpeg    afir, the same taps: %.1f x real time' % ($seconds / max($a - $base, 1e-9)))"
  python3 -c "print('ffmpeg    firequalizer, the same curve: %.1f x real time' % ($seconds / max($f - $base, 1e-9)))"
}

for round in $(seq "$rounds"); do
  taskset -c "$cpu" "$build/wine-run" "$build/bench/equalizer_bench.exe" "$work/music.raw"
  peers
done >"$work/rounds.txt"

python3 - "$work/rounds.txt" "$minutes" "$rounds" "$cpu" <<'PY'
import re, statistics, sys
lines = open(sys.argv[1]).read().splitlines()
figures = {}
for line in lines:
    m = re.match(r"(kestrova|ffmpeg)\s+(.+?):\s+([0-9.]+) x real time", line)
    if m:
        figures.setdefault((m.group(1), m.group(2).strip()), []).append(float(m.group(3)))
minutes, rounds, cpu = sys.argv[2:5]
print("%s minutes of 44.1 kHz stereo float, core %s, %s rounds; median multiple of real time (lowest-highest)"
      % (minutes, cpu, rounds))
for (who, label), values in figures.items():
    print("%-9s %-42s %8.1f  (%.1f-%.1f)" % (who, label + ":", statistics.median(values), min(values), max(values)))
ours = figures.get(("kestrova", "equaliser, 4,095 taps, stereo"))
for peer in ("afir, the same taps", "firequalizer, the same curve"):
    theirs = figures.get(("ffmpeg", peer))
    if ours and theirs:
        ratios = [a / b for a, b in zip(ours, theirs)]
        print("ours / %s: %.2fx  (%.2f-%.2fx)" % (peer, statistics.median(ratios), min(ratios), max(ratios)))
PY
