#!/usr/bin/env bash
# Decodes a 10-minute MP3 (44.1 kHz joint stereo, lame -V 2) on one core
# with the program's own decoder (under Wine) and with ffmpeg's decoder
# (`ffmpeg -threads 1 -i F -f null -`), taking turns for a few rounds, and
# prints the median multiple of real time of each and ours against
# ffmpeg's. Both sides count their user processor time of the whole run:
# reading the file, decoding and handing on the samples. Run after
# tools/build.
#
#   bench/mp3_decode.sh [MINUTES] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
minutes=${1:-10}
rounds=${2:-5}
cpu=${KESTROVA_BENCH_CPU:-0}
seconds=$((minutes * 60))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Music-like material: tones that move, a high partial and a little noise,
# so that the encoder uses its whole toolbox (short blocks, joint stereo).
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*(440+20*sin(t))*t)+0.2*sin(2*PI*5000*t)+0.05*random(0)*gt(sin(7*t)\,0.9)|0.3*sin(2*PI*660*t)+0.1*sin(2*PI*(9000+500*sin(3*t))*t)+0.02*random(1):s=44100:d=$seconds" \
  -c:a pcm_s16le "$work/music.wav"
lame --quiet -V 2 "$work/music.wav" "$work/music.mp3"
rm "$work/music.wav"
file=$(winepath -w "$work/music.mp3" 2>/dev/null || echo "Z:${work//\//\\}\\music.mp3")

ours() {
  taskset -c "$cpu" "$build/wine-run" "$build/bench/mp3_decode_bench.exe" "$file" |
    sed -n 's/.*: \([0-9.]*\) x real time.*/\1/p'
}
theirs() {
  local t
  t=$(taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$work/music.mp3" -f null - 2>&1 |
    grep -o 'utime=[0-9.]*' | cut -d= -f2)
  python3 -c "print($seconds / max($t, 1e-9))"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

o="" t=""
for ((r = 0; r < rounds; ++r)); do
  o+=" $(ours)"
  t+=" $(theirs)"
done
mo=$(median $o)
mt=$(median $t)
printf '%d minutes of 44.1 kHz stereo MP3 (lame -V 2), one core, medians of %d rounds\n' "$minutes" "$rounds"
printf 'rounds: ours%s / ffmpeg%s\n' "$o" "$t"
python3 -c "print('ours %7.0fx real time   ffmpeg %7.0fx real time   ratio %.2fx   (goal 1.0x)' % ($mo, $mt, $mo / $mt))"
