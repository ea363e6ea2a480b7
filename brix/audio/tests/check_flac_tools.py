#!/usr/bin/env python3
"""Checks the FLAC reader against the reference encoder and decoder.

Files made by `flac` from WAV files of our own (every block-size code, 8, 12,
16, 20 and 24-bit samples, 1 to 8 channels, compression levels from 0 to 8
and LPC orders up to 32, stereo coded left/right, mid/side and adaptively,
with seek tables and without) must be read by ours (flac_probe read under
Wine) with their rate, channels, length and width, with a matching MD5
signature, and with exactly the samples `flac -d` decodes from them scaled as
our reader scales each width (float32 arithmetic, so bit for bit). A seek
then a read must give what a continuous read gives (flac_probe seek).

Files that `flac` writes into a pipe from raw samples of unknown length carry
a total of 0 and no MD5 signature: ours must read them to their last frame.

Usage: check_flac_tools.py WINE_RUN PROBE WORKDIR"""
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

workdir = tool_checks.start("flac_tools")
wine_run, probe = tool_checks.wine_run, tool_checks.probe_program


CASES = [
    # name, rate, channels, bits, block size, frames, flac options
    ("b192_16_stereo", 44100, 2, 16, 192, 20000, ["-5"]),
    ("b576_16_stereo_ms", 44100, 2, 16, 576, 20000, ["-m"]),
    ("b1152_16_mono", 22050, 1, 16, 1152, 30000, ["-8"]),
    ("b2304_24_stereo_adaptive", 48000, 2, 24, 2304, 30000, ["-M"]),
    ("b4608_16_stereo_lr", 44100, 2, 16, 4608, 40000, ["-0"]),
    ("b256_8_mono", 8000, 1, 8, 256, 9000, ["-5"]),
    ("b512_8_stereo", 11025, 2, 8, 512, 9000, ["-8"]),
    ("b1024_24_three", 48000, 3, 24, 1024, 12000, ["-5"]),
    ("b2048_16_four", 44100, 4, 16, 2048, 12000, ["-5"]),
    ("b4096_16_stereo", 44100, 2, 16, 4096, 50000, ["-8", "-S", "1s"]),
    ("b8192_24_five", 96000, 5, 24, 8192, 40000, ["-5"]),
    ("b16384_16_six", 48000, 6, 16, 16384, 40000, ["-5"]),
    ("b32768_16_stereo", 44100, 2, 16, 32768, 80000, ["-5"]),
    ("b16_16_mono", 8000, 1, 16, 16, 3000, ["-5"]),
    ("b100_8_seven", 8000, 7, 8, 100, 3000, ["-5"]),
    ("b1000_24_eight", 44100, 8, 24, 1000, 9000, ["-5"]),
    ("b65535_16_stereo", 44100, 2, 16, 65535, 140000, ["-5"]),
    ("b4096_12_mono", 16000, 1, 12, 4096, 20000, ["-8"]),
    ("b1152_12_stereo", 16000, 2, 12, 1152, 20000, ["-5"]),
    ("b4096_20_stereo", 48000, 2, 20, 4096, 20000, ["-8"]),
    ("b2000_20_six", 48000, 6, 20, 2000, 9000, ["-5"]),
    ("lpc32_24_stereo", 96000, 2, 24, 4096, 20000, ["-8", "-l", "32", "-p", "-r", "15"]),
    ("lpc32_16_mono", 44100, 1, 16, 4096, 20000, ["-8", "-l", "32", "-e"]),
    ("noseek_16_stereo", 44100, 2, 16, 4096, 60000, ["-5", "-S-"]),
    ("noseek_24_mono", 48000, 1, 24, 1152, 60000, ["-8", "-S-"]),
    ("dense_seek_16", 44100, 2, 16, 1152, 60000, ["-5", "-S", "2000x"]),
]


