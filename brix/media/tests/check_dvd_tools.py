#!/usr/bin/env python3
"""Checks the DVD-Video discs we author against libdvdread's lister
(lsdvd), dvdauthor's reader (dvdunauthor), ffprobe, ffmpeg and a NAV pack
reader of our own.

dvd_probe (under Wine) authors a small disc, PAL and NTSC, through the
authoring job: title 1 of 3 s with chapters at 0 and 1.5 s and a bitmap
subtitle, title 2 of 2 s; each through the DVD output (MPEG-2, AC-3, our
VOB writer, the sub-picture encoder), scanned, its NAV packs updated,
described by its VTS_nn_0.IFO and .BUP, and the disc by VIDEO_TS.IFO and
.BUP. lsdvd must list both titles with their lengths, chapters, cells, AC-3
audio and sub-picture streams, ffmpeg must give back the subtitle's picture
from its run-length coded unit, dvdunauthor must read every IFO back into
its titlesets and cells, every VOB must decode without a message with the
frame count asked for, the video manager's title start sectors must be
where the files lie on a disc, and every NAV pack must say what the VOBU
table the probe prints says and point where the table points.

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

def be16(data, at):
    return int.from_bytes(data[at:at + 2], "big")


def be32(data, at):
    return int.from_bytes(data[at:at + 4], "big")


def bcd_ms(code, fps):
    """Milliseconds of a DVD time code (BCD hours, minutes, seconds, frames
    with the rate bits)."""
    def digits(b):
        return (b >> 4) * 10 + (b & 15)
    h, m, s_, f = code >> 24, (code >> 16) & 255, (code >> 8) & 255, code & 63
    return ((digits(h) * 60 + digits(m)) * 60 + digits(s_)) * 1000 + digits(f) * 1000 / fps


def disc_files(folder):
    """The files of a VIDEO_TS folder in the order a disc holds them."""
    names = sorted(n for n in os.listdir(folder) if n.upper().endswith((".IFO", ".BUP", ".VOB")))

    def key(name):
        base, ext = name.upper().rsplit(".", 1)
        if base.startswith("VIDEO_TS"):
            return (0, {"IFO": 0, "VOB": 1, "BUP": 2}[ext], 0)
        number, part = int(base[4:6]), int(base[7])
        return (number, {"IFO": 0, "VOB": 1, "BUP": 2}[ext], part)
    return sorted(names, key=key)


def check_video_manager(standard, folder, chapters):
    """Our VIDEO_TS.IFO: the BUP alike, the provider, one title per title
    set with its chapters, and each title's start sector where its IFO lies
    when the files are laid out in disc order."""
    with open(os.path.join(folder, "VIDEO_TS.IFO"), "rb") as f:
        ifo = f.read()
    with open(os.path.join(folder, "VIDEO_TS.BUP"), "rb") as f:
        check(f.read() == ifo, "%s: VIDEO_TS.BUP is not VIDEO_TS.IFO" % standard)
    if not check(len(ifo) >= 2048 * 3 and len(ifo) % 2048 == 0 and ifo[:12] == b"DVDVIDEO-VMG",
                 "%s: VIDEO_TS.IFO of %d bytes" % (standard, len(ifo))):
        return
    check(ifo[0x40:0x60] == b"Kestrova 9.48".ljust(32, b"\0"), "%s: provider %r" % (standard, ifo[0x40:0x60]))
    check(be32(ifo, 0x1C) == len(ifo) // 2048 - 1, "%s: VMGI_LAST_SECTOR %d" % (standard, be32(ifo, 0x1C)))
    sector, starts = 0, {}
    for name in disc_files(folder):
        if name.upper().endswith("_0.IFO") and name.upper().startswith("VTS_"):
            starts[int(name[4:6])] = sector
        sector += os.path.getsize(os.path.join(folder, name)) // 2048
    srpt = be32(ifo, 0xC4) * 2048
    n = be16(ifo, srpt)
    check(n == len(chapters), "%s: %d titles in TT_SRPT" % (standard, n))
    for i in range(min(n, 99)):
        e = srpt + 8 + 12 * i
        number = ifo[e + 6]
        check(be16(ifo, e + 2) == chapters.get(number), "%s title %d: %d chapters in TT_SRPT" % (
            standard, number, be16(ifo, e + 2)))
        check(be32(ifo, e + 8) == starts.get(number), "%s title %d: starts at sector %d, its IFO lies at %s" % (
            standard, number, be32(ifo, e + 8), starts.get(number)))


def decode_spu(unit):
    """A sub-picture unit decoded: (x1, y1, x2, y2, rows of pixel values
    0..3 as the picture gave them, that is 3 - colour code), or None."""
    if len(unit) < 4 or be16(unit, 0) != len(unit):
        return None
    control = be16(unit, 2)
    at, area, offsets = control + 4, None, None
    while at < len(unit) and unit[at] != 0xFF:
        command = unit[at]
        if command == 0x05:
            b = unit[at + 1:at + 7]
            area = (b[0] << 4 | b[1] >> 4, b[3] << 4 | b[4] >> 4, (b[1] & 15) << 8 | b[2], (b[4] & 15) << 8 | b[5])
            at += 7
        elif command == 0x06:
            offsets = (be16(unit, at + 1), be16(unit, at + 3))
            at += 5
        elif command in (0x03, 0x04):
            at += 3
        elif command in (0x00, 0x01, 0x02):
            at += 1
        else:
            return None
    if area is None or offsets is None:
        return None
    x1, y1, x2, y2 = area
    width, height = x2 - x1 + 1, y2 - y1 + 1
    rows = [None] * height

    def field(start, first):
        nibbles = []
        for byte in unit[start:control]:
            nibbles += [byte >> 4, byte & 15]
        i = 0
        for y in range(first, height, 2):
            row = []
            while len(row) < width:
                # 1-3 pixels take one nibble, 4-15 two, 16-63 three,
                # 64-255 and the run to the end of the row four.
                v = nibbles[i]
                i += 1
                for bound in (0x4, 0x10, 0x40):
                    if v >= bound:
                        break
                    v = v << 4 | nibbles[i]
                    i += 1
                run, code = v >> 2, v & 3
                row += [3 - code] * (run if run else width - len(row))
            rows[y] = row[:width]
            if i % 2:
                i += 1
    field(offsets[0], 0)
    field(offsets[1], 1)
    return x1, y1, x2, y2, rows


def vobus_of(probe_lines):
    """The VOBU tables the probe printed: number -> list of records."""
    tables = {}
    for line in probe_lines:
        parts = line.split()
        if len(parts) == 14 and parts[0] == "vobu":
            record = {k: int(v) for k, v in zip(parts[2::2], parts[3::2])}
            tables.setdefault(int(parts[1]), []).append(record)
    return tables


def nav_pack(data, at):
    """The PCI and DSI of the NAV pack at a byte position, or None."""
    if at < 0 or at + 2048 > len(data) or data[at:at + 4] != b"\0\0\1\xba":
        return None
    p = at + 14 + (data[at + 13] & 7)
    if data[p:p + 4] == b"\0\0\1\xbb":
        p += 6 + be16(data, p + 4)
    found = []
    for sub in (0, 1):
        if data[p:p + 4] != b"\0\0\1\xbf" or data[p + 6] != sub:
            return None
        length = be16(data, p + 4)
        found.append(data[p + 7:p + 6 + length])
        p += 6 + length
    return found if p <= at + 2048 else None


def check_nav_packs(standard, folder, number, vobus, fps):
    """Every NAV pack of a title's VOBs against the probe's VOBU table: its
    place on the disc, the addresses, times and cell it carries, and where
    its search pointers lead."""
    parts = []
    k = 1
    while os.path.exists(os.path.join(folder, "VTS_%02d_%d.VOB" % (number, k))):
        with open(os.path.join(folder, "VTS_%02d_%d.VOB" % (number, k)), "rb") as f:
            parts.append(f.read())
        k += 1
    data = b"".join(parts)
    total = len(data) // 2048
    where = "%s title %d" % (standard, number)
    # Every NAV pack the files hold is a VOBU of the table, in order.
    found = [s for s in range(total) if data[s * 2048 + 14:s * 2048 + 18] == b"\0\0\1\xbb"]
    check(found == [r["sector"] for r in vobus], "%s: NAV packs at %s, the table says %s" % (
        where, found[:8], [r["sector"] for r in vobus][:8]))
    by_sector = {r["sector"]: i for i, r in enumerate(vobus)}
    cell_start = {}
    for r in vobus:
        cell_start.setdefault(r["cell"], r["start"])
    faults = []
    for i, r in enumerate(vobus):
        before = sum(len(p) for p in parts[:r["file"] - 1])
        pack = nav_pack(data, before + r["offset"])
        if before + r["offset"] != r["sector"] * 2048 or pack is None:
            faults.append("VOBU %d: no NAV pack at sector %d" % (i, r["sector"]))
            continue
        pci, dsi = pack
        last = i + 1 == len(vobus)
        want = {
            "PCI LBN": (be32(pci, 0), r["sector"]),
            "DSI LBN": (be32(dsi, 4), r["sector"]),
            "VOBU_S_PTM": (be32(pci, 0x0C), r["start"]),
            "VOBU_E_PTM": (be32(pci, 0x10), r["end"]),
            "cell": (dsi[0x1B], r["cell"]),
            "VOB id": (be16(dsi, 0x18), 1),
            "end address": (be32(dsi, 8), (total if last else vobus[i + 1]["sector"]) - r["sector"] - 1),
            "VOB_V_S_PTM": (be32(dsi, 0x2C), vobus[0]["start"]),
            "VOB_V_E_PTM": (be32(dsi, 0x30), vobus[-1]["end"]),
        }
        if not last:
            want["end is next start"] = (r["end"], vobus[i + 1]["start"])
        for name, (got, expected) in want.items():
            if got != expected:
                faults.append("VOBU %d: %s %d, not %d" % (i, name, got, expected))
        # Within a frame, and a millisecond a VOBU the times add up in.
        elapsed = bcd_ms(be32(dsi, 0x1C), fps)
        slack = 1000 / fps + i + 1
        if be32(pci, 0x18) != be32(dsi, 0x1C) or abs(elapsed - (r["start"] - cell_start[r["cell"]]) / 90) > slack:
            faults.append("VOBU %d: elapsed %.0f ms in its cell" % (i, elapsed))
        # Search pointers: NEXT_VOBU, PREV_VOBU and the time entries lead to
        # NAV packs of the same cell, ahead or behind in time.
        for name, at, sign in (("NEXT_VOBU", 0x13A, 1), ("PREV_VOBU", 0x13E, -1)):
            v = be32(dsi, at)
            neighbour = i + sign
            if v == 0x3FFFFFFF:
                ok = neighbour < 0 or neighbour >= len(vobus)
            elif v == 0xBFFFFFFF:
                ok = 0 <= neighbour < len(vobus) and vobus[neighbour]["cell"] != r["cell"]
            else:
                ok = 0 <= neighbour < len(vobus) and r["sector"] + sign * (v & 0x3FFFFFFF) == vobus[neighbour]["sector"]
            if not ok:
                faults.append("VOBU %d: %s %08x" % (i, name, v))
        for k in range(19):
            for at, sign in ((0xEE + 4 * k, 1), (0x142 + 4 * k, -1)):
                v = be32(dsi, at)
                if v == 0x3FFFFFFF:
                    continue
                target = by_sector.get(r["sector"] + sign * (v & 0x3FFFFFFF))
                if not v & 0x80000000 or target is None or vobus[target]["cell"] != r["cell"] or \
                        (target - i) * sign <= 0:
                    faults.append("VOBU %d: search entry at %#x: %08x" % (i, at, v))
    check(not faults, "%s: %d NAV pack faults: %s" % (where, len(faults), "; ".join(faults[:6])))


def words(element):
    """The text of an XML element with its white space folded."""
    return " ".join((element.text or "").split()) if element is not None else ""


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
    sectors) per title set."""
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


