#!/usr/bin/env python3
"""Checks the WAV sink and reader against ffprobe, sox and ffmpeg.

WAV files we write (wav_probe write under Wine, 1 to 8 channels, odd frame
counts, samples past full scale) must be read by `ffprobe` and `sox --i` with
the rate, channels, bits and frames we wrote, by `sox ... -n stat` with the
samples and peak we wrote, and sox must decode exactly the 16-bit values we
meant: x * 32767 rounded half away from zero, held at full scale.

WAV files that sox and ffmpeg write (8, 16, 24, 32-bit integer, 32 and 64-bit
float, A-law, mu-law; mono to 8 channels; odd sizes; LIST, fact and trailing
chunks; a piped file whose sizes were never filled in) must be read by ours
(wav_probe read) with their rate, channels and length, and with the samples
ffmpeg decodes from them, scaled as our kernels scale each format.

Usage: check_wav_tools.py WINE_RUN PROBE WORKDIR"""
import array
import json
import math
import os
import struct
import subprocess
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, failures, path, run, windows  # noqa: E402

workdir = tool_checks.start("wav_tools")
wine_run, probe = tool_checks.wine_run, tool_checks.probe_program
# A float32 sample of ours beside the exact quotient: half a unit in the last
# place at full scale, with room for the reciprocal's own rounding.
TOLERANCE = 1.5e-7


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def signal(rate, channels, frames, amplitude):
    """Channel c is a sine of 220 * (c + 1) Hz, as float32 samples."""
    out = array.array("f")
    for i in range(frames):
        for c in range(channels):
            out.append(amplitude * math.sin(2 * math.pi * 220 * (c + 1) * i / rate + c))
    return out


def expected_int16(x):
    v = f32(x * 32767.0)
    if v >= 32767:
        return 32767
    if v <= -32768:
        return -32768
    return int(f32(v - 0.5) if v < 0 else f32(v + 0.5))


def ffprobe_stream(wav):
    r = run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", wav])
    if r.returncode != 0:
        return None
    streams = json.loads(r.stdout).get("streams", [])
    return streams[0] if streams else None


def sox_info(wav, flag):
    r = run(["sox", "--i", flag, wav])
    return r.stdout.decode().strip() if r.returncode == 0 else None


def sox_stat(wav):
    r = run(["sox", wav, "-n", "stat"])
    stats = {}
    for line in r.stderr.decode().splitlines():
        if ":" in line:
            key, _, value = line.partition(":")
            stats[key.strip()] = value.strip()
    return stats


# --- written by us --------------------------------------------------------------

WRITTEN = [
    # name, rate, channels, frames, amplitude
    ("mono_short", 8000, 1, 7, 0.9),
    ("stereo", 44100, 2, 44101, 0.9),
    ("loud_stereo", 22050, 2, 5001, 1.7),  # past full scale: must hold, not wrap
    ("three", 48000, 3, 1234, 0.5),
    ("six", 48000, 6, 4097, 0.99),
    ("eight_loud", 96000, 8, 8193, 1.3),
]


