#!/usr/bin/env python3
"""Checks the MP4 and AVI writers against ffprobe, ffmpeg and a box reader.

H.264 (libx264, with B-frames), AAC and MP3 streams made by Debian's ffmpeg
go through mux_probe (our writers, under Wine). Every file must be read by
`ffprobe -show_streams -show_packets` with the streams and packets we wrote
and decoded by `ffmpeg -v error -i OUT -f null -` without a single message.
The boxes and chunks are read here, independently of the writers: the MP4
box tree (ftyp, mdat, moov, stts, ctts, stss, avcC, esds, stco/co64) and the
AVI RIFF tree (hdrl, movi, idx1, OpenDML indx/ix00/ix01 and AVIX segments).

MP4 timing: at 30, 29.97, 23.976 (typed and as 24000/1001), 25, 60 and 7.3
frames per second the track timescale and frame duration are those of the
writer's rule, and ffprobe's presentation times are exactly the source's.

Sparse runs: an MP4 past 4 GiB (64-bit "mdat" and "co64") and an AVI past
the first 1,000,000,000 bytes ("AVIX" segments, standard and super indexes)
whose large packets were never written; the indexes must still point at the
small packets, which name themselves.

Usage: check_mux_tools.py WINE_RUN PROBE WORKDIR"""
import math
import os
import struct
import sys
from fractions import Fraction

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import (  # noqa: E402
    check, decodes_silently, ffmpeg, ffprobe_json, finish, make_h264, path, probe_ok, run, start, windows)

start("mux_tools")


def ffprobe(p):
    return ffprobe_json(p, "-show_streams", "-show_packets")


# ------------------------------------------------------------------ MP4 boxes

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"udta"}


def read_boxes(data, start, end):
    """(type, payload start, payload end) of the boxes in data[start:end]."""
    boxes = []
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        head = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            head = 16
        elif size == 0:
            size = end - at
        if size < head or at + size > end:
            raise ValueError("box %r at %d overruns its parent" % (kind, at))
        boxes.append((kind, at + head, at + size))
        at += size
    if at != end:
        raise ValueError("stray bytes at %d" % at)
    return boxes


def tree(data, start, end):
    node = {}
    for kind, a, b in read_boxes(data, start, end):
        node.setdefault(kind, []).append(tree(data, a, b) if kind in CONTAINERS else (a, b))
    return node


def full(data, box):
    a, b = box
    return data[a], data[a + 4:b]


def descriptor(buf, at):
    tag = buf[at]
    at += 1
    length = 0
    for _ in range(4):
        byte = buf[at]
        at += 1
        length = length << 7 | (byte & 0x7F)
        if not byte & 0x80:
            break
    return tag, at, at + length


def top_level(f, size):
    """Top-level boxes of a file read by seeking (sparse files)."""
    boxes = []
    at = 0
    while at < size:
        f.seek(at)
        head = f.read(16)
        s, kind = struct.unpack(">I4s", head[:8])
        h = 8
        if s == 1:
            s = struct.unpack(">Q", head[8:16])[0]
            h = 16
        if s < h or at + s > size:
            raise ValueError("top-level box %r at %d overruns the file" % (kind, at))
        boxes.append((kind, at, at + h, at + s))
        at += s
    return boxes


