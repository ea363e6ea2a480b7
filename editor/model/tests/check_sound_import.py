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
    # Through the DirectShow child job (Wine's GStreamer decoder), else the
    # FFmpeg back end (whose reader ends the sound some 80 ms past the
    # source's end).
    "tone.wma": (lambda out: run("ffmpeg", "-v", "error", "-y", "-i", stereo, "-c:a", "wmav2", out), 44100, 2, 80),
}
paths = []
for name, (make, *_rest) in files.items():
    path = os.path.join(work, name)
    make(path)
    paths.append(path)


def import_files(paths=paths, cache="cache", options=()):
    out = subprocess.run([wine_run, tool] + list(options) + [windows(os.path.join(work, cache))] +
                         [windows(p) for p in paths], check=True, capture_output=True, text=True,
                         errors="replace").stdout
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


def first_channel(path):
    with wave.open(path) as w:
        data = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return data.reshape(-1, w.getnchannels())[:, 0] / 32768.0


def peak_hz(path):
    samples = first_channel(path)
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    with wave.open(path) as w:
        return numpy.argmax(spectrum) * w.getframerate() / len(samples)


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
    samples = first_channel(cached)
    assert abs(peak_hz(cached) - 440) < 3, (name, peak_hz(cached))
    rms = numpy.sqrt(numpy.mean(samples[len(samples) // 4:3 * len(samples) // 4] ** 2))
    assert 0.3 < rms < 0.4, (name, rms)

# The same files again: the decoded sound of each comes from the cache.
again, failed = import_files()
assert not failed, failed
assert again == items, (again, items)

# A file of two sound streams (440 Hz, then 880 Hz) that goes straight to
# the FFmpeg back end: the reader's choice, then the second stream by the
# setting "SoundStreamIndex".
a, b, two = (os.path.join(work, n) for n in ("a.wav", "b.wav", "two.ra"))
run("sox", "-n", "-r", "44100", "-c", "1", "-b", "16", a, "synth", "1", "sine", "440", "vol", "0.5")
run("sox", "-n", "-r", "44100", "-c", "1", "-b", "16", b, "synth", "1", "sine", "880", "vol", "0.5")
run("ffmpeg", "-v", "error", "-y", "-i", a, "-i", b, "-map", "0", "-map", "1", "-c:a", "flac", "-f", "matroska", two)
for cache, options, hz in (("cache_first", (), 440), ("cache_second", ("--stream", "1"), 880)):
    os.makedirs(os.path.join(work, cache))
    chosen, failed = import_files([two], cache, options)
    assert not failed and list(chosen) == ["two.ra"], (chosen, failed)
    assert abs(peak_hz(chosen["two.ra"][3]) - hz) < 3, (options, peak_hz(chosen["two.ra"][3]))
print("sound import: %d formats checked" % len(files))
