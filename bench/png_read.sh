#!/usr/bin/env bash
# The media bin's thumbnails of small PNG files (160 x 120, as bench/panels.sh
# hands the bin) on one core: the whole thumbnail and the parts of its road
# with the image library under Wine (the plain-PNG reader and, beside it,
# the platform codec every PNG file went through before), and Python's PIL
# reading the same files (decoding them, and decoding and scaling them to
# 64 x 48), taking turns for a few rounds. Processor time (user and kernel)
# on both sides. Goal: our decoding within 1.5x of PIL's. Run after
# tools/build bench_png_read.
#
#   bench/png_read.sh [FILES] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
files=${1:-200}
rounds=${2:-3}
cpu=${KESTROVA_BENCH_CPU:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTROVA_COMPONENTS_DIR="Z:$build/components"

pil() {
  taskset -c "$cpu" /usr/bin/python3 - "$work" <<'PY'
import glob, sys, time
from PIL import Image
files = sorted(glob.glob(sys.argv[1] + "/*.png"))
for label, work in (("decoding", lambda f: Image.open(f).load()),
                    ("thumbnail 64x48", lambda f: Image.open(f).convert("RGB").resize((64, 48)))):
    start, done = time.process_time(), 0
    while done < len(files) or time.process_time() - start < 2:
        work(files[done % len(files)])
        done += 1
    print("PIL       %s: %.3f ms" % (label, 1000 * (time.process_time() - start) / done))
PY
}

for round in $(seq "$rounds"); do
  taskset -c "$cpu" "$build/wine-run" "$build/bench/bench_png_read.exe" "Z:${work//\//\\}" "$files" 2>/dev/null
  pil
done >"$work/rounds.txt"

python3 - "$work/rounds.txt" "$files" "$rounds" "$cpu" <<'PY'
import re, statistics, sys
figures = {}
for line in open(sys.argv[1]).read().splitlines():
    m = re.match(r"(kestrova|PIL)\s+(.+?):\s+(-?[0-9.]+) ms", line)
    if m:
        figures.setdefault((m.group(1), m.group(2).strip()), []).append(float(m.group(3)))
print("%s PNG files 160x120, %s rounds, core %s; median processor ms a file (lowest-highest)" % tuple(sys.argv[2:5]))
for (who, label), values in figures.items():
    print("%-9s %-44s %7.3f  (%.3f-%.3f)" % (who, label + ":", statistics.median(values), min(values), max(values)))
ours = figures.get(("kestrova", "decoding from the bytes"))
reader = figures.get(("kestrova", "of which the plain-PNG reader"))
platform = figures.get(("kestrova", "the platform codec instead"))
theirs = figures.get(("PIL", "decoding"))
whole = figures.get(("kestrova", "thumbnail (read, decode, compose)"))
thumb = figures.get(("PIL", "thumbnail 64x48"))
if ours and theirs:
    print("ours / PIL, decoding:          %.2fx (goal: at most 1.5x)" % (statistics.median(ours) / statistics.median(theirs)))
if reader and theirs:
    print("ours / PIL, the reader alone:  %.2fx" % (statistics.median(reader) / statistics.median(theirs)))
if platform and theirs:
    print("platform codec / PIL:          %.2fx (the road before)" % (statistics.median(platform) / statistics.median(theirs)))
if whole and thumb:
    print("ours / PIL, whole thumbnail:   %.2fx" % (statistics.median(whole) / statistics.median(thumb)))
PY
