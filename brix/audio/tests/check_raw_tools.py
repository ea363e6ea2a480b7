#!/usr/bin/env python3
"""Checks the raw-audio reader and the Dart rewrap against outside tools.

sox writes headerless files of every codec the reader takes (G.711 mu-law
and A-law, 16-bit little- and big-endian, 8-bit unsigned and signed, 32-bit
floats of both byte orders, mono and stereo, and VOX ADPCM); ours (raw_probe
under Wine) must report the rate, channels and length and give the samples
sox decodes from the same bytes, scaled as our kernels scale each format.
VOX comes near sox's decoding once sox's differences are leaked toward 0 as
ours are. A Dart file rewrapped by ours is read by ffprobe as TrueSpeech at
8,000 Hz mono, and ffmpeg decodes its 128 blocks into 30,720 samples.

Usage: check_raw_tools.py WINE_RUN PROBE WORKDIR"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, failures, path, windows  # noqa: E402
from tool_checks import run_checked as run  # noqa: E402

workdir = tool_checks.start("raw_tools")
wine_run, probe = tool_checks.wine_run, tool_checks.probe_program


def ours(codec, rate, channels, name):
    out = path(name + ".ours.f32")
    r = run([wine_run, probe, "read", str(codec), str(rate), str(channels), windows(path(name)), windows(out)])
    fields = r.stdout.decode().split()
    if len(fields) != 4:
        failures.append("%s: probe said %r" % (name, r.stdout))
        return None
    status, rate_, channels_, length = (int(x) for x in fields)
    samples = np.fromfile(out, dtype="<f4") if os.path.exists(out) else np.zeros(0, "<f4")
    return {"status": status, "rate": rate_, "channels": channels_, "length": length, "samples": samples}


# codec, sox's encoding arguments, bits, rate, channels
CODECS = [
    (1, ["-e", "u-law", "-b", "8"], "g711", 8000, 1),
    (2, ["-e", "a-law", "-b", "8"], "g711", 8000, 1),
    (3, ["-e", "signed", "-b", "16", "-L"], 16, 22050, 2),
    (4, ["-e", "unsigned", "-b", "8"], 8, 11025, 1),
    (5, ["-e", "signed", "-b", "8"], 8, 16000, 2),
    (6, ["-e", "signed", "-b", "16", "-B"], 16, 44100, 1),
    (7, ["-e", "floating-point", "-b", "32", "-L"], "float", 48000, 2),
    (8, ["-e", "floating-point", "-b", "32", "-B"], "float", 32000, 1),
]

for codec, encoding, bits, rate, channels in CODECS:
    name = "codec%d.raw" % codec
    tones = []
    for c in range(channels):
        tones += ["sine", str(300 + 170 * c)]
    raw = ["-t", "raw", "-r", str(rate), "-c", str(channels), *encoding]
    run(["sox", "-n", *raw, path(name), "synth", "0.37", *tones, "vol", "0.7"])
    if bits == "float":
        want = np.frombuffer(run(["sox", *raw, path(name), "-t", "raw", "-e", "floating-point", "-b", "32", "-L",
                                  "-"]).stdout, dtype="<f4").astype(np.float64)
    else:
        s32 = np.frombuffer(run(["sox", *raw, path(name), "-t", "raw", "-e", "signed", "-b", "32", "-L",
                                 "-"]).stdout, dtype="<i4").astype(np.float64)
        if bits == "g711":
            want = np.floor(s32 / 65536.0) / 32256.0
        elif bits == 8:
            want = np.floor(s32 / 2.0 ** 24) / 127.0
        else:
            want = np.floor(s32 / 2.0 ** 16) / 32767.0
    got = ours(codec, rate, channels, name)
    if got is None:
        continue
    frames = os.path.getsize(path(name)) // ({"g711": 1, 8: 1, 16: 2, "float": 4}[bits] * channels)
    if not check((got["status"], got["rate"], got["channels"], got["length"]) == (0, rate, channels, frames),
                 "%s: status %d, %d Hz, %d channels, %d frames; want %d Hz %d channels %d frames" %
                 (name, got["status"], got["rate"], got["channels"], got["length"], rate, channels, frames)):
        continue
    if check(got["samples"].size == want.size, "%s: %d samples, sox %d" % (name, got["samples"].size, want.size)):
        err = float(np.max(np.abs(got["samples"] - want)))
        check(err <= 2e-7, "%s: largest difference from sox %.3g" % (name, err))

# VOX ADPCM of a tone; ours leaks its predictor toward 0, sox's does not.
name = "tone.vox"
run(["sox", "-n", "-r", "8000", "-c", "1", "-t", "vox", path(name), "synth", "0.5", "sine", "440", "vol", "0.5"])
got = ours(0, 8000, 2, name)
if got is not None and check((got["status"], got["channels"], got["length"]) ==
                             (0, 1, 2 * os.path.getsize(path(name))), "%s: %r" % (name, got)):
    sox12 = np.frombuffer(run(["sox", "-t", "vox", "-r", "8000", path(name), "-t", "raw", "-e", "signed", "-b", "32",
                               "-L", "-"]).stdout, dtype="<i4").astype(np.float64) / 2.0 ** 20
    mine = got["samples"].astype(np.float64) / (2.0 ** -17 * 0.25118864) / 128.0
    acc, leaked = 0.0, np.empty_like(sox12)
    for i, d in enumerate(np.diff(np.concatenate([[0.0], sox12])).tolist()):
        acc = acc - acc / 64.0 + d
        leaked[i] = acc
    n = min(mine.size, leaked.size)
    rel = float(np.sqrt(np.mean((mine[:n] - leaked[:n]) ** 2)) / max(np.sqrt(np.mean(leaked[:n] ** 2)), 1e-9))
    check(rel < 0.05, "%s: %.4f away from sox's decoding" % (name, rel))

# Dart: 1,024 header bytes, then 128 TrueSpeech blocks of 32 bytes.
rng = np.random.default_rng(7)
with open(path("note.dart"), "wb") as f:
    f.write(b"DART" + bytes(1020) + rng.integers(0, 256, 4096, dtype=np.uint8).tobytes())
r = run([wine_run, probe, "dart", windows(path("note.dart")), windows(path("note.wav"))])
if check(r.stdout.decode().split() == ["0"], "dart: probe said %r" % r.stdout):
    check(os.path.getsize(path("note.wav")) == 78 + 4096, "dart: %d bytes" % os.path.getsize(path("note.wav")))
    info = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                "default=nw=1", path("note.wav")]).stdout.decode().split()
    check(info == ["codec_name=truespeech", "sample_rate=8000", "channels=1"], "dart: ffprobe says %r" % info)
    pcm = run(["ffmpeg", "-v", "error", "-i", path("note.wav"), "-f", "s16le", "-"]).stdout
    check(len(pcm) == 128 * 240 * 2, "dart: ffmpeg decoded %d bytes, want %d" % (len(pcm), 128 * 240 * 2))

tool_checks.finish("raw_tools")
