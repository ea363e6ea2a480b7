#!/usr/bin/env bash
# Writes an ISO 9660 + Joliet image of FILES files of about BYTES bytes in
# all (default 10,000 files, 4 GiB) with the image planner and writer (under
# Wine; the road of the data-disc burn to an image file) and with
# `xorriso -as mkisofs -J` on the same folder, three rounds each taking
# turns, and prints the best seconds of each and their ratio (goal: at most
# 1.00): ours as the program measures its own work (the tree, the plan and
# the writing; Wine's start and end of the process shown apart), xorriso's
# as the wall time of its run. Run after tools/build; needs about three
# times BYTES on disk.
#
#   bench/disc_image.sh [FILES] [BYTES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
files=${1:-10000}
bytes=${2:-4294967296}

work=$(mktemp -d "${TMPDIR:-/tmp}/disc-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$work/source" "$files" "$bytes" <<'PY'
import os
import sys

folder, files, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = os.urandom(1 << 20)
each = total // files
for i in range(files):
    sub = os.path.join(folder, "folder %03d" % (i // 100))
    os.makedirs(sub, exist_ok=True)
    size = max(1, each + (i % 7 - 3) * 1000)
    with open(os.path.join(sub, "file number %05d.bin" % i), "wb") as f:
        at = (i * 4099) % len(block)
        left = size
        while left:
            piece = block[at:at + left]
            f.write(piece)
            left -= len(piece)
            at = 0
PY
windows="Z:$(echo "$work/source" | tr / '\\')"
best_ours=""
best_peer=""
for round in 1 2 3; do
  start=$(date +%s.%N)
  "$build/wine-run" "$build/bench/bench_disc_image.exe" 20 "$windows" "Z:$(echo "$work/ours.iso" | tr / '\\')" \
    > "$work/ours.txt"
  end=$(date +%s.%N)
  wall=$(echo "$end - $start" | bc)
  ours=$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$work/ours.txt")
  echo "round $round, ours:    ${ours} s ($(cat "$work/ours.txt"); ${wall} s with Wine's process start and end)"
  rm -f "$work/ours.iso"
  start=$(date +%s.%N)
  xorriso -as mkisofs -quiet -J -V BENCH -o "$work/peer.iso" "$work/source" 2>/dev/null
  end=$(date +%s.%N)
  peer=$(echo "$end - $start" | bc)
  echo "round $round, xorriso: ${peer} s"
  rm -f "$work/peer.iso"
  if [ -z "$best_ours" ] || [ "$(echo "$ours < $best_ours" | bc)" = 1 ]; then best_ours=$ours; fi
  if [ -z "$best_peer" ] || [ "$(echo "$peer < $best_peer" | bc)" = 1 ]; then best_peer=$peer; fi
done
echo "best of 3: ours ${best_ours} s, xorriso -as mkisofs ${best_peer} s, ratio $(echo "scale=2; $best_ours / $best_peer" | bc) (goal: at most 1.00)"
