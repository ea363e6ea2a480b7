#!/usr/bin/env python3
"""Checks the transport-stream packets, tables and writer against ffprobe,
ffmpeg and a parser of its own.

ts_probe (our builders, under Wine) writes a PAT, a PMT and a SIT; they are
parsed here, independently of the builders: every field, and the CRC-32 of
each section computed bit by bit. Then it writes a BDAV .m2ts (H.264 made by
Debian's ffmpeg with B-frames, and Blu-ray LPCM) and a plain .ts (H.264 at
720p with pictures past the PES length field, and MP2 whose grouped frames
must be split); here every packet is walked (sync, 192-byte arrival times
that never go back, continuity counters per PID, the tables and their CRCs,
PES lengths: 0 only on video, otherwise the real length), and ffprobe must
find the streams and frames asked for and ffmpeg decode them without a
message; the .m2ts's clip information must count its packets and hold an
entry point for every IDR picture (bdmv_files.py).

Usage: check_ts_tools.py WINE_RUN PROBE WORKDIR"""
import os
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import (  # noqa: E402
    check, decodes_silently, ffmpeg, ffprobe_json, finish, make_h264, path, probe_ok, start, windows)

import bdmv_files  # noqa: E402

start("ts_tools")


def split_packets(data, size):
    """(arrival time or None, 188 bytes) per packet."""
    if not check(len(data) % size == 0, "file of %d bytes is not whole %d-byte packets" % (len(data), size)):
        return []
    out = []
    for at in range(0, len(data), size):
        p = data[at:at + size]
        arrival = None
        if size == 192:
            arrival = int.from_bytes(p[:4], "big")
            check(arrival >> 30 == 0, "copy-permission bits set at %d" % at)
            arrival &= 0x3FFFFFFF
            p = p[4:]
        out.append((arrival, p))
    return out


def header(p):
    check(p[0] == 0x47, "sync byte %#x" % p[0])
    pid = ((p[1] & 0x1F) << 8) | p[2]
    start = bool(p[1] & 0x40)
    control = (p[3] >> 4) & 3
    cc = p[3] & 15
    at = 4
    adaptation = b""
    if control & 2:
        n = p[4]
        check(n <= 183, "adaptation length %d" % n)
        adaptation = p[5:5 + n]
        at = 5 + n
    payload = p[at:] if control & 1 else b""
    return pid, start, cc, adaptation, payload, bool(control & 1)


def section(payload, table_id):
    """The section of a table packet: its fields after the length, CRC checked."""
    pointer = payload[0]
    s = payload[1 + pointer:]
    check(s[0] == table_id, "table id %#x, expected %#x" % (s[0], table_id))
    check(s[1] & 0xF0 == 0xB0 or table_id == 0x7F, "section syntax byte %#x" % s[1])
    length = ((s[1] & 0x0F) << 8) | s[2]
    check(3 + length <= 180, "section of %d bytes" % (3 + length))
    body = s[:3 + length]
    stored = int.from_bytes(body[-4:], "big")
    check(bdmv_files.crc32_mpeg2(body[:-4]) == stored, "table %#x: CRC %#x, computed %#x" % (table_id, stored, bdmv_files.crc32_mpeg2(body[:-4])))
    check(all(b == 0xFF for b in s[3 + length:]), "table %#x: stuffing is not 0xFF" % table_id)
    return body[3:-4]


def parse_pat(payload):
    b = section(payload, 0x00)
    check(b[:5] == bytes([0x00, 0x01, 0xC1, 0x00, 0x00]), "PAT head %s" % b[:5].hex())
    programs = []
    for at in range(5, len(b), 4):
        programs.append((int.from_bytes(b[at:at + 2], "big"), int.from_bytes(b[at + 2:at + 4], "big") & 0x1FFF))
    return programs


def parse_pmt(payload):
    b = section(payload, 0x02)
    check(b[:5] == bytes([0x00, 0x01, 0xC1, 0x00, 0x00]), "PMT head %s" % b[:5].hex())
    pcr_pid = int.from_bytes(b[5:7], "big") & 0x1FFF
    info = int.from_bytes(b[7:9], "big") & 0x0FFF
    program_descriptors = b[9:9 + info]
    streams = []
    at = 9 + info
    while at < len(b):
        kind = b[at]
        pid = int.from_bytes(b[at + 1:at + 3], "big") & 0x1FFF
        n = int.from_bytes(b[at + 3:at + 5], "big") & 0x0FFF
        streams.append((kind, pid, b[at + 5:at + 5 + n]))
        at += 5 + n
    check(at == len(b), "PMT stream loop overruns its section")
    return pcr_pid, program_descriptors, streams


