#!/usr/bin/env python3
"""Checks the disc images the program writes with Debian's readers.

A source folder is made here: long names, Unicode names (accents, CJK and a
character outside the basic plane), an empty file, a file of exactly one
sector, a folder nine levels deep, an empty folder and a folder of 3,000
small files whose 8.3 names collide past 1999. disc_image_probe (the image
planner and writer, under Wine) writes it as an image in each file-system
mix; then:
- xorriso lists every file (-find / -exec lsdl) and, for the bootable
  image, reports the El Torito catalogue and its boot image;
- isoinfo -d names the volume and its Joliet level, isoinfo -J -l and -l
  list the Joliet and 8.3 names;
- udfinfo reads the UDF volume (revision, label, file and folder counts);
- 7z and bsdtar extract the image; every file must come out with its name
  (Joliet: cut to 63 characters; UDF: 127) and its bytes.
One more image holds a sparse file past 4 GiB: 7z lists its full size from
UDF, and its bytes at the sectors the planner gave are the source's.

Usage: check_disc_images.py WINE_RUN PROBE WORKDIR"""
import hashlib
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, windows  # noqa: E402

workdir = tool_checks.start("disc_images", fresh=True)

# The boot record's system identifier, as the bootable-disc format fixes it.
BOOT_SYSTEM_ID = b"EL TORITO " + bytes.fromhex("53504543494649434154494f4e")


def run(args):
    return tool_checks.run(args, timeout=600)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


LONG_NAME = "A long file name with spaces that runs past the Joliet limit of sixty-four characters.txt"
VERY_LONG = "v" * 150 + ".dat"

source = os.path.join(workdir, "source")
files = {
    "Long file name.txt": b"long name\n" * 50,
    LONG_NAME: b"x" * 3000,
    VERY_LONG: b"very long\n",
    "\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt": "\u65e5\u672c\u8a9e".encode("utf-8") * 100,
    "\u00dcn\u00efc\u00f8d\u00e9 \u00c4\u00d6.txt": b"accents",
    "smile \U0001F600.txt": b"outside the basic plane",
    "empty.txt": b"",
    "exact.bin": bytes(range(256)) * 8,
    "report.\u00e9": b"no d-character in the extension",
    "/".join("level %d" % i for i in range(1, 10)) + "/deep.txt": b"nine levels down",
}
for i in range(3000):
    files["many/photo from the trip %04d.jpg" % i] = (b"%d " % i) * (1 + i % 97)
for name, data in files.items():
    write(os.path.join(source, name), data)
os.makedirs(os.path.join(source, "empty folder"))

boot = os.path.join(workdir, "boot.img")
write(boot, bytes((i * 13 + 5) & 255 for i in range(4096 + 300)))


def joliet_name(name):
    base, dot, ext = name.rpartition(".")
    if not dot or not base:
        base, ext = name, ""
    else:
        ext = "." + ext
    units = lambda s: len(s.encode("utf-16-le")) // 2
    if units(base) + units(ext) > 63:
        if units(ext) >= 63:
            base, ext = base[:56], ext[:7]
        else:
            base = base[:63 - units(ext)]
    return base + ext


def udf_name(name):
    return name[:127] if len(name.encode("utf-16-le")) // 2 > 127 else name


def expected(naming):
    out = {}
    for name, data in files.items():
        out["/".join(naming(p) for p in name.split("/"))] = data
    return out


def make_image(name, layout, media, folder=source, boot_image=None, label="Kestrova Disc"):
    image = os.path.join(workdir, name + ".iso")
    args = [tool_checks.wine_run, tool_checks.probe_program, str(layout), str(media), windows(folder), windows(image),
            label]
    if boot_image:
        args.append(windows(boot_image))
    r = run(args)
    try:
        info = json.loads(r.stdout.decode("utf-8"))
    except ValueError:
        check(False, "%s: probe output %r %r" % (name, r.stdout[-300:], r.stderr[-300:]))
        return None, None
    check(info["result"] == 0, "%s: result %d %s" % (name, info["result"], info["error"]))
    size = os.path.getsize(image) if os.path.exists(image) else -1
    check(size == (info["lastSector"] + 1) * 2048, "%s: image size %d, last sector %d" % (name, size, info["lastSector"]))
    block = 32 if media in (16, 17) else 16
    check(size % (block * 2048) == 0, "%s: %d bytes are not whole blocks of %d sectors" % (name, size, block))
    return image, info


def extracted(folder):
    out = {}
    for top, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(top, n)
            relative = os.path.relpath(p, folder).replace(os.sep, "/")
            if relative.startswith("[BOOT]/"):
                continue  # 7z shows the El Torito image as a file of its own
            with open(p, "rb") as f:
                out[relative] = f.read()
    return out


def compare(label, got, want):
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    check(not missing and not extra, "%s: missing %s, unexpected %s" % (label, missing[:5], extra[:5]))
    wrong = [n for n in want if n in got and got[n] != want[n]]
    check(not wrong, "%s: contents differ for %s" % (label, wrong[:5]))


