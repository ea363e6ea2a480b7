#!/usr/bin/env python3
"""Checks the MP3 decoder against MP3 files that lame and ffmpeg make.

Files: lame CBR and VBR (Xing and LAME headers), lame without any header
frame, mono and stereo, MPEG-1, MPEG-2 and MPEG-2.5 rates from 8 to 48 kHz,
ID3v2 tags before the frames and an ID3v1 tag after them, ffmpeg with its
LAME encoder and with its shine encoder. The sound: tones, a sweep and
bursts of noise, so that the encoders switch to short blocks and use
joint stereo.

Each file is decoded by ours (mp3_probe read under Wine) and by
`ffmpeg -i F -f f32le`:
- with an encoder header, the length must be the gapless one: frames x
  samples per frame - delay - padding, which is the length of the sound the
  encoder was given, and ffmpeg's decode must line up sample for sample;
- without one, ffmpeg keeps the decoder delay of 529 samples that ours cuts,
  so ffmpeg's samples are compared from its 530th on.
Samples agree within TOLERANCE (both decoders work in single-precision
floats, in different orders).

Seeks: the same file read after seeks to scattered positions must give
exactly the samples of the continuous read.

Usage: check_mp3_tools.py WINE_RUN PROBE WORKDIR"""
import os
import struct
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    # numpy is a Debian package for the system's own Python.
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, failures, path, run, windows  # noqa: E402

workdir = tool_checks.start("mp3_tools")
wine_run, probe = tool_checks.wine_run, tool_checks.probe_program
# Largest difference of one sample from ffmpeg's float decoder, full scale 1.
TOLERANCE = 2e-4
DECODER_DELAY = 529


def signal(rate, channels, frames):
    """Tones, a sweep and noise bursts, different on each channel."""
    t = np.arange(frames) / rate
    rng = np.random.default_rng(rate + channels)
    out = np.zeros((frames, channels))
    for c in range(channels):
        tone = 0.3 * np.sin(2 * np.pi * (220 * (c + 1)) * t)
        sweep = 0.2 * np.sin(2 * np.pi * (50 * t + (rate / 8) * t * t / (2 * t[-1] + 1e-9)))
        bursts = (np.sin(2 * np.pi * 3 * t) > 0.95) * rng.normal(0, 0.25, frames)
        out[:, c] = tone + sweep + bursts
    return np.clip(out, -0.99, 0.99)


def write_wav16(name, rate, channels, samples):
    data = (np.round(samples * 32767)).astype("<i2").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, channels, rate, rate * channels * 2, channels * 2, 16) + b"data" + struct.pack(
        "<I", len(data))
    with open(path(name), "wb") as f:
        f.write(header + data)


def id3v2(size):
    """An ID3v2.3 tag of `size` bytes in all: one text frame and padding."""
    body = b"TIT2" + struct.pack(">I", 6) + b"\0\0" + b"\0Tone"
    body += b"\0" * (size - 10 - len(body))
    s = len(body)
    return b"ID3\x03\x00\x00" + bytes([(s >> 21) & 127, (s >> 14) & 127, (s >> 7) & 127, s & 127]) + body


def id3v1():
    return b"TAG" + b"Tone".ljust(30, b"\0") + b"\0" * 94 + b"\xff"