def check_readers(standard, disc, titles, lengths, chapters, height, first_chapter=None, subpictures=None):
    """lsdvd lists every title of the disc folder with its length (seconds,
    within 0.25), chapters, cells, picture and AC-3 audio, and dvdunauthor
    reads every IFO back."""
    subpictures = subpictures or {}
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
            subp = track.get("subp", [])
            check(len(subp) == subpictures.get(number, 0), "%s title %d: %d sub-picture streams listed" % (
                standard, number, len(subp)))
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
        # The navigation of the video manager: the first play starts the
        # first launcher, launcher i plays title i, and each title ends by
        # calling the next launcher; the last one leaves the disc.
        root = tree.getroot()
        check(words(root.find("vmgm/fpc")) == "jump vmgm menu 1;", "%s: first play %r" % (
            standard, words(root.find("vmgm/fpc"))))
        launchers = [words(pgc.find("pre")) for pgc in root.findall("vmgm/menus/pgc")]
        check(launchers == ["jump title %d;" % i for i in range(1, len(titles) + 1)], "%s: launchers %s" % (
            standard, launchers))
        ends = [words(ts.find("titles/pgc/post")) for ts in sets]
        want = ["call vmgm menu %d resume 1;" % (i + 1) for i in range(1, len(titles))] + ["exit;"]
        check(ends == want, "%s: title end commands %s" % (standard, ends))
        for i, ts in enumerate(sets, 1):
            cells = ts.findall(".//titles/pgc/vob/cell")
            marks = [c for c in cells if c.get("chapter") == "1"]
            check(len(marks) == chapters.get(i), "%s titleset %d: %d chapter cells read back" % (
                standard, i, len(marks)))


