#!/usr/bin/env python3
"""Checks the own readers of AIFF, AIFF-C, .au, VOC, GSM and VOX files and
of audio-editor projects against outside decoders.

sox and ffmpeg write the files (AIFF of 8 to 32 bits; AIFF-C "NONE", "sowt",
"fl32", "fl64", "alaw", "ulaw"; .au of every encoding; VOC of 8 and 16 bits,
mono and stereo, of the sound-card ADPCM and of the 4-bit ADPCM of 16-bit
sound (against ffmpeg); GSM 06.10; VOX ADPCM); ours (reader_probe under Wine) must
report their rate, channels and length and give the samples sox decodes from
them, scaled as our kernels scale each format; GSM within the difference of
the de-emphasis filters (ours is 880/1024, not cut to 13 bits); VOX exactly
as a model of its decoder in numpy, and like sox's decoder but for the slow
leak toward 0 that ours has. Projects are written here from the format: block
files of little-endian ".au" with the block-file mark, several tracks, gaps.
WAV files of the codings left to the codec manager (ADPCM, GSM 6.10, G.711)
are decoded by Wine's codecs against sox. Every file is also read after
seeks, which must give the continuous read.

Usage: check_reader_tools.py WINE_RUN PROBE WORKDIR"""
import os
import struct
import subprocess
import sys

import numpy as np

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, failures, path, windows  # noqa: E402
from tool_checks import run_checked as run  # noqa: E402

workdir = tool_checks.start("reader_tools")
wine_run, probe = tool_checks.wine_run, tool_checks.probe_program


def ours(kind, name, rate=None, seek_tolerance=0.0):
    out = path(name + ".ours.f32")
    args = [wine_run, probe, kind, windows(path(name)), windows(out)]
    if rate:
        args.append(str(rate))
    r = run(args)
    fields = r.stdout.decode().split()
    if len(fields) != 6:
        failures.append("%s: probe said %r" % (name, r.stdout))
        return None
    status, rate_, channels, length = (int(x) for x in fields[:4])
    if fields[5] != "seek-ok":
        worst = float(fields[5].split(":")[1]) if ":" in fields[5] else 1e9
        check(worst <= seek_tolerance, "%s: %s" % (name, fields[5]))
    samples = np.fromfile(out, dtype="<f4") if os.path.exists(out) else np.zeros(0, "<f4")
    return {"status": status, "rate": rate_, "channels": channels, "length": length, "peak": float(fields[4]),
            "samples": samples.reshape(-1, max(channels, 1))}


def sox_decode(name, kind, extra_in=()):
    """sox's samples as int32 (kind 's32') or float32 (kind 'f32')."""
    if kind == "s32":
        r = run(["sox", *extra_in, path(name), "-t", "raw", "-e", "signed", "-b", "32", "-L", "-"])
        return np.frombuffer(r.stdout, dtype="<i4").astype(np.float64)
    r = run(["sox", *extra_in, path(name), "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-"])
    return np.frombuffer(r.stdout, dtype="<f4").astype(np.float64)


def sox_make(name, args, rate, channels, seconds=0.37):
    tones = []
    for c in range(channels):
        tones += ["sine", str(300 + 170 * c)]
    run(["sox", "-n", "-r", str(rate), "-c", str(channels), *args, path(name), "synth", str(seconds), *tones,
         "vol", "0.7"])


def ffmpeg_make(name, codec, rate, channels, fmt="aiff"):
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.41:sample_rate=%d" % rate,
         "-ac", str(channels), "-c:a", codec, "-f", fmt, path(name)])


def compare(name, got, want, tolerance, rate, channels):
    if got is None:
        return
    if not check(got["status"] == 0, "%s: status %d" % (name, got["status"])):
        return
    check(got["rate"] == rate and got["channels"] == channels,
          "%s: %d Hz %d channels, want %d Hz %d" % (name, got["rate"], got["channels"], rate, channels))
    flat = got["samples"].reshape(-1).astype(np.float64)
    if not check(flat.size == want.size, "%s: %d samples, sox %d" % (name, flat.size, want.size)):
        return
    err = float(np.max(np.abs(flat - want))) if want.size else 0.0
    check(err <= tolerance, "%s: largest difference %.3g > %.3g" % (name, err, tolerance))


# Our scale of each stored integer size: the kernels divide by 2^(bits-1) - 1.
def scaled(s32, bits):
    if bits == 8:
        return np.floor(s32 / 2.0 ** 24) / 127.0
    if bits == 16:
        return np.floor(s32 / 2.0 ** 16) / 32767.0
    return s32 / 2147483647.0


INT_TOL = 2e-7

