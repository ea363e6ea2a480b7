#!/usr/bin/env python3
"""Checks the SWF reader against files written here by the format, and
against ffprobe.

SWF files are written by this script (header, frame rectangle, frame rate
and count, then tags: SetBackgroundColor, DefineBitsLossless, PlaceObject2
and 3, RemoveObject2, DefineSound, StartSound, a sound stream head and its
blocks, a DefineSprite with frames of its own, a tag with a long header,
ShowFrame and End), plain ("FWS"), compressed with zlib ("CWS") and with
LZMA ("ZWS"). swf_probe (the reader, under Wine) prints what it read as
JSON; every field must be what was written. For plain files ffprobe must
find the frame rate the reader gives, and one packet per bitmap at the
position of its tag. ffprobe finds no stream in the compressed copies, so
these are checked against the script alone. LZMA files must be refused with
their own status, since the program has no LZMA decoder.

Usage: check_swf_tools.py WINE_RUN PROBE WORKDIR"""
import json
import lzma
import os
import struct
import subprocess
import sys
import zlib
from fractions import Fraction

wine_run, probe, workdir = sys.argv[1:4]
workdir = os.path.join(workdir, "swf_tools")
os.makedirs(workdir, exist_ok=True)
failures = []
checks = 0

# LSwfStatus
STATUS_OK, STATUS_LZMA = 0, 3


def check(ok, message):
    global checks
    checks += 1
    if not ok:
        failures.append(message)
    return ok


def path(name):
    return os.path.join(workdir, name)


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def rect_bytes(n, values):
    bits = format(n, "05b") + "".join(format(v & ((1 << n) - 1), "0%db" % n) for v in values)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


class Movie:
    """Tags in file order with the fields the reader must find in each."""

    def __init__(self, width, height, rate, count):
        self.rect = [0, width * 20, 0, height * 20]
        self.rate, self.count = rate, count
        self.data = b""
        self.expected = []
        self.levels = [{"frame": 0, "parent": -1}]
        self.bitmaps = []  # offsets of the bitmap tags

    def tag(self, code, body, force_long=False, **fields):
        level = self.levels[-1]
        at = 8 + len(rect_bytes(15, self.rect)) + 4 + len(self.data)
        if len(body) < 63 and not force_long:
            header = struct.pack("<H", code << 6 | len(body))
        else:
            header = struct.pack("<HI", code << 6 | 63, len(body))
        if code in (20, 36) and len(self.levels) == 1:
            self.bitmaps.append(at)
        self.data += header + body
        expect = dict(code=code, frame=level["frame"], parent=level["parent"], length=len(body), body=body.hex())
        expect.update(fields)
        self.expected.append(expect)
        if code == 1:
            level["frame"] += 1
        return len(self.expected) - 1

    def sprite(self, sprite_id, tags):
        """A DefineSprite whose nested tags are (code, body, fields)."""
        inner = Movie(0, 0, 0, 0)
        inner.levels = [{"frame": 0, "parent": len(self.expected)}]
        for code, body, fields in tags:
            inner.tag(code, body, **fields)
        frames = sum(1 for code, _, _ in tags if code == 1)
        body = struct.pack("<HH", sprite_id, frames) + inner.data
        self.tag(39, body, sprite=sprite_id, frameCount=frames, nested=len(tags))
        self.expected += inner.expected

    def bytes(self):
        return rect_bytes(15, self.rect) + struct.pack("<HH", self.rate, self.count) + self.data


def bitmap(cid, width, height, shade):
    pixels = b"".join(bytes([255, x * 8 % 256, y * 16 % 256, shade]) for y in range(height) for x in range(width))
    return struct.pack("<HBHH", cid, 5, width, height) + zlib.compress(pixels)


def fws(movie, version=10):
    data = movie.bytes()
    return b"FWS" + bytes([version]) + struct.pack("<I", 8 + len(data)) + data


def cws(movie, version=10):
    data = movie.bytes()
    return b"CWS" + bytes([version]) + struct.pack("<I", 8 + len(data)) + zlib.compress(data, 9)


def zws(movie, version=13):
    data = movie.bytes()
    packed = lzma.compress(data, format=lzma.FORMAT_ALONE)
    props, stream = packed[:5], packed[13:]
    return b"ZWS" + bytes([version]) + struct.pack("<II", 8 + len(data), len(stream)) + props + stream


def full_movie():
    m = Movie(550, 400, 0x0C80, 4)
    m.tag(9, b"\x10\x20\x30")
    m.tag(36, bitmap(1, 32, 16, 40))
    m.tag(26, struct.pack("<BHH", 0x06, 1, 1) + b"\x00", character=1, depth=1, hasCharacter=1, changesExisting=0)
    m.tag(14, struct.pack("<HBIh", 2, 0x2E, 1152, -40) + b"\xff\xfb\x90\x00", sound=2, format=0x2E, samples=1152,
          seek=-40, data="fffb9000")
    m.tag(15, struct.pack("<HBIIHB", 2, 0x0F, 10, 900, 2, 1) + struct.pack("<IHH", 0, 32768, 16384), sound=2,
          flags=0x0F, **{"in": 10, "out": 900, "loops": 2, "envelope": struct.pack("<IHH", 0, 32768, 16384).hex()})
    m.tag(45, struct.pack("<BBHh", 0x0E, 0x2E, 576, -12), playback=0x0E, format=0x2E, samples=576, seek=-12)
    m.tag(19, struct.pack("<Hh", 576, 3) + b"mp3", samples=576, seek=3, data=b"mp3".hex())
    m.tag(1, b"")
    m.sprite(5, [(1, b"", {}), (9, b"abc", {}), (1, b"", {}), (0, b"", {})])
    m.tag(70, bytes([0x02, 0x08]) + struct.pack("<H", 2) + b"Cls\0" + struct.pack("<H", 5), character=5, depth=2,
          hasCharacter=1, changesExisting=0)
    m.tag(26, struct.pack("<BHH", 0x10, 1, 7), depth=1, hasCharacter=0, changesExisting=1)
    m.tag(36, bitmap(3, 8, 8, 90))
    m.tag(1, b"")
    m.tag(77, b"0123456789", force_long=True, short=63, long=10)
    m.tag(28, struct.pack("<H", 2), depth=2)
    m.tag(1, b"")
    m.tag(1, b"")
    m.tag(0, b"")
    return m


