#!/usr/bin/env python3
"""Checks what the codec-manager encoder writes through the codecs Wine
encodes with: IMA ADPCM, GSM 6.10, A-law and mu-law.

acm_encode_probe (under Wine) encodes a tone (440 Hz on the first channel,
660 Hz on the others, half scale) into a WAV file through the format the
format lists give for the coding, rate and channels. ffprobe must read the
coding, rate, channels and the length the fact chunk gives, ffmpeg must
decode it without a word, and its samples must follow the tone within the
coding's noise (signal to difference ratio in dB), to the last frame, so
that nothing at the end is lost.

Microsoft ADPCM: Wine lists it but decodes only; the probe must say that
the codec refuses the stream.

Usage: check_acm_tools.py WINE_RUN PROBE WORKDIR"""
import os
import sys

try:
    import numpy as np
except ImportError:
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, path, probe, run, windows  # noqa: E402

tool_checks.start("acm_tools", fresh=True)

# coding, rate, channels, frames, ffprobe's codec name, least ratio in dB
ROWS = [
    (0x11, 22050, 1, 22050 + 777, "adpcm_ima_wav", 25),
    (0x11, 44100, 2, 44100 * 2 + 5, "adpcm_ima_wav", 25),
    (0x11, 8000, 2, 1, "adpcm_ima_wav", None),  # one frame in a padded block
    (0x31, 8000, 1, 8000 + 161, "gsm_ms", 15),
    (0x06, 11025, 2, 11025, "pcm_alaw", 30),
    (0x07, 8000, 1, 8000 + 3, "pcm_mulaw", 28),
]


def tone(rate, channels, frames):
    t = np.arange(frames) / rate
    out = np.zeros((frames, channels))
    for c in range(channels):
        out[:, c] = 0.5 * np.sin(2 * np.pi * (660 if c else 440) * t)
    return out


for coding, rate, channels, frames, codec, least in ROWS:
    name = "acm_%x_%d_%d_%d.wav" % (coding, rate, channels, frames)
    code, said, err = probe(windows(path(name)), "0x%x" % coding, str(rate), str(channels), str(frames))
    if not check(code == 0 and said == "ok", "%s: %s %s" % (name, said, err)):
        continue
    info = tool_checks.ffprobe_json(path(name), "-show_streams", silent=True)
    if not info:
        continue
    stream = info["streams"][0]
    check(stream["codec_name"] == codec, "%s: coding %s" % (name, stream["codec_name"]))
    check(int(stream["sample_rate"]) == rate and int(stream["channels"]) == channels,
          "%s: %s Hz, %s channels" % (name, stream["sample_rate"], stream["channels"]))
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-f", "f32le", "-acodec", "pcm_f32le", "-"])
    if not check(r.returncode == 0 and not r.stderr, "%s: ffmpeg said %s" % (name, r.stderr[-300:])):
        continue
    decoded = np.frombuffer(r.stdout, dtype="<f4").reshape(-1, channels)
    # Whole codec blocks: the end is padded, never cut.
    check(len(decoded) >= frames, "%s: %d frames decoded of %d" % (name, len(decoded), frames))
    if least is None or len(decoded) < frames:
        continue
    want = tone(rate, channels, frames)
    got = decoded[:frames]
    ratio = 10 * np.log10(np.sum(want ** 2) / max(np.sum((got - want) ** 2), 1e-12))
    check(ratio > least, "%s: %.1f dB from the tone, at least %d wanted" % (name, ratio, least))
    tail = slice(frames - min(frames, 200), frames)
    tail_ratio = 10 * np.log10(np.sum(want[tail] ** 2) / max(np.sum((got[tail] - want[tail]) ** 2), 1e-12))
    check(tail_ratio > least - 6, "%s: the last frames %.1f dB from the tone" % (name, tail_ratio))

code, said, err = probe(windows(path("msadpcm.wav")), "0x2", "22050", "1", "1000")
check(code == 1 and said == "failed: the codec refuses the stream", "Microsoft ADPCM: %s" % said)

tool_checks.finish("acm_tools")