# AIFF and AIFF-C written by sox.
for bits, channels, rate in ((8, 1, 11025), (16, 2, 44100), (24, 3, 48000), (32, 1, 22050)):
    for kind in ("aiff", "aifc"):
        name = "sox-%d-%d.%s" % (bits, channels, kind)
        sox_make(name, ["-b", str(bits), "-e", "signed", "-t", kind], rate, channels)
        compare(name, ours("aiff", name), scaled(sox_decode(name, "s32"), bits), INT_TOL, rate, channels)
for bits in (32, 64):
    name = "sox-float%d.aifc" % bits
    sox_make(name, ["-b", str(bits), "-e", "floating-point", "-t", "aifc"], 16000, 2)
    compare(name, ours("aiff", name), sox_decode(name, "f32"), 1e-7, 16000, 2)

# AIFF-C codings sox does not write, by ffmpeg; sox decodes them.
for codec, bits in (("pcm_s16le", 16), ("pcm_s16be", 16), ("pcm_s24be", 24), ("pcm_s32be", 32)):
    name = "ff-%s.aifc" % codec
    ffmpeg_make(name, codec, 32000, 2)
    compare(name, ours("aiff", name), scaled(sox_decode(name, "s32"), bits), INT_TOL, 32000, 2)
name = "ff-f32.aifc"
ffmpeg_make(name, "pcm_f32be", 32000, 1)
compare(name, ours("aiff", name), sox_decode(name, "f32"), 1e-7, 32000, 1)
# G.711 (sox does not read it in AIFF-C: ffmpeg decodes it): ours is the
# 16-bit expansion over 32256, so that A-law's largest code is 1.0.
for codec in ("pcm_alaw", "pcm_mulaw"):
    name = "ff-%s.aifc" % codec
    ffmpeg_make(name, codec, 8000, 1)
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-f", "s16le", "-"])
    compare(name, ours("aiff", name), np.frombuffer(r.stdout, dtype="<i2") / 32256.0, 2e-7, 8000, 1)

# .au by sox: every encoding it writes.
for label, args, bits in (("s8", ["-e", "signed", "-b", "8"], 8), ("s16", ["-e", "signed", "-b", "16"], 16),
                          ("s24", ["-e", "signed", "-b", "24"], 24), ("s32", ["-e", "signed", "-b", "32"], 32)):
    name = "sox-%s.au" % label
    sox_make(name, args, 22050, 2)
    compare(name, ours("au", name), scaled(sox_decode(name, "s32"), bits), INT_TOL, 22050, 2)
for label, bits in (("f32", 32), ("f64", 64)):
    name = "sox-%s.au" % label
    sox_make(name, ["-e", "floating-point", "-b", str(bits)], 44100, 1)
    compare(name, ours("au", name), sox_decode(name, "f32"), 1e-7, 44100, 1)
for label, enc in (("alaw", "a-law"), ("ulaw", "u-law")):
    name = "sox-%s.au" % label
    sox_make(name, ["-e", enc], 8000, 1)
    compare(name, ours("au", name), np.floor(sox_decode(name, "s32") / 65536.0) / 32256.0, 2e-7, 8000, 1)

# VOC by sox: 8-bit unsigned and 16-bit, mono and stereo.
for bits, enc, channels, rate in ((8, "unsigned", 1, 11111), (16, "signed", 1, 22050), (16, "signed", 2, 44100),
                                  (8, "unsigned", 2, 8000)):
    name = "sox-%d-%d.voc" % (bits, channels)
    sox_make(name, ["-e", enc, "-b", str(bits), "-t", "voc"], rate, channels)
    want = sox_decode(name, "s32")
    expected = np.floor(want / 2.0 ** 24) / 127.0 if bits == 8 else np.floor(want / 65536.0) / 32767.0
    got = ours("voc", name)
    # The type 1 block's time constant rounds the rate.
    if got is not None and got["status"] == 0 and bits == 8 and channels == 1:
        rate = 1000000 // (256 - (256 - 1000000 // rate))
    compare(name, got, expected, INT_TOL, rate, channels)

# The sound-card ADPCM (4, 2.6 and 2-bit codes) in VOC files written here,
# one block each (a reference byte, then codes), against ffmpeg's decoder,
# which works at 128 times our 8-bit scale. ffmpeg delivers the reference
# byte but starts its predictor at the middle instead of at it; ours starts
# at it, so the blocks here start at the middle, where both agree.
rng_codes = np.random.default_rng(11)
for codec in (1, 2, 3):
    name = "adpcm-%d.voc" % codec
    body = bytes([156, codec, 0x80]) + rng_codes.integers(0, 256, 300, dtype=np.uint8).tobytes()
    with open(path(name), "wb") as f:
        f.write(b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x010A, 0x1129) + b"\x01" +
                struct.pack("<I", len(body))[:3] + body + b"\x00")
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-f", "s16le", "-"])
    compare(name, ours("voc", name), np.frombuffer(r.stdout, dtype="<i2") / 16384.0, 1e-7, 10000, 1)

