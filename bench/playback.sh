#!/usr/bin/env bash
# Preview playback of scene A in the program's main window on one core: the
# timeline's real-time loop showing the frames of the export chain in the
# canvas at the composition view's size, frames shown per second, frames
# repeated and skipped and the pacing error (shown less due, mean and
# worst), beside the headless pull of the same frames through the same
# chain. Goal: 30 fps with no frame dropped and the pacing error under
# 2 ms. Run after tools/build bench_playback.
#
#   bench/playback.sh [SECONDS] [--load] [--cached]
#
# KESTROVA_BENCH_CPU chooses the core (2 unless set). With --load a busy
# loop competes for that core during the run. With --cached the play mode
# is 2: the frames are drawn into the preview cache first, then the cache
# plays in real time (measured: that second phase).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
cpu=${KESTROVA_BENCH_CPU:-2}
seconds=${1:-5}
busy=""
mode=""
for argument in "${@:2}"; do
  case $argument in
    --load) busy=1 ;;
    --cached) mode=cached ;;
    *) echo "unknown option $argument" >&2; exit 2 ;;
  esac
done

source "$root/tools/xvfb.sh"
source "$root/tools/null-audio.sh"
kestrova_start_xvfb
# The sound plays to a null server, so that the sound's place beside the
# frames is measured.
kestrova_start_null_audio || echo "no sound server: the sound's place is not measured" >&2
load=""
cleanup() {
  [ -n "$load" ] && kill "$load" 2>/dev/null || true
  kestrova_stop_null_audio
  kestrova_stop_xvfb
}
trap cleanup EXIT
if [ -n "$busy" ]; then
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  load=$!
  echo "with a busy loop on core $cpu"
fi
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cpu" "$build/wine-run" "$build/bench/bench_playback.exe" "$seconds" $mode
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