def check_tables():
    out = path("tables.bin")
    if not probe_ok("tables", windows(out)):
        return
    with open(out, "rb") as f:
        packets = split_packets(f.read(), 192)
    if not check(len(packets) == 3, "tables: %d packets" % len(packets)):
        return
    check([a for a, _ in packets] == [1, 2, 3], "tables: arrival times %r" % [a for a, _ in packets])
    pid, start, cc, adaptation, payload, _ = header(packets[0][1])
    check(pid == 0 and start and not adaptation, "PAT header")
    check(parse_pat(payload) == [(2, 0x200), (1, 0x100)], "PAT programs %r" % parse_pat(payload))
    pid, start, cc, adaptation, payload, _ = header(packets[1][1])
    check(pid == 0x100 and start and cc == 1, "PMT header pid %#x cc %d" % (pid, cc))
    pcr, descriptors, streams = parse_pmt(payload)
    check(pcr == 0x1001, "PCR PID %#x" % pcr)
    check(descriptors == b"\x05\x04HDMV", "program descriptors %r" % descriptors)
    check(streams == [(0x1B, 0x1011, b"\x05\x04HDMV"), (0x80, 0x1100, b"\x0a\x04eng\x00")], "PMT streams %r" % streams)
    pid, start, cc, adaptation, payload, _ = header(packets[2][1])
    check(pid == 0x1F and start, "SIT header")
    b = section(payload, 0x7F)
    # Service 1 with a partial transport stream descriptor (tag 0x63).
    check(b[7] == 0x63 and b[8] == 8 and b[17:19] == b"\x00\x01", "SIT body %s" % b.hex())


def walk(name, data, size, video_pid, audio_pid, expected_pictures):
    packets = split_packets(data, size)
    last_arrival = -1
    counters = {}
    pes = {video_pid: [], audio_pid: []}
    current = {}
    tables = {"pat": 0, "pmt": 0, "sit": 0}
    pcr_values = []
    for arrival, p in packets:
        if arrival is not None:
            # The 30-bit arrival clock wraps every 39.8 s: a step is taken
            # modulo 2^30 and must not go back.
            step = (arrival - last_arrival) % (1 << 30)
            check(last_arrival < 0 or step < (1 << 29), "%s: arrival time went back %d -> %d" % (name, last_arrival, arrival))
            last_arrival = arrival
        pid, start, cc, adaptation, payload, has_payload = header(p)
        # Null packets have no continuity of their own.
        if has_payload and pid != 0x1FFF:
            if pid in counters:
                check(cc == (counters[pid] + 1) % 16, "%s: PID %#x continuity %d after %d" % (name, pid, cc, counters[pid]))
            counters[pid] = cc
        if adaptation and adaptation[0] & 0x10:
            base = int.from_bytes(adaptation[1:5], "big") << 1 | adaptation[5] >> 7
            ext = (adaptation[5] & 1) << 8 | adaptation[6]
            check(adaptation[5] & 0x7E == 0x7E, "%s: PCR reserved bits" % name)
            pcr_values.append(base * 300 + ext)
        if pid == 0:
            # BDAV streams name the SIT as the network PID (program 0).
            want = [(0, 0x1F), (1, 0x100)] if size == 192 else [(1, 0x100)]
            check(parse_pat(payload) == want, "%s: PAT %r" % (name, parse_pat(payload)))
            tables["pat"] += 1
        elif pid == 0x100:
            pcr, descriptors, streams = parse_pmt(payload)
            check(pcr == 0x1001 and [s[1] for s in streams] == [video_pid, audio_pid], "%s: PMT %r" % (name, streams))
            tables["pmt"] += 1
        elif pid == 0x1F:
            section(payload, 0x7F)
            tables["sit"] += 1
        elif pid in pes:
            if start:
                if pid in current:
                    pes[pid].append(current[pid])
                current[pid] = bytearray(payload)
            elif pid in current:
                current[pid] += payload
    for pid, body in current.items():
        pes[pid].append(body)
    check(tables["pat"] >= 2 and tables["pmt"] >= 2, "%s: tables %r" % (name, tables))
    check(all(b >= a for a, b in zip(pcr_values, pcr_values[1:])) and pcr_values, "%s: PCR went back" % name)
    stamps = {}
    for pid, packets_of in pes.items():
        stamps[pid] = []
        for body in packets_of:
            check(body[:3] == b"\x00\x00\x01", "%s: PES start code" % name)
            length = int.from_bytes(body[4:6], "big")
            if pid == video_pid:
                check(length == 0 or length == len(body) - 6, "%s: video PES length %d for %d" % (name, length, len(body) - 6))
            else:
                check(length == len(body) - 6, "%s: audio PES length %d for %d bytes" % (name, length, len(body) - 6))
            flags = body[7] >> 6
            if flags & 2:
                t = body[9:14]
                stamps[pid].append(((t[0] >> 1) & 7) << 30 | t[1] << 22 | (t[2] >> 1) << 15 | t[3] << 7 | t[4] >> 1)
    check(len(stamps[video_pid]) == expected_pictures, "%s: %d video PES with times" % (name, len(stamps[video_pid])))
    return pes, stamps


