#!/usr/bin/env python3
"""Checks the DVD-Video title sets we author against libdvdread's lister
(lsdvd), dvdauthor's reader (dvdunauthor), ffprobe and ffmpeg.

dvd_probe (under Wine) encodes two title sets of a small disc, PAL and NTSC:
title 1 of 3 s with chapters at 0 and 1.5 s, title 2 of 2 s; each through
the DVD output (MPEG-2, AC-3, our VOB writer), scanned and described by its
VTS_nn_0.IFO and .BUP. The disc's video manager file is not written by
those steps, so a minimal VIDEO_TS.IFO is made here, independently, from
the title-set files; with it lsdvd must list both titles with their lengths,
chapters, cells and AC-3 audio, dvdunauthor must read every IFO back into
its titlesets and cells, and every VOB must decode without a message, with
the frame count asked for.

Usage: check_dvd_tools.py WINE_RUN PROBE WORKDIR"""
import ast
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import (  # noqa: E402
    check, decodes_silently, ffprobe_json, finish, path, run, start, windows)

def be16(v):
    return v.to_bytes(2, "big")


def be32(v):
    return v.to_bytes(4, "big")


def video_manager(titles):
    """A VIDEO_TS.IFO of 3 sectors for title sets given as (number,
    chapters, VTS IFO bytes, VOB sectors): a first-play PGC that plays
    title 1, the title search pointers and the title-set attributes."""
    b = bytearray(3 * 2048)
    b[0:12] = b"DVDVIDEO-VMG"
    b[0x0C:0x10] = be32(2 * 3 - 1)
    b[0x1C:0x20] = be32(3 - 1)
    b[0x20:0x22] = be16(0x11)
    b[0x26:0x28] = be16(1)
    b[0x28:0x2A] = be16(1)
    b[0x2A] = 1
    b[0x3E:0x40] = be16(len(titles))
    pgc = bytearray(236)
    pgc[0x04:0x08] = be32(0xC0)
    pgc[0xE4:0xE6] = be16(0xEC)
    table = be16(1) + be16(0) + be16(0) + be16(15) + bytes([0x30, 0x02, 0, 0, 0, 1, 0, 0])
    first_play = bytes(pgc) + table
    b[0x400:0x400 + len(first_play)] = first_play
    b[0x80:0x84] = be32(0x400 + len(first_play) - 1)
    b[0x84:0x88] = be32(0x400)
    b[0xC4:0xC8] = be32(1)
    b[0xD0:0xD4] = be32(2)
    srpt = be16(len(titles)) + be16(0) + be32(12 * len(titles) + 7)
    sector = 2 * 3
    for number, chapters, ifo, vob_sectors in titles:
        srpt += bytes([0x3C, 1]) + be16(chapters) + be16(0) + bytes([number, 1]) + be32(sector)
        sector += 2 * (len(ifo) // 2048) + vob_sectors
    b[2048:2048 + len(srpt)] = srpt
    n = len(titles)
    atrt = be16(n) + be16(0) + be32(780 * n + 7)
    for i in range(n):
        atrt += be32(4 * n + 8 + 776 * i)
    for _, _, ifo, _ in titles:
        atrt += be32(0x307) + be32(0) + ifo[0x100:0x400]
    b[4096:4096 + len(atrt)] = atrt
    return bytes(b)


def titles_of(probe_lines):
    info = {}
    for line in probe_lines:
        parts = line.split()
        if len(parts) == 12 and parts[0] == "title":
            info[int(parts[1])] = {k: int(v) for k, v in zip(parts[2::2], parts[3::2])}
    return info


def check_title_files(standard, folder, info, frames, chapters, height):
    """The probe's title sets (info: number -> its printed values) against
    the files: IFO and BUP alike and of the size said, each VOB of the
    sectors said, read by ffprobe with the frames asked for and decoded by
    ffmpeg without a word. Answers (number, chapters, IFO bytes, VOB
    sectors) per title set for video_manager."""
    titles = []
    for number in sorted(info):
        t = info[number]
        check(t["frames"] == frames[number], "%s title %d: %d frames written" % (standard, number, t["frames"]))
        check(t["chapters"] == chapters[number], "%s title %d: %d chapters" % (standard, number, t["chapters"]))
        ifo_name = os.path.join(folder, "VTS_%02d_0.IFO" % number)
        with open(ifo_name, "rb") as f:
            ifo = f.read()
        with open(ifo_name[:-4] + ".BUP", "rb") as f:
            check(f.read() == ifo, "%s title %d: the BUP is not the IFO" % (standard, number))
        check(len(ifo) == 2048 * t["ifo"], "%s title %d: IFO of %d bytes" % (standard, number, len(ifo)))
        vob = os.path.join(folder, "VTS_%02d_1.VOB" % number)
        vob_size = os.path.getsize(vob)
        check(vob_size == 2048 * t["sectors"], "%s title %d: VOB of %d bytes" % (standard, number, vob_size))
        titles.append((number, t["chapters"], ifo, t["sectors"]))
        probe_json = ffprobe_json(vob, "-count_frames", "-show_streams")
        if probe_json:
            vs = [s for s in probe_json["streams"] if s["codec_type"] == "video"]
            aus = [s for s in probe_json["streams"] if s["codec_type"] == "audio"]
            check(len(vs) == 1 and vs[0]["codec_name"] == "mpeg2video" and vs[0]["width"] == 720 and
                  vs[0]["height"] == height, "%s title %d: video %s" % (standard, number, vs))
            if vs:
                n = int(vs[0].get("nb_read_frames", "0") or 0)
                check(n == frames[number], "%s title %d: %d frames decoded" % (standard, number, n))
            check(len(aus) == 1 and aus[0]["codec_name"] == "ac3" and int(aus[0]["sample_rate"]) == 48000 and
                  int(aus[0]["channels"]) == 2, "%s title %d: audio %s" % (standard, number, aus))
        decodes_silently(vob)
    return titles


def check_readers(standard, disc, titles, lengths, chapters, height, first_chapter=None):
    """With a video manager file made here, lsdvd lists every title of the
    disc folder with its length (seconds, within 0.25), chapters, cells,
    picture and AC-3 audio, and dvdunauthor reads every IFO back."""
    folder = os.path.join(disc, "VIDEO_TS")
    with open(os.path.join(folder, "VIDEO_TS.IFO"), "wb") as f:
        f.write(video_manager(titles))
    shutil.copyfile(os.path.join(folder, "VIDEO_TS.IFO"), os.path.join(folder, "VIDEO_TS.BUP"))
    pal = height == 576
    r = run(["lsdvd", "-x", "-Oy", disc])
    text = r.stdout.decode(errors="replace")
    if check(r.returncode == 0 and "lsdvd = " in text, "%s: lsdvd: %s %s" % (
            standard, text[-300:], r.stderr.decode(errors="replace")[-300:])):
        listing = ast.literal_eval(text.split("lsdvd = ", 1)[1])
        listed = listing.get("track", [])
        check(len(listed) == len(titles), "%s: lsdvd lists %d titles" % (standard, len(listed)))
        for track in listed:
            number = track["ix"]
            want = lengths.get(number, 0)
            check(abs(track["length"] - want) < 0.25, "%s title %d: length %.3f s, not about %.2f" % (
                standard, number, track["length"], want))
            check(len(track.get("chapter", [])) == chapters.get(number), "%s title %d: %d chapters listed" % (
                standard, number, len(track.get("chapter", []))))
            check(len(track.get("cell", [])) == chapters.get(number), "%s title %d: %d cells listed" % (
                standard, number, len(track.get("cell", []))))
            check(track.get("format") == ("PAL" if pal else "NTSC") and track.get("width") == 720 and
                  track.get("height") == height, "%s title %d: picture %s %s x %s" % (
                      standard, number, track.get("format"), track.get("width"), track.get("height")))
            audio = track.get("audio", [])
            check(len(audio) == 1 and audio[0].get("format") == "ac3" and audio[0].get("frequency") == 48000 and
                  audio[0].get("channels") == 2, "%s title %d: audio %s" % (standard, number, audio))
            if first_chapter and number == 1 and len(track.get("chapter", [])) > 1:
                first = track["chapter"][0]["length"]
                check(abs(first - first_chapter) < 0.35, "%s title 1: chapter 1 of %.3f s" % (standard, first))
    unauthor = os.path.join(disc, "unauthor")
    shutil.rmtree(unauthor, ignore_errors=True)
    os.makedirs(unauthor)
    r = subprocess.run(["dvdunauthor", os.path.abspath(disc)], cwd=unauthor, capture_output=True)
    said = r.stderr.decode(errors="replace")
    xml_path = os.path.join(unauthor, "dvdauthor.xml")
    if check(r.returncode == 0 and os.path.exists(xml_path), "%s: dvdunauthor: %s" % (standard, said[-400:])):
        tree = ET.parse(xml_path)
        sets = tree.getroot().findall("titleset")
        check(len(sets) == len(titles), "%s: dvdunauthor found %d titlesets" % (standard, len(sets)))
        for i, ts in enumerate(sets, 1):
            cells = ts.findall(".//titles/pgc/vob/cell")
            marks = [c for c in cells if c.get("chapter") == "1"]
            check(len(marks) == chapters.get(i), "%s titleset %d: %d chapter cells read back" % (
                standard, i, len(marks)))


def main():
    start("dvd_tools", fresh=True)
    for standard, fps, height in (("pal", 25.0, 576), ("ntsc", 30000 / 1001, 480)):
        folder = path(standard, "VIDEO_TS")
        os.makedirs(folder, exist_ok=True)
        os.makedirs(path(standard, "AUDIO_TS"), exist_ok=True)
        r = run([sys.argv[1], sys.argv[2], windows(folder), standard], timeout=900)
        lines = r.stdout.decode(errors="replace").strip().splitlines()
        if not check(r.returncode == 0 and lines and lines[-1] == "ok",
                     "%s: dvd_probe: %s %s" % (standard, lines[-1:] or "no output",
                                               r.stderr.decode(errors="replace")[-300:])):
            continue
        info = titles_of(lines)
        check(sorted(info) == [1, 2], "%s: title sets %s" % (standard, sorted(info)))
        frames = {1: round(3 * fps), 2: round(2 * fps)}
        chapters = {1: 2, 2: 1}
        titles = check_title_files(standard, folder, info, frames, chapters, height)
        if len(titles) == 2:
            check_readers(standard, path(standard), titles, {1: 3.0, 2: 2.0}, chapters, height, first_chapter=1.5)
    finish("dvd tools")


if __name__ == "__main__":
    main()
