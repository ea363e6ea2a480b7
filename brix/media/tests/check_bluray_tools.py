#!/usr/bin/env python3
"""Checks the Blu-ray discs we author against libbluray's readers (bd_info,
bd_list_titles), ffprobe, ffmpeg and a reader of the check's own
(bdmv_files.py).

The disc template is made by tools/make-bdmv-template.py. bluray_probe
(under Wine) authors two titles: 2 s of a 30 frames-per-second source with
chapters at 0 and 1 s (encoded at 29.97) and 1.5 s of a 24 frames-per-second
source (encoded at 25), each through the M2TS output at 1920 x 1080 with
Blu-ray LPCM, and writes the disc volume out as a folder. Here every stream
is walked packet by packet (192-byte source packets, whole aligned units,
arrival times, continuity, the PAT, PMT and their descriptors, PCRs, PES
times on the disc's time line); its clip information must agree with it
(source packets, presentation start and end, streams, every IDR picture an
entry point at its first packet); the playlist must name the clips with
their times and chapters; ffprobe must find the streams at 600 s and
ffmpeg decode them without a message; bd_info and bd_list_titles must read
the folder as a disc.

Usage: check_bluray_tools.py WINE_RUN PROBE WORKDIR"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, decodes_silently, ffprobe_json, finish, path, run, start, windows  # noqa: E402
import bdmv_files  # noqa: E402

start("bluray_tools", fresh=True)
root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")

ORIGIN = 54000000  # 600 s at 90 kHz
# (name, frame rate the clip is encoded at, video format byte, duration ms, chapters)
TITLES = [("Moving bar", 30000 / 1001, 0x44, 2000, [0, 1000]), ("Second", 25.0, 0x43, 1500, [0])]
PROGRAM_DESCRIPTORS = bytes.fromhex("050448444d5688040ffffcfc")  # HDMV registration, copy control
# H.264 at 0x1011 with the AVC video descriptor, LPCM at 0x1100 with its
# HDMV registration (stereo, 96 kHz).
PMT_STREAMS = bytes.fromhex("1bf011f0062804640029bf" "80f100f00a050848444d56008034c0")


def table_body(pes_bytes, table_id):
    """The section of a table packet's payload, its CRC checked."""
    s = pes_bytes[1 + pes_bytes[0]:]
    length = (s[1] & 0x0F) << 8 | s[2]
    body = bytes(s[:3 + length])
    check(s[0] == table_id and bdmv_files.crc32_mpeg2(body[:-4]) == int.from_bytes(body[-4:], "big"),
          "table %#x: id %#x or CRC wrong" % (table_id, s[0]))
    return body[3:-4]


