#!/usr/bin/env python3
"""PGF files against Debian's PGF library on Linux: a small reader and
writer (tests/tools/PgfNativeCheck.cpp) is built here against libpgf-dev.
- Pictures the front end writes (image_codec_probe under Wine; with and
  without alpha, lossless and at quality 6) are read by the library: the
  lossless ones give the picture back exactly, the lossy one the same pixels
  as the library's own save of the picture at the same quality.
- Pictures the library writes (lossless, with and without alpha) are read by
  the front end with the picture's pixels, depth 24 or 32.
"""
import os
import subprocess
import sys

wine_run, tool, workdir, native_source = sys.argv[1:5]
workdir = os.path.join(workdir, "pgf_check")
os.makedirs(workdir, exist_ok=True)
failures = []
W, H = 29, 19


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def probe(*args):
    return run([wine_run, tool] + [windows_path(a) if a.startswith("/") else a for a in args])


native = os.path.join(workdir, "pgf_native_check")
flags = run(["pkg-config", "--cflags", "--libs", "libpgf"])
if flags.returncode != 0:
    print("FAIL pkg-config knows no libpgf (libpgf-dev missing)")
    sys.exit(1)
built = run(["g++", "-O1", "-o", native, native_source] + flags.stdout.decode().split())
if built.returncode != 0:
    print("FAIL the native checker did not build:", built.stderr.decode(errors="replace")[-500:])
    sys.exit(1)


def picture(channels):
    """Rows of B, G, R (, A)."""
    out = bytearray()
    for y in range(H):
        for x in range(W):
            bgra = ((x * 9 + y * 3) % 256, (y * 13 + 20) % 256, (x * y * 5 + 60) % 256, (x * 8 + y * 6 + 15) % 256)
            out += bytes(bgra[:channels])
    return bytes(out)


def as_bgra(data, channels):
    if channels == 4:
        return data
    return b"".join(data[i:i + 3] + b"\xff" for i in range(0, len(data), 3))


for channels in (3, 4):
    raw = os.path.join(workdir, "picture.raw")
    with open(raw, "wb") as f:
        f.write(picture(channels))
    for mode, quality in ((0, 0), (1, 6)):
        label = "written by us with %d channels, mode %d" % (channels, mode)
        ours = os.path.join(workdir, "ours.pgf")
        if probe("write", raw, str(W), str(H), str(channels), ours, str(mode), str(quality)).returncode != 0:
            failures.append("%s: the front end did not write it" % label)
            continue
        back = os.path.join(workdir, "ours.raw")
        r = run([native, "read", ours, back])
        if r.returncode != 0 or r.stdout.decode().split() != [str(W), str(H), str(channels)]:
            failures.append("%s: libpgf read %s %s" % (label, r.stdout.decode().strip(), r.stderr.decode().strip()))
            continue
        expected = picture(channels)
        if mode == 1:
            # The library's own save at the same quality is the yardstick.
            theirs, theirs_back = os.path.join(workdir, "theirs.pgf"), os.path.join(workdir, "theirs.raw")
            if run([native, "write", str(W), str(H), str(channels), str(quality), raw, theirs]).returncode != 0 or \
                    run([native, "read", theirs, theirs_back]).returncode != 0:
                failures.append("%s: the library's own lossy save failed" % label)
                continue
            expected = open(theirs_back, "rb").read()
        if open(back, "rb").read() != expected:
            failures.append("%s: libpgf decodes other pixels" % label)

    label = "written by libpgf with %d channels" % channels
    theirs = os.path.join(workdir, "theirs.pgf")
    if run([native, "write", str(W), str(H), str(channels), "0", raw, theirs]).returncode != 0:
        failures.append("%s: the library did not write it" % label)
        continue
    back = os.path.join(workdir, "read.raw")
    r = probe("read", theirs, back)
    if r.returncode != 0 or r.stdout.decode().split() != [str(W), str(H), str(channels * 8)]:
        failures.append("%s: the front end read %s (exit %d)" % (label, r.stdout.decode().strip(), r.returncode))
        continue
    if open(back, "rb").read() != as_bgra(picture(channels), channels):
        failures.append("%s: the front end decodes other pixels" % label)

for failure in failures:
    print("FAIL", failure)
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
