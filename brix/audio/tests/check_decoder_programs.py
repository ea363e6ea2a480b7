#!/usr/bin/env python3
"""Checks the audio decoder programs against Debian's tools.

The reference encoders and sox write the files (Ogg Vorbis by oggenc, Opus by
opusenc, Speex by speexenc, FLAC by flac, WavPack by wavpack, AAC in MP4 and
ADTS and ALAC in CAF by ffmpeg, AMR-NB, VOC and the SoX formats by sox, MP3
by lame, headerless Sound Designer II data forks by sox as raw big-endian
16-bit stereo). Each is decoded under Wine by the program the audio library
starts for it (decoder_program_run: RunAudioDecoderProgram by extension or
the single-format runs), from a folder and file name with spaces and a
leading dash, and the samples must be those ffmpeg decodes from the same
file, sample for sample: the programs use FFmpeg's own decoders, which are
deterministic, so no tolerance is needed but for the decoders that give float
samples (Vorbis, Opus, AAC, Speex, AMR), whose conversion to 16 bits may round
one step apart from the ffmpeg program's (its conversion takes another path). The other exception is SoX's
headerless Dialogic ADPCM (".vox"), which ffmpeg's program cannot read; it
is compared with sox's decode, allowing the 12-bit decoders' rounding (a
difference of at most 16 in 16-bit units).

No encoder on Debian writes Shorten, Monkey's Audio, Musepack, QCELP (QCP)
or G.729 (".act"), so those programs are checked only for refusing damaged
input: a non-zero exit, a message on standard error and no output file.
Every program does the same for a format it does not read (text samples,
HTK files written by sox). Damaged copies of good files (cut short, bytes
overwritten) give a whole WAV or a failure without output, never a crash or
a hang.

Usage: check_decoder_programs.py WINE_RUN TOOL WORKDIR"""
import os
import shutil
import struct
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks  # noqa: E402
from tool_checks import check, path, windows  # noqa: E402

workdir = tool_checks.start("decoder programs", fresh=True)
wine_run, tool = tool_checks.wine_run, tool_checks.probe_program
# The tool sits in <build>/brix/audio; the components folder in <build>.
components = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(tool)))), "components")
os.environ["KESTROVA_COMPONENTS_DIR"] = windows(components)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, **kwargs)


def make(name, args):
    r = run(args)
    ok = check(r.returncode == 0 and os.path.exists(path(name)),
               "making %s: %s" % (name, r.stderr.decode(errors="replace")[-300:]))
    return ok


def tone(name, rate=44100, channels=2, seconds=0.6, extra=()):
    """A two-tone WAV (or any sox format by extension) made by sox."""
    tones = []
    for c in range(channels):
        tones += ["sine", str(330 + 220 * c)]
    return make(name, ["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", *extra, path(name), "synth",
                       str(seconds), *tones, "vol", "0.6"])


