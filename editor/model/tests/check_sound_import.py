#!/usr/bin/env python3
"""Adds sound files of several formats, made by the outside encoders, to a
project through the program's own import (readers, decoder programs and the
FFmpeg back end) and reads each decoded WAV of the media cache with ffprobe,
sox and numpy: its rate, channels and length match the sound item and the
source, and it still holds the source's tone. A second import over the same
files finds them in the cache."""
import os
import shutil
import subprocess
import sys
import wave

import numpy

wine_run, tool, workdir = sys.argv[1:4]
work = os.path.join(workdir, "sound_import")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(work, "cache"))


def windows(path):
    return "Z:" + path.replace("/", "\\")


def unix(path):
    assert path[:2].upper() == "Z:", path
    return path[2:].replace("\\", "/")


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


SECONDS = 1.5
stereo = os.path.join(work, "source.wav")
mono = os.path.join(work, "mono.wav")
run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", stereo, "synth", str(SECONDS), "sine", "440", "vol", "0.5")
run("sox", "-n", "-r", "22050", "-c", "1", "-b", "16", mono, "synth", str(SECONDS), "sine", "440", "vol", "0.5")

# name: (how it is made, rate, channels, allowed length difference in ms)
files = {
    "Tone.WAV": (lambda out: shutil.copy(stereo, out), 44100, 2, 1),
    "tone.mp3": (lambda out: run("lame", "--quiet", "-b", "128", stereo, out), 44100, 2, 30),
    "tone.flac": (lambda out: run("flac", "--silent", "-o", out, stereo), 44100, 2, 1),
    "tone.ogg": (lambda out: run("oggenc", "--quiet", "-o", out, stereo), 44100, 2, 30),
    "tone.aiff": (lambda out: run("sox", mono, out), 22050, 1, 1),
    "tone.au": (lambda out: run("sox", mono, "-e", "mu-law", out), 22050, 1, 1),
    "tone.wv": (lambda out: run("wavpack", "-q", "-y", stereo, "-o", out), 44100, 2, 1),
    "tone.m4a": (lambda out: run("ffmpeg", "-v", "error", "-y", "-i", stereo, "-c:a", "aac", out), 44100, 2, 30),
    "tone.mp2": (lambda out: run("ffmpeg", "-v", "error", "-y", "-i", stereo, "-c:a", "mp2", out), 44100, 2, 30),
    # Through the child job's stand-in to the FFmpeg back end (whose reader
    # ends the sound some 80 ms past the source's end).
    "tone.wma": (lambda out: run("ffmpeg", "-v", "error", "-y", "-i", stereo, "-c:a", "wmav2", out), 44100, 2, 80),
}
paths = []
for name, (make, *_rest) in files.items():
    path = os.path.join(work, name)
    make(path)
    paths.append(path)


def import_files():
    out = subprocess.run([wine_run, tool, windows(os.path.join(work, "cache"))] + [windows(p) for p in paths],
                         check=True, capture_output=True, text=True, errors="replace").stdout
    items, failed = {}, {}
    for line in out.splitlines():
        kind, _, rest = line.strip().partition(" ")
        fields = rest.split("|")
        name = os.path.basename(unix(fields[0]))
        if kind == "item":
            items[name] = (int(fields[1]), int(fields[2]), int(fields[3]), unix(fields[4]))
        elif kind == "failed":
            failed[name] = fields[1]
    return items, failed


items, failed = import_files()
assert not failed, failed
assert sorted(items) == sorted(files), (sorted(items), sorted(files))
for name, (_make, rate, channels, slack_ms) in files.items():
    item_rate, item_channels, frames, cached = items[name]
    assert (item_rate, item_channels) == (rate, channels), (name, items[name])
    assert abs(frames / rate - SECONDS) * 1000 <= slack_ms, (name, frames / rate)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,codec_name",
                            "-of", "default=nw=1", cached], check=True, capture_output=True, text=True).stdout
    assert "codec_name=pcm_s16le" in probe and "sample_rate=%d" % rate in probe and "channels=%d" % channels in probe, (
        name, probe)
    sox_frames = int(subprocess.run(["soxi", "-s", cached], check=True, capture_output=True, text=True).stdout)
    assert sox_frames == frames, (name, sox_frames, frames)
    with wave.open(cached) as w:
        samples = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, channels)[:, 0] / 32768.0
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    peak_hz = numpy.argmax(spectrum) * rate / len(samples)
    assert abs(peak_hz - 440) < 3, (name, peak_hz)
    rms = numpy.sqrt(numpy.mean(samples[len(samples) // 4:3 * len(samples) // 4] ** 2))
    assert 0.3 < rms < 0.4, (name, rms)

# The same files again: the decoded sound of each comes from the cache.
again, failed = import_files()
assert not failed, failed
assert again == items, (again, items)
print("sound import: %d formats checked" % len(files))