# name, rate, channels, seconds, maker, arguments, extra, encoder header
# (True: there must be one, False: there must be none, None: lame leaves it
# out where the first frame is too small to hold it, shine never writes one)
FILES = [
    ("lame_cbr128_stereo_44", 44100, 2, 3.0, "lame", ["-b", "128"], None, True),
    ("lame_vbr2_stereo_44", 44100, 2, 3.0, "lame", ["-V", "2"], None, True),
    ("lame_cbr320_stereo_48", 48000, 2, 2.0, "lame", ["-b", "320"], None, True),
    ("lame_cbr64_mono_32", 32000, 1, 2.0, "lame", ["-b", "64", "-m", "m"], None, True),
    ("lame_vbr4_stereo_24", 24000, 2, 2.0, "lame", ["-V", "4"], None, True),
    ("lame_cbr32_mono_16", 16000, 1, 2.0, "lame", ["-b", "32", "-m", "m"], None, None),
    ("lame_vbr6_stereo_22", 22050, 2, 2.0, "lame", ["-V", "6"], None, True),
    ("lame_cbr16_mono_11", 11025, 1, 2.0, "lame", ["-b", "16", "-m", "m"], None, None),
    ("lame_cbr24_stereo_12", 12000, 2, 2.0, "lame", ["-b", "24", "--resample", "12"], None, None),
    ("lame_cbr8_mono_8", 8000, 1, 2.0, "lame", ["-b", "8", "-m", "m"], None, None),
    ("lame_ms_stereo_44", 44100, 2, 2.0, "lame", ["-b", "96", "-m", "j", "--resample", "44.1"], None, True),
    ("lame_simple_stereo_44", 44100, 2, 1.5, "lame", ["-b", "192", "-m", "s"], None, True),
    ("lame_id3_cbr_44", 44100, 2, 1.5, "lame", ["-b", "128"], "id3", True),
    ("lame_noheader_cbr_44", 44100, 2, 1.5, "lame", ["-b", "128", "-t"], None, False),
    ("lame_noheader_vbr_22", 22050, 1, 1.5, "lame", ["-V", "3", "-t"], None, False),
    ("lame_crc_stereo_44", 44100, 2, 1.5, "lame", ["-b", "160", "-p"], None, True),
    ("ffmpeg_lame_stereo_44", 44100, 2, 2.0, "ffmpeg", ["-c:a", "libmp3lame", "-b:a", "128k"], "metadata", True),
    ("ffmpeg_lame_vbr_mono_48", 48000, 1, 2.0, "ffmpeg", ["-c:a", "libmp3lame", "-q:a", "3"], None, True),
    ("ffmpeg_shine_stereo_44", 44100, 2, 2.0, "ffmpeg", ["-c:a", "libshine", "-b:a", "128k"], None, None),
]


def make(name, rate, channels, seconds, maker, args, extra):
    frames = int(rate * seconds) + 17  # an odd count: the gapless length must keep it
    samples = signal(rate, channels, frames)
    write_wav16(name + ".src.wav", rate, channels, samples)
    mp3 = path(name + ".mp3")
    if maker == "lame":
        r = run(["lame", "--quiet", "--noreplaygain"] + args + [path(name + ".src.wav"), mp3])
    else:
        extra_args = ["-metadata", "title=Tone", "-metadata", "artist=Kestrova"] if extra == "metadata" else []
        r = run(["ffmpeg", "-v", "error", "-y", "-i", path(name + ".src.wav")] + args + extra_args + [mp3])
    if not check(r.returncode == 0, "%s: %s cannot make it: %s" % (name, maker, r.stderr.decode()[-300:])):
        return None
    if extra == "id3":
        with open(mp3, "rb") as f:
            body = f.read()
        with open(mp3, "wb") as f:
            f.write(id3v2(1000) + body + id3v1())
    return frames


def encoder_header(mp3):
    """Whether the first frame carries a Xing, Info or VBRI header."""
    with open(mp3, "rb") as f:
        data = f.read()
    if data[:3] == b"ID3":
        data = data[10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]):]
    first = data[:200]
    return any(tag in first for tag in (b"Xing", b"Info", b"VBRI"))


def ffmpeg_decode(mp3, channels):
    r = run(["ffmpeg", "-v", "error", "-i", mp3, "-f", "f32le", "-"])
    return np.frombuffer(r.stdout, dtype="<f4").reshape(-1, channels)


def ours(name, channels):
    return np.fromfile(path(name + ".ours.f32"), dtype="<f4").reshape(-1, channels)