def samples(rate, channels, bits, frames, seed):
    """Tones and noise near full scale, a silent stretch (constant
    subframes) and a stretch of white noise at full scale (verbatim ones)."""
    rng = np.random.default_rng(seed)
    high = (1 << (bits - 1)) - 1
    t = np.arange(frames) / rate
    out = np.zeros((frames, channels))
    for c in range(channels):
        out[:, c] = 0.6 * np.sin(2 * np.pi * (220 + 110 * c) * t + c) + 0.05 * rng.standard_normal(frames)
    out = np.clip(np.round(out * high), -high - 1, high).astype(np.int64)
    quiet = slice(frames // 3, frames // 3 + frames // 10)
    out[quiet] = 0
    loud = slice(frames // 2, frames // 2 + frames // 20)
    out[loud] = rng.integers(-high - 1, high + 1, size=out[loud].shape)
    out[frames // 2] = high
    out[frames // 2 + 1] = -high - 1
    return out


def write_wav(wav, values, rate, bits):
    """An extensible WAV: the reference encoder takes the valid bits as the
    sample width, so 12 and 20-bit streams come from 16 and 24-bit words."""
    frames, channels = values.shape
    container = 8 if bits == 8 else 16 if bits <= 16 else 24
    shifted = values << (container - bits)
    if container == 8:
        raw = (shifted + 128).astype(np.uint8).tobytes()
    elif container == 16:
        raw = shifted.astype("<i2").tobytes()
    else:
        b = shifted.astype("<i4").tobytes()
        raw = b"".join(b[i:i + 3] for i in range(0, len(b), 4))
    sub = struct.pack("<IHH", 1, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    block = channels * container // 8
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * block, block, container, 22, bits, 0) + sub
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(raw)) + raw
    with open(wav, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def reference(flac_file, channels, bits):
    """The integers `flac -d` decodes, sign-extended. Raw output takes only
    whole bytes, so the decoder writes a WAV file, whose words hold the
    samples at their top."""
    wav = path(os.path.basename(flac_file) + ".ref.wav")
    r = run(["flac", "-s", "-d", "-f", "-o", wav, flac_file])
    if r.returncode != 0:
        return None
    data = open(wav, "rb").read()
    at, container, samples = 12, 0, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            container = struct.unpack("<H", body[14:16])[0]
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if samples is None or container not in (8, 16, 24):
        return None
    if container == 8:
        v = np.frombuffer(samples, dtype=np.uint8).astype(np.int64) - 128
    elif container == 16:
        v = np.frombuffer(samples, dtype="<i2").astype(np.int64)
    else:
        b = np.frombuffer(samples, dtype=np.uint8).reshape(-1, 3).astype(np.int64)
        v = b[:, 0] | b[:, 1] << 8 | b[:, 2] << 16
        v = np.where(v >= 1 << 23, v - (1 << 24), v)
    return v >> (container - bits)


def scaled(v, bits):
    """Our scaling, in float32 as ours computes it."""
    if bits <= 16:
        return v.astype(np.float32) / np.float32((1 << (bits - 1)) - 1)
    return (v << (32 - bits)).astype(np.float32) / np.float32(2147483647.0)


# Encoded from raw samples on standard input into standard output: the
# encoder knows neither the length nor, when it has written STREAMINFO, the
# signature. name, rate, channels, bits, block size, frames
PIPED = [
    ("piped_16_stereo", 44100, 2, 16, 4096, 100000),
    ("piped_8_mono", 8000, 1, 8, 1152, 30000),
    ("piped_24_three", 48000, 3, 24, 4608, 20000),
]


def pipe_encode(name, values, rate, bits, block):
    """`flac -c -` over raw little-endian signed samples in whole bytes;
    False when the encoder fails or the total is not left 0."""
    channels = values.shape[1]
    if bits <= 16:
        raw = values.astype("<i1" if bits <= 8 else "<i2").tobytes()
    else:
        b = values.astype("<i4").tobytes()
        raw = b"".join(b[i:i + 3] for i in range(0, len(b), 4))
    r = subprocess.run(["flac", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed",
                        "--channels=%d" % channels, "--bps=%d" % bits, "--sample-rate=%d" % rate, "-b", str(block),
                        "-"], input=raw, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not check(r.returncode == 0, "%s: flac cannot make it: %s" % (name, r.stderr.decode()[-300:])):
        return False
    with open(path(name + ".flac"), "wb") as f:
        f.write(r.stdout)
    info = r.stdout[8:42]
    total = (info[13] & 15) << 32 | int.from_bytes(info[14:18], "big")
    return check(r.stdout[:4] == b"fLaC" and total == 0, "%s: flac wrote a total of %d" % (name, total))


def main():
    made = []
    for i, (name, rate, channels, bits, block, frames, options) in enumerate(CASES):
        values = samples(rate, channels, bits, frames, i)
        wav = path(name + ".wav")
        flac_file = path(name + ".flac")
        write_wav(wav, values, rate, bits)
        r = run(["flac", "-s", "-f", "--lax", "--channel-map=none", "-b", str(block)] + options + ["-o", flac_file, wav])
        if not check(r.returncode == 0, "%s: flac cannot make it: %s" % (name, r.stderr.decode()[-300:])):
            continue
        ref = reference(flac_file, channels, bits)
        if not check(ref is not None and len(ref) == frames * channels, "%s: flac -d gives %s samples" % (
                name, None if ref is None else len(ref))):
            continue
        check(np.array_equal(ref, values.reshape(-1)), "%s: the reference decoder does not give back the source" % name)
        made.append((name, rate, channels, bits, frames, ref, 1))
    for i, (name, rate, channels, bits, block, frames) in enumerate(PIPED):
        values = samples(rate, channels, bits, frames, 100 + i)
        if not pipe_encode(name, values, rate, bits, block):
            continue
        ref = reference(path(name + ".flac"), channels, bits)
        if not check(ref is not None and np.array_equal(ref, values.reshape(-1)),
                     "%s: the reference decoder does not give back the source" % name):
            continue
        made.append((name, rate, channels, bits, frames, ref, 0))

    args = [wine_run, probe, "read"]
    for m in made:
        args += [windows(path(m[0] + ".flac")), windows(path(m[0] + ".ours.f32"))]
    r = run(args)
    lines = r.stdout.decode().splitlines()
    if check(len(lines) == len(made), "flac_probe read: %d lines for %d files: %s" % (
            len(lines), len(made), r.stderr.decode()[-300:])):
        for (name, rate, channels, bits, frames, ref, md5), line in zip(made, lines):
            got = tuple(int(x) for x in line.split())
            if not check(got == (0, rate, channels, frames, bits, md5),
                         "%s: ours reads status, rate, channels, length, bits, md5 %r, want %r" % (
                             name, got, (0, rate, channels, frames, bits, md5))):
                continue
            ours = np.fromfile(path(name + ".ours.f32"), dtype="<f4")
            want = scaled(ref, bits)
            if check(len(ours) == len(want), "%s: %d samples of ours, %d of flac" % (name, len(ours), len(want))):
                bad = np.nonzero(ours != want)[0]
                check(len(bad) == 0, "%s: %d samples differ, first %s: ours %r, flac's scaled %r" % (
                    name, len(bad), bad[:1], ours[bad[:1]], want[bad[:1]]))

    r = run([wine_run, probe, "seek"] + [windows(path(m[0] + ".flac")) for m in made])
    lines = r.stdout.decode().splitlines()
    if check(len(lines) == len(made), "flac_probe seek: %d lines for %d files" % (len(lines), len(made))):
        for m, line in zip(made, lines):
            check(line.strip() == "ok", "%s: %s" % (m[0], line.strip()))

    for failure in failures:
        print("FAIL", failure)
    print("%d files, %d failures" % (len(made), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
