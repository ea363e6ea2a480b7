#!/usr/bin/env bash
# The background render of scene A (1920 x 1080, 30 fps) to APNG on one
# core: bench_background_render prints the renderer alone, the whole
# background render ("-bgproc -render_apng") and the PNG encoding of one
# frame; beside it ffmpeg's APNG encoder encodes the same rendered frames
# (raw BGRA) on one thread, taking turns for a few rounds. Run after
# tools/build.
#
#   bench/background_render.sh [FRAMES] [ROUNDS]
#
# KESTROVA_BENCH_CPU chooses the core (0 unless set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-60}
rounds=${2:-2}
cpu=${KESTROVA_BENCH_CPU:-0}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw="Z:${work//\//\\}\\frames.raw"

peer() {  # -> frames per second of ffmpeg's APNG encoder on the raw frames
  local base t
  base=$(taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -f rawvideo -pix_fmt bgra \
    -s 1920x1080 -r 30 -i "$work/frames.raw" -f null - 2>&1 | grep -o 'utime=[0-9.]*' | cut -d= -f2)
  t=$(taskset -c "$cpu" ffmpeg -hide_banner -nostdin -benchmark -threads 1 -f rawvideo -pix_fmt bgra \
    -s 1920x1080 -r 30 -i "$work/frames.raw" -c:v apng -plays 0 -f apng -y "$work/peer.png" 2>&1 |
    grep -o 'utime=[0-9.]*' | cut -d= -f2)
  python3 -c "print('  ffmpeg APNG encoder (1 thread)         %7.2f fps  (%.1f ms per frame), file %d bytes' % \
($frames / max($t - $base, 1e-9), 1000 * max($t - $base, 1e-9) / $frames, $(stat -c %s "$work/peer.png")))"
}

for round in $(seq "$rounds"); do
  echo "round $round"
  if [ "$round" -eq 1 ]; then
    taskset -c "$cpu" "$build/wine-run" "$build/bench/bench_background_render.exe" "$frames" "$raw"
  else
    taskset -c "$cpu" "$build/wine-run" "$build/bench/bench_background_render.exe" "$frames"
  fi
  peer
done
