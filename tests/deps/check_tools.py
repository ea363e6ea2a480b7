#!/usr/bin/env python3
"""Runs the Windows programs x264.exe, cwebp.exe and dwebp.exe of the build's
third-party components under Wine on small generated inputs and checks what
they write with Debian's ffprobe, ffmpeg and webpinfo; checks first that no
DLL or program there needs a MinGW runtime DLL.

usage: check_tools.py WINE_RUN DEPS_BIN_DIR"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

WIDTH, HEIGHT, FRAMES = 64, 48, 10
# Four solid quadrants: a swapped or dropped colour channel shows at once.
QUADRANTS = [(220, 30, 30), (30, 200, 40), (20, 40, 230), (240, 240, 240)]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(cmd, cwd, **kw):
    # Under a wineserver loaded by a whole test run, cwebp.exe has been seen
    # to stall now and then although it finishes in a second alone; a stalled
    # program is started once more, and a second stall fails the check.
    for attempt in (1, 2):
        try:
            return subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=120, **kw)
        except subprocess.TimeoutExpired as e:
            name = next((os.path.basename(c) for c in cmd if c.endswith(".exe")), cmd[0])
            print("note: %s did not finish within %d s (attempt %d)" % (name, e.timeout, attempt))
            if attempt == 2:
                return subprocess.CompletedProcess(cmd, -1, e.stdout or b"", e.stderr or b"")


def pixel(x, y, alpha):
    r, g, b = QUADRANTS[(1 if x >= WIDTH // 2 else 0) + (2 if y >= HEIGHT // 2 else 0)]
    return (r, g, b, 128 if alpha and x < WIDTH // 4 else 255)


def write_png(path, alpha):
    rows = b""
    for y in range(HEIGHT):
        row = bytearray([0])
        for x in range(WIDTH):
            row += bytes(pixel(x, y, alpha)[: 4 if alpha else 3])
        rows += bytes(row)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_y4m(path):
    # A bright square moving over a grey ramp, 4:2:0.
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n" % (WIDTH, HEIGHT))
        for i in range(FRAMES):
            y_plane = bytearray((16 + x * 3) & 0xFF for _ in range(HEIGHT) for x in range(WIDTH))
            for y in range(8, 24):
                for x in range(4 * i, 4 * i + 16):
                    y_plane[y * WIDTH + x] = 235
            f.write(b"FRAME\n" + bytes(y_plane) + bytes([128]) * (WIDTH * HEIGHT // 2))


def ffprobe_stream(path, count_frames=False):
    cmd = ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_streams", "-of", "json"]
    if count_frames:
        cmd.insert(1, "-count_frames")
    r = run(cmd + [path], cwd=None)
    if r.returncode != 0:
        return {}
    streams = json.loads(r.stdout).get("streams", [])
    return streams[0] if streams else {}


def check_x264(wine_run, bin_dir, work):
    write_y4m(os.path.join(work, "in.y4m"))
    r = run([wine_run, os.path.join(bin_dir, "x264.exe"), "--crf", "20", "--threads", "2",
             "-o", "out.264", "in.y4m"], cwd=work)
    if not check(r.returncode == 0, "x264.exe encodes a y4m clip (exit %d)" % r.returncode):
        print(r.stderr.decode(errors="replace")[-2000:])
        return
    s = ffprobe_stream(os.path.join(work, "out.264"), count_frames=True)
    check(s.get("codec_name") == "h264", "x264.exe writes H.264: %s" % s.get("codec_name"))
    check((s.get("width"), s.get("height")) == (WIDTH, HEIGHT),
          "H.264 stream is %dx%d: %sx%s" % (WIDTH, HEIGHT, s.get("width"), s.get("height")))
    check(s.get("nb_read_frames") == str(FRAMES),
          "H.264 stream holds %d frames: %s" % (FRAMES, s.get("nb_read_frames")))


def decoded_rgba(path):
    r = run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
            cwd=None)
    return r.stdout if r.returncode == 0 else b""


def check_webp(wine_run, bin_dir, work, alpha):
    kind = "RGBA" if alpha else "RGB"
    sub = os.path.join(work, kind)
    os.mkdir(sub)
    write_png(os.path.join(sub, "in.png"), alpha)
    # The same arguments the program passes.
    r = run([wine_run, os.path.join(bin_dir, "cwebp.exe"), "-q", "90", "in.png", "-o", "out.webp"],
            cwd=sub)
    if not check(r.returncode == 0, "cwebp.exe encodes an %s PNG (exit %d)" % (kind, r.returncode)):
        print(r.stderr.decode(errors="replace")[-2000:])
        return
    info = run(["webpinfo", os.path.join(sub, "out.webp")], cwd=None)
    text = info.stdout.decode(errors="replace")
    check(info.returncode == 0 and "No error detected" in text, "webpinfo accepts the %s WebP" % kind)
    check("Width: %d" % WIDTH in text and "Height: %d" % HEIGHT in text,
          "%s WebP is %dx%d" % (kind, WIDTH, HEIGHT))
    check(("Alpha: 1" in text) == alpha, "%s WebP %s alpha" % (kind, "has" if alpha else "has no"))

    r = run([wine_run, os.path.join(bin_dir, "dwebp.exe"), "-mt", "out.webp", "-o", "back.png"],
            cwd=sub)
    if not check(r.returncode == 0, "dwebp.exe decodes the %s WebP (exit %d)" % (kind, r.returncode)):
        print(r.stderr.decode(errors="replace")[-2000:])
        return
    s = ffprobe_stream(os.path.join(sub, "back.png"))
    check(s.get("codec_name") == "png" and (s.get("width"), s.get("height")) == (WIDTH, HEIGHT),
          "dwebp.exe writes a %dx%d PNG: %s %sx%s" % (WIDTH, HEIGHT, s.get("codec_name"),
                                                     s.get("width"), s.get("height")))
    got = decoded_rgba(os.path.join(sub, "back.png"))
    if not check(len(got) == WIDTH * HEIGHT * 4, "the decoded %s PNG has every pixel" % kind):
        return
    # Sample inside each region, away from edges that lossy coding blurs.
    worst = 0
    for x, y in [(4, 4), (12, 4), (40, 4), (4, 30), (12, 30), (40, 30)]:
        want = pixel(x, y, alpha)
        have = got[(y * WIDTH + x) * 4:(y * WIDTH + x) * 4 + 4]
        worst = max(worst, max(abs(a - b) for a, b in zip(want, have)))
    check(worst <= 24, "%s colours and alpha survive cwebp and dwebp (worst error %d)" % (kind, worst))


MINGW_RUNTIME = ("libwinpthread", "libgcc_s", "libstdc++")


def check_self_contained(bin_dir):
    # Nothing may need a MinGW runtime DLL: none is shipped beside them.
    for name in sorted(os.listdir(bin_dir)):
        if not name.endswith((".dll", ".exe")):
            continue
        r = run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(bin_dir, name)], cwd=None)
        imports = [line.split()[-1] for line in r.stdout.decode(errors="replace").splitlines()
                   if "DLL Name:" in line]
        runtime = [i for i in imports if i.lower().startswith(MINGW_RUNTIME)]
        check(r.returncode == 0 and imports and not runtime,
              "%s needs no MinGW runtime DLL %s" % (name, " ".join(runtime)))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    wine_run, bin_dir = sys.argv[1], sys.argv[2]
    check_self_contained(bin_dir)
    with tempfile.TemporaryDirectory(prefix="kestrova-deps-") as work:
        check_x264(wine_run, bin_dir, work)
        for alpha in (False, True):
            check_webp(wine_run, bin_dir, work, alpha)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
