#!/usr/bin/env python3
"""Checks the animated GIF and PNG sinks and the image-sequence sink with
outside tools.

GIF: `gifsicle --info` gives the image count, the loop block (a loop count
other than 0 is written as asked; a negative one writes none) and the
delays; `identify -format "%T"` the same delays in ticks. At 15, 24, 30
and 29.97 fps the ticks add up to the composition's length exactly, each
within one tick of the frame's own length.

APNG: `pngcheck -v` accepts the file; a chunk reader here checks the order
IHDR acTL fcTL IDAT (fcTL fdAT)* IEND, the CRCs and the sequence numbers
shared by fcTL and fdAT; `ffprobe -count_frames` reads every frame at its
time (a delay of 70 s included); `identify apng:` the size and the frame
count. Five equal frames are all stored whole.

Image sequences: every file of every type read by `identify` (format and
size), 000000 to 000004 and nothing more; a JPEG quality of 150 is written
as 100.

Usage: check_animated_tools.py WINE_RUN PROBE WORKDIR"""
import os
import re
import struct
import sys
import zlib

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, ffprobe_json, finish, path, probe_ok, run, start, windows  # noqa: E402

start("animated_tools", fresh=True)


# --- GIF -------------------------------------------------------------------
for loop, expect in [(0, "loop forever"), (3, "loop count 3"), (-1, None)]:
    name = path("loop%d.gif" % loop)
    if not probe_ok("gif", windows(name), str(loop)):
        continue
    info = run(["gifsicle", "--info", name], text=True)
    check(info.returncode == 0, "gifsicle refused %s: %s" % (name, info.stderr))
    text = info.stdout
    check("10 images" in text, "%s: not 10 images: %s" % (name, text))
    if expect:
        check(expect in text, "%s: expected '%s' in: %s" % (name, expect, text))
    else:
        check(not re.search(r"loop (forever|count)", text), "%s: a loop block where none was asked for: %s" % (name, text))
    delays = re.findall(r"delay (\S+)s", text)
    check([float(d) for d in delays] == [0.1] * 10, "%s: gifsicle delays %s" % (name, delays))
    ticks = run(["identify", "-format", "%T\n", name], text=True).stdout.split()
    check(ticks == ["10"] * 10, "%s: identify delays %s" % (name, ticks))
    sizes = set(run(["identify", "-format", "%wx%h\n", name], text=True).stdout.split())
    check(sizes == {"64x48"}, "%s: sizes %s" % (name, sizes))


# Rates whose frames are not whole hundredths: (fps, frames, length in ticks,
# the ticks a frame may have).
for fps, frames, total, allowed in [("30", 30, 100, {3, 4}), ("15", 15, 100, {6, 7}), ("24", 48, 200, {4, 5}),
                                    ("29.97", 30, 100, {3, 4})]:
    name = path("rate%s.gif" % fps)
    if not probe_ok("gif-rate", windows(name), fps, str(frames)):
        continue
    ticks = [int(t) for t in run(["identify", "-format", "%T\n", name], text=True).stdout.split()]
    check(len(ticks) == frames, "%s: identify read %d frames" % (name, len(ticks)))
    check(sum(ticks) == total, "%s: the delays add up to %d ticks, not %d: %s" % (name, sum(ticks), total, ticks))
    check(set(ticks) <= allowed, "%s: delays %s outside %s" % (name, sorted(set(ticks)), sorted(allowed)))


# --- APNG ------------------------------------------------------------------
def png_chunks(data):
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature")
    at, chunks = 8, []
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        check(zlib.crc32(kind + body) == crc, "chunk %s at %d: bad CRC" % (kind, at))
        chunks.append((kind.decode("latin1"), body))
        at += 12 + length
    check(at == len(data), "bytes after the last chunk")
    return chunks


