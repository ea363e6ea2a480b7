#!/usr/bin/env python3
"""Checks H.264 from the encoder program x264enc5 against ffprobe and ffmpeg.

x264_probe (under Wine) sends moving pictures through LX264Encoder and the
program into our MP4 writer. Every file must open in ffprobe as H.264 of the
profile asked, with the size, frame rate and frame count asked (frames
counted by decoding), and decode with `ffmpeg -v error` without a message.

Usage: check_x264_tools.py WINE_RUN PROBE WORKDIR"""
import os
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, decodes_silently, ffprobe_json, finish, path, probe_ok, start, windows  # noqa: E402

start("x264_tools")


# Profile number, the name ffprobe gives, size, rate, frames, kbit/s (0: the
# default quality).
cases = [
    (66, "Constrained Baseline", 320, 240, "25", 50, 0),
    (77, "Main", 320, 240, "30", 45, 0),
    (100, "High", 352, 288, "25", 40, 400),
    (100, "High", 64, 48, "24", 12, 0),
]
for profile, profile_name, width, height, rate, frames, kbps in cases:
    name = "h264_%d_%dx%d_%s.mp4" % (profile, width, height, rate)
    out = path(name)
    if os.path.exists(out):
        os.remove(out)
    if not probe_ok("mp4", str(width), str(height), rate, str(frames), str(profile), str(kbps), windows(out),
                    timeout=300):
        continue
    info = ffprobe_json(out, "-count_frames", "-show_streams", silent=True)
    if info is None:
        continue
    streams = info.get("streams", [])
    if not check(len(streams) == 1, "%s: %d streams" % (name, len(streams))):
        continue
    s = streams[0]
    check(s.get("codec_name") == "h264", "%s: codec %s" % (name, s.get("codec_name")))
    check(s.get("profile") == profile_name, "%s: profile %s, asked %s" % (name, s.get("profile"), profile_name))
    check((s.get("width"), s.get("height")) == (width, height), "%s: size %sx%s" % (name, s.get("width"), s.get("height")))
    check(s.get("r_frame_rate") == rate + "/1", "%s: rate %s" % (name, s.get("r_frame_rate")))
    check(s.get("nb_read_frames") == str(frames), "%s: %s frames decoded, %d encoded" % (name, s.get("nb_read_frames"), frames))
    decodes_silently(out)

finish("x264 tools")
