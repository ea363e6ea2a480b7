#!/usr/bin/env python3
"""Runs `kestrova.exe -bgproc -render_apng W H FPS PROJECT OUT.png [OUT.wav]`
for real under Wine on projects made by make_example_project (the project
model's own writer) and checks what it wrote with outside tools.

- A 16:9 project of 4 s at 640 x 360 and 25 fps with a WAV: exit status 0;
  the animated PNG holds 100 frames of 640 x 360 for `ffprobe
  -count_frames`, `identify` and a chunk reader (acTL, fcTL/fdAT sequence
  numbers, 40 ms delays), `pngcheck -v` accepts it; `sox --i` reads 4 s of
  44,100 Hz stereo.
- The switch in capitals and a 4:3 project: still 640 x 360 (letterboxed).
- Frame rate 0 and a width that is not a number: exit status 1, no file.
- Without the WAV argument no sound file is written.
- A run that fails leaves a file that was at the output path as it was, and
  leaves nothing else behind.

Usage: check_background_render.py WINE_RUN KESTROVA MAKE_PROJECT WORKDIR"""
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

wine_run, kestrova, make_project, workdir = sys.argv[1:5]
workdir = os.path.join(workdir, "background_render")
shutil.rmtree(workdir, ignore_errors=True)
os.makedirs(workdir)
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
    return ok


def path(*names):
    return os.path.join(workdir, *names)


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def run(args, timeout=600):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout)


def make(folder, aspect):
    os.makedirs(path(folder))
    r = run([wine_run, make_project, windows(path(folder, "intro.apj")), aspect])
    if r.returncode != 0:
        sys.exit("make_example_project failed: %s %s" % (r.stdout, r.stderr))
    return path(folder, "intro.apj")


def render(switch, width, height, fps, project, out, wav=None):
    args = [wine_run, kestrova, "-bgproc", switch, str(width), str(height), str(fps), windows(project), windows(out)]
    if wav:
        args.append(windows(wav))
    return run(args).returncode


def apng_frames(name):
    data = open(name, "rb").read()
    at, kinds, sequence, delays = 8, [], [], []
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        check(zlib.crc32(kind + body) == crc, "%s: bad CRC of %s" % (name, kind))
        kinds.append(kind.decode("latin1"))
        if kind == b"fcTL":
            seq, w, h, x, y, num, den = struct.unpack(">IIIIIHH", body[:24])
            sequence.append(seq)
            delays.append(num * 1000 / (den or 100))
            check((w, h, x, y) == (640, 360, 0, 0), "%s: frame %d is %dx%d at %d,%d" % (name, seq, w, h, x, y))
        elif kind == b"fdAT":
            sequence.append(struct.unpack(">I", body[:4])[0])
        at += 12 + length
    check(kinds[:4] == ["IHDR", "acTL", "fcTL", "IDAT"] and kinds[-1] == "IEND", "%s: chunks %s" % (name, kinds[:6]))
    check(sequence == list(range(len(sequence))), "%s: sequence numbers %s" % (name, sequence[:12]))
    return kinds.count("fcTL"), delays


def check_apng(name, frames):
    if not check(os.path.exists(name), "%s was not written" % name):
        return
    count, delays = apng_frames(name)
    check(count == frames, "%s: %d frames, expected %d" % (name, count, frames))
    check(all(abs(d - 40) < 0.5 for d in delays), "%s: delays %s" % (name, sorted(set(delays))))
    fp = run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", name])
    if check(fp.returncode == 0, "%s: ffprobe: %s" % (name, fp.stderr)):
        stream = json.loads(fp.stdout)["streams"][0]
        check((stream["codec_name"], stream["width"], stream["height"], int(stream["nb_read_frames"])) ==
              ("apng", 640, 360, frames), "%s: ffprobe %s" % (name, {k: stream.get(k) for k in
                                                                      ("codec_name", "width", "height", "nb_read_frames")}))
    sizes = run(["identify", "-format", "%w %h\n", "apng:" + name]).stdout.split("\n")[:-1]
    check(len(sizes) == frames and set(sizes) == {"640 360"}, "%s: identify read %d pictures of %s" %
          (name, len(sizes), set(sizes)))
    pc = run(["pngcheck", "-v", name])
    check(pc.returncode == 0 and "acTL" in pc.stdout and pc.stdout.count("fdAT") == frames - 1,
          "%s: pngcheck: %s" % (name, pc.stdout[-400:]))


wide = make("wide", "16:9")
square = make("square", "4:3")
out = path("out")
os.makedirs(out)

# The whole run with sound.
rc = render("-render_apng", 640, 360, 25, wide, path("out", "wide.png"), path("out", "wide.wav"))
check(rc == 0, "the render of the 16:9 project answered %d" % rc)
check_apng(path("out", "wide.png"), 100)
sox = run(["sox", "--i", path("out", "wide.wav")])
check(sox.returncode == 0 and "Sample Rate    : 44100" in sox.stdout and "Channels       : 2" in sox.stdout
      and "00:00:04.00" in sox.stdout, "wide.wav: %s %s" % (sox.stdout, sox.stderr))
stats = run(["sox", path("out", "wide.wav"), "-n", "stat"])
peak = [line for line in stats.stderr.splitlines() if line.startswith("Maximum amplitude")]
check(peak and float(peak[0].split()[-1]) > 0.1, "wide.wav holds no chime: %s" % peak)

# Capitals, 4:3 letterboxed into 640 x 360, and no sound without argument 7.
rc = render("-RENDER_APNG", 640, 360, 25, square, path("out", "square.png"))
check(rc == 0, "the render of the 4:3 project answered %d" % rc)
check_apng(path("out", "square.png"), 100)

# Refused before any file is written.
for label, args in [("frame rate 0", (640, 360, 0)), ("width abc", ("abc", 360, 25))]:
    rc = render("-render_apng", *args, wide, path("out", "refused.png"), path("out", "refused.wav"))
    check(rc == 1, "%s: exit status %d" % (label, rc))
rc = render("-render_apng", 640, 360, 25, path("missing.apj"), path("out", "refused.png"))
check(rc == 1, "a missing project: exit status %d" % rc)

# A failed run keeps what was there.
keep = path("out", "kept.png")
with open(keep, "wb") as f:
    f.write(b"an older render")
rc = render("-render_apng", 640, 360, 0, wide, keep, path("out", "kept.wav"))
check(rc == 1 and open(keep, "rb").read() == b"an older render", "a failed run changed the earlier file")

left = sorted(os.listdir(out))
check(left == ["kept.png", "square.png", "wide.png", "wide.wav"], "files in the output folder: %s" % left)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("background render: all checks passed")
