#!/usr/bin/env bash
# Encodes the same 1920x1080 I420 pictures (ffmpeg's moving test pattern) to
# H.264 in MP4 on one core, through our encoder program x264enc5 (its
# parent under Wine, the program under Wine) and through ffmpeg's libx264,
# with the same preset (medium), rate control (constant quality 23, the
# default quality), profile (high) and one thread, taking turns for a few
# rounds. Prints the median seconds of each and ours against ffmpeg's. The
# setup's x264.exe (the same library build as our program's, under Wine, no
# pipes; its own clock) runs beside them: ours against it is the cost of our
# pipes, shared window and copies alone, and it against ffmpeg that of the
# Windows build under Wine. Run after tools/build.
#
#   bench/x264_program.sh [FRAMES] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set). The pictures take
# 3 MB a frame in a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-300}
rounds=${2:-3}
cpu=${KESTROVA_BENCH_CPU:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/tools/wine-env.sh"
ffmpeg -hide_banner -nostdin -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt yuv420p -f rawvideo "$work/frames.yuv"

ours() {
  KESTROVA_COMPONENTS_DIR="Z:$build/components" taskset -c "$cpu" "$build/wine-run" \
    "$build/bench/bench_x264_program.exe" 1920 1080 30 "$frames" "Z:$work/frames.yuv" "Z:$work/ours.mp4"
}
theirs() {
  local t
  t=$(taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 \
    -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i "$work/frames.yuv" \
    -c:v libx264 -preset medium -crf 23 -profile:v high -threads 1 -y "$work/ffmpeg.mp4" 2>&1 |
    grep -o 'rtime=[0-9.]*' | cut -d= -f2)
  python3 -c "print('ffmpeg    libx264: %.3f s  (%.1f fps)' % ($t, $frames / $t))"
}
library() {
  local fps
  fps=$(taskset -c "$cpu" "$build/wine-run" "$build/deps/bin/x264.exe" --preset medium --crf 23 --profile high \
    --threads 1 --input-res 1920x1080 --fps 30 --frames "$frames" -o "Z:$work/library.264" "Z:$work/frames.yuv" 2>&1 |
    grep -o 'encoded [0-9]* frames, [0-9.]* fps' | awk '{print $4}')
  python3 -c "print('library   x264.exe: %.3f s  (%.1f fps)' % ($frames / $fps, $fps))"
}

for round in $(seq "$rounds"); do
  ours
  theirs
  library
done | tee "$work/rounds.txt"

# Both files must hold every picture, at sizes that show the same work.
for f in ours ffmpeg; do
  n=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/$f.mp4")
  echo "$f.mp4: $n frames, $(stat -c %s "$work/$f.mp4") bytes"
done

python3 - "$work/rounds.txt" "$frames" "$rounds" "$cpu" <<'PY'
import re, statistics, sys
runs = {"kestrova": [], "ffmpeg": [], "library": []}
for line in open(sys.argv[1]):
    m = re.match(r"(kestrova|ffmpeg|library)\s+\S+:\s+([0-9.]+) s", line)
    if m:
        runs[m.group(1)].append(float(m.group(2)))
ours, theirs, library = runs["kestrova"], runs["ffmpeg"], runs["library"]
print("%s frames 1920x1080, %s rounds, core %s; median seconds (lowest-highest)" % tuple(sys.argv[2:5]))
print("kestrova  x264enc5: %7.2f  (%.2f-%.2f)" % (statistics.median(ours), min(ours), max(ours)))
print("ffmpeg    libx264:  %7.2f  (%.2f-%.2f)" % (statistics.median(theirs), min(theirs), max(theirs)))
print("library   x264.exe: %7.2f  (%.2f-%.2f)" % (statistics.median(library), min(library), max(library)))
for label, a, b in (("ours / ffmpeg:  ", ours, theirs), ("ours / x264.exe:", ours, library),
                    ("x264.exe / ffmpeg:", library, theirs)):
    ratios = [x / y for x, y in zip(a, b)]
    print("%-18s %.3fx  (%.3f-%.3fx)" % (label, statistics.median(ratios), min(ratios), max(ratios)))
PY
