#!/usr/bin/env bash
# Scales a 1920x1080 BGRA32 frame to 1280x720 and quantises it to 256
# colours, single-threaded, with the image library (under Wine), with
# ImageMagick (-resize, -colors) and with ffmpeg's scale filter, and prints
# milliseconds per frame for each. Run after tools/build.
#
#   bench/image_scale.sh [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-20}

"$build/wine-run" "$build/bench/bench_image_scale.exe" "$frames"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$frames" "$root/bench" <<'PY'
import os
import shutil
import subprocess
import sys

work, frames = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import bench_frames  # noqa: E402

w, h = 1920, 1080
frame = os.path.join(work, "frame.raw")
# The benchmark's own frame: gradients, detail and a varying alpha.
bench_frames.write(frame)


def cpu(command, runs=1):
    """User plus system CPU seconds of the command's runs."""
    before = os.times()
    for _ in range(runs):
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


magick = shutil.which("magick") or shutil.which("convert")
# Each ImageMagick run reads and writes the raw frame once; a run without
# any processing gives that cost, which is taken off the others.
im = [magick, "-limit", "thread", "1", "-size", "%dx%d" % (w, h), "-depth", "8", "bgra:" + frame]
out = "bgra:" + os.path.join(work, "out.raw")
runs = max(1, frames // 4)
base = cpu(im + [out], runs)
print("ImageMagick, one thread, %d runs" % runs)
for name, option in (("nearest", "Point"), ("bilinear", "Triangle"), ("bicubic", "Catrom")):
    t = cpu(im + ["-filter", option, "-resize", "1280x720!", out], runs)
    print("  %-26s %8.2f ms per frame" % (name + " (-filter %s)" % option, 1000 * max(t - base, 0) / runs))
t = cpu(im + ["+dither", "-colors", "256", out], runs)
print("  %-26s %8.2f ms per frame" % ("-colors 256 (+dither)", 1000 * max(t - base, 0) / runs))
t = cpu(im + ["-dither", "FloydSteinberg", "-colors", "256", out], runs)
print("  %-26s %8.2f ms per frame" % ("-colors 256 (diffusion)", 1000 * max(t - base, 0) / runs))

# ffmpeg reads the frame once and loops it; a run without scaling gives the
# cost of reading and copying, which is taken off the others.
ff = ["ffmpeg", "-hide_banner", "-nostdin", "-threads", "1", "-filter_threads", "1", "-f", "rawvideo",
      "-pix_fmt", "bgra", "-s", "%dx%d" % (w, h), "-stream_loop", str(frames - 1), "-i", frame]
base = cpu(ff + ["-vf", "null", "-f", "null", "-"])
print("ffmpeg, one thread, %d frames" % frames)
for flags in ("neighbor", "bilinear", "bicubic"):
    t = cpu(ff + ["-vf", "scale=1280:720:flags=%s" % flags, "-f", "null", "-"])
    print("  %-26s %8.2f ms per frame" % ("scale flags=" + flags, 1000 * max(t - base, 0) / frames))
PY
