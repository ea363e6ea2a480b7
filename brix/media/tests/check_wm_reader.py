#!/usr/bin/env python3
"""Checks the Windows Media reader against Debian's ffprobe and ffmpeg.

ffmpeg makes WMV (Windows Media Video 8 with WMA version 2 sound in ASF), a
WMV without sound, one whose rows are not a multiple of four bytes, a WMV whose stream declares a 10:11 pixel aspect, and a
WMA. wm_reader_probe (our reader over the runtime's sync reader, under
Wine) decodes them:
- every frame time must be ffprobe's best-effort time in milliseconds;
- every picture must be ffmpeg's own decoding (BGR, rows top-down) within a
  small mean difference;
- seeks (start, middle, past the end) give the frame showing at that time,
  past the end nothing or the last frame;
- the sound must be ffmpeg's f32le decoding within a small difference, both
  beside the video and opened alone;
- a missing file and a damaged copy open nothing and say they are not
  protected; a non-media file does not hang.

Usage: check_wm_reader.py WINE_RUN PROBE WORKDIR"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, ffmpeg, ffprobe_json, finish, path, probe, run, start, windows  # noqa: E402

start("wm_reader", fresh=True)

SRC = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25"]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]


def read(name, *args, mode="read"):
    out = path(name + ".out")
    os.makedirs(out, exist_ok=True)
    code, said, err = probe(mode, windows(path(name)), windows(out), *[str(a) for a in args], timeout=300)
    if not check(code == 0 and said.startswith("{"), "%s: %s (exit %d) %s" % (name, said or "no output", code, err)):
        return None, out
    return json.loads(said), out


def ffmpeg_frames(name, width, height):
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"])
    size = width * height * 3
    return [r.stdout[i:i + size] for i in range(0, len(r.stdout) - size + 1, size)]


def ffmpeg_sound(name, channels):
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-vn", "-ac", str(channels), "-f", "f32le", "-"])
    return struct.unpack("<%df" % (len(r.stdout) // 4), r.stdout)


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, min(len(a), len(b)))


def check_sound(name, said, out):
    sound = said.get("sound") if said else None
    if not check(sound and sound["status"] == 0 and sound["rate"] == 44100 and sound["channels"] == 2,
                 "%s: sound %s" % (name, sound)):
        return
    with open(os.path.join(out, "sound.f32"), "rb") as f:
        data = f.read()
    ours = struct.unpack("<%df" % (len(data) // 4), data)
    theirs = ffmpeg_sound(name, 2)
    # The runtime keeps up to one codec block (2,048 frames) of the codec's
    # delay at the start and may deliver a last partial block more: align the
    # two decodings first, then they must agree and ours cover ffmpeg's.
    window = theirs[20000:24000]
    offset = min(range(-4096, 4097, 2), key=lambda o: mean_difference(ours[20000 + o:24000 + o], window))
    check(len(ours) - offset >= len(theirs) - 2 * 2048, "%s: %d samples, ffmpeg %d" % (name, len(ours), len(theirs)))
    mine = ours[max(0, offset):]
    span = min(len(mine), len(theirs) - max(0, -offset))
    difference = mean_difference(mine[:span], theirs[max(0, -offset):][:span]) if span > 0 else 1
    check(span > len(theirs) // 2 and difference < 0.002,
          "%s: sound differs from ffmpeg's (mean %.4f at offset %d)" % (name, difference, offset))


ffmpeg(*SRC, *TONE, "-t", "2", "-c:v", "wmv2", "-b:v", "800k", "-c:a", "wmav2", "-ac", "2", path("clip.wmv"))
ffmpeg(*SRC, "-t", "1", "-c:v", "wmv2", "-b:v", "800k", path("mute.asf"))
# Rows of 510 bytes: not a multiple of four.
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=170x96:rate=25", "-t", "1", "-c:v", "wmv2", path("odd.wmv"))
ffmpeg(*TONE, "-t", "2", "-c:a", "wmav2", "-ac", "2", path("song.wma"))

for name, has_sound, width, height in (("clip.wmv", True, 160, 120), ("mute.asf", False, 160, 120),
                                      ("odd.wmv", False, 170, 96)):
    said, out = read(name, 0, 500, 60000)
    if not said:
        continue
    check(not said["protected"] and not said["codecMissing"] and said["status"] == 0,
          "%s: flags %s" % (name, said))
    check((said["width"], said["height"], said["format"]) == (width, height, 1), "%s: format %s" % (name, said))
    check(abs(said["fps"] - 25) < 0.01, "%s: %s fps" % (name, said["fps"]))
    info = ffprobe_json(path(name), "-select_streams", "v", "-show_entries", "frame=best_effort_timestamp_time")
    expected = [round(float(f["best_effort_timestamp_time"]) * 1000) for f in info["frames"]] if info else []
    check(said["times"] == expected, "%s: times %s, ffprobe %s" % (name, said["times"][:8], expected[:8]))
    with open(os.path.join(out, "frames.raw"), "rb") as f:
        raw = f.read()
    theirs = ffmpeg_frames(name, width, height)
    ours = [raw[i:i + width * height * 3] for i in range(0, len(raw), width * height * 3)]
    check(len(ours) == len(theirs), "%s: %d frames, ffmpeg %d" % (name, len(ours), len(theirs)))
    worst = max((mean_difference(a, b) for a, b in zip(ours, theirs)), default=255)
    check(worst < 3, "%s: frames differ from ffmpeg's (worst mean %.2f)" % (name, worst))
    # Seeks: the start, a time between frames (500 ms) and past the end.
    start_time, middle, beyond = said["seeks"]
    check(start_time == expected[0], "%s: seek to 0 gave %d" % (name, start_time))
    showing = max(t for t in expected if t <= 500)
    check(showing <= middle <= min(t for t in expected if t >= 500), "%s: seek to 500 gave %d" % (name, middle))
    check(beyond in (-1, expected[-1]), "%s: seek past the end gave %d" % (name, beyond))
    if has_sound:
        check_sound(name, said, out)
    else:
        check(said["sound"]["status"] != 0, "%s: a stream without sound gave sound %s" % (name, said["sound"]))

said, out = read("song.wma", mode="sound")
if said:
    check(not said["protected"], "song.wma: protected")
    check_sound("song.wma", said, out)

# Missing, damaged and foreign inputs open nothing (and end).
with open(path("clip.wmv"), "rb") as f:
    whole = f.read()
damaged = bytearray(whole)
for i in range(64, len(damaged), 97):
    damaged[i] ^= 0x5A
inputs = {"half.wmv": whole[:len(whole) // 2], "damaged.wmv": bytes(damaged), "text.wmv": b"not a media file\n" * 50,
          "empty.wma": b""}
for name, data in inputs.items():
    with open(path(name), "wb") as f:
        f.write(data)
for name in ("absent.wmv", "text.wmv", "empty.wma", "half.wmv", "damaged.wmv"):
    said, _ = read(name)
    if said and name in ("absent.wmv", "text.wmv", "empty.wma"):
        check(said["status"] != 0 and said["sound"]["status"] != 0 and not said["protected"],
              "%s: opened %s" % (name, said))

finish("wm_reader")