def parse_track(data, trak):
    t = {}
    ver, body = full(data, trak[b"tkhd"][0])
    t["id"] = struct.unpack(">I", body[16:20] if ver else body[8:12])[0]
    mdia = trak[b"mdia"][0]
    ver, body = full(data, mdia[b"mdhd"][0])
    t["timescale"], t["duration"] = (struct.unpack(">IQ", body[16:28]) if ver else struct.unpack(">II", body[8:16]))
    _, body = full(data, mdia[b"hdlr"][0])
    t["handler"] = body[4:8]
    stbl = mdia[b"minf"][0][b"stbl"][0]
    _, body = full(data, stbl[b"stsd"][0])
    count = struct.unpack(">I", body[:4])[0]
    entries = read_boxes(data, stbl[b"stsd"][0][0] + 8, stbl[b"stsd"][0][1])
    check(count == 1 and len(entries) == 1, "stsd holds one entry")
    kind, a, b = entries[0]
    t["entry"] = kind
    if kind == b"avc1":
        t["width"], t["height"] = struct.unpack(">HH", data[a + 24:a + 28])
        inner = dict((k, (x, y)) for k, x, y in read_boxes(data, a + 78, b))
        t["avcC"] = data[inner[b"avcC"][0]:inner[b"avcC"][1]] if b"avcC" in inner else None
    elif kind == b"mp4a":
        t["channels"], t["bits"] = struct.unpack(">HH", data[a + 16:a + 20])
        t["rate"] = struct.unpack(">I", data[a + 24:a + 28])[0] >> 16
        inner = dict((k, (x, y)) for k, x, y in read_boxes(data, a + 28, b))
        esds = data[inner[b"esds"][0] + 4:inner[b"esds"][1]]
        tag, p, e = descriptor(esds, 0)
        check(tag == 3, "esds starts with an ES descriptor")
        p += 3
        tag, p, e = descriptor(esds, p)
        check(tag == 4, "esds has a decoder configuration")
        t["object_type"], t["stream_type"] = esds[p], esds[p + 1]
        t["max_rate"], t["avg_rate"] = struct.unpack(">II", esds[p + 5:p + 13])
        t["asc"] = None
        if p + 13 < e:
            tag, q, r = descriptor(esds, p + 13)
            if tag == 5:
                t["asc"] = esds[q:r]
    _, body = full(data, stbl[b"stts"][0])
    n = struct.unpack(">I", body[:4])[0]
    t["stts"] = [struct.unpack(">II", body[4 + 8 * i:12 + 8 * i]) for i in range(n)]
    t["ctts"] = None
    if b"ctts" in stbl:
        ver, body = full(data, stbl[b"ctts"][0])
        n = struct.unpack(">I", body[:4])[0]
        fmt = ">Ii" if ver else ">II"
        t["ctts"] = [struct.unpack(fmt, body[4 + 8 * i:12 + 8 * i]) for i in range(n)]
    t["stss"] = None
    if b"stss" in stbl:
        _, body = full(data, stbl[b"stss"][0])
        n = struct.unpack(">I", body[:4])[0]
        t["stss"] = list(struct.unpack(">%dI" % n, body[4:4 + 4 * n]))
    _, body = full(data, stbl[b"stsc"][0])
    n = struct.unpack(">I", body[:4])[0]
    t["stsc"] = [struct.unpack(">III", body[4 + 12 * i:16 + 12 * i]) for i in range(n)]
    _, body = full(data, stbl[b"stsz"][0])
    size, n = struct.unpack(">II", body[:8])
    t["sizes"] = [size] * n if size else list(struct.unpack(">%dI" % n, body[8:8 + 4 * n]))
    if b"co64" in stbl:
        _, body = full(data, stbl[b"co64"][0])
        n = struct.unpack(">I", body[:4])[0]
        t["chunks"] = list(struct.unpack(">%dQ" % n, body[4:4 + 8 * n]))
        t["co64"] = True
    else:
        _, body = full(data, stbl[b"stco"][0])
        n = struct.unpack(">I", body[:4])[0]
        t["chunks"] = list(struct.unpack(">%dI" % n, body[4:4 + 4 * n]))
        t["co64"] = False
    # Sample offsets from the chunks and the samples-per-chunk runs.
    offsets = []
    s = 0
    for c, offset in enumerate(t["chunks"]):
        per = [row[1] for row in t["stsc"] if row[0] <= c + 1][-1]
        for _ in range(per):
            offsets.append(offset)
            offset += t["sizes"][s]
            s += 1
    check(s == len(t["sizes"]), "track %d: chunks hold %d samples, stsz %d" % (t["id"], s, len(t["sizes"])))
    t["offsets"] = offsets
    return t


