#!/usr/bin/env bash
# The echo, chorus, flanger and reverb over ten minutes of 44.1 kHz stereo
# float on one core: the delay-effect benchmark (under Wine) beside ffmpeg's
# nearest filters on the same samples, in multiples of real time,
# alternating ours and ffmpeg's for a few rounds and printing the medians.
# Each side's figure leaves out reading the samples: ours takes off a run
# that only pulls the source, ffmpeg's a run through anull. Processor time
# on both sides. Run after tools/build.
#   echo:    LEchoEffect 50 %, 100 ms (feedback) -> aecho, one repeat of 100 ms at 0.5
#   chorus:  LChorusEffect defaults (two voices) -> chorus, two voices at 40 ms
#   flanger: LFlangerEffect defaults             -> flanger, 5 ms swept by 3.5 ms
#   reverb:  LReverbEffect "Auditorium" (8 combs and 4 allpasses a side)
#            -> aecho with eight repeats at the combs' delays
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
seconds=${1:-600}
rounds=${2:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench="$build/bench/bench_audio_delay.exe"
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

names=("echo" "chorus" "flanger" "reverb")
modes=("echo" "chorus" "flanger" "reverb")
filters=(
  "aecho=in_gain=1:out_gain=1:delays=100:decays=0.5"
  "chorus=in_gain=1:out_gain=1:delays=40|40:decays=0.7|0.35:speeds=0.375|0.625:depths=2|2"
  "flanger=delay=5:depth=3.5:speed=0.5:width=60"
  "aecho=in_gain=1:out_gain=0.5:delays=25|27|29|31|32|34|35|37:decays=0.8|0.8|0.8|0.8|0.8|0.8|0.8|0.8"
)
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
printf '%-8s %10s  %-10s %10s %8s\n' effect ours "ffmpeg" ffmpeg "ratio"
for i in "${!modes[@]}"; do
  o=$(median ${ours[$i]})
  t=$(median ${theirs[$i]})
  f=${filters[$i]%%=*}
  python3 -c "print('%-8s %9.0fx  %-10s %9.0fx %7.2fx' % ('${names[$i]}', $o, '$f', $t, $o / $t))"
done