def check_written():
    args = [wine_run, probe, "write"]
    for name, rate, channels, frames, amplitude in WRITTEN:
        with open(path(name + ".f32"), "wb") as f:
            signal(rate, channels, frames, amplitude).tofile(f)
        args += [windows(path(name + ".f32")), windows(path(name + ".wav")), str(rate), str(channels)]
    r = run(args)
    lines = r.stdout.decode().split()
    check(lines == ["ok"] * len(WRITTEN), "wav_probe write: %r %s" % (lines, r.stderr.decode()[-300:]))
    for name, rate, channels, frames, amplitude in WRITTEN:
        wav = path(name + ".wav")
        label = "written %s" % name
        check(os.path.getsize(wav) == 46 + frames * channels * 2, "%s: size %d" % (label, os.path.getsize(wav)))
        s = ffprobe_stream(wav)
        if check(s is not None, "%s: ffprobe cannot read it" % label):
            got = (s.get("codec_name"), int(s.get("sample_rate", 0)), s.get("channels"), s.get("bits_per_sample"),
                   s.get("duration_ts"))
            check(got == ("pcm_s16le", rate, channels, 16, frames), "%s: ffprobe sees %r" % (label, got))
        info = tuple(sox_info(wav, flag) for flag in ("-r", "-c", "-b", "-s", "-e"))
        want = (str(rate), str(channels), "16", str(frames), "Signed Integer PCM")
        check(info == want, "%s: sox --i sees %r, want %r" % (label, info, want))
        raw = run(["sox", wav, "-t", "s16", "-e", "signed", "-"]).stdout
        got = array.array("h")
        got.frombytes(raw)
        source = array.array("f")
        with open(path(name + ".f32"), "rb") as f:
            source.frombytes(f.read())
        want = [expected_int16(x) for x in source]
        if got.tolist() != want:
            bad = next(i for i in range(min(len(got), len(want)) + 1)
                       if i >= len(got) or i >= len(want) or got[i] != want[i])
            check(False, "%s: sox decodes %d samples, sample %d is %s, want %s" % (
                label, len(got), bad, got[bad] if bad < len(got) else "-", want[bad] if bad < len(want) else "-"))
        stats = sox_stat(wav)
        check(stats.get("Samples read") == str(frames * channels), "%s: sox stat reads %s samples" % (
            label, stats.get("Samples read")))
        peak = max(abs(v) for v in want) / 32768
        check(abs(float(stats.get("Maximum amplitude", "nan")) - max(want) / 32768) < 1e-4 and
              abs(float(stats.get("Minimum amplitude", "nan")) - min(want) / 32768) < 1e-4,
              "%s: sox stat amplitudes %s %s, want peak %f" % (
                  label, stats.get("Maximum amplitude"), stats.get("Minimum amplitude"), peak))


# --- made by sox and ffmpeg, read by us -----------------------------------------

# codec -> (raw format ffmpeg decodes it to, array type, our value of a raw value)
DECODE = {
    "pcm_u8": ("u8", "B", lambda v: (v - 128) / 127),
    "pcm_s16le": ("s16le", "h", lambda v: v / 32767),
    "pcm_s24le": ("s32le", "i", lambda v: v / 2147483647),
    "pcm_s32le": ("s32le", "i", lambda v: v / 2147483647),
    "pcm_f32le": ("f32le", "f", lambda v: v),
    "pcm_f64le": ("f64le", "d", lambda v: f32(v)),
    "pcm_alaw": ("s16le", "h", lambda v: v / 32256),
    "pcm_mulaw": ("s16le", "h", lambda v: v / 32256),
}

SOX_ENCODINGS = {
    "u8": ["-e", "unsigned", "-b", "8"],
    "s16": ["-e", "signed", "-b", "16"],
    "s24": ["-e", "signed", "-b", "24"],
    "s32": ["-e", "signed", "-b", "32"],
    "f32": ["-e", "floating-point", "-b", "32"],
    "f64": ["-e", "floating-point", "-b", "64"],
    "alaw": ["-e", "a-law"],
    "ulaw": ["-e", "u-law"],
}

MADE = [
    # name, maker, encoding or codec, rate, channels, frames, extra
    ("sox_u8_mono_odd", "sox", "u8", 11025, 1, 1001, None),
    ("sox_s16_stereo", "sox", "s16", 44100, 2, 4410, None),
    ("sox_s24_mono", "sox", "s24", 48000, 1, 777, None),
    ("sox_s24_six", "sox", "s24", 48000, 6, 999, None),
    ("sox_s32_stereo", "sox", "s32", 32000, 2, 3333, None),
    ("sox_f32_three", "sox", "f32", 22050, 3, 2049, None),
    ("sox_f64_stereo", "sox", "f64", 44100, 2, 1500, None),
    ("sox_alaw_mono", "sox", "alaw", 8000, 1, 8001, None),
    ("sox_ulaw_stereo", "sox", "ulaw", 8000, 2, 4001, None),
    ("ffmpeg_u8_stereo_odd", "ffmpeg", "pcm_u8", 8000, 1, 333, "trailing"),
    ("ffmpeg_s16_four", "ffmpeg", "pcm_s16le", 44100, 4, 1025, "metadata"),
    ("ffmpeg_s24_stereo", "ffmpeg", "pcm_s24le", 96000, 2, 9000, "metadata"),
    ("ffmpeg_s24_five", "ffmpeg", "pcm_s24le", 48000, 5, 1111, None),
    ("ffmpeg_s32_seven", "ffmpeg", "pcm_s32le", 48000, 7, 2000, None),
    ("ffmpeg_f32_eight", "ffmpeg", "pcm_f32le", 48000, 8, 3001, "metadata"),
    ("ffmpeg_f64_mono", "ffmpeg", "pcm_f64le", 44100, 1, 1234, None),
    ("ffmpeg_alaw_stereo", "ffmpeg", "pcm_alaw", 8000, 2, 1601, None),
    ("ffmpeg_mulaw_mono", "ffmpeg", "pcm_mulaw", 16000, 1, 1999, "trailing"),
    ("ffmpeg_s16_piped", "ffmpeg", "pcm_s16le", 44100, 2, 2222, "piped"),
    ("ffmpeg_s24_piped", "ffmpeg", "pcm_s24le", 48000, 3, 1001, "piped"),
]