def read_mp4(p, load_payload=True):
    """ftyp, the mdat range and the tracks; data holds the whole file or
    only the moov box (sparse files)."""
    size = os.path.getsize(p)
    with open(p, "rb") as f:
        top = top_level(f, size)
        kinds = [k for k, *_ in top]
        check(kinds[0] == b"ftyp" and kinds[-1] == b"moov" and b"mdat" in kinds,
              "%s: top-level boxes %r" % (p, kinds))
        f.seek(0)
        ftyp = f.read(top[0][3])
        mdat = [(a, b) for k, _, a, b in top if k == b"mdat"][0]
        moov = [(s, a, b) for k, s, a, b in top if k == b"moov"][0]
        if load_payload:
            f.seek(0)
            data = f.read()
            base = 0
        else:
            f.seek(moov[0])
            data = f.read(moov[2] - moov[0])
            base = moov[0]
    node = tree(data, moov[1] - base, moov[2] - base)
    mvhd = node.get(b"mvhd")
    check(mvhd is not None, "%s: moov has no mvhd" % p)
    tracks = [parse_track(data, trak) for trak in node.get(b"trak", [])]
    return {"ftyp": ftyp, "top": top, "mdat": mdat, "tracks": tracks, "data": data if load_payload else None,
            "mvhd": full(data, mvhd[0]) if mvhd else None}


def nal_units(sample):
    """Length-prefixed NAL units; None when the lengths do not add up."""
    units = []
    at = 0
    while at < len(sample):
        if at + 4 > len(sample):
            return None
        n = struct.unpack(">I", sample[at:at + 4])[0]
        if n == 0 or at + 4 + n > len(sample):
            return None
        units.append(sample[at + 4:at + 4 + n])
        at += 4 + n
    return units


def annexb_units(stream):
    out = []
    parts = stream.split(b"\x00\x00\x01")
    for part in parts[1:]:
        part = part.rstrip(b"\x00")
        if part:
            out.append(part)
    return out