# The 4-bit ADPCM of 16-bit sound (codec 0x0200 of an extended sound block),
# mono and stereo, against ffmpeg's decoder, whose 16-bit samples are ours x
# 32767. Random codes reach both ends of the range and every step size;
# codes of small magnitude keep the predictor away from them. (sox reads the
# block's format but decodes it as something else: it is no reference here.)
for channels, rate in ((1, 22050), (2, 11025)):
    small = (rng_codes.integers(0, 4, 2000) << 4 | rng_codes.integers(8, 12, 2000)).astype(np.uint8)
    for label, codes in (("random", rng_codes.integers(0, 256, 2000, dtype=np.uint8)), ("small", small)):
        name = "ct-adpcm-%d-%s.voc" % (channels, label)
        body = struct.pack("<IBBHI", rate, 4, channels, 0x0200, 0) + codes.tobytes()
        with open(path(name), "wb") as f:
            f.write(b"Creative Voice File\x1a" + struct.pack("<HHH", 26, 0x0114, 0x111F) + b"\x09" +
                    struct.pack("<I", len(body))[:3] + body + b"\x00")
        r = run(["ffmpeg", "-v", "error", "-i", path(name), "-f", "s16le", "-"])
        compare(name, ours("voc", name), np.frombuffer(r.stdout, dtype="<i2") / 32767.0, 1e-7, rate, channels)

# GSM 06.10: ours x 32768 against sox's 16 bits; the de-emphasis filters
# differ (880/1024 against 28180/32768) and sox cuts to 13 bits, so the
# comparison is of the error's energy against the signal's.
name = "speech.gsm"
run(["sox", "-n", "-r", "8000", "-c", "1", path("speech.wav"), "synth", "1.3", "sine", "300-1800", "sine", "440",
     "vol", "0.4"])
