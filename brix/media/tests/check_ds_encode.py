#!/usr/bin/env python3
"""AVI files written through the DirectShow encode graph under Wine's filter
graph manager, read back with ffprobe and ffmpeg.

ds_encode_probe connects our video source straight to our AVI writer filter
(Wine has no video compressor that takes RGB or YUV pictures, no Color Space
Converter and no DV encoder) and writes 2 s of 160 x 120 at 25 fps, top half
red, bottom half blue, with one frame sent twice, and a 440 Hz tone at
48 kHz in blocks of 8,192 frames. Each file must hold exactly 50 pictures
the right way up and the whole tone; ten channels take more than one buffer
per block. The compressor and DV graphs fail on Wine with their reasons and
leave no file.

Usage: check_ds_encode.py WINE_RUN PROBE WORKDIR"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, decodes_silently, ffprobe_json, finish, path, run, start, windows  # noqa: E402

start("ds_encode")

# name, pixel format, channels, ffprobe's pixel format
cases = [
    ("bgr24", 1, 2, "bgr24"),
    ("bgra32", 0, 2, "bgra"),
    ("i420-no-sound", 8, 0, "yuv420p"),
    ("bgr24-ten-channels", 1, 10, "bgr24"),
]



def run_probe(mode):
    """Every case in one run under Wine: {name: what it said}."""
    r = run([sys.argv[1], sys.argv[2], mode, windows(path())])
    lines = r.stdout.decode(errors="replace").splitlines()
    check(lines and lines[-1] == "ok", "%s: %s %s" % (mode, lines[-1:] if lines else "", r.stderr[-300:]))
    return dict(line.split(" ", 1) for line in lines[:-1] if " " in line)


for name, _, _, _ in cases:
    if os.path.exists(path(name + ".avi")):
        os.remove(path(name + ".avi"))
answers = run_probe("direct")
for name, pixel, channels, pix_fmt in cases:
    out = path(name + ".avi")
    said = answers.get(name, "no answer")
    if not check(said == "ok", "%s: %s" % (name, said)):
        continue
    info = ffprobe_json(out, "-count_frames", "-show_streams", "-show_format")
    if not info:
        continue
    decodes_silently(out)
    vs = [s for s in info["streams"] if s["codec_type"] == "video"]
    aus = [s for s in info["streams"] if s["codec_type"] == "audio"]
    if check(len(vs) == 1, "%s: %d video streams" % (name, len(vs))):
        v = vs[0]
        check(v["codec_name"] == "rawvideo" and v.get("pix_fmt") == pix_fmt,
              "%s: video %s %s, not rawvideo %s" % (name, v["codec_name"], v.get("pix_fmt"), pix_fmt))
        check((v["width"], v["height"]) == (160, 120), "%s: size %dx%d" % (name, v["width"], v["height"]))
        check(v.get("r_frame_rate") == "25/1", "%s: rate %s" % (name, v.get("r_frame_rate")))
        check(int(v.get("nb_read_frames", "0") or 0) == 50, "%s: %s frames, not 50" % (name, v.get("nb_read_frames")))
        # The picture the right way up: red above, blue below.
        r = run(["ffmpeg", "-v", "error", "-i", out, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
        rgb = r.stdout
        if check(len(rgb) == 160 * 120 * 3, "%s: %d bytes of the first picture" % (name, len(rgb))):
            top = rgb[(10 * 160 + 80) * 3:(10 * 160 + 80) * 3 + 3]
            bottom = rgb[(110 * 160 + 80) * 3:(110 * 160 + 80) * 3 + 3]
            check(top[0] > 200 and top[2] < 50, "%s: top pixel %r is not red" % (name, tuple(top)))
            check(bottom[2] > 200 and bottom[0] < 50, "%s: bottom pixel %r is not blue" % (name, tuple(bottom)))
    if channels == 0:
        check(not aus, "%s: a sound stream nobody asked for" % name)
    elif check(len(aus) == 1, "%s: %d audio streams" % (name, len(aus))):
        a = aus[0]
        check(a["codec_name"] == "pcm_s16le" and int(a["sample_rate"]) == 48000 and int(a["channels"]) == channels,
              "%s: audio %s %s Hz %s channels" % (name, a["codec_name"], a["sample_rate"], a["channels"]))
        # Every block arrived whole: 12 blocks of 8,192 frames.
        r = run(["ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-f", "s16le", "-"])
        frames = len(r.stdout) // (2 * channels)
        check(frames == 12 * 8192, "%s: %d sound frames, not %d" % (name, frames, 12 * 8192))

# The graphs the export opens: Wine's compressors take neither RGB nor YUV
# pictures, and Wine has no DV encoder.
refusals = [
    ("compressor-cinepak", "The video compressor does not accept the video."),
    ("compressor-missing", "The chosen video compressor is not installed."),
    ("dv-pal", "The DV encoder is not available."),
]
for name, _ in refusals:
    if os.path.exists(path(name + ".avi")):
        os.remove(path(name + ".avi"))
answers = run_probe("graphs")
for name, words in refusals:
    said = answers.get(name, "no answer")
    check(said.startswith("failed:") and words in said, "%s: %s, not %r" % (name, said, words))
    check(not os.path.exists(path(name + ".avi")), "%s: a file was left" % name)

finish("ds encode")