def check_mp4(name, rate, h264, aac, expect_timescale, expect_duration, pictures):
    p = path(name)
    info = read_mp4(p)
    data = info["data"]
    check(info["ftyp"][8:12] == b"isom" and b"avc1" in info["ftyp"] and b"mp41" in info["ftyp"],
          "%s: brands %r" % (name, info["ftyp"][8:]))
    mdat_start, mdat_end = info["mdat"]
    video = [t for t in info["tracks"] if t["handler"] == b"vide"][0]
    check(video["timescale"] == expect_timescale and all(d == expect_duration for _, d in video["stts"]),
          "%s: timescale %d stts %r, expected %d and %d" % (name, video["timescale"], video["stts"][:3],
                                                            expect_timescale, expect_duration))
    check(sum(c for c, _ in video["stts"]) == pictures == len(video["sizes"]),
          "%s: %d samples for %d pictures" % (name, len(video["sizes"]), pictures))
    check(video["ctts"] is not None, "%s: B-frames but no ctts" % name)
    check(video["stss"] is not None and video["stss"][0] == 1 and len(video["stss"]) < pictures,
          "%s: stss %r" % (name, video["stss"]))
    check(video["co64"] is False, "%s: small file with co64" % name)
    # The samples are the stream's pictures with lengths for start codes.
    stream = open(h264, "rb").read()
    source = annexb_units(stream)
    sps = [u for u in source if u[0] & 0x1F == 7][0]
    pps = [u for u in source if u[0] & 0x1F == 8][0]
    avcc = video["avcC"]
    check(avcc is not None and avcc[0] == 1 and avcc[1:4] == sps[1:4] and avcc[4] == 0xFF and avcc[5] == 0xE1
          and avcc[8:8 + len(sps)] == sps and avcc[9 + len(sps):11 + len(sps)] == struct.pack(">H", len(pps))
          and avcc[11 + len(sps):] == pps, "%s: avcC %r" % (name, avcc[:16] if avcc else None))
    units = []
    for off, size in zip(video["offsets"], video["sizes"]):
        check(mdat_start <= off and off + size <= mdat_end, "%s: sample at %d outside mdat" % (name, off))
        nal = nal_units(data[off:off + size])
        if not check(nal is not None, "%s: sample at %d is not length-prefixed NAL units" % (name, off)):
            break
        units += nal
    check(units == source, "%s: the samples are not the stream's NAL units" % name)
    if aac:
        audio = [t for t in info["tracks"] if t["handler"] == b"soun"][0]
        check(audio["object_type"] == 0x40 and audio["stream_type"] == 0x15, "%s: esds type" % name)
        check(audio["asc"] is not None and len(audio["asc"]) == 2, "%s: esds without the AudioSpecificConfig" % name)
        check(all(d == 1024 for _, d in audio["stts"]), "%s: AAC frames are not 1024 apart" % name)
        check(audio["channels"] == aac["channels"] and audio["bits"] == 16 and audio["rate"] == aac["rate"],
              "%s: mp4a says %d channels %d bits %d Hz" % (name, audio["channels"], audio["bits"], audio["rate"]))
    probe_info = ffprobe(p)
    if probe_info:
        vs = [s for s in probe_info["streams"] if s["codec_type"] == "video"][0]
        check(vs["codec_name"] == "h264" and vs["width"] == 160 and vs["height"] == 120, "%s: video %r" % (name, vs))
        tb = Fraction(vs["time_base"])
        pts = sorted(int(k["pts"]) for k in probe_info["packets"] if k["stream_index"] == vs["index"])
        times = [t * tb for t in pts]
        expected = [i / rate for i in range(pictures)]
        check(times == expected, "%s: frame times %s... expected %s..." % (
            name, [str(t) for t in times[:4]], [str(t) for t in expected[:4]]))
        if aac:
            a = [s for s in probe_info["streams"] if s["codec_type"] == "audio"]
            check(a and a[0]["codec_name"] == "aac" and int(a[0]["channels"]) == aac["channels"]
                  and int(a[0]["sample_rate"]) == aac["rate"], "%s: audio %r" % (name, a))
    decodes_silently(p)


def make_aac(name, rate, channels, seconds):
    aac = path(name + ".aac")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d" % rate, "-t", str(seconds),
           "-ac", str(channels), "-c:a", "aac", "-b:a", "64k", "-f", "adts", aac)
    return aac


def mp4_timing():
    aac = make_aac("sound", 44100, 2, 2)
    # rate as given to the writer, expected timescale and frame duration
    cases = [("30/1", 15360, 512), ("30000/1001", 30000, 1001), ("24000/1001", 24000, 1001),
             ("2997/125", 11988, 500), ("25/1", 12800, 512), ("60/1", 15360, 256), ("73/10", 18688, 2560)]
    for i, (rate, timescale, duration) in enumerate(cases):
        name = "rate%d" % i
        frames = 40
        h264 = make_h264(name, rate, frames)
        with_sound = i % 2 == 0
        if probe_ok("mp4", windows(h264), rate, windows(aac) if with_sound else "-", windows(path(name + ".mp4"))):
            check_mp4(name + ".mp4", Fraction(rate), h264, {"channels": 2, "rate": 44100} if with_sound else None,
                      timescale, duration, frames)
    # Mono sound: the entry says one channel.
    mono = make_aac("mono", 22050, 1, 2)
    h264 = path("rate4.h264")
    if probe_ok("mp4", windows(h264), "25/1", windows(mono), windows(path("mono.mp4"))):
        check_mp4("mono.mp4", Fraction(25), h264, {"channels": 1, "rate": 22050}, 12800, 512, 40)


# ------------------------------------------------------------------ AVI chunks

