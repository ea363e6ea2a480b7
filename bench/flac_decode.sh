#!/usr/bin/env bash
# FLAC decoding on one core: a 10-minute 44.1 kHz stereo 16-bit file (a
# sweep on the left, brown noise on the right, made by sox and encoded by
# flac at its default level with a seek table) decoded to the end by the
# FLAC reader (bench_flac_decode under Wine, float samples in blocks of 8,192
# frames, the MD5 signature checked) beside `flac -d -c F > /dev/null`
# (which checks the signature too). Processor time (user + system) of each
# side; alternates ours and flac's for a few rounds and prints medians in
# multiples of real time. Run after tools/build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
rounds=${1:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/source.wav" synth 600 sine 110-1760 brownnoise vol 0.7
flac -s -f -o "$work/ten.flac" "$work/source.wav"
rm "$work/source.wav"
bench="$build/bench/bench_flac_decode.exe"
file=$(winepath -w "$work/ten.flac" 2>/dev/null || echo "$work/ten.flac")

ours_seconds() {
  taskset -c 0 "$build/wine-run" "$bench" "$file" | sed -n 's/.* in \([0-9.]*\) processor s.*/\1/p'
}
flac_seconds() {
  /usr/bin/time -f '%U %S' -o "$work/time" taskset -c 0 flac -s -d -c "$work/ten.flac" > /dev/null
  awk '{ print $1 + $2 }' "$work/time"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours="" theirs=""
for ((r = 0; r < rounds; ++r)); do
  ours+=" $(python3 -c "print(600 / max($(ours_seconds), 1e-3))")"
  theirs+=" $(python3 -c "print(600 / max($(flac_seconds), 1e-3))")"
done
o=$(median $ours)
t=$(median $theirs)
printf '10 min of 44.1 kHz stereo 16-bit FLAC (%d bytes) decoded on one core, medians of %d rounds\n' \
  "$(stat -c %s "$work/ten.flac")" "$rounds"
python3 -c "print('ours %6.0fx real time   flac -d %6.0fx real time   ratio %.2fx   (goal 1.0x)' % ($o, $t, $o / $t))"
