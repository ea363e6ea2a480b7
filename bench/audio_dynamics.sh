#!/usr/bin/env bash
# The peak limiter (ceiling 32767/32768) behind a gain of 2 over ten minutes
# of 44.1 kHz stereo float on one core: the audio dynamics benchmark (under
# Wine) beside ffmpeg's volume and alimiter filters on the same samples, in
# multiples of real time, alternating ours and ffmpeg's for a few rounds and
# printing the medians. Each side's figure leaves out reading the samples:
# ours takes off a run that only pulls the source, ffmpeg's a run through
# anull. Processor time on both sides. Run after tools/build.
#   limiter: LLimiterEffect after LAmplifyEffect 2.0 -> volume=2,alimiter=limit=0.9999695:level=0
# The gain alone costs less than the processor clocks' resolution (about
# 10 ms for the whole ten minutes) on both sides, so it has no row.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
seconds=${1:-600}
rounds=${2:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench="$build/bench/bench_audio_dynamics.exe"
raw="$work/sound.f32"
"$build/wine-run" "$bench" "$seconds" copy "$(winepath -w "$raw" 2>/dev/null || echo "$raw")" >/dev/null

ours_seconds() {  # mode -> processor seconds the bench reports for the chain
  taskset -c 0 "$build/wine-run" "$bench" "$seconds" "$1" | awk '{ print $(NF - 4) }'
}

ffmpeg_seconds() {  # filter chain -> user CPU seconds of the whole ffmpeg run
  taskset -c 0 ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 \
    -f f32le -ar 44100 -ac 2 -i "$raw" -af "$1" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

names=("limiter")
modes=("limit")
filters=("volume=2,alimiter=limit=0.9999695:level=0")
declare -A ours theirs
for ((r = 0; r < rounds; ++r)); do
  copy=$(ours_seconds copy)
  base=$(ffmpeg_seconds anull)
  for i in "${!modes[@]}"; do
    o=$(ours_seconds "${modes[$i]}")
    t=$(ffmpeg_seconds "${filters[$i]}")
    ours[$i]+=" $(python3 -c "print($seconds / max($o - $copy, 1e-3))")"
    theirs[$i]+=" $(python3 -c "print($seconds / max($t - $base, 1e-3))")"
  done
done

printf '%d s of 44.1 kHz stereo, one core, multiples of real time (higher is faster), medians of %d rounds\n' "$seconds" "$rounds"
printf '%-8s %10s  %-45s %10s %8s\n' chain ours "ffmpeg filter" ffmpeg "ratio"
for i in "${!modes[@]}"; do
  o=$(median ${ours[$i]})
  t=$(median ${theirs[$i]})
  python3 -c "print('%-8s %9.0fx  %-45s %9.0fx %7.2fx' % ('${names[$i]}', $o, '${filters[$i]}', $t, $o / $t))"
done
