#!/usr/bin/env python3
"""Checks DSS decoding through the child job "DSSDecode" and the decoder
library "dss322" against ffmpeg.

ffmpeg encodes tones and noise as G.723.1 (6.3 kbit/s, 24-byte frames); the
check wraps the frames into the DSS layout ffmpeg's demuxer reads (a header
of two 512-byte blocks with the coding byte 2 at 0x2a4, then 512-byte blocks
of a 6-byte header and 506 bytes of frames running on across blocks), and
ours (dss_decode_probe under Wine) must write an 8,000 Hz mono 16-bit WAV
whose samples are those ffmpeg decodes from the same DSS file, followed by
at most one frame's silence (the last frame is filled up). DSS SP blocks of
random bytes give ffmpeg's 11,025 Hz samples the same way. A file that is no
DSS file and a missing library fail with their texts.

Usage: check_dss_tools.py WINE_RUN PROBE WORKDIR"""
import os
import struct
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, path, windows  # noqa: E402

workdir = tool_checks.start("dss_tools", fresh=True)


def dss_file(name, frames, coding=2):
    """frames: frame bytes laid into the DSS layout, the last block filled up
    with 0xff (no G.723.1 frame starts with it)."""
    header = bytearray(1024)
    header[0:4] = b"\x02dss"
    header[0x0c:0x0c + 8] = b"KESTROVA"
    header[0x26:0x26 + 12] = b"250101120000"
    header[0x32:0x32 + 12] = b"250101120130"
    header[0x2a4] = coding
    blocks = bytearray()
    for at in range(0, len(frames), 506):
        data = frames[at:at + 506]
        blocks += struct.pack("<BBBBBB", 0, 3, 0, 0, 0, 0) + data + b"\xff" * (506 - len(data))
    p = path(name + ".dss")
    with open(p, "wb") as f:
        f.write(header + blocks)
    return p


def reference(p):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", p, "-f", "s16le", "-ac", "1", "-"], capture_output=True)
    check(r.returncode == 0, "%s: ffmpeg could not decode it: %s" % (p, r.stderr[-300:]))
    return r.stdout


def read_wav(p):
    with wave.open(p, "rb") as w:
        return w.getframerate(), w.getnchannels(), w.getsampwidth(), w.readframes(w.getnframes())


sources = {
    "tone": ["-f", "lavfi", "-i", "sine=frequency=440:duration=2.5"],
    "noise": ["-f", "lavfi", "-i", "anoisesrc=color=pink:duration=2.2:amplitude=0.3:seed=7"],
}
for name, source in sources.items():
    tco = path(name + ".tco")
    tool_checks.ffmpeg(*source, "-ar", "8000", "-ac", "1", "-c:a", "g723_1", "-b:a", "6300", "-f", "g723_1", tco)
    with open(tco, "rb") as f:
        frames = f.read()
    check(len(frames) > 506 * 3, "%s: fewer frames than three blocks" % name)
    dss = dss_file(name, frames)
    expected = reference(dss)
    out = path(name + ".wav")
    if not tool_checks.probe_ok(windows(dss), windows(out), timeout=120):
        continue
    rate, channels, width, got = read_wav(out)
    check((rate, channels, width) == (8000, 1, 2), "%s: WAV of %d Hz, %d channels, %d bytes a sample" %
          (name, rate, channels, width))
    check(len(expected) > 0 and got[:len(expected)] == expected,
          "%s: the samples differ from ffmpeg's (%d against %d bytes)" % (name, len(got), len(expected)))
    tail = got[len(expected):]
    check(len(tail) < 480 and tail == b"\0" * len(tail), "%s: %d bytes after ffmpeg's end, not one frame's silence"
          % (name, len(tail)))

# DSS SP: no encoder exists, but any bits decode. Blocks of random bytes,
# whose frames (41 bytes, running on across blocks) ffmpeg and ours read the
# same way: 11,025 Hz, 264-sample frames.
random = np.random.default_rng(5).integers(0, 256, 506 * 9, dtype=np.uint8).tobytes()
sp = dss_file("sp", random, coding=0)
expected = reference(sp)
out = path("sp.wav")
if tool_checks.probe_ok(windows(sp), windows(out), timeout=120):
    rate, channels, width, got = read_wav(out)
    check((rate, channels, width) == (11025, 1, 2), "sp: WAV of %d Hz, %d channels, %d bytes a sample" %
          (rate, channels, width))
    check(len(expected) > 0 and got[:len(expected)] == expected,
          "sp: the samples differ from ffmpeg's (%d against %d bytes)" % (len(got), len(expected)))
    check(len(got) - len(expected) < 528, "sp: %d bytes after ffmpeg's end" % (len(got) - len(expected)))

# Not a DSS file: the library refuses it.
plain = path("plain.dss")
tool_checks.ffmpeg("-f", "lavfi", "-i", "sine=duration=0.2", "-ar", "8000", "-f", "wav", plain)
code, said, err = tool_checks.probe(windows(plain), windows(path("plain.wav")), timeout=120)
check(said == "failed 2: Unable to open DSS file.||This means the file might not be a true DSS file or the file is "
      "corrupt.", "a WAV file named .dss: %s %s" % (said, err))

# The library is not installed: the job reports it.
empty = path("no-components")
os.makedirs(empty, exist_ok=True)
r = subprocess.run([tool_checks.wine_run, tool_checks.probe_program, windows(path("tone.dss")), windows(path("x.wav"))],
                   capture_output=True, env=dict(os.environ, KESTROVA_COMPONENTS_DIR=windows(empty)), timeout=120)
said = r.stdout.decode(errors="replace").strip().splitlines()
check(said and said[-1].startswith("failed 2:") and '"dss322"' in said[-1] and "not available" in said[-1],
      "without the library: %s" % said)

tool_checks.finish("dss_tools")