def probe_subtitle(height):
    """The picture of dvd_probe's subtitle: a band of value 1 with a box of
    value 2, from 100 to 40 rows above the bottom of the frame."""
    return [[0] * 720 if y < height - 100 or y >= height - 40 else
            [2 if 300 <= x < 420 else 1 for x in range(720)] for y in range(height)]


def check_subtitle(standard, folder, number, height):
    """Title 1's sub-picture stream: one unit, listed by lsdvd and ffprobe,
    decoded by ffmpeg, whose run-length coded picture is the probe's."""
    vob = os.path.join(folder, "VTS_%02d_1.VOB" % number)
    where = "%s title %d" % (standard, number)
    probe_json = ffprobe_json(vob, "-count_frames", "-show_streams")
    if probe_json:
        subs = [s for s in probe_json["streams"] if s["codec_type"] == "subtitle"]
        check(len(subs) == 1 and subs[0]["codec_name"] == "dvd_subtitle" and
              int(subs[0].get("nb_read_frames", "0") or 0) == 1, "%s: sub-pictures %s" % (where, subs))
    unit_path = os.path.join(os.path.dirname(folder), "title%d.spu" % number)
    r = run(["ffmpeg", "-v", "error", "-y", "-i", vob, "-map", "0:s:0", "-c", "copy", "-f", "data", unit_path])
    if check(r.returncode == 0 and os.path.exists(unit_path), "%s: no sub-picture unit: %s" % (
            where, r.stderr.decode(errors="replace")[-200:])):
        with open(unit_path, "rb") as f:
            decoded = decode_spu(f.read())
        os.remove(unit_path)
        if check(decoded is not None, "%s: the sub-picture unit does not decode" % where):
            x1, y1, x2, y2, rows = decoded
            check((x1, y1, x2, y2) == (0, 0, 719, height - 1), "%s: area %s" % (where, decoded[:4]))
            check(rows == probe_subtitle(height), "%s: the sub-picture's pixels differ" % where)


