#!/usr/bin/env bash
# The composition sound mix on one core: 20 sound objects over 60 s of
# 44.1 kHz stereo, each through an amplify of 150 % and an echo of 250 ms at
# 40 % (bench_sound_mix under Wine), beside ffmpeg mixing the same 20 inputs
# (the same five files at the same offsets), each through volume=1.5 and
# aecho=1:1:250:0.4, with amix=inputs=20:normalize=0 (the mix adds without
# scaling, as ours does). Both sides read and decode the 16-bit WAV files
# themselves; processor time of the whole mix on both sides. Alternates ours
# and ffmpeg's for a few rounds and prints medians in multiples of real
# time. Run after tools/build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
rounds=${1:-3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench="$build/bench/bench_sound_mix.exe"
folder=$(winepath -w "$work" 2>/dev/null || echo "$work")
"$build/wine-run" "$bench" make "$folder"

inputs=()
graph=""
for k in $(seq 0 19); do
  inputs+=(-ss "0.$(printf '%03d' $((10 * k)))" -t 60 -i "$work/sound$((k % 5)).wav")
  graph+="[$k]volume=1.5,aecho=1:1:250:0.4[a$k];"
done
for k in $(seq 0 19); do graph+="[a$k]"; done
graph+="amix=inputs=20:normalize=0:duration=first"

ours_seconds() {
  taskset -c 0 "$build/wine-run" "$bench" mix "$folder" | sed -n 's/.* in \([0-9.]*\) processor s.*/\1/p'
}
ffmpeg_seconds() {
  taskset -c 0 ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads 1 -filter_complex_threads 1 \
    "${inputs[@]}" -filter_complex "$graph" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours="" theirs=""
for ((r = 0; r < rounds; ++r)); do
  ours+=" $(python3 -c "print(60 / max($(ours_seconds), 1e-3))")"
  theirs+=" $(python3 -c "print(60 / max($(ffmpeg_seconds), 1e-3))")"
done
o=$(median $ours)
t=$(median $theirs)
printf '20 sound objects x (amplify + echo), 60 s of 44.1 kHz stereo, one core, medians of %d rounds\n' "$rounds"
python3 -c "print('ours %8.0fx real time   ffmpeg amix %8.0fx real time   ratio %.2fx   (goal 100x)' % ($o, $t, $o / $t))"
