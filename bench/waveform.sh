#!/usr/bin/env bash
# The timeline's waveform of a one-hour 44.1 kHz stereo 16-bit WAV made by
# sox (brown noise under a slow swell), on one core: bench_waveform under
# Wine opens the sound as a sound row does (the object's sound as the mix
# plays it), has the waveform renderer's worker compute 1,920 columns and
# draws them, for the first screen at 10 s, 1 min and 10 min of the ruler
# and for the whole hour; beside it bench/waveform_peaks.py reads the same
# file's header as `sox --i` does and scans the same 1,920 columns with
# numpy. The columns of both are compared byte for byte. Alternates ours and
# numpy's for a few rounds and prints medians of the wall-clock time.
# Goals: the whole hour faster than numpy; the first screen of the file
# drawn in under 100 ms. Run after tools/build.
#
#   bench/waveform.sh [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
rounds=${1:-3}
cpu=${KESTROVA_BENCH_CPU:-0}
columns=1920

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/hour.wav" synth 3600 brownnoise brownnoise tremolo 0.01 60 vol 0.8
bench="$build/bench/bench_waveform.exe"
file=$(winepath -w "$work/hour.wav" 2>/dev/null || echo "$work/hour.wav")
python=/usr/bin/python3

ours=() theirs=()
for ((r = 0; r < rounds; ++r)); do
  taskset -c "$cpu" "$build/wine-run" "$bench" "$file" "$columns" 10 60 600 0 > "$work/ours.txt"
  taskset -c "$cpu" "$python" "$root/bench/waveform_peaks.py" "$work/hour.wav" "$columns" > "$work/numpy.txt"
  ours+=("$(grep '^span' "$work/ours.txt" | sed -n 's/.* drawn in \([0-9.]*\) ms.*/\1/p' | paste -sd' ')")
  theirs+=("$(awk '/^seconds/ { print $2 * 1000 }' "$work/numpy.txt")")
done
grep '^span' "$work/ours.txt"
"$python" - "$work/ours.txt" "$work/numpy.txt" "${ours[@]/#/ours:}" "${theirs[@]/#/numpy:}" <<'EOF'
import statistics, sys
ours_file, numpy_file = sys.argv[1:3]
ours = [list(map(float, a[5:].split())) for a in sys.argv[3:] if a.startswith("ours:")]
theirs = [float(a[6:]) for a in sys.argv[3:] if a.startswith("numpy:")]
def hexes(path):
    d = {}
    for line in open(path):
        k, _, v = line.strip().partition(" ")
        if k in ("positive", "negative"):
            d[k] = bytes.fromhex(v)
    return d
a, b = hexes(ours_file), hexes(numpy_file)
same = sum(x == y for k in a for x, y in zip(a[k], b[k]))
near = sum(abs(x - y) <= 1 for k in a for x, y in zip(a[k], b[k]))
total = sum(len(a[k]) for k in a)
spans = ["10 s", "1 min", "10 min", "1 hour"]
medians = [statistics.median(r[i] for r in ours) for i in range(len(spans))]
numpy_ms = statistics.median(theirs)
print("first screen (1,920 columns) drawn, median of %d rounds: %s" %
      (len(ours), ", ".join("%s %.0f ms" % (s, m) for s, m in zip(spans, medians))))
print("whole hour: ours %.0f ms   numpy %.0f ms   ratio %.2fx   (goal: under 1.0x; first screen under 100 ms)" %
      (medians[-1], numpy_ms, medians[-1] / numpy_ms))
print("columns equal to numpy's: %d of %d (within 1: %d)" % (same, total, near))
EOF