def check_stream(n, data, clip, title, offset_ms):
    """One M2TS against its clip information; answers the video PES list."""
    name = "%05d.m2ts" % n
    _, rate, format_byte, duration, _ = title
    check(len(data) % 6144 == 0, "%s: %d bytes are not whole aligned units" % (name, len(data)))
    try:
        ts = bdmv_files.walk_m2ts(data)
    except ValueError as e:
        check(False, "%s: %s" % (name, e))
        return []
    check(not ts["continuity_errors"], "%s: continuity breaks %r" % (name, ts["continuity_errors"][:4]))
    # The 30-bit arrival clock never goes back (modulo its wrap), and steps
    # by 846 or less between packets at this rate.
    a = [x & 0x3FFFFFFF for x in ts["arrivals"]]
    check(all(x >> 30 == 0 for x in ts["arrivals"]), "%s: copy-permission bits set" % name)
    steps = [(b - c) % (1 << 30) for c, b in zip(a, a[1:])]
    check(all(s < (1 << 29) for s in steps), "%s: arrival time went back" % name)
    pcr = [v for _, v in ts["pcrs"]]
    check(pcr and all(b - c == 2430000 for c, b in zip(pcr, pcr[1:])), "%s: PCRs do not step by 90 ms" % name)
    for spn, v in ts["pcrs"]:
        check(a[spn] == v & 0x3FFFFFFF, "%s: PCR packet %d stamped %d, PCR %d" % (name, spn, a[spn], v))
        break
    pids = ts["pids"]
    pat = table_body(pids[0][0]["bytes"], 0x00)
    check(pat[5:] == bytes.fromhex("0000e01f0001e100"), "%s: PAT entries %s" % (name, pat[5:].hex()))
    pmt = table_body(pids[0x100][0]["bytes"], 0x02)
    info = int.from_bytes(pmt[7:9], "big") & 0xFFF
    check(pmt[9:9 + info] == PROGRAM_DESCRIPTORS,
          "%s: program descriptors %s" % (name, pmt[9:9 + info].hex()))
    streams = pmt[9 + info:]
    check(streams == PMT_STREAMS,
          "%s: PMT streams %s" % (name, streams.hex()))
    check(0x1F in pids, "%s: no SIT" % name)

    video = pids.get(0x1011, [])
    audio = pids.get(0x1100, [])
    origin = ORIGIN + offset_ms * 90
    v_pts = [p["pts"] for p in video]
    check(min(v_pts) == origin, "%s: first picture at %d, not %d" % (name, min(v_pts), origin))
    step = 90000 / rate
    ordered = sorted(v_pts)
    check(all(abs((b - c) - step) <= 1 for c, b in zip(ordered, ordered[1:])),
          "%s: picture times do not step by %.1f: %r" % (name, step, ordered[:6]))
    check(abs(len(video) - round(duration / 1000 * rate)) <= 1, "%s: %d pictures" % (name, len(video)))
    check(audio and abs(audio[0]["pts"] - origin) <= 90 * 6, "%s: sound starts at %r" % (name, audio and audio[0]["pts"]))
    highest = max(v_pts + [p["pts"] for p in audio])

    # The clip information against the stream.
    check(clip["stream_type"] == 1 and clip["application_type"] == 1, "%s: clip types" % name)
    check(clip["source_packets"] == ts["packets"], "%s: clip says %d packets, stream has %d" % (
        name, clip["source_packets"], ts["packets"]))
    check(clip["ts_type_info"][1:5] == b"HDMV", "%s: TS type info %r" % (name, clip["ts_type_info"]))
    check(clip["pcr_pid"] == 0x1001 and clip["pmt_pid"] == 0x100, "%s: clip PIDs" % name)
    check(clip["start"] == origin // 2, "%s: presentation start %d, not %d" % (name, clip["start"], origin // 2))
    check(clip["end"] == highest // 2 + 22500, "%s: presentation end %d, not %d" % (name, clip["end"], highest // 2 + 22500))
    want = [(0x1011, bytes([0x1B, format_byte, 0x30]) + bytes(18)), (0x1100, b"\x80\x34eng" + bytes(16))]
    check(clip["streams"] == want, "%s: clip streams %r" % (name, clip["streams"]))
    seconds = round((max(p["dts"] or p["pts"] for p in video) - origin) / 90000)
    if seconds:
        check(clip["recording_rate"] == ts["packets"] * 192 // seconds, "%s: recording rate %d" % (name, clip["recording_rate"]))
    keys = [(p["pts"] & ~0x1FF, p["spn"]) for p in video if bdmv_files.has_idr(p["payload"])]
    check(len(clip["ep_pids"]) == 1 and clip["ep_pids"][0]["pid"] == 0x1011, "%s: EP map streams" % name)
    points = clip["ep_pids"][0]["points"] if clip["ep_pids"] else []
    check(keys and points == keys, "%s: EP map %r, IDR pictures %r" % (name, points[:4], keys[:4]))
    return video


def check_tools(disc):
    r = run(["bd_info", disc], text=True)
    print("bd_info:\n" + r.stdout)
    check(r.returncode == 0, "bd_info failed: %s" % r.stderr[-300:])
    # The template's first play, top menu and one HDMV title.
    for line in ("BluRay detected     : yes", "First Play supported: yes", "Top menu supported  : yes",
                 "HDMV titles         : 1", "BD-J titles         : 0"):
        check(line in r.stdout, "bd_info does not say %r" % line)
    r = run(["bd_list_titles", disc], text=True)
    print("bd_list_titles:\n" + r.stdout)
    check(r.returncode == 0, "bd_list_titles failed: %s" % r.stderr[-300:])
    # One playlist of both clips (3.5 s) with the three chapters.
    m = re.search(r"duration: (\d+):(\d+):(\d+) chapters:\s+(\d+) angles:\s+1 clips:\s+(\d+) \(playlist: 00000.mpls\)",
                  r.stdout)
    check(m and m.group(4) == "3" and m.group(5) == "2" and int(m.group(3)) in (3, 4),
          "bd_list_titles: %s" % r.stdout[-400:])


def main():
    template = path("bdmv")
    subprocess.run([sys.executable, os.path.join(root, "tools", "make-bdmv-template.py"), template], check=True)
    work, disc = path("work"), path("disc")
    r = run([tool_checks.wine_run, tool_checks.probe_program, windows(work), windows(template), windows(disc)],
            text=True, timeout=900)
    print(r.stdout)
    lines = r.stdout.splitlines()
    if not check(r.returncode == 0 and lines and lines[-1] == "ok", "bluray_probe: %s %s" % (
            lines[-1:] or "no output", r.stderr[-400:])):
        return
    reported = [l.split() for l in lines if l.startswith("title ")]
    for (name, rate, _, duration, _), fields in zip(TITLES, reported):
        check(abs(float(fields[3]) - rate) < 1e-3, "%s: encoded at %s" % (name, fields[3]))
        check(int(fields[7]) == duration, "%s: duration %s" % (name, fields[7]))

    with open(os.path.join(work, "titles.txt"), "rb") as f:
        check(f.read() == b"2\r\nMoving bar\r\nSecond\r\n", "titles.txt")
    files = sorted(l.split()[1] for l in lines if l.startswith("file "))
    want = sorted(["BDMV\\index.bdmv", "BDMV\\MovieObject.bdmv", "BDMV\\BACKUP\\index.bdmv",
                   "BDMV\\BACKUP\\MovieObject.bdmv", "BDMV\\PLAYLIST\\00000.mpls", "BDMV\\BACKUP\\PLAYLIST\\00000.mpls",
                   "BDMV\\AUXDATA\\titles.txt"] +
                  ["BDMV\\STREAM\\%05d.m2ts" % n for n in (1, 2)] +
                  ["BDMV\\%sCLIPINF\\%05d.clpi" % (b, n) for n in (1, 2) for b in ("", "BACKUP\\")])
    check(files == want, "disc files %r" % files)
    check("label KESTROVA_BD" in lines, "volume label")

    with open(os.path.join(work, "00000.mpls"), "rb") as f:
        try:
            playlist = bdmv_files.parse_mpls(f.read())
        except ValueError as e:
            check(False, "00000.mpls: %s" % e)
            return
    check(playlist["playback_type"] == 1 and playlist["subpaths"] == 0, "playlist type")
    offset = 0
    for n, title in enumerate(TITLES, 1):
        name, rate, format_byte, duration, chapters = title
        with open(os.path.join(work, "%05d.clpi" % n), "rb") as f:
            try:
                clip = bdmv_files.parse_clpi(f.read())
            except ValueError as e:
                check(False, "%05d.clpi: %s" % (n, e))
                continue
        m2ts = os.path.join(work, "%05d.m2ts" % n)
        with open(m2ts, "rb") as f:
            check_stream(n, f.read(), clip, title, offset)
        item = playlist["items"][n - 1] if n <= len(playlist["items"]) else None
        if check(item is not None, "playlist has no item %d" % n):
            check(item["clip"] == "%05d" % n and item["codec"] == b"M2TS", "item %d names %r" % (n, item["clip"]))
            check(item["in"] == clip["start"], "item %d IN %d, clip starts %d" % (n, item["in"], clip["start"]))
            check(item["out"] == (600000 + offset + duration) * 45, "item %d OUT %d" % (n, item["out"]))
            check(item["streams"] == [(1, 0x1011, bytes([0x1B, format_byte, 0, 0, 0])), (1, 0x1100, b"\x80\x34eng")],
                  "item %d streams %r" % (n, item["streams"]))
        marks = [m for m in playlist["marks"] if m[1] == n - 1]
        check([m[2] for m in marks] == [(600000 + offset + c) * 45 for c in chapters] and
              all(m[0] == 1 and m[3] == 0xFFFF for m in marks), "item %d marks %r" % (n, marks))

        info = ffprobe_json(m2ts, "-count_frames", "-show_streams", "-show_format")
        if info:
            vs = [s for s in info["streams"] if s["codec_type"] == "video"]
            aus = [s for s in info["streams"] if s["codec_type"] == "audio"]
            check(len(vs) == 1 and vs[0]["codec_name"] == "h264" and (vs[0]["width"], vs[0]["height"]) == (1920, 1080),
                  "%s: video %r" % (m2ts, vs))
            check(len(aus) == 1 and aus[0]["codec_name"] == "pcm_bluray" and int(aus[0]["sample_rate"]) == 96000,
                  "%s: audio %r" % (m2ts, aus))
            start_time = float(info["format"].get("start_time", 0))
            check(abs(start_time - (600 + offset / 1000)) < 0.05, "%s: starts at %.3f s" % (m2ts, start_time))
            if vs:
                frames = int(vs[0].get("nb_read_frames", 0) or 0)
                check(abs(frames - round(duration / 1000 * rate)) <= 1, "%s: %d frames decoded" % (m2ts, frames))
        decodes_silently(m2ts)
        offset += duration

    # The reader itself on damaged copies: every cut and every byte flipped
    # of a clip information file and the playlist either reads or is refused
    # with ValueError, never with another error.
    for name, parse in (("00001.clpi", bdmv_files.parse_clpi), ("00000.mpls", bdmv_files.parse_mpls)):
        with open(os.path.join(work, name), "rb") as f:
            good = f.read()
        damaged = [good[:n] for n in range(len(good))]
        damaged += [good[:i] + bytes([good[i] ^ 0xFF]) + good[i + 1:] for i in range(len(good))]
        odd = []
        for data in damaged:
            try:
                parse(data)
            except ValueError:
                pass
            except Exception as e:  # noqa: BLE001 - any other error is the fault looked for
                odd.append(repr(e))
        check(not odd, "%s: damaged copies raised %r" % (name, odd[:3]))

    # The disc as a player's library reads it.
    if shutil.which("bd_info"):
        check_tools(disc)
    else:
        check(False, "bd_info is not installed (libbluray-bin)")


main()
finish("bluray tools")