def read(name, data):
    p = path(name)
    with open(p, "wb") as f:
        f.write(data)
    r = subprocess.run([wine_run, probe, windows(p)], capture_output=True)
    text = r.stdout.decode(errors="replace").strip().splitlines()
    try:
        return json.loads(text[-1])
    except (ValueError, IndexError):
        check(False, "%s: swf_probe printed %r %s" % (name, text[-3:], r.stderr[-300:]))
        return None


def check_read(name, got, movie, compressed, version, length):
    if got is None or not check(got["result"] == 0, "%s: refused: %s" % (name, got["error"])):
        return
    check(got["compressed"] == compressed and got["version"] == version and got["fileLength"] == length,
          "%s: header %s" % (name, {k: got[k] for k in ("compressed", "version", "fileLength")}))
    check(got["rect"] == movie.rect and got["rectBits"] == 15, "%s: rectangle %s" % (name, got["rect"]))
    check(got["frameRate"] == movie.rate and got["frameCount"] == movie.count,
          "%s: rate %s count %s" % (name, got["frameRate"], got["frameCount"]))
    rate = Fraction(movie.rate, 256) if movie.rate else Fraction(25)
    check(Fraction(got["fps"]) == rate, "%s: %r frames per second, not %s" % (name, got["fps"], rate))
    check(abs(got["duration"] - movie.count / rate) < 1e-9, "%s: duration %r" % (name, got["duration"]))
    tags = got["tags"]
    if not check(len(tags) == len(movie.expected), "%s: %d tags, not %d" % (name, len(tags), len(movie.expected))):
        return
    for i, (tag, expect) in enumerate(zip(tags, movie.expected)):
        wrong = {k: (tag.get(k), v) for k, v in expect.items() if tag.get(k) != v}
        check(not wrong, "%s: tag %d (code %d): got, wanted %s" % (name, i, expect["code"], wrong))


def ffprobe(p):
    r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_packets", "-of", "json", p],
                       capture_output=True)
    if r.returncode != 0:
        return None
    return json.loads(r.stdout)


def main():
    movie = full_movie()
    for version in (6, 10):
        data = fws(movie, version)
        check_read("plain-v%d.swf" % version, read("plain-v%d.swf" % version, data), movie, 0, version, len(data))
    data = cws(movie)
    check_read("compressed.swf", read("compressed.swf", data), movie, 1, 10, 8 + len(movie.bytes()))

    got = read("lzma.swf", zws(movie))
    if got is not None:
        check(got["result"] == 2 and got["status"] == STATUS_LZMA and "LZMA" in got["error"],
              "lzma.swf: not refused as LZMA: %s" % got)
    cut = cws(movie)[:-20]
    got = read("cut.swf", cut)
    if got is not None:
        check(got["result"] == 2 and got["status"] != STATUS_OK, "cut.swf: not refused: %s" % got)

    # Rates and counts beside ffprobe: one bitmap per frame, so that ffprobe
    # gives a packet for each, at the position of its tag.
    for rate, count in ((0x0C80, 3), (0x1800, 5), (0x1DF8, 4), (0x3C00, 2), (0x0080, 2)):
        m = Movie(32, 16, rate, count)
        m.tag(9, b"\x00\x00\x00")
        for f in range(count):
            m.tag(36, bitmap(f + 1, 32, 16, f * 40))
            m.tag(1, b"")
        m.tag(0, b"")
        name = "rate-%04x.swf" % rate
        got = read(name, fws(m))
        check_read(name, got, m, 0, 10, 8 + len(m.bytes()))
        probe_out = ffprobe(path(name))
        if not check(probe_out and probe_out.get("streams"), "%s: ffprobe found no stream" % name):
            continue
        # The time base is one frame of the file; r_frame_rate is rounded to
        # the nearest common rate (29.96875 becomes 30000/1001).
        theirs = 1 / Fraction(probe_out["streams"][0]["time_base"])
        check(got and Fraction(got["fps"]) == theirs, "%s: ffprobe rate %s, ours %s" % (name, theirs,
                                                                                     got and got["fps"]))
        positions = [int(p["pos"]) for p in probe_out.get("packets", [])]
        check(len(positions) == count, "%s: ffprobe %d packets for %d frames" % (name, len(positions), count))
        check(positions == m.bitmaps, "%s: ffprobe packets at %s, tags at %s" % (name, positions, m.bitmaps))
        if got:
            ours = [t["frame"] for t in got["tags"] if t["code"] == 36]
            check(ours == list(range(count)), "%s: bitmaps in frames %s" % (name, ours))

    print("%d checks, %d failed" % (checks, len(failures)))
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures or checks < 20 else 0


sys.exit(main())