def ffprobe_streams(p):
    info = ffprobe_json(p, "-count_frames", "-show_streams")
    return info["streams"] if info else []


def summary(streams):
    return ", ".join("%s %s" % (s.get("codec_name"), ("%sx%s %s frames" % (s.get("width"), s.get("height"), s.get("nb_read_frames")))
                                if s.get("codec_type") == "video" else
                                ("%s Hz %s ch %s frames" % (s.get("sample_rate"), s.get("channels"), s.get("nb_read_frames"))))
                     for s in streams)


def check_m2ts():
    h264 = make_h264("bd", "25", 50, "320x240", 23)
    out = path("bd.m2ts")
    if not probe_ok("m2ts", windows(h264), "25", windows(out)):
        return
    with open(out, "rb") as f:
        data = f.read()
    pes, stamps = walk("bd.m2ts", data, 192, 0x1011, 0x1100, 50)
    # The PTS of the pictures step by one frame (3,600 at 90 kHz) once sorted.
    v = sorted(stamps[0x1011])
    check(all(b - a == 3600 for a, b in zip(v, v[1:])), "bd.m2ts: picture times %r" % v[:8])
    streams = ffprobe_streams(out)
    print("ffprobe bd.m2ts: " + summary(streams))
    video = [s for s in streams if s["codec_type"] == "video"]
    audio = [s for s in streams if s["codec_type"] == "audio"]
    check(video and video[0]["codec_name"] == "h264" and int(video[0]["nb_read_frames"]) == 50
          and video[0]["width"] == 320, "bd.m2ts: video %r" % video)
    check(audio and audio[0]["codec_name"] == "pcm_bluray" and int(audio[0]["sample_rate"]) == 48000
          and int(audio[0]["channels"]) == 2 and int(audio[0]["nb_read_frames"]) == 400, "bd.m2ts: audio %r" % audio)
    decodes_silently(out)
    # The clip information beside it: its packet count and one entry point
    # per IDR picture, at the picture's first packet.
    with open(path("bd.clpi"), "rb") as f:
        clip = bdmv_files.parse_clpi(f.read())
    ts = bdmv_files.walk_m2ts(data)
    check(len(data) % 6144 == 0 and clip["source_packets"] == ts["packets"], "bd.clpi: %d packets" % clip["source_packets"])
    keys = [(p["pts"] & ~0x1FF, p["spn"]) for p in ts["pids"][0x1011] if bdmv_files.has_idr(p["payload"])]
    points = clip["ep_pids"][0]["points"]
    check(len(keys) > 2 and points == keys, "bd.clpi: EP map %r, IDR pictures %r" % (points[:4], keys[:4]))


def check_ts():
    # Noisy lossless pictures pass 65,535 bytes: their PES length says 0
    # (video only).
    h264 = make_h264("big", "25", 24, "640x360", 0, noise=True)
    mp2 = path("tone.mp2")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "5", "-ac", "2",
           "-c:a", "mp2", "-b:a", "128k", "-f", "mp2", mp2)
    for group in (1, 200):
        out = path("tone%d.ts" % group)
        if not probe_ok("ts", windows(h264), "25", windows(mp2), str(group), windows(out)):
            continue
        with open(out, "rb") as f:
            data = f.read()
        pes, stamps = walk(out, data, 188, 0x1011, 0x1100, 24)
        big = [b for b in pes[0x1011] if len(b) - 6 > 65535]
        check(big and all(int.from_bytes(b[4:6], "big") == 0 for b in big), "%s: no unbounded video PES" % out)
        if group == 200:
            # 200 frames of 384 bytes do not fit one PES: split, the time on the first.
            check(len(pes[0x1100]) > len(stamps[0x1100]), "%s: audio PES %d, timed %d" % (out, len(pes[0x1100]), len(stamps[0x1100])))
        streams = ffprobe_streams(out)
        print("ffprobe %s: %s" % (os.path.basename(out), summary(streams)))
        video = [s for s in streams if s["codec_type"] == "video"]
        audio = [s for s in streams if s["codec_type"] == "audio"]
        check(video and video[0]["codec_name"] == "h264" and int(video[0]["nb_read_frames"]) == 24
              and video[0]["width"] == 640, "%s: video %r" % (out, video))
        frames = os.path.getsize(mp2) // 384
        check(audio and audio[0]["codec_name"] == "mp2" and int(audio[0]["sample_rate"]) == 48000
              and int(audio[0]["nb_read_frames"]) == frames, "%s: audio %r (%d frames)" % (out, audio, frames))
        decodes_silently(out)


check_tables()
check_m2ts()
check_ts()
finish("ts tools")
