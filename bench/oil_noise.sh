#!/usr/bin/env bash
# Oil Painting and Noise Reduction over the benchmarks' 1920x1080 frame on
# one processor: the effects' filters (under Wine, through bench_effects at
# their default settings), ImageMagick's -paint at the same window and
# ffmpeg's nlmeans at the same patch, search window and strength, in
# milliseconds per frame. Run after tools/build.
#
#   bench/oil_noise.sh [REPETITIONS]
#
# Matching settings: Oil Painting's radius 3 is the 7 x 7 window of -paint 3.
# Noise Reduction compares 7 x 7 patches over a 21 x 21 window (radius 3,
# extent 10), as p=7:r=21 does. It weighs a patch e^-(d - 2s^2) / (ks)^2
# for d the patch's squared distance over the three channels as 0..1 and
# s = k = 0.5, that is e^(8 - D / 4064) for D the same distance as 0..255
# (1 wherever D is below 8 x 4064).
# nlmeans weighs each plane by e^-D' / (10 s)^2 for D' that plane's distance,
# about D / 3: e^-(D / 4064) at s = 3.7.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
repetitions=${1:-3}

"$build/wine-run" "$build/bench/bench_effects.exe" "$repetitions" 9 72 | grep -v 'fade points'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$repetitions" "$root/bench" <<'PY'
import os
import shutil
import subprocess
import sys
import time

work, runs = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import bench_frames  # noqa: E402

w, h = 1920, 1080
frame = os.path.join(work, "frame.raw")
# The frame bench_effects filters: gradients and detail, opaque.
bench_frames.write(frame, opaque=True)


# bench_effects holds itself to processor 0 and times frames by the clock on
# the wall; the others run on processor 0 too and are timed the same way, so
# that work of other programs on that processor weighs on both alike.
pin = ["taskset", "-c", "0"] if shutil.which("taskset") else []


def seconds(command, runs=1):
    """Wall-clock seconds of the command's runs."""
    start = time.perf_counter()
    for _ in range(runs):
        subprocess.run(pin + command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


# Each run reads and writes the frame once; a run without the filter gives
# that cost, which is taken off.
magick = shutil.which("magick") or shutil.which("convert")
im = [magick, "-limit", "thread", "1", "-size", "%dx%d" % (w, h), "-depth", "8", "bgra:" + frame]
out = "bgra:" + os.path.join(work, "out.raw")
base = seconds(im + [out], runs)
t = seconds(im + ["-paint", "3", out], runs)
print("ImageMagick, one thread, %d runs: -paint 3 %10.2f ms/frame" % (runs, 1000 * max(t - base, 0) / runs))

ff = ["ffmpeg", "-hide_banner", "-nostdin", "-threads", "1", "-filter_threads", "1", "-f", "rawvideo",
      "-pix_fmt", "bgra", "-s", "%dx%d" % (w, h), "-stream_loop", str(runs - 1), "-i", frame]
base = seconds(ff + ["-vf", "format=gbrp", "-f", "null", "-"])
t = seconds(ff + ["-vf", "format=gbrp,nlmeans=s=3.7:p=7:r=21", "-f", "null", "-"])
print("ffmpeg, one thread, %d frames: nlmeans s=3.7:p=7:r=21 %10.2f ms/frame" % (runs, 1000 * max(t - base, 0) / runs))
PY
