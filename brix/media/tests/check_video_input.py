#!/usr/bin/env python3
"""Opens videos made here by ffmpeg through the video dispatch with its real
back ends (video_input_probe under Wine) and compares with what ffmpeg and
ffprobe read from the same files.

A picture with four coloured corners tells a turned frame from a plain one:
a ".mov" tagged "rotate" = 90 must come out turned as ffmpeg turns it, with
width and height swapped. An audio-only file opens as sound only, a file
without sound as video only; empty, refused and truncated files open as
nothing, and none of them may hang the probe.

Usage: check_video_input.py WINE_RUN PROBE WORKDIR"""
import json
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as t  # noqa: E402

t.start("video_input", fresh=True)

W, H = 160, 120
CORNERS = ("color=c=gray:s=%dx%d:r=25:d=1,"
           "drawbox=x=0:y=0:w=40:h=30:color=red:t=fill,"
           "drawbox=x=120:y=0:w=40:h=30:color=lime:t=fill,"
           "drawbox=x=0:y=90:w=40:h=30:color=blue:t=fill,"
           "drawbox=x=120:y=90:w=40:h=30:color=white:t=fill") % (W, H)
TONE = "sine=frequency=440:sample_rate=44100:duration=1"


def probe_json(*args):
    r = t.run([t.wine_run, t.probe_program, *args], text=True, timeout=120)
    lines = [line for line in r.stdout.splitlines() if line.strip()]
    if not t.check(r.returncode == 0 and lines and lines[-1] == "ok",
                   "probe %s: exit %d, %s %s" % (" ".join(args), r.returncode, lines[-1:] or "no output",
                                                 r.stderr[-300:])):
        return None
    return json.loads(lines[-2])


def ffmpeg_corners(p):
    """The corners of the first frame as ffmpeg shows it (turned by the
    file's display matrix), as 0xRRGGBB, with the frame size."""
    ppm = p + ".ppm"
    t.ffmpeg("-i", p, "-frames:v", "1", ppm)
    with open(ppm, "rb") as f:
        magic, size, depth, data = f.read().split(b"\n", 3)
    w, h = (int(x) for x in size.split())
    if not t.check(magic == b"P6" and depth == b"255" and len(data) == w * h * 3, "%s: ffmpeg's picture" % p):
        return None, 0, 0

    def at(x, y):
        i = (y * w + x) * 3
        return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2]
    return [at(1, 1), at(w - 2, 1), at(1, h - 2), at(w - 2, h - 2)], w, h


def near(a, b, tolerance=24):
    return all(abs(((a >> s) & 255) - ((b >> s) & 255)) <= tolerance for s in (0, 8, 16))


clip = t.path("clip.mp4")
t.ffmpeg("-f", "lavfi", "-i", CORNERS, "-f", "lavfi", "-i", TONE, "-c:v", "libx264", "-pix_fmt", "yuv420p",
         "-c:a", "aac", "-shortest", clip)
mute = t.path("mute.mp4")
t.ffmpeg("-f", "lavfi", "-i", CORNERS, "-c:v", "libx264", "-pix_fmt", "yuv420p", mute)
# The muxer writes the turn (a display matrix) from the stream tag when the
# stream is copied.
turned = t.path("turned.mov")
t.ffmpeg("-i", mute, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned)
song = t.path("song.m4a")
t.ffmpeg("-f", "lavfi", "-i", TONE, "-c:a", "aac", song)
empty = t.path("empty.mp4")
open(empty, "wb").close()
refused = t.path("clip.txt")
with open(clip, "rb") as f:
    clip_bytes = f.read()
with open(refused, "wb") as f:
    f.write(clip_bytes)
truncated = t.path("truncated.mp4")
with open(truncated, "wb") as f:
    f.write(clip_bytes[:len(clip_bytes) // 2])
garbage = t.path("garbage.mkv")
with open(garbage, "wb") as f:
    f.write(bytes((i * 131 + 7) & 255 for i in range(50000)))

# A plain video with sound: the picture as ffmpeg shows it, and the sound.
got = probe_json("open", t.windows(clip))
want, w, h = ffmpeg_corners(clip)
if got and want:
    t.check(got["video"] and (got["width"], got["height"]) == (W, H), "clip.mp4: %s" % got)
    t.check(got["audio"] == 0 and got["rate"] == 44100, "clip.mp4: sound %s" % got)
    t.check(got["frames"] and got["frames"][0]["time"] == 0, "clip.mp4: first frame %s" % got["frames"][:1])
    t.check(got["frames"] and all(near(a, b) for a, b in zip(got["frames"][0]["corners"], want)),
            "clip.mp4: corners %s, ffmpeg %s" % (got["frames"][:1], want))

# "rotate" = 90: turned as ffmpeg turns it, the sides swapped.
got = probe_json("open", t.windows(turned))
want, w, h = ffmpeg_corners(turned)
if got and want:
    t.check((w, h) == (H, W), "turned.mov: ffmpeg did not turn the picture (%dx%d)" % (w, h))
    frame = got["frames"][0] if got["frames"] else {}
    t.check(got["video"] and (frame.get("width"), frame.get("height")) == (H, W),
            "turned.mov: frame size %s, not %dx%d" % (frame, H, W))
    t.check(frame and all(near(a, b) for a, b in zip(frame["corners"], want)),
            "turned.mov: corners %s, ffmpeg %s" % (frame, want))

# No sound: video only. Sound only: nothing through OpenVideoFile, the
# sound through OpenVideoFileAudio.
got = probe_json("open", t.windows(mute))
if got:
    t.check(got["video"] and got["audio"] != 0, "mute.mp4: %s" % got)
got = probe_json("open", t.windows(song))
if got:
    t.check(not got["video"] and got["audio"] != 0 and not got["frames"], "song.m4a through open: %s" % got)
got = probe_json("audio", t.windows(song))
if got:
    t.check(got["audio"] == 0 and got["rate"] == 44100 and got["peak"] > 0.1, "song.m4a sound: %s" % got)
got = probe_json("audio", t.windows(clip))
if got:
    t.check(got["audio"] == 0 and got["peak"] > 0.1, "clip.mp4 sound: %s" % got)

# Files that open as nothing, quickly and without a message.
for p in (empty, refused, truncated, garbage):
    for mode in ("open", "audio"):
        got = probe_json(mode, t.windows(p))
        if got:
            t.check(not got.get("video") and got["audio"] != 0 and not got["errors"],
                    "%s through %s: %s" % (os.path.basename(p), mode, got))

# The duration probe against ffprobe's stream duration, rounded up to ms.
info = t.ffprobe_json(clip, "-select_streams", "v:0", "-show_entries", "stream=duration")
got = probe_json("duration", t.windows(clip))
if info and got:
    want_ms = math.ceil(float(info["streams"][0]["duration"]) * 1000 - 1e-6)
    t.check(abs(got["duration"] - want_ms) <= 1, "clip.mp4 duration %s, ffprobe %d ms" % (got, want_ms))
for p in (empty, garbage):
    got = probe_json("duration", t.windows(p))
    if got:
        t.check(got["duration"] == 0, "%s duration %s" % (os.path.basename(p), got))

t.finish("check_video_input")