def check_decodes():
    made = []
    for f in FILES:
        frames = make(*f[:7])
        if frames is not None:
            made.append((f, frames))
    args = [wine_run, probe, "read"]
    for f, _ in made:
        args += [windows(path(f[0] + ".mp3")), windows(path(f[0] + ".ours.f32"))]
    r = run(args)
    lines = r.stdout.decode().splitlines()
    if not check(len(lines) == len(made), "mp3_probe read: %d lines for %d files: %s" % (
            len(lines), len(made), r.stderr.decode()[-300:])):
        return
    for (f, frames), line in zip(made, lines):
        name, rate, channels, _, _, _, _, expected_header = f
        status, our_rate, our_channels, length, count, delay, padding = (int(v) for v in line.split())
        label = name
        if not check((status, our_rate, our_channels) == (0, rate, channels), "%s: status, rate, channels %r" % (
                label, (status, our_rate, our_channels))):
            continue
        spf = 1152 if rate >= 32000 else 576
        header = encoder_header(path(name + ".mp3"))
        if expected_header is not None:
            check(header == expected_header, "%s: encoder header %s, expected %s" % (label, header, expected_header))
        mine = ours(name, channels)
        theirs = ffmpeg_decode(path(name + ".mp3"), channels)
        if expected_header:
            # lame's header carries the delay and padding that make the length
            # the sound's own.
            check(delay > 0 and length == frames, "%s: delay %d, gapless length %d, the encoder was given %d" % (
                label, delay, length, frames))
        check(length == count * spf - delay - padding, "%s: length %d, frames %d x %d - %d - %d" % (
            label, length, count, spf, delay, padding))
        if header:
            # ffmpeg cuts the decoder delay and what the header gives, as ours
            # does.
            check(len(theirs) == length - (0 if delay or padding else DECODER_DELAY),
                  "%s: ffmpeg decodes %d frames, ours %d" % (label, len(theirs), length))
        else:
            theirs = theirs[DECODER_DELAY:]
        n = min(len(mine), len(theirs))
        if not check(n > 0.9 * min(len(mine), len(theirs) + 1) and n > 0, "%s: nothing to compare" % label):
            continue
        diff = np.abs(mine[:n].astype(np.float64) - theirs[:n])
        worst = float(diff.max())
        at = int(diff.argmax())
        print("%-26s %6d frames  max |ours - ffmpeg| %.3g" % (name, length, worst))
        check(worst <= TOLERANCE, "%s: frame %d differs by %.3g (ours %.6f, ffmpeg %.6f)" % (
            label, at // channels, worst, mine.flat[at], theirs.flat[at]))
        # Loud enough that a silent decode cannot pass.
        check(float(np.abs(mine).max()) > 0.1, "%s: decodes to near silence" % label)


def check_seeks():
    for name, channels in (("lame_vbr2_stereo_44", 2), ("lame_cbr8_mono_8", 1), ("lame_id3_cbr_44", 2),
                           ("lame_noheader_vbr_22", 1), ("ffmpeg_shine_stereo_44", 2)):
        if not os.path.exists(path(name + ".ours.f32")):
            continue
        whole = ours(name, channels)
        length = len(whole)
        points = [length // 2, 0, 1, 1151, 1152, 1153, length - 5000, 577, 4000, length // 3, 100]
        args = [wine_run, probe, "seek", windows(path(name + ".mp3")), windows(path(name + ".seek.f32"))]
        plan = []
        for p in points:
            p = max(0, min(p, length - 1))
            count = min(3000, length - p)
            args += [str(p), str(count)]
            plan.append((p, count))
        r = run(args)
        if not check(r.stdout.decode().strip() == "ok", "%s: seek run %s" % (name, r.stdout.decode()[-200:])):
            continue
        got = np.fromfile(path(name + ".seek.f32"), dtype="<f4").reshape(-1, channels)
        at = 0
        for p, count in plan:
            part = got[at:at + count]
            at += count
            if not np.array_equal(part, whole[p:p + count]):
                bad = int(np.argmax(np.any(part != whole[p:p + count], axis=1)))
                check(False, "%s: after Seek(%d) frame %d is %r, the continuous read has %r" % (
                    name, p, p + bad, part[bad].tolist(), whole[p + bad].tolist()))


def main():
    check_decodes()
    check_seeks()
    for failure in failures:
        print("FAIL", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