def check_apng(name, frames, delays_ms):
    data = open(name, "rb").read()
    chunks = png_chunks(data)
    kinds = [k for k, _ in chunks]
    expected = ["IHDR", "acTL", "fcTL", "IDAT"] + ["fcTL", "fdAT"] * (frames - 1) + ["IEND"]
    check(kinds == expected, "%s: chunks %s" % (name, kinds))
    body = dict(chunks)
    width, height = struct.unpack(">II", body["IHDR"][:8])
    check((width, height) == (64, 48), "%s: IHDR %dx%d" % (name, width, height))
    check(struct.unpack(">II", body["acTL"]) == (frames, 0), "%s: acTL %r" % (name, body["acTL"]))
    sequence, got_delays = [], []
    for kind, b in chunks:
        if kind == "fcTL":
            seq, w, h, x, y, num, den, dispose, blend = struct.unpack(">IIIIIHHBB", b)
            sequence.append(seq)
            check((w, h, x, y) == (64, 48, 0, 0), "%s: a frame not whole: %r" % (name, (w, h, x, y)))
            got_delays.append(round(num * 1000 / (den or 100)))
        elif kind == "fdAT":
            sequence.append(struct.unpack(">I", b[:4])[0])
    check(sequence == list(range(len(sequence))), "%s: sequence numbers %s" % (name, sequence))
    check(got_delays == delays_ms, "%s: delays %s, expected %s" % (name, got_delays, delays_ms))

    pc = run(["pngcheck", "-v", name], text=True)
    check(pc.returncode == 0, "%s: pngcheck: %s" % (name, pc.stdout[-500:]))
    check(pc.stdout.count("fcTL") == frames and "acTL" in pc.stdout, "%s: pngcheck chunks: %s" % (name, pc.stdout))

    info = ffprobe_json(name, "-count_frames", "-show_streams", "-show_frames")
    if info:
        stream = info["streams"][0]
        check(stream["codec_name"] == "apng" and int(stream["nb_read_frames"]) == frames,
              "%s: ffprobe stream %s %s" % (name, stream["codec_name"], stream.get("nb_read_frames")))
        check((stream["width"], stream["height"]) == (64, 48), "%s: ffprobe size" % name)
        starts = [round(float(f["pts_time"]) * 1000) for f in info["frames"]]
        expected_starts = [sum(delays_ms[:i]) for i in range(frames)]
        check(starts == expected_starts, "%s: ffprobe frame times %s, expected %s" % (name, starts, expected_starts))
        check(stream["pix_fmt"] == "rgba", "%s: pixel format %s (the alpha is kept)" % (name, stream["pix_fmt"]))
    # ImageMagick reads animated PNG through ffmpeg at a constant 10 frames
    # per second: one picture for every 100 ms the delays add up to.
    sizes = run(["identify", "-format", "%w %h\n", "apng:" + name], text=True).stdout.split("\n")[:-1]
    check(len(sizes) == sum(delays_ms) // 100 and set(sizes) == {"64 48"},
          "%s: identify read %d pictures of %s" % (name, len(sizes), set(sizes)))


if probe_ok("apng", windows(path("long.png"))):
    check_apng(path("long.png"), 4, [100, 100, 70000, 100])
if probe_ok("apng-still", windows(path("still.png"))):
    check_apng(path("still.png"), 5, [100] * 5)
    chunks = png_chunks(open(path("still.png"), "rb").read())
    first = [b for k, b in chunks if k == "IDAT"][0]
    check(all(b[4:] == first for k, b in chunks if k == "fdAT"), "still.png: equal frames not stored whole")

# --- Image sequences -------------------------------------------------------
types = {0: ("jpg", "JPEG"), 1: ("png", "PNG"), 2: ("jp2", "JP2"), 3: ("gif", "GIF"), 4: ("tiff", "TIFF"),
         5: ("png", "PNG")}
for kind, (extension, magick) in types.items():
    folder = path("seq%d" % kind)
    quality = "150" if kind == 0 else "100"
    if not probe_ok("seq", windows(folder), str(kind), quality):
        continue
    names = sorted(os.listdir(folder))
    check(names == ["%06d.%s" % (i, extension) for i in range(5)], "type %d: files %s" % (kind, names))
    for name in names:
        r = run(["identify", "-format", "%m %w %h %[channels]\n", os.path.join(folder, name)], text=True)
        fields = r.stdout.split()
        check(r.returncode == 0 and fields[:3] == [magick, "64", "48"], "type %d %s: identify %s %s" %
              (kind, name, r.stdout, r.stderr))
        if kind == 5:
            check("a" in fields[3], "type 5 %s: no alpha (%s)" % (name, fields[3]))
    if kind == 0:
        q = run(["identify", "-format", "%Q", os.path.join(folder, names[0])], text=True).stdout.strip()
        check(q == "100", "a JPEG quality of 150 was written as %s" % q)

finish("animated and sequence files")