def riff_chunks(f, start, end):
    """(id, data start, size, list type) of the chunks in [start, end)."""
    out = []
    at = start
    while at + 8 <= end:
        f.seek(at)
        cid, size = struct.unpack("<4sI", f.read(8))
        kind = None
        if cid in (b"RIFF", b"LIST"):
            kind = f.read(4)
        if at + 8 + size > end:
            raise ValueError("chunk %r at %d overruns its parent" % (cid, at))
        out.append((cid, at + 8, size, kind))
        at += 8 + size + (size & 1)
    return out


def read_avi(p):
    size = os.path.getsize(p)
    f = open(p, "rb")
    riffs = riff_chunks(f, 0, size)
    avi = {"riffs": riffs, "file": f, "size": size}
    check(riffs[0][0] == b"RIFF" and riffs[0][3] == b"AVI ", "%s: not an AVI file" % p)
    check(all(r[0] == b"RIFF" and r[3] == b"AVIX" for r in riffs[1:]), "%s: segments %r" % (p, riffs))
    first = riff_chunks(f, riffs[0][1] + 4, riffs[0][1] + riffs[0][2])
    hdrl = [c for c in first if c[3] == b"hdrl"][0]
    streams = []
    for c in riff_chunks(f, hdrl[1] + 4, hdrl[1] + hdrl[2]):
        if c[3] != b"strl":
            continue
        s = {}
        for cid, a, n, _ in riff_chunks(f, c[1] + 4, c[1] + c[2]):
            f.seek(a)
            s[cid] = f.read(n)
        streams.append(s)
    avi["streams"] = streams
    movis = [c for c in first if c[3] == b"movi"]
    for r in riffs[1:]:
        movis += [c for c in riff_chunks(f, r[1] + 4, r[1] + r[2]) if c[3] == b"movi"]
    avi["movis"] = movis
    avi["idx1"] = [c for c in first if c[0] == b"idx1"]
    return avi


def movi_chunks(avi, movi):
    return riff_chunks(avi["file"], movi[1] + 4, movi[1] + movi[2])