def check_disc(standard, disc, lines, frames, chapters, lengths, height, fps, first_chapter=None, subtitled=()):
    """Everything the outside readers and our NAV reader say of an authored
    disc folder, given the probe's printed lines; the titles subtitled carry
    the probe's sub-picture."""
    folder = os.path.join(disc, "VIDEO_TS")
    for number in subtitled:
        check_subtitle(standard, folder, number, height)
    info = titles_of(lines)
    check(sorted(info) == sorted(frames), "%s: title sets %s" % (standard, sorted(info)))
    titles = check_title_files(standard, folder, info, frames, chapters, height)
    check_video_manager(standard, folder, chapters)
    tables = vobus_of(lines)
    for number in sorted(info):
        vobus = tables.get(number, [])
        if check(len(vobus) == info[number]["vobus"] and vobus, "%s title %d: %d VOBUs printed" % (
                standard, number, len(vobus))):
            check_nav_packs(standard, folder, number, vobus, fps)
    if len(titles) == len(frames):
        check_readers(standard, disc, titles, lengths, chapters, height, first_chapter=first_chapter,
                      subpictures={number: 1 for number in subtitled})


def main():
    start("dvd_tools", fresh=True)
    for standard, fps, height in (("pal", 25.0, 576), ("ntsc", 30000 / 1001, 480)):
        disc = path(standard)
        os.makedirs(disc, exist_ok=True)
        r = run([sys.argv[1], sys.argv[2], windows(disc), standard], timeout=900)
        lines = r.stdout.decode(errors="replace").strip().splitlines()
        if not check(r.returncode == 0 and lines and lines[-1] == "ok",
                     "%s: dvd_probe: %s %s" % (standard, lines[-1:] or "no output",
                                               r.stderr.decode(errors="replace")[-300:])):
            continue
        frames = {1: round(3 * fps), 2: round(2 * fps)}
        check_disc(standard, disc, lines, frames, {1: 2, 2: 1}, {1: 3.0, 2: 2.0}, height, fps, first_chapter=1.5,
                   subtitled=(1,))
    finish("dvd tools")


if __name__ == "__main__":
    main()
