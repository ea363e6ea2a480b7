#!/usr/bin/env bash
# Writes 1920x1080 frames into an animated GIF, single-threaded, each frame
# with a palette of its own and error diffusion: with the image library's
# GIF writer (under Wine; the export's road) and with ffmpeg's palettegen
# (stats_mode=single) and paletteuse (new=1, Floyd-Steinberg) on the same
# picture, and prints processor milliseconds per frame for each and their
# ratio (goal: the writer at most as slow as ffmpeg). Run after tools/build.
#
#   bench/gif_write.sh [FRAMES]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KESTROVA_BUILD_DIR:-$root/build}
frames=${1:-10}

ours=$("$build/wine-run" "$build/bench/bench_gif_write.exe" "$frames")
printf '%s\n' "$ours"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$frames" "$root/bench" "$ours" <<'PY'
import os
import re
import subprocess
import sys

work, frames = sys.argv[1], int(sys.argv[2])
ours = {}
for label, key in (("WriteFrame (all stages)", "the bench picture"), ("WriteFrame, a flat frame", "a flat frame")):
    m = re.search(re.escape(label) + r"\s+([0-9.]+) ms", sys.argv[4])
    if m:
        ours[key] = float(m.group(1))
stages = [re.search(re.escape(label) + r"\s+([0-9.]+) ms", sys.argv[4]) for label in ("error diffusion onto it", "LZW")]
if all(stages):
    ours["indexing"] = sum(float(m.group(1)) for m in stages)
sys.path.insert(0, sys.argv[3])
import bench_frames  # noqa: E402

frame = os.path.join(work, "frame.raw")
bench_frames.write(frame, opaque=True)
# The flat frame of the benchmark (a grey ramp, a ball and a square).
flat = os.path.join(work, "flat.raw")
rows = []
for y in range(1080):
    row = bytearray()
    for x in range(1920):
        grey = x * 255 // 1919
        bgr = (grey, grey, grey)
        if (x - 300) ** 2 + (y - 540) ** 2 < 150 * 150:
            bgr = (38, 115, 242)
        if 1300 < x < 1600 and 200 < y < 500:
            bgr = (115, 204, 64)
        row += bytes(bgr) + b"\xff"
    rows.append(bytes(row))
with open(flat, "wb") as f:
    f.write(b"".join(rows))


def cpu(command):
    """User plus system CPU seconds of the command."""
    before = os.times()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


print("ffmpeg, one thread, %d frames of 1920 x 1080" % frames)
for name, picture in (("the bench picture", frame), ("a flat frame", flat)):
    ff = ["ffmpeg", "-hide_banner", "-nostdin", "-y", "-threads", "1", "-filter_threads", "1", "-f", "rawvideo",
          "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "30", "-stream_loop", str(frames - 1), "-i", picture]
    # Reading the frames and writing nothing: the cost taken off the others.
    base = cpu(ff + ["-vf", "null", "-f", "null", "-"])
    gif = os.path.join(work, "out.gif")
    graph = ("split[a][b];[a]palettegen=stats_mode=single:max_colors=256[p];"
             "[b][p]paletteuse=new=1:dither=floyd_steinberg")
    t = cpu(ff + ["-filter_complex", graph, "-f", "gif", gif])
    peer = 1000 * max(t - base, 0) / frames
    print("  %-34s %8.2f ms per frame" % ("palettegen + paletteuse, " + name, peer))
    if name in ours and peer > 0:
        print("  %-34s %8.2f x ffmpeg's time (goal: at most 1.00)" % ("ours, " + name, ours[name] / peer))
    # The palettes alone: what is left is paletteuse's error diffusion and
    # the GIF encoder, beside our indexing and LZW stages.
    generated = cpu(ff + ["-vf", "palettegen=stats_mode=single:max_colors=256", "-f", "null", "-"])
    use = 1000 * max(t - generated, 0) / frames
    print("  %-34s %8.2f ms per frame" % ("paletteuse + GIF encoding, " + name, use))
    if name == "the bench picture" and "indexing" in ours and use > 0:
        print("  %-34s %8.2f x ffmpeg's time (goal: at most 1.00)" % ("ours, diffusion + LZW", ours["indexing"] / use))
PY