def check_avi_structure(name, avi, expect_legacy):
    f = avi["file"]
    check(bool(avi["idx1"]) and avi["idx1"][0][1] > avi["movis"][0][1],
          "%s: no idx1 after the first movi" % name)
    # idx1: absolute positions of the first segment's chunks.
    if avi["idx1"]:
        f.seek(avi["idx1"][0][1])
        raw = f.read(avi["idx1"][0][2])
        for i in range(0, len(raw), 16):
            cid, flags, pos, size = struct.unpack("<4sIII", raw[i:i + 16])
            f.seek(pos)
            got = f.read(8)
            if not check(got == cid + struct.pack("<I", size), "%s: idx1 entry %d points at %r" % (name, i // 16, got)):
                break
    for n, s in enumerate(avi["streams"]):
        has_indx = b"indx" in s
        check(has_indx != expect_legacy and (b"JUNK" in s) == expect_legacy,
              "%s: stream %d index block %r" % (name, n, list(s)))
        if not has_indx:
            continue
        indx = s[b"indx"]
        longs, subtype, itype, used, cid = struct.unpack("<HBBI4s", indx[:12])
        check(longs == 4 and itype == 0 and cid == (b"00dc" if n == 0 else b"01wb"), "%s: indx header" % name)
        chunks = 0
        for e in range(used):
            off, size, duration = struct.unpack("<QII", indx[24 + 16 * e:40 + 16 * e])
            f.seek(off)
            ix = f.read(size)
            if not check(ix[:4] == (b"ix00" if n == 0 else b"ix01") and len(ix) == size,
                         "%s: super index entry %d points at %r" % (name, e, ix[:4])):
                break
            longs, subtype, itype, count, cid, base = struct.unpack("<HBBI4sQ", ix[8:28])
            check(itype == 1 and count * 8 + 24 == size - 8 and (n == 1 or duration == count),
                  "%s: ix header at %d" % (name, off))
            for k in range(count):
                rel, csize = struct.unpack("<II", ix[32 + 8 * k:40 + 8 * k])
                f.seek(base + rel - 8)
                got = f.read(8)
                if not check(got == cid + struct.pack("<I", csize & 0x7FFFFFFF),
                             "%s: ix entry %d of %d points at %r" % (name, k, e, got)):
                    break
            chunks += count
        s["indexed"] = chunks


def avi_raw():
    name = "raw.avi"
    width, height, frames, skip = 48, 32, 30, 9
    if not probe_ok("avi-raw", str(width), str(height), "25/1", str(frames), str(skip), "22050", "2",
                    windows(path(name))):
        return
    p = path(name)
    avi = read_avi(p)
    check(len(avi["riffs"]) == 1, "%s: a small file has AVIX segments" % name)
    check_avi_structure(name, avi, True)
    kinds = [c for c in movi_chunks(avi, avi["movis"][0]) if c[0] in (b"00dc", b"01wb")]
    video = [c for c in kinds if c[0] == b"00dc"]
    check(len(video) == frames + 2 and [c[2] for c in video].count(0) == 2 and video[skip + 1][2] == 0
          and video[skip + 2][2] == 0, "%s: dropped frames not where the gap was" % name)
    odd = [c for c in kinds if c[0] == b"01wb" and c[2] & 1]
    check(not odd, "%s: 16-bit stereo chunks of odd size" % name)
    info = ffprobe(p)
    if info:
        vs = [s for s in info["streams"] if s["codec_type"] == "video"][0]
        check(vs["codec_name"] == "rawvideo" and vs["width"] == width and vs["height"] == height,
              "%s: video %r" % (name, vs))
        pts = [int(k["pts"]) for k in info["packets"] if k["stream_index"] == vs["index"] and int(k["size"]) > 0]
        expected = list(range(skip + 1)) + [t + 2 for t in range(skip + 1, frames)]
        check(pts == expected, "%s: frame times %r" % (name, pts))
        a = [s for s in info["streams"] if s["codec_type"] == "audio"][0]
        check(a["codec_name"] == "pcm_s16le" and int(a["channels"]) == 2 and int(a["sample_rate"]) == 22050,
              "%s: audio %r" % (name, a))
    decodes_silently(p)
    # The first frame and the sound, decoded by ffmpeg, are what was written.
    r = run(["ffmpeg", "-v", "error", "-i", p, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"])
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        row = bytearray([64] * (width * 3))
        for x in range(0, min(width, 4)):
            row[3 * x:3 * x + 3] = b"\xff\xff\xff"
        rows.append(bytes(row))
    check(r.stdout == b"".join(rows), "%s: the first frame decodes differently" % name)
    r = run(["ffmpeg", "-v", "error", "-i", p, "-vn", "-f", "s16le", "-"])
    pcm = struct.unpack("<%dh" % (len(r.stdout) // 2), r.stdout)
    total = (frames + 2) * 22050 // 25
    check(len(pcm) == 2 * total, "%s: %d sound frames, expected %d" % (name, len(pcm) // 2, total))
    bad = 0
    for i in range(0, min(len(pcm) // 2, total), 97):
        x = 8000 * math.sin(2 * math.pi * 440 * i / 22050)
        want = int(math.floor(x + 0.5)) if x >= 0 else -int(math.floor(-x + 0.5))
        bad += pcm[2 * i] != want or pcm[2 * i + 1] != want
    check(bad == 0, "%s: %d sound samples differ" % (name, bad))


def avi_h264():
    h264 = path("rate4.h264")
    name = "h264.avi"
    if not probe_ok("avi-h264", windows(h264), "25/1", windows(path(name))):
        return
    p = path(name)
    avi = read_avi(p)
    check_avi_structure(name, avi, True)
    info = ffprobe(p)
    if info:
        vs = info["streams"][0]
        check(vs["codec_name"] == "h264" and int(vs.get("nb_frames", 0)) == 40, "%s: video %r" % (name, vs))
        keys = [k["flags"].startswith("K") for k in info["packets"]]
        check(keys.count(True) >= 4 and keys[0], "%s: key frames %r" % (name, keys))
    decodes_silently(p)


def avi_mp3():
    mp3 = path("sound.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-ac", "2", "-c:a",
           "libmp3lame", "-b:a", "128k", "-id3v2_version", "0", "-write_xing", "0", "-f", "mp3", mp3)
    name = "mp3.avi"
    if not probe_ok("avi-mp3", windows(mp3), "44100", "128", windows(path(name))):
        return
    p = path(name)
    avi = read_avi(p)
    check_avi_structure(name, avi, True)
    sound = [c for c in movi_chunks(avi, avi["movis"][0]) if c[0] == b"01wb"]
    sizes = [c[2] for c in sound]
    total = os.path.getsize(mp3)
    check(sum(sizes) == total and all(s == 417 for s in sizes[:-1]) and 0 < sizes[-1] <= 417,
          "%s: MP3 chunks %r... of %d bytes, file %d" % (name, sizes[:4], sum(sizes), total))
    info = ffprobe(p)
    if info:
        a = [s for s in info["streams"] if s["codec_type"] == "audio"][0]
        check(a["codec_name"] == "mp3" and int(a["sample_rate"]) == 44100, "%s: audio %r" % (name, a))
    decodes_silently(p)


# ------------------------------------------------------------------ end to end

def numbered_colour(index):
    """BGR of the pixels of a synthetic frame (KNumberedFrames.h)."""
    b = (index % 16) * 16 + 8
    g = ((index // 16) % 16) * 16 + 8
    r = ((index // 256) % 16) * 16 + 8
    return bytes([b, g, r])


def encode_loop():
    """A synthetic frame source and a sine through the encode loop."""
    name = "loop.avi"
    if probe_ok("e2e-avi", windows(path(name))):
        p = path(name)
        avi = read_avi(p)
        check_avi_structure(name, avi, True)
        info = ffprobe(p)
        if info:
            vs = [s for s in info["streams"] if s["codec_type"] == "video"][0]
            a = [s for s in info["streams"] if s["codec_type"] == "audio"][0]
            frames = [k for k in info["packets"] if k["stream_index"] == vs["index"]]
            check(vs["codec_name"] == "rawvideo" and vs["width"] == 64 and len(frames) == 50,
                  "%s: video %r with %d frames" % (name, vs, len(frames)))
            check(a["codec_name"] == "pcm_s16le" and int(a["channels"]) == 2, "%s: audio %r" % (name, a))
        decodes_silently(p)
        r = run(["ffmpeg", "-v", "error", "-i", p, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"])
        frame = 64 * 48 * 3
        got = [r.stdout[i * frame + (24 * 64 + 32) * 3:i * frame + (24 * 64 + 32) * 3 + 3] for i in range(50)]
        check(got == [numbered_colour(i) for i in range(50)], "%s: frames out of order or changed" % name)
        r = run(["ffmpeg", "-v", "error", "-i", p, "-vn", "-f", "s16le", "-"])
        pcm = struct.unpack("<%dh" % (len(r.stdout) // 2), r.stdout)
        check(abs(len(pcm) // 2 - 44100) <= 22050 // 25 * 2, "%s: %d sound frames for 2 s" % (name, len(pcm) // 2))
        bad = sum(abs(pcm[2 * i] - round(0.25 * math.sin(2 * math.pi * 440 * i / 22050) * 32767)) > 1
                  for i in range(0, min(len(pcm) // 2, 40000), 101))
        check(bad == 0, "%s: %d sound samples are not the sine" % (name, bad))
    name = "loop.mp4"
    h264 = path("rate4.h264")
    if probe_ok("e2e-mp4", windows(h264), windows(path("sound.aac")), windows(path(name))):
        check_mp4(name, Fraction(25), h264, {"channels": 2, "rate": 44100}, 12800, 512, 40)


# ------------------------------------------------------------------ sparse runs

def sparse_mp4():
    name = "sparse.mp4"
    pictures = 4200  # 4200 x 1,048,577 bytes: past 4 GiB
    if not probe_ok("sparse-mp4", str(pictures), windows(path(name))):
        return
    p = path(name)
    size = os.path.getsize(p)
    check(size > 1 << 32, "%s: only %d bytes" % (name, size))
    allocated = os.stat(p).st_blocks * 512
    check(allocated < 64 << 20, "%s: %d bytes on disk, the holes were written" % (name, allocated))
    info = read_mp4(p, load_payload=False)
    ftyp_size = len(info["ftyp"])
    with open(p, "rb") as f:
        f.seek(ftyp_size)
        head = f.read(16)
    mdat_start, mdat_end = info["mdat"]
    check(head[:8] == b"\x00\x00\x00\x01mdat" and struct.unpack(">Q", head[8:])[0] == mdat_end - ftyp_size,
          "%s: no 64-bit mdat header in place of the free box: %r" % (name, head))
    video = [t for t in info["tracks"] if t["handler"] == b"vide"][0]
    audio = [t for t in info["tracks"] if t["handler"] == b"soun"][0]
    check(video["co64"] and audio["co64"], "%s: no co64" % name)
    check(len(video["sizes"]) == pictures and len(audio["sizes"]) == 2 * pictures, "%s: sample counts" % name)
    check(video["stss"] is not None and len(video["stss"]) == pictures // 50, "%s: key samples" % name)
    bad = 0
    with open(p, "rb") as f:
        for i, (off, n) in enumerate(zip(audio["offsets"], audio["sizes"])):
            f.seek(off)
            bad += f.read(n) != b"sound packet %08d." % i
        big = 1048577
        for i, off in enumerate(video["offsets"]):
            bad += off != mdat_start + i * (big + 2 * len(b"sound packet %08d." % 0))
    check(bad == 0 and audio["offsets"][-1] > 1 << 32, "%s: %d offsets point elsewhere" % (name, bad))


def sparse_avi():
    name = "sparse.avi"
    pictures = 1100  # 1,100 x 1,048,577 bytes: past the first segment
    if not probe_ok("sparse-avi", str(pictures), windows(path(name))):
        return
    p = path(name)
    allocated = os.stat(p).st_blocks * 512
    check(allocated < 64 << 20, "%s: %d bytes on disk, the holes were written" % (name, allocated))
    avi = read_avi(p)
    check(len(avi["riffs"]) >= 2 and avi["riffs"][0][2] < 1000000000, "%s: segments %r" % (name, avi["riffs"]))
    check_avi_structure(name, avi, False)
    v, a = avi["streams"]
    check(v.get("indexed") == pictures and a.get("indexed") == pictures,
          "%s: indexes cover %r and %r chunks" % (name, v.get("indexed"), a.get("indexed")))
    length = struct.unpack("<I", v[b"strh"][32:36])[0]
    check(length == pictures, "%s: strh length %d" % (name, length))
    # Every sound chunk, in every segment, names its place.
    f = avi["file"]
    sound = []
    for movi in avi["movis"]:
        sound += [c for c in movi_chunks(avi, movi) if c[0] == b"01wb"]
    bad = 0
    for i, c in enumerate(sound):
        f.seek(c[1])
        bad += f.read(c[2]) != b"sound packet %08d." % i
    check(len(sound) == pictures and bad == 0, "%s: %d sound chunks, %d misplaced" % (name, len(sound), bad))


for step in (mp4_timing, avi_raw, avi_h264, avi_mp3, encode_loop, sparse_mp4, sparse_avi):
    try:
        step()
    except Exception as e:  # a reader that cannot walk the file is a failure of the file
        check(False, "%s: %r" % (step.__name__, e))
for p in ("sparse.mp4", "sparse.avi"):
    if os.path.exists(path(p)):
        os.remove(path(p))
finish("mux tools")
