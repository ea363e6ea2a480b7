#!/usr/bin/env bash
# Blur, Hue and Saturation at their default strengths over one 1920x1080
# BGRA32 frame, on one core: the effects benchmark (under Wine) beside
# ffmpeg's gblur and hue filters at matching strength on the same picture,
# in milliseconds of processor time per frame, alternating ours and ffmpeg's
# for a few rounds and printing the medians. Run after tools/build.
#   Blur / Sharpen 12.5: a Gaussian of sigma 12.5 / 3 -> gblur=sigma=4.1667
#   Hue 90:               a turn of 90 degrees        -> hue=h=90
#   Saturation 25:        colours spread by 3^0.25    -> hue=s=1.3161
# Processor time rather than elapsed time on both sides, so that a busy
# machine does not count against either; the script and everything it runs
# are pinned to one core (KESTROVA_BENCH_CPU, 0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-100}
rounds=${2:-3}
cpu=${KESTROVA_BENCH_CPU:-0}
taskset -cp "$cpu" $$ >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/bench/bench_ffmpeg.sh"
write_bench_frame

ids=(16 25 24)
names=("Blur" "Hue" "Saturation")
filters=("gblur=sigma=4.1667" "hue=h=90" "hue=s=1.3161")
# The formats ffmpeg converts the frame into for each filter: their cost is
# taken off for the "filter alone" column.
formats=("format=gbrap" "format=yuva444p" "format=yuva444p")

ours_seconds() {  # repetitions, effect id -> user seconds of the whole benchmark run
  /usr/bin/time -f %U "$build/wine-run" "$build/bench/bench_effects.exe" "$1" "$2" 2>&1 >/dev/null | tail -1
}

# Our milliseconds per frame: a run of 10 frames taken off one of 10 +
# $frames, which leaves the frames alone; each frame pulls two copies of the
# picture (the source's own timing, then the effect's upstream), whose cost a
# run without an effect (id 13 has none) gives.
ours_ms() {  # effect id
  local long short copyLong copyShort
  long=$(ours_seconds $((10 + frames)) "$1")
  short=$(ours_seconds 10 "$1")
  copyLong=$(ours_seconds $((10 + frames)) 13)
  copyShort=$(ours_seconds 10 13)
  python3 -c "print(max(($long - $short) - 2 * ($copyLong - $copyShort), 0) * 1000 / $frames)"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A ours whole alone
for ((r = 0; r < rounds; ++r)); do
  base=$(ffmpeg_seconds null)
  for i in "${!ids[@]}"; do
    ours[$i]+=" $(ours_ms "${ids[$i]}")"
    t=$(ffmpeg_seconds "${filters[$i]}")
    c=$(ffmpeg_seconds "${formats[$i]}")
    whole[$i]+=" $(python3 -c "print(max($t - $base, 1e-9) * 1000 / $frames)")"
    alone[$i]+=" $(python3 -c "print(max($t - $c, 1e-9) * 1000 / $frames)")"
  done
done

printf '1920x1080, one core, processor ms per frame, medians of %d rounds\n' "$rounds"
printf '%-11s %8s  %-20s %11s %13s %8s %9s\n' effect ours "ffmpeg filter" "ffmpeg run" "filter alone" "ratio" "ratio"
printf '%-11s %8s  %-20s %11s %13s %8s %9s\n' "" "" "" "" "" "to run" "to alone"
for i in "${!ids[@]}"; do
  o=$(median ${ours[$i]})
  w=$(median ${whole[$i]})
  a=$(median ${alone[$i]})
  python3 -c "print('%-11s %8.2f  %-20s %11.2f %13.2f %7.2fx %8.2fx' % ('${names[$i]}', $o, '${filters[$i]}', $w, $a, $o / $w, $o / $a))"
done
echo "ffmpeg run: the whole ffmpeg run less one that only reads the frames (it converts BGRA32 into the"
echo "filter's own format as part of the work); filter alone: less a run that only converts."
