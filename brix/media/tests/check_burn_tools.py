#!/usr/bin/env python3
"""Checks burns onto the simulated recorder with Debian's disc readers.

No optical drive exists on the build machines, so burn_probe (the burning
engine under Wine) writes through our simulated MMC recorder, whose medium
is a file. A source folder is made here (nested folders, a Unicode name, an
empty file, a file of several packets); then for each case:
- the folder is burned directly, or written as an image file first and that
  image burned (the medium's first sectors must then equal the image);
- the burn must end well with the media's closing commands and a verify
  pass that read the disc back;
- xorriso lists the medium's files and extracts them: every file comes out
  with its bytes; isoinfo -d names the volume and finds Joliet.

Usage: check_burn_tools.py WINE_RUN PROBE WORKDIR"""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, windows  # noqa: E402

workdir = tool_checks.start("burn_tools", fresh=True)

source = os.path.join(workdir, "source")
files = {
    "readme.txt": b"burned by the simulated recorder\n" * 40,
    "data/packets.bin": bytes((i * 31 + 7) & 255 for i in range(16 * 2048 * 3 + 1000)),
    "data/deeper/empty.txt": b"",
    "caf\u00e9 \u00e9t\u00e9.txt": "accents".encode("utf-8"),
    "sector.bin": bytes(range(256)) * 8,
}
for name, data in files.items():
    p = os.path.join(source, *name.split("/"))
    os.makedirs(os.path.dirname(p), exist_ok=True)
    with open(p, "wb") as f:
        f.write(data)

# (label, profile, capacity in sectors, mode, sectors already on the disc,
#  close functions the media's sequence sends)
cases = [
    ("dvd-r-image", 0x11, 50000, "image", 0, [1, 2]),
    ("dvd-r-tree", 0x11, 50000, "tree", 0, [1, 2]),
    ("bd-r-tree", 0x41, 50000, "tree", 0, [6]),
    ("cd-rw-erased", 0x0A, 50000, "image", 300, [1, 2]),
    ("dvd+rw-formatted", 0x1A, 20000, "tree", 0, []),
]

for label, profile, capacity, mode, prewritten, closes in cases:
    medium = os.path.join(workdir, label + ".medium")
    image = os.path.join(workdir, label + ".iso")
    args = [tool_checks.wine_run, tool_checks.probe_program, "0x%X" % profile, str(capacity), windows(source),
            windows(medium), windows(image), "Kestrova Burn", mode]
    if prewritten:
        args.append(str(prewritten))
    r = tool_checks.run(args, timeout=300)
    try:
        info = json.loads(r.stdout.decode("utf-8").strip().splitlines()[-1])
    except (ValueError, IndexError):
        check(False, "%s: probe output %r %r" % (label, r.stdout[-300:], r.stderr[-300:]))
        continue
    if not check(info["answer"] == 0 and info["code"] == 0, "%s: burn failed: %s" % (label, info)):
        continue
    check(info["discStatus"] == 2, "%s: the disc is not closed: %s" % (label, info))
    check(info["closes"] == closes, "%s: close functions %s, expected %s" % (label, info["closes"], closes))
    check(info["reads"] > 0, "%s: no verify pass read the disc" % label)
    if prewritten:
        check(info["blanks"] == 1, "%s: the rewritable disc was not blanked: %s" % (label, info))
    if profile == 0x1A:
        check(info["formats"] == 1, "%s: the DVD+RW was not formatted: %s" % (label, info))
    if mode == "image":
        with open(image, "rb") as f:
            want = f.read()
        with open(medium, "rb") as f:
            got = f.read(len(want))
        check(got == want, "%s: the medium's first %d bytes differ from the image" % (label, len(want)))

    listing = tool_checks.run(["xorriso", "-indev", medium, "-find", "/", "-type", "f", "-exec", "lsdl", "--"])
    lines = [l for l in listing.stdout.decode("utf-8", "replace").splitlines() if l.startswith("-")]
    check(len(lines) == len(files), "%s: xorriso lists %d files of %d: %s" %
          (label, len(lines), len(files), listing.stderr.decode("utf-8", "replace")[-300:]))
    d = tool_checks.run(["isoinfo", "-d", "-i", medium]).stdout.decode("utf-8", "replace")
    check("Volume id: KESTROVABURN" in d or "Volume id: KESTROVA BURN" in d,
          "%s: isoinfo -d volume id: %s" % (label, d[:300]))
    check("Joliet" in d, "%s: isoinfo -d finds no Joliet: %s" % (label, d[:600]))
    out = os.path.join(workdir, label + ".out")
    shutil.rmtree(out, ignore_errors=True)
    x = tool_checks.run(["xorriso", "-osirrox", "on", "-indev", medium, "-extract", "/", out])
    for name, data in files.items():
        p = os.path.join(out, *name.split("/"))
        ok = os.path.exists(p)
        if ok:
            with open(p, "rb") as f:
                ok = f.read() == data
        check(ok, "%s: %s extracted wrongly or missing (%s)" % (label, name, x.stderr.decode("utf-8", "replace")[-200:]))
    shutil.rmtree(out, ignore_errors=True)
    for p in (medium, image):
        if os.path.exists(p):
            os.remove(p)

tool_checks.finish("burn_tools")