def compare_contents(label, got, want):
    digest = lambda d: sorted(hashlib.sha1(v).hexdigest() for v in d.values())
    check(digest(got) == digest(want), "%s: %d files extracted, contents differ from the %d sources" %
          (label, len(got), len(want)))


def extract_7z(label, image, want, names=True, data_after_files=False):
    """data_after_files: the image holds sectors after the last UDF file's
    data (the El Torito catalog and boot image), which 7z reports as data
    after the end of its archive and a headers error; nothing else may be
    reported."""
    out = os.path.join(workdir, label + "-7z")
    r = run(["7z", "x", "-y", "-o" + out, image])
    text = r.stdout.decode("utf-8", "replace")
    ok = r.returncode == 0
    if data_after_files:
        complaints = {l.strip() for l in text.splitlines() if l.strip() and (
            l.startswith(("ERRORS", "WARNINGS", "Headers Error", "There are", "Archives with", "Warnings:",
                          "Open Errors", "Errors:")))}
        ok = r.returncode == 2 and "There are data after the end of archive" in complaints and all(
            c in ("ERRORS:", "WARNINGS:", "Headers Error", "There are data after the end of archive",
                  "Archives with Errors: 1", "Warnings: 1", "Open Errors: 1") for c in complaints)
    if check(ok, "%s: 7z x failed: %s" % (label, text[-600:] + r.stderr.decode("utf-8", "replace")[-300:])):
        (compare if names else compare_contents)(label + " by 7z", extracted(out), want)
    shutil.rmtree(out, ignore_errors=True)


def extract_bsdtar(label, image, want, names=True):
    out = os.path.join(workdir, label + "-bsdtar")
    os.makedirs(out)
    listing = run(["bsdtar", "-tf", image])
    check(listing.returncode == 0 and len(listing.stdout.splitlines()) >= len(want),
          "%s: bsdtar -tf lists %d entries" % (label, len(listing.stdout.splitlines())))
    r = run(["bsdtar", "-xf", image, "-C", out])
    if check(r.returncode == 0, "%s: bsdtar -x failed: %s" % (label, r.stderr[-500:])):
        (compare if names else compare_contents)(label + " by bsdtar", extracted(out), want)
    shutil.rmtree(out, ignore_errors=True)


def xorriso_files(label, image, count):
    r = run(["xorriso", "-indev", image, "-find", "/", "-type", "f", "-exec", "lsdl", "--"])
    lines = [l for l in r.stdout.decode("utf-8", "replace").splitlines() if l.startswith("-")]
    check(r.returncode == 0 and len(lines) == count,
          "%s: xorriso lists %d files of %d: %s" % (label, len(lines), count, r.stderr[-400:]))
    return r


def isoinfo(label, image, joliet):
    d = run(["isoinfo", "-d", "-i", image]).stdout.decode("utf-8", "replace")
    check("Volume id: KESTROVADISC" in d, "%s: isoinfo -d volume id: %s" % (label, d[:400]))
    check(("Joliet with UCS level 3 found" in d) == joliet, "%s: isoinfo -d Joliet: %s" % (label, d))
    # isoinfo here knows 8-bit character sets only.
    listing = run(["isoinfo", "-J", "-j", "iso8859-1", "-l", "-i", image] if joliet else ["isoinfo", "-l", "-i", image])
    return listing.stdout.decode("iso8859-1", "replace")


def udfinfo(label, image, revision, files_count, folders):
    r = run(["udfinfo", image])
    text = r.stdout.decode("utf-8", "replace")
    check(r.returncode == 0, "%s: udfinfo failed: %s" % (label, r.stderr[-500:]))
    fields = dict(l.split("=", 1) for l in text.splitlines() if "=" in l)
    check(fields.get("udfrev") == revision, "%s: udfinfo revision %s" % (label, fields.get("udfrev")))
    check(fields.get("label") == "Kestrova Disc", "%s: udfinfo label %s" % (label, fields.get("label")))
    check(fields.get("numfiles") == str(files_count) and fields.get("numdirs") == str(folders),
          "%s: udfinfo counts %s files, %s folders" % (label, fields.get("numfiles"), fields.get("numdirs")))
    return fields


folder_count = 1 + 1 + 9 + 1  # root, many, nine levels, empty folder
file_count = len(files)

# ISO 9660 and Joliet: names from Joliet, cut to 63 characters.
image, info = make_image("iso-joliet", 20, 18)
if image:
    xorriso_files("iso-joliet", image, file_count)
    listing = isoinfo("iso-joliet", image, True)
    check(joliet_name(LONG_NAME) + ";1" in listing and "\u00dcn\u00efc\u00f8d\u00e9 \u00c4\u00d6.txt;1" in listing,
          "iso-joliet: isoinfo -J -l lacks the long or accented names")
    want = expected(joliet_name)
    extract_7z("iso-joliet", image, want)
    extract_bsdtar("iso-joliet", image, want)
    plain = run(["isoinfo", "-f", "-i", image]).stdout.decode("ascii", "replace")
    for name in ("/LONGFILE.TXT;1", "/REPORT_.;1", "/MANY/PHOTOFRO.JPG;1", "/MANY/PHOT2999.JPG;1",
                 "/LEVEL1/LEVEL2/LEVEL3/LEVEL4/LEVEL5/LEVEL6/LEVEL7/LEVEL8/LEVEL9/DEEP.TXT;1"):
        check(name in plain, "iso-joliet: 8.3 name %s missing" % name)
    check(len(set(l for l in plain.splitlines() if l.startswith("/MANY/"))) == 3000,
          "iso-joliet: the 3,000 colliding 8.3 names are not all distinct")