def read_wav(p):
    """(rate, channels, int16 samples) of a 16-bit PCM WAV, or None."""
    data = open(p, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            samples = np.frombuffer(body[:len(body) // 2 * 2], dtype="<i2")
        at += 8 + size + (size & 1)
    if not fmt or samples is None or fmt[5] != 16:
        return None
    return fmt[2], fmt[1], samples


def ffmpeg_samples(p, input_options=(), output_options=()):
    r = run(["ffmpeg", "-v", "error", *input_options, "-i", p, *output_options, "-f", "s16le", "-"])
    if not check(r.returncode == 0, "ffmpeg cannot decode %s: %s" % (p, r.stderr.decode(errors="replace")[-200:])):
        return None
    return np.frombuffer(r.stdout, dtype="<i2")


def ffprobe_shape(p, input_options=()):
    r = run(["ffprobe", "-v", "error", *input_options, "-select_streams", "a:0", "-show_entries",
             "stream=sample_rate,channels", "-of", "csv=p=0", p], text=True)
    fields = [f for f in r.stdout.strip().split(",") if f]
    return (int(fields[0]), int(fields[1])) if len(fields) == 2 else None


DECODE_LIMIT_S = 900


def ours(kind, name, output="-decoded out.wav"):
    """Runs the decoder through the library; (result, the file written)."""
    out = path(output)
    if os.path.exists(out):
        os.remove(out)
    # A Wine process may wait long for a loaded machine: the limit only
    # catches a decoder that never ends.
    r = run([wine_run, tool, kind, windows(path(name)), windows(out)], timeout=DECODE_LIMIT_S)
    said = r.stdout.decode(errors="replace").strip().splitlines()
    said = said[-1] if said else ""
    if not said.startswith("ok "):
        return r.returncode, None
    return r.returncode, unix_path(said[3:])


def unix_path(p):
    """Z: is the root; C: the build's Wine prefix, where the RCA VOC and QCP
    programs write beside a copy in Wine's temporary folder."""
    drive, rest = p[:2].upper(), p[2:].replace("\\", "/")
    if drive == "Z:":
        return rest
    if drive != "C:":
        return None
    at = os.path.join(os.path.dirname(components), "wineprefix", "drive_c")
    for part in [x for x in rest.split("/") if x]:
        names = os.listdir(at) if os.path.isdir(at) else []
        match = [n for n in names if n.lower() == part.lower()]
        at = os.path.join(at, match[0] if match else part)
    return at


def compare(label, got, want, tolerance=0):
    if got is None or want is None:
        return check(False, "%s: nothing to compare" % label)
    if not check(got.size == want.size, "%s: %d samples, ffmpeg %d" % (label, got.size, want.size)):
        return False
    worst = int(np.max(np.abs(got.astype(np.int32) - want.astype(np.int32)))) if got.size else 0
    check(got.size > 0, "%s: no samples" % label)
    return check(worst <= tolerance, "%s: differs from the reference by up to %d" % (label, worst))


# FFmpeg's Speex and AMR decoders give float samples, whose conversion to 16
# bits may round one step apart from ffmpeg's program.
FLOAT_ROUNDING = 1


def decoded(kind, name, reference_input=(), tolerance=0, reference=None):
    """Decodes name through kind and compares the WAV with ffmpeg's decode."""
    try:
        result, written = ours(kind, name)
    except subprocess.TimeoutExpired:
        check(False, "%s %s: the decoder did not end within %d s" % (kind, name, DECODE_LIMIT_S))
        return
    if not check(result == 0 and written and os.path.exists(written),
                 "%s %s: result %d" % (kind, name, result)):
        return
    wav = read_wav(written)
    if not check(wav is not None, "%s: the output is not a 16-bit WAV" % name):
        return
    rate, channels, samples = wav
    shape = ffprobe_shape(path(name), reference_input)
    check(shape == (rate, channels), "%s: %s Hz %s channels, ffprobe says %s" % (name, rate, channels, shape))
    want = reference if reference is not None else ffmpeg_samples(path(name), reference_input)
    compare("%s (%s)" % (name, kind), samples, want, tolerance)
    os.remove(written)


def refused(kind, name, program):
    """The run fails, the program says why and leaves no output."""
    result, written = ours(kind, name)
    check(result == 2 and written is None, "%s %s: result %d, a failure expected" % (kind, name, result))
    check(not os.path.exists(path("-decoded out.wav")), "%s: a failed decode left its output" % name)
    out = path("refused.wav")
    exe = os.path.join(components, program, program + ".exe")
    r = run([wine_run, exe, windows(path(name)), windows(out)] if program not in ("qcpdec",)
            else [wine_run, exe, windows(path(name))], timeout=DECODE_LIMIT_S)
    message = r.stderr.decode(errors="replace")
    check(r.returncode != 0 and (program + ":") in message,
          "%s run by hand: exit %d, said %r" % (program, r.returncode, message[-200:]))
    # The QCP program writes beside its input.
    beside = path(name[:name.rfind(".")] + ".wav") if program == "qcpdec" else out
    check(not os.path.exists(out) and not os.path.exists(beside), "%s: %s left an output" % (name, program))


# Every name has a space and begins with a dash, so that a path that is not
# quoted, or read as an option, fails.
base = "-take 1"
tone(base + ".wav")
src = path(base + ".wav")
mono = base + " mono.wav"
tone(mono, rate=22050, channels=1)

# The programs RunAudioDecoderProgram chooses by extension.
if make(base + ".ogg", ["oggenc", "-Q", src, "-o", path(base + ".ogg")]):
    decoded("program", base + ".ogg", tolerance=FLOAT_ROUNDING)
    shutil.copy(path(base + ".ogg"), path(base + ".OGA"))
    decoded("program", base + ".OGA", tolerance=FLOAT_ROUNDING)
    # A name beyond ASCII reaches FFmpeg whole.
    shutil.copy(path(base + ".ogg"), path(base + " t\u00f4ne \u97f3.ogg"))
    decoded("program", base + " t\u00f4ne \u97f3.ogg", tolerance=FLOAT_ROUNDING)
if make(base + ".opus", ["opusenc", "--quiet", src, path(base + ".opus")]):
    decoded("program", base + ".opus", tolerance=FLOAT_ROUNDING)
if make(base + ".spx", ["speexenc", path(mono), path(base + ".spx")]):
    decoded("program", base + ".spx", tolerance=FLOAT_ROUNDING)
if make(base + ".flac", ["flac", "-s", "-f", src, "-o", path(base + ".flac")]):
    decoded("program", base + ".flac")
for name, extra in ((base + ".m4a", ["-c:a", "aac", "-b:a", "96k"]), (base + ".aac", ["-c:a", "aac", "-f", "adts"]),
                    (base + ".caf", ["-c:a", "alac"]), (base + " mono.m4b", ["-c:a", "aac", "-ac", "1", "-f", "mp4"])):
    if make(name, ["ffmpeg", "-v", "error", "-y", "-i", src, *extra, path(name)]):
        decoded("program", name, tolerance=0 if name.endswith(".caf") else FLOAT_ROUNDING)
# The data fork of a Sound Designer II file: headerless big-endian 16-bit
# stereo at 44,100 Hz.
if make(base + ".sd2", ["sox", src, "-t", "raw", "-e", "signed", "-b", "16", "-B", path(base + ".sd2")]):
    decoded("program", base + ".sd2", ["-f", "s16be", "-ar", "44100", "-ac", "2"])

# The single-format runs: AMR as raw 8 kHz mono samples, VOC and WavPack.
if make(base + ".amr", ["sox", path(mono), "-r", "8000", "-t", "amr-nb", path(base + ".amr")]):
    result, written = ours("amr", base + ".amr", "-decoded amr.raw")
    if check(result == 0 and written and os.path.exists(written), "amr: result %d" % result):
        compare("amr", np.fromfile(written, dtype="<i2"), ffmpeg_samples(path(base + ".amr"), (), ["-ar", "8000",
                                                                                                    "-ac", "1"]),
                FLOAT_ROUNDING)
for name, extra in ((base + " 8.voc", ["-b", "8", "-e", "unsigned"]), (base + " 16.voc", ["-b", "16"])):
    if make(name, ["sox", src, *extra, path(name)]):
        decoded("rcavoc", name)
if make(base + ".wv", ["wavpack", "-q", "-y", src, "-o", path(base + ".wv")]):
    decoded("wavpack", base + ".wv")

# The SoX list through "soxdec": containers sox writes, headerless formats
# read as 8,000 Hz mono (CD audio as 44,100 Hz big-endian stereo), and the
# compressed formats of the list.
sox_made = [
    ("au", ["-e", "mu-law"], None), ("snd", [], None), ("wav", [], None), ("w64", [], None), ("caf", [], None),
    ("8svx", ["-b", "8"], None), ("avr", [], None), ("ircam", [], None), ("sf", [], None), ("nist", [], None),
    ("sph", [], None), ("pvf", [], None), ("sox", [], None), ("paf", [], None), ("fap", [], None),
    ("maud", [], None), ("voc", [], None), ("flac", [], None), ("gsm", ["-r", "8000", "-c", "1"], None),
    ("amr-nb", ["-r", "8000", "-c", "1"], None), ("hcom", ["-r", "22050", "-c", "1"], None),
    ("ul", ["-r", "8000", "-c", "1"], ["-f", "mulaw", "-ar", "8000", "-ac", "1"]),
    ("al", ["-r", "8000", "-c", "1"], ["-f", "alaw", "-ar", "8000", "-ac", "1"]),
    ("s16", ["-r", "8000", "-c", "1"], ["-f", "s16le", "-ar", "8000", "-ac", "1"]),
    ("sw", ["-r", "8000", "-c", "1"], ["-f", "s16le", "-ar", "8000", "-ac", "1"]),
    ("u8", ["-r", "8000", "-c", "1"], ["-f", "u8", "-ar", "8000", "-ac", "1"]),
    ("sb", ["-r", "8000", "-c", "1"], ["-f", "s8", "-ar", "8000", "-ac", "1"]),
    ("s24", ["-r", "8000", "-c", "1"], ["-f", "s24le", "-ar", "8000", "-ac", "1"]),
    ("f32", ["-r", "8000", "-c", "1"], ["-f", "f32le", "-ar", "8000", "-ac", "1"]),
    ("cdr", [], ["-f", "s16be", "-ar", "44100", "-ac", "2"]),
]
for extension, extra, reference in sox_made:
    name = "%s sox.%s" % (base, extension)
    if make(name, ["sox", src, *extra, path(name)]):
        decoded("sox", name, reference or (), FLOAT_ROUNDING if extension == "amr-nb" else 0)
# A headerless file beyond ASCII, which the program opens itself.
if os.path.exists(path(base + " sox.s16")):
    shutil.copy(path(base + " sox.s16"), path(base + " t\u00f4ne \u97f3.s16"))
    decoded("sox", base + " t\u00f4ne \u97f3.s16", ["-f", "s16le", "-ar", "8000", "-ac", "1"])
if make(base + " sox.mp3", ["lame", "--quiet", src, path(base + " sox.mp3")]):
    decoded("sox", base + " sox.mp3")
if make(base + " sox.ogg", ["oggenc", "-Q", src, "-o", path(base + " sox.ogg")]):
    decoded("sox", base + " sox.ogg")
# Dialogic ADPCM: only sox decodes it; both decoders keep 12 bits.
if make(base + " sox.vox", ["sox", path(mono), "-r", "8000", path(base + " sox.vox")]):
    r = run(["sox", "-r", "8000", "-c", "1", path(base + " sox.vox"), "-t", "raw", "-e", "signed", "-b", "16", "-L",
             "-"])
    decoded("sox", base + " sox.vox", ["-f", "s16le", "-ar", "8000", "-ac", "1"], tolerance=16,
            reference=np.frombuffer(r.stdout, dtype="<i2"))

# What nothing here reads, and damaged files of the formats no encoder
# writes: each refused with a message and no output.
if make(base + " text.dat", ["sox", path(mono), path(base + " text.dat")]):
    refused("sox", base + " text.dat", "soxdec")
if make(base + " model.htk", ["sox", path(mono), path(base + " model.htk")]):
    refused("sox", base + " model.htk", "soxdec")
noise = np.random.default_rng(3).integers(0, 256, 3000, dtype=np.uint8).tobytes()
for name, kind, program in ((base + ".shn", "program", "shndec"), (base + ".ape", "program", "mac"),
                            (base + ".mpc", "program", "mpcdec"), (base + ".act", "program", "actdec"),
                            (base + " damaged.qcp", "qcp", "qcpdec"), (base + " noise.wv", "wavpack", "wavpackdec")):
    with open(path(name), "wb") as f:
        f.write(noise)
    refused(kind, name, program)

# Damaged copies of good files (cut short, bytes overwritten in the header
# and in the middle): each program either writes a whole 16-bit WAV and
# ends with 0, or fails with no output; none crashes or hangs.
rng = np.random.default_rng(11)
for good, kind in ((base + ".ogg", "program"), (base + ".flac", "program"), (base + ".m4a", "program"),
                   (base + ".wv", "wavpack"), (base + " sox.au", "sox"), (base + ".opus", "program")):
    if not os.path.exists(path(good)):
        continue
    data = bytearray(open(path(good), "rb").read())
    stem, extension = os.path.splitext(good)
    variants = {"cut": data[:len(data) // 2], "header": bytearray(data), "middle": bytearray(data)}
    for at in rng.integers(0, min(64, len(data)), 6):
        variants["header"][at] ^= 0xFF
    middle = len(data) // 2
    variants["middle"][middle:middle + 200] = rng.integers(0, 256, 200, dtype=np.uint8).tobytes()
    for label, bytes_ in variants.items():
        name = "%s damaged %s%s" % (stem, label, extension)
        with open(path(name), "wb") as f:
            f.write(bytes_)
        try:
            result, written = ours(kind, name)
        except subprocess.TimeoutExpired:
            check(False, "%s: the decoder did not end" % name)
            continue
        if result == 0:
            check(written and read_wav(written) is not None, "%s: result 0 without a readable WAV" % name)
        else:
            check(result == 2 and not os.path.exists(path("-decoded out.wav")),
                  "%s: result %d, or a failed decode left its output" % (name, result))

tool_checks.finish("decoder programs")
