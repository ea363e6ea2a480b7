#!/usr/bin/env python3
"""Checks the WAV files of the MIDI renderer's loop with python's wave module,
sox and ffprobe.

midi_render_probe renders sines through the loop (clock-paced, in rounds of
half a second) into a WAV file whose header it writes before and after, as
the renderer does. The finished file must say its true sizes (RIFF size =
data size + 38 + the format's extra bytes), and the readers must see the
rate, channels and frames written and the exact samples of the sines, for
the plain 18-byte format and for an extensible one with its 22 extra bytes.

Usage: check_midi_wav.py WINE_RUN PROBE WORKDIR"""
import array
import math
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, path, probe_ok, run, windows  # noqa: E402

tool_checks.start("midi_wav", fresh=True)

CASES = [
    # name, rate, channels, seconds, extensible
    ("stereo", 44100, 2, 5.0, False),
    ("mono_odd", 22050, 1, 1.3, False),
    ("extensible", 48000, 2, 2.25, True),
]


def expected(rate, channels, frames):
    return [int(round(12000.0 * math.sin(2 * math.pi * 441.0 * (c + 1) * i / rate)))
            for i in range(frames) for c in range(channels)]


for name, rate, channels, seconds, extensible in CASES:
    wav = path(name + ".wav")
    frames = int(seconds * rate)
    if not probe_ok(windows(wav), str(rate), str(channels), repr(seconds), "1" if extensible else "0"):
        continue
    with open(wav, "rb") as f:
        data = f.read()
    extra = 22 if extensible else 0
    riff, fmt_size = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 16)[0]
    data_size = struct.unpack_from("<I", data, 42 + extra)[0]
    check(data_size == frames * channels * 2, "%s: data size %d, want %d" % (name, data_size, frames * channels * 2))
    check(riff == data_size + 38 + extra and riff == len(data) - 8,
          "%s: RIFF size %d for data %d in a file of %d" % (name, riff, data_size, len(data)))
    check(fmt_size == 18 + extra, "%s: format chunk of %d bytes" % (name, fmt_size))
    want = expected(rate, channels, frames)
    if not extensible:
        with wave.open(wav, "rb") as w:
            got = (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())
            check(got == (channels, 2, rate, frames), "%s: wave sees %r" % (name, got))
            samples = array.array("h")
            samples.frombytes(w.readframes(frames))
            check(samples.tolist() == want, "%s: wave reads other samples" % name)
    info = tuple(run(["sox", "--i", flag, wav]).stdout.decode().strip() for flag in ("-r", "-c", "-s"))
    check(info == (str(rate), str(channels), str(frames)), "%s: sox --i sees %r" % (name, info))
    raw = run(["sox", wav, "-t", "s16", "-e", "signed", "-"]).stdout
    samples = array.array("h")
    samples.frombytes(raw)
    check(samples.tolist() == want, "%s: sox decodes other samples (%d of %d)" % (name, len(samples), len(want)))
    s = tool_checks.ffprobe_json(wav, "-show_streams")
    stream = (s or {}).get("streams", [{}])[0]
    got = (stream.get("codec_name"), int(stream.get("sample_rate", 0)), stream.get("channels"),
           stream.get("duration_ts"))
    check(got == ("pcm_s16le", rate, channels, frames), "%s: ffprobe sees %r" % (name, got))

tool_checks.finish("midi_wav")