run(["sox", path("speech.wav"), path(name)])
got = ours("gsm", name)
want = sox_decode(name, "s32") / 65536.0
if got is not None and check(got["status"] == 0 and got["rate"] == 8000 and got["channels"] == 1,
                             "%s: %r" % (name, {k: got[k] for k in ("status", "rate", "channels")})):
    mine = got["samples"].reshape(-1).astype(np.float64) * 32768.0
    check(mine.size == want.size, "%s: %d samples, sox %d" % (name, mine.size, want.size))
    check(os.path.getsize(path(name)) // 33 * 160 == got["length"], "%s: length %d" % (name, got["length"]))
    n = min(mine.size, want.size)
    rel = float(np.sqrt(np.mean((mine[:n] - want[:n]) ** 2)) / max(np.sqrt(np.mean(want[:n] ** 2)), 1.0))
    check(rel < 0.02, "%s: error energy %.4f of the signal's" % (name, rel))
    check(abs(got["peak"] - 32767 / 16384) < 1e-6, "%s: peak %g" % (name, got["peak"]))
    print("gsm: relative error %.5f" % rel)

# VOX: exactly the decoder's model from the file's nibbles; near sox's.
STEPS = [16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157,
         173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166,
         1282, 1411, 1552]
MULT = [16, 48, 80, 112, 144, 176, 208, 240, -16, -48, -80, -112, -144, -176, -208, -240]
CHANGE = [-1, -1, -1, -1, 2, 4, 6, 8] * 2
name = "speech.vox"
run(["sox", path("speech.wav"), "-t", "vox", path(name)])
raw = np.fromfile(path(name), dtype=np.uint8)
codes = np.empty(raw.size * 2, dtype=np.int64)
codes[0::2] = raw >> 4
codes[1::2] = raw & 15
model = np.empty(codes.size)
index, predictor = 0, 0
for i, code in enumerate(codes.tolist()):
    index = min(max(index, 0), 48)
    leak = int(predictor / 64)  # toward zero
    predictor = STEPS[index] * MULT[code] + predictor - leak
    index += CHANGE[code]
    model[i] = np.float32(np.float32(predictor) * np.float32(0.25118864 / 131072.0))
got = ours("vox", name, 8000)
compare(name, got, model, 1e-7, 8000, 1)
if got is not None and got["status"] == 0:
    sox12 = sox_decode(name, "s32", ["-t", "vox", "-r", "8000"]) / 2.0 ** 20
    mine = got["samples"].reshape(-1).astype(np.float64) / (2.0 ** -17 * 0.25118864) / 128.0
    # sox's decoder has no leak: leak its differences the same way.
    steps = np.diff(np.concatenate([[0.0], sox12]))
    leaked = np.empty_like(steps)
    acc = 0.0
    for i, d in enumerate(steps.tolist()):
        acc = acc - acc / 64.0 + d
        leaked[i] = acc
    n = min(mine.size, leaked.size)
    rel = float(np.sqrt(np.mean((mine[:n] - leaked[:n]) ** 2)) / max(np.sqrt(np.mean(leaked[:n] ** 2)), 1e-9))
    check(rel < 0.05, "%s: %.4f away from sox's decoding" % (name, rel))
    print("vox: relative difference from sox %.5f" % rel)


# WAV codings the reader leaves to the system's codec manager, decoded by
# Wine's codecs: IMA ADPCM, GSM 6.10, A-law and mu-law exactly as sox decodes
# them; MS ADPCM within the rounding its decoders differ in. GSM's decoder
# carries memory from block to block, so after a seek (two blocks of warm-up)
# its samples come near the continuous read's, not exactly.
for enc, channels, tolerance, energy, seek_tolerance in (("ima-adpcm", 1, 1e-4, 0, 0), ("ima-adpcm", 2, 1e-4, 0, 0),
                                                         ("ms-adpcm", 1, 0, 0.005, 0), ("ms-adpcm", 2, 0, 0.005, 0),
                                                         ("gsm-full-rate", 1, 1e-4, 0, 0.01),
                                                         ("a-law", 2, 1e-4, 0, 0), ("u-law", 1, 1e-4, 0, 0)):
    name = "acm-%s-%d.wav" % (enc, channels)
    sox_make(name, ["-e", enc, "-t", "wav"], 8000 if enc == "gsm-full-rate" else 22050, channels, 0.9)
    got = ours("acm", name, seek_tolerance=seek_tolerance)
    want = sox_decode(name, "s32") / 65536.0 / 32767.0
    if energy == 0:
        compare(name, got, want, tolerance, 8000 if enc == "gsm-full-rate" else 22050, channels)
    elif got is not None and check(got["status"] == 0, "%s: status %d" % (name, got["status"])):
        mine = got["samples"].reshape(-1).astype(np.float64)
        check(mine.size == want.size, "%s: %d samples, sox %d" % (name, mine.size, want.size))
        n = min(mine.size, want.size)
        rel = float(np.sqrt(np.mean((mine[:n] - want[:n]) ** 2)) / np.sqrt(np.mean(want[:n] ** 2)))
        check(rel < energy, "%s: error energy %.4f of the signal's" % (name, rel))
        print("%s: relative difference from sox %.5f" % (name, rel))

# Audio-editor projects, written from the format.
def block_file(file_path, samples):
    header = b"dns." + struct.pack("<5I", 24 + 20 + 36, samples.size * 4, 6, 44100, 1)
    summary = b"\x00" * 36
    os.makedirs(os.path.dirname(file_path), exist_ok=True)
    with open(file_path, "wb") as f:
        f.write(header + b"AudacityBlockFile112" + summary + samples.astype("<f4").tobytes())


def project(name, tracks, rate=44100):
    """tracks: lists of (start, samples) blocks."""
    folder = path(name + "_data")
    xml = ['<?xml version="1.0"?>', '<project projname="%s_data" version="1.3.0">' % name]
    serial = 0
    for blocks in tracks:
        xml.append('<wavetrack name="t" channel="2" rate="%d"><waveclip offset="0"><sequence maxsamples="262144">'
                   % rate)
        for start, samples in blocks:
            serial += 1
            fname = "e%02x%02x%04x.au" % (serial % 3, serial % 5, serial)
            block_file(os.path.join(folder, "e%02x" % (serial % 3), "d%02x" % (serial % 5), fname), samples)
            xml.append('<waveblock start="%d"><simpleblockfile filename="%s" len="%d"/></waveblock>'
                       % (start, fname, samples.size))
        xml.append("</sequence></waveclip></wavetrack>")
    xml.append("</project>")
    with open(path(name + ".aup"), "w") as f:
        f.write("\n".join(xml))


rng = np.random.default_rng(5)
a = (rng.standard_normal(5000) * 0.2).astype(np.float32)
b = (rng.standard_normal(3000) * 0.2).astype(np.float32)
c = (rng.standard_normal(7000) * 0.2).astype(np.float32)
# One track of two consecutive blocks and a gap, one of a single block.
project("song", [[(0, a), (5000, b), (9000, c)], [(100, b)]])
track1 = np.concatenate([a, b, np.zeros(1000), c])
track2 = np.concatenate([np.zeros(100), b])
mix = track1.astype(np.float64).copy()
mix[:track2.size] += track2
got = ours("aup", "song.aup")
compare("song.aup", got, mix, 1e-6, 44100, 1)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all reader checks passed")
