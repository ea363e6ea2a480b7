#!/usr/bin/env python3
"""Runs the README's command `tools/render-example OUT-FOLDER` as written
and checks its two files: the animated PNG of the example project (4 s at
25 fps, 640 x 360: 100 frames for `ffprobe -count_frames`, accepted by
`pngcheck`) and its sound (`sox --i`: 4 s of 44,100 Hz stereo).

Usage: check_render_example.py SOURCE_ROOT OUT_FOLDER"""
import json
import os
import shutil
import subprocess
import sys

root, out = sys.argv[1:3]
shutil.rmtree(out, ignore_errors=True)
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


r = subprocess.run([os.path.join(root, "tools", "render-example"), out], capture_output=True, text=True, timeout=900)
check(r.returncode == 0, "tools/render-example answered %d: %s %s" % (r.returncode, r.stdout[-800:], r.stderr[-800:]))
png, wav = os.path.join(out, "intro.png"), os.path.join(out, "intro.wav")
fp = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", png],
                    capture_output=True, text=True)
if fp.returncode == 0:
    s = json.loads(fp.stdout)["streams"][0]
    check((s["codec_name"], s["width"], s["height"], s["nb_read_frames"]) == ("apng", 640, 360, "100"),
          "intro.png: %s" % {k: s.get(k) for k in ("codec_name", "width", "height", "nb_read_frames")})
else:
    check(False, "ffprobe cannot read intro.png: %s" % fp.stderr)
check(subprocess.run(["pngcheck", "-q", png], capture_output=True).returncode == 0, "pngcheck refuses intro.png")
sox = subprocess.run(["sox", "--i", wav], capture_output=True, text=True)
check(sox.returncode == 0 and "44100" in sox.stdout and "Channels       : 2" in sox.stdout and
      "00:00:04.00" in sox.stdout, "intro.wav: %s %s" % (sox.stdout, sox.stderr))
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("tools/render-example: both files as expected")
