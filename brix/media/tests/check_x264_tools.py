#!/usr/bin/env python3
"""Checks H.264 from the encoder program x264enc5 against ffprobe and ffmpeg.

x264_probe (under Wine) sends moving pictures through LX264Encoder and the
program into our MP4 writer. Every file must open in ffprobe as H.264 of the
profile asked, with the size, frame rate and frame count asked (frames
counted by decoding), and decode with `ffmpeg -v error` without a message.

Usage: check_x264_tools.py WINE_RUN PROBE WORKDIR"""
import json
import os
import subprocess
import sys

wine_run, probe, workdir = sys.argv[1:4]
workdir = os.path.join(workdir, "x264_tools")
os.makedirs(workdir, exist_ok=True)
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAILED: " + message)
    return ok


def winpath(path):
    return "Z:" + path.replace("/", "\\")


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
    out = os.path.join(workdir, name)
    if os.path.exists(out):
        os.remove(out)
    r = subprocess.run([wine_run, probe, "mp4", str(width), str(height), rate, str(frames), str(profile), str(kbps),
                        winpath(out)], capture_output=True, text=True, timeout=300)
    if not check(r.returncode == 0 and r.stdout.strip().endswith("ok"),
                 "%s: x264_probe %s %s" % (name, r.stdout.strip(), r.stderr.strip()[-400:])):
        continue
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", out],
                       capture_output=True, text=True)
    if not check(r.returncode == 0 and not r.stderr, "%s: ffprobe %s" % (name, r.stderr.strip())):
        continue
    streams = json.loads(r.stdout).get("streams", [])
    if not check(len(streams) == 1, "%s: %d streams" % (name, len(streams))):
        continue
    s = streams[0]
    check(s.get("codec_name") == "h264", "%s: codec %s" % (name, s.get("codec_name")))
    check(s.get("profile") == profile_name, "%s: profile %s, asked %s" % (name, s.get("profile"), profile_name))
    check((s.get("width"), s.get("height")) == (width, height), "%s: size %sx%s" % (name, s.get("width"), s.get("height")))
    check(s.get("r_frame_rate") == rate + "/1", "%s: rate %s" % (name, s.get("r_frame_rate")))
    check(s.get("nb_read_frames") == str(frames), "%s: %s frames decoded, %d encoded" % (name, s.get("nb_read_frames"), frames))
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"], capture_output=True, text=True)
    check(r.returncode == 0 and not r.stderr.strip(), "%s: ffmpeg decode: %s" % (name, r.stderr.strip()[:400]))

print("%d cases, %d failures" % (len(cases), len(failures)))
sys.exit(1 if failures else 0)