def add_trailing_chunk(wav):
    """Appends an odd-sized chunk after the samples and fixes the RIFF size."""
    with open(wav, "rb") as f:
        data = bytearray(f.read())
    if len(data) % 2:
        data += b"\0"
    data += b"note" + struct.pack("<I", 5) + b"hello\0"
    data[4:8] = struct.pack("<I", len(data) - 8)
    with open(wav, "wb") as f:
        f.write(data)


def make(name, maker, encoding, rate, channels, frames, extra):
    source = path(name + ".src.f32")
    with open(source, "wb") as f:
        signal(rate, channels, frames, 0.8).tofile(f)
    wav = path(name + ".wav")
    if maker == "sox":
        r = run(["sox", "-D", "-t", "f32", "-r", str(rate), "-c", str(channels), source] + SOX_ENCODINGS[encoding] +
                [wav])
    else:
        args = ["ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", str(rate), "-ac", str(channels), "-i", source,
                "-c:a", encoding]
        if extra == "metadata":
            args += ["-metadata", "title=Kestrova test", "-metadata", "artist=x"]
        if extra == "piped":
            with open(wav, "wb") as out:
                r = subprocess.run(args + ["-f", "wav", "-"], stdout=out, stderr=subprocess.PIPE)
        else:
            r = run(args + [wav])
    if r.returncode != 0:
        check(False, "%s: %s cannot make it: %s" % (name, maker, r.stderr.decode()[-300:]))
        return False
    if extra == "trailing":
        add_trailing_chunk(wav)
    return True


def check_made():
    made = [m for m in MADE if make(*m)]
    args = [wine_run, probe, "read"]
    for m in made:
        args += [windows(path(m[0] + ".wav")), windows(path(m[0] + ".ours.f32"))]
    r = run(args)
    lines = r.stdout.decode().splitlines()
    if not check(len(lines) == len(made), "wav_probe read: %d lines for %d files: %s" % (
            len(lines), len(made), r.stderr.decode()[-300:])):
        return
    for m, line in zip(made, lines):
        name, maker, encoding, rate, channels, frames, extra = m
        wav = path(name + ".wav")
        fields = line.split()
        label = "made %s" % name
        got = (int(fields[0]), int(fields[1]), int(fields[2]), int(fields[3]))
        if not check(got == (0, rate, channels, frames), "%s: ours reads status, rate, channels, length %r, want %r" % (
                label, got, (0, rate, channels, frames))):
            continue
        check((fields[5] == "1") == (extra == "piped"), "%s: open-ended %s" % (label, fields[5]))
        s = ffprobe_stream(wav)
        if not check(s is not None and s.get("codec_name") in DECODE, "%s: ffprobe sees %r" % (
                label, s and s.get("codec_name"))):
            continue
        raw_format, typecode, scale = DECODE[s["codec_name"]]
        decoded = run(["ffmpeg", "-v", "error", "-i", wav, "-f", raw_format, "-"]).stdout
        reference = array.array(typecode)
        reference.frombytes(decoded[:len(decoded) // reference.itemsize * reference.itemsize])
        ours = array.array("f")
        with open(path(name + ".ours.f32"), "rb") as f:
            ours.frombytes(f.read())
        if not check(len(ours) == len(reference) == frames * channels, "%s: %d samples of ours, %d of ffmpeg" % (
                label, len(ours), len(reference))):
            continue
        worst, at = 0.0, 0
        for i, (a, b) in enumerate(zip(ours, reference)):
            d = abs(a - scale(b))
            if d > worst:
                worst, at = d, i
        check(worst <= TOLERANCE, "%s: sample %d is %.9g, ffmpeg's scaled %.9g" % (
            label, at, ours[at], scale(reference[at])))


def main():
    check_written()
    check_made()
    for failure in failures:
        print("FAIL", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
