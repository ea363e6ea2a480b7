#!/usr/bin/env python3
"""Checks the decoder programs against Debian's ffmpeg.

ffmpeg makes AAC (ADTS) and AC-3 streams of a tone at several rates and
channel counts; "amrenc2" (through decoder_probe amrmake) makes an AMR-NB
file, since Debian's ffmpeg has no AMR encoder. ffprobe lists the packets,
which go to decoder_probe (under Wine) one at a time: AAC once raw, its
ADTS header taken off (as an MP4 holds it, with its rate and object type
given), and once whole without a config (object type -1); AMR in packets
of five frames. What comes back must be as long as ffmpeg's decoding of the
same file (`-f s16le`, stereo; mono given to both sides unchanged, more
channels mixed down by ffmpeg's `-ac 2`) and differ from it by at most
TOLERANCE in any sample, at the rate and channel count the probe reports.

Usage: check_decoder_programs.py WINE_RUN PROBE WORKDIR"""
import os
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, ffmpeg, ffprobe_json, finish, path, probe, start, windows  # noqa: E402

start("decoder_programs", fresh=True)

# The same FFmpeg decoders on both sides; the builds differ in compiler and
# vector code, which moves a sample by a unit of rounding now and then.
TOLERANCE = 2
AMR_MODE_BYTES = [12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0]


def packets_of(p):
    """The packets ffprobe finds in p, as bytes."""
    info = ffprobe_json(p, "-show_entries", "packet=pos,size")
    data = open(p, "rb").read()
    return [data[int(k["pos"]):int(k["pos"]) + int(k["size"])] for k in (info or {}).get("packets", [])]


def write_packets(name, packets):
    p = path(name)
    with open(p, "wb") as f:
        for pk in packets:
            f.write(struct.pack("<I", len(pk)) + pk)
    return p


def reference(p, channels):
    """ffmpeg's decoding of p as 16-bit stereo."""
    out = path(os.path.basename(p) + ".ref")
    if channels == 1:
        ffmpeg("-i", p, "-f", "s16le", "-ac", "1", out)
        mono = numpy.fromfile(out, dtype="<i2")
        return numpy.repeat(mono, 2)
    ffmpeg("-i", p, "-f", "s16le", "-ac", "2", out)
    return numpy.fromfile(out, dtype="<i2")


def compare(name, args, want_rate, want_channels, ref):
    out = path(name + ".pcm")
    code, said, err = probe(*args, windows(out))
    if not check(code == 0 and said.startswith("ok "), "%s: %s (exit status %d) %s" % (name, said or "no output", code,
                                                                                      err)):
        return
    rate, channels = (int(x) for x in said.split()[1:3])
    check(rate == want_rate, "%s: rate %d, not %d" % (name, rate, want_rate))
    check(channels == want_channels, "%s: %d channels, not %d" % (name, channels, want_channels))
    got = numpy.fromfile(out, dtype="<i2")
    if want_channels == 1:
        ref = ref[::2]
    if not check(len(got) == len(ref), "%s: %d samples, ffmpeg gives %d" % (name, len(got), len(ref))):
        return
    worst = int(numpy.max(numpy.abs(got.astype(numpy.int32) - ref.astype(numpy.int32)))) if len(got) else 0
    check(worst <= TOLERANCE, "%s: a sample differs from ffmpeg's by %d" % (name, worst))
    # ffmpeg's sine is at an eighth of full scale (4,096); the 5.1 mix-down lowers
    # a tone of the centre alone much further.
    check(len(got) > 0 and int(numpy.max(numpy.abs(got))) > 200, "%s: no tone came back" % name)
    print("%s: %d samples at %d Hz, %d channels, at most %d from ffmpeg's" % (name, len(got), rate, channels, worst))


# AAC: (name, rate, channels)
for name, rate, channels in [("aac44s", 44100, 2), ("aac22m", 22050, 1), ("aac48x6", 48000, 6)]:
    src = path(name + ".aac")
    layout = {1: "mono", 2: "stereo", 6: "5.1"}[channels]
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=%d" % rate,
           "-af", "aformat=channel_layouts=%s,volume=0.8" % layout, "-c:a", "aac", "-b:a", "128k", "-f", "adts", src)
    adts = packets_of(src)
    check(len(adts) > 20, "%s: ffprobe found %d packets" % (name, len(adts)))
    raw = [pk[7 if pk[1] & 1 else 9:] for pk in adts]
    ref = reference(src, channels)
    compare(name + " raw", ["aac", str(rate), "2", windows(write_packets(name + ".raw.pk", raw))], rate, 2, ref)
    compare(name + " adts", ["aac", str(rate), "-1", windows(write_packets(name + ".adts.pk", adts))], rate, 2, ref)

# AC-3: (name, rate, channels)
for name, rate, channels in [("ac3s48", 48000, 2), ("ac3x6", 44100, 6), ("ac3m32", 32000, 1)]:
    src = path(name + ".ac3")
    layout = {1: "mono", 2: "stereo", 6: "5.1"}[channels]
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=1000:duration=2:sample_rate=%d" % rate,
           "-af", "aformat=channel_layouts=%s,volume=0.8" % layout, "-c:a", "ac3", "-b:a", "192k", "-f", "ac3", src)
    pk = packets_of(src)
    check(len(pk) > 20, "%s: ffprobe found %d packets" % (name, len(pk)))
    compare(name, ["a52", str(rate), windows(write_packets(name + ".pk", pk))], rate, 2, reference(src, channels))

# AMR-NB from our own encoder, in packets of five frames.
amr = path("tone.amr")
code, said, err = probe("amrmake", "2", windows(amr))
if check(code == 0 and said.startswith("ok"), "amrmake: %s %s" % (said, err)):
    data = open(amr, "rb").read()
    frames, at = [], 6
    while at < len(data):
        n = 1 + AMR_MODE_BYTES[(data[at] >> 3) & 15]
        frames.append(data[at:at + n])
        at += n
    check(data[:6] == b"#!AMR\n" and len(frames) == 100, "tone.amr: %d frames" % len(frames))
    packets = [b"".join(frames[i:i + 5]) for i in range(0, len(frames), 5)]
    compare("amr", ["amr", windows(write_packets("amr.pk", packets))], 8000, 1, reference(amr, 1))

finish("decoder programs")