# ISO 9660 alone: 8.3 names; the contents must all be there.
image, info = make_image("iso-only", 8, 18)
if image:
    xorriso_files("iso-only", image, file_count)
    isoinfo("iso-only", image, False)
    extract_bsdtar("iso-only", image, files, names=False)

# UDF 1.02 alone, and UDF 2.50 with its metadata partition on a BD-R.
for label, layout, media, revision in (("udf102", 21, 18, "1.02"), ("udf250", 17, 16, "2.50")):
    image, info = make_image(label, layout, media)
    if image:
        udfinfo(label, image, revision, file_count, folder_count)
        extract_7z(label, image, expected(udf_name))

# The Video DVD layout: UDF names are 8-bit, ISO and Joliet beside them.
image, info = make_image("video-dvd", 1, 18)
if image:
    udfinfo("video-dvd", image, "1.02", file_count, folder_count)
    xorriso_files("video-dvd", image, file_count)
    extract_bsdtar("video-dvd", image, expected(joliet_name))

# Bootable: ISO, Joliet, UDF and El Torito.
image, info = make_image("bootable", 22, 18, boot_image=boot)
if image:
    r = run(["xorriso", "-indev", image, "-report_el_torito", "plain"])
    text = r.stdout.decode("utf-8", "replace")
    # One no-emulation BIOS image, loaded whole (4,396 bytes: 9 units of 512)
    # from the sector after the catalog.
    boot_line = re.search(r"El Torito boot img :\s+1\s+BIOS\s+y\s+none\s+0x0000\s+0x00\s+9\s+(\d+)", text)
    catalog_line = re.search(r"El Torito catalog\s+:\s+(\d+)", text)
    check(boot_line is not None and catalog_line is not None and
          int(boot_line.group(1)) == int(catalog_line.group(1)) + 1,
          "bootable: xorriso does not report the boot image: %s" % text[-800:])
    with open(image, "rb") as f:
        data = f.read(64 * 1024 * 1024)
    record = data[18 * 2048:19 * 2048]
    check(record[7:30] == BOOT_SYSTEM_ID, "bootable: no boot record at sector 18")
    catalog_sector = int.from_bytes(record[71:75], "little")
    catalog = data[catalog_sector * 2048:catalog_sector * 2048 + 64]
    load = int.from_bytes(catalog[40:44], "little")
    with open(boot, "rb") as f:
        boot_bytes = f.read()
    check(data[load * 2048:load * 2048 + len(boot_bytes)] == boot_bytes, "bootable: boot image bytes differ")
    udfinfo("bootable", image, "1.02", file_count, folder_count)
    extract_7z("bootable", image, expected(udf_name), data_after_files=True)
    extract_bsdtar("bootable", image, expected(joliet_name))

# A sparse file past 4 GiB: UDF carries its size in extents of under 1 GiB.
big_folder = os.path.join(workdir, "big")
big_size = 4 * 1024 ** 3 + 123457
markers = {0: b"start of the big file", 2 ** 32 - 10: b"across four GiB", big_size - 16: b"end of big file!"}
os.makedirs(big_folder)
with open(os.path.join(big_folder, "big.bin"), "wb") as f:
    f.truncate(big_size)
    for at, text in markers.items():
        f.seek(at)
        f.write(text)
write(os.path.join(big_folder, "small.txt"), b"beside the big file")
image, info = make_image("big", 23, 18, folder=big_folder)
if image:
    udfinfo("big", image, "1.02", 2, 1)
    r = run(["7z", "l", "-slt", image])
    text = r.stdout.decode("utf-8", "replace")
    check("Size = %d" % big_size in text, "big: 7z does not list %d bytes: %s" % (big_size, text[-600:]))
    sectors = {f["path"]: f["sector"] for f in info["files"]}
    with open(image, "rb") as f:
        for at, text in markers.items():
            f.seek(sectors["big.bin"] * 2048 + at)
            check(f.read(len(text)) == text, "big: bytes at %d differ" % at)
        f.seek(sectors["small.txt"] * 2048)
        check(f.read(19) == b"beside the big file", "big: the small file's bytes differ")
    out = os.path.join(workdir, "big-small")
    r = run(["7z", "x", "-y", "-o" + out, image, "small.txt"])
    check(extracted(out).get("small.txt") == b"beside the big file", "big: 7z extracts the small file wrongly")
    os.remove(image)
os.remove(os.path.join(big_folder, "big.bin"))

tool_checks.finish("disc images")
