#!/usr/bin/env python3
"""Mixes a composition of sounds that sox writes (sound_mix_wav under Wine)
and measures the WAV file it writes with sox and numpy: the length, where
each object is heard and at what level, silence elsewhere (the muted object
never), and the same samples when the mix is read in uneven blocks with a
seek before each.

a.wav: 440 Hz at amplitude 0.5, 44.1 kHz stereo, 3 s; b.wav: 1,001 Hz at 0.5,
22.05 kHz mono, 3 s (resampled and copied to both channels by the mix).
Expected (see tools/SoundMixWav.cpp): 0-1 s silence; 1-2.5 s 440 Hz at 0.5;
2.5-3 s 440 Hz at 0.5 and 1,001 Hz at 0.25 (-6 dB); 3-4.5 s 1,001 Hz at
0.25; 4.5-5.5 s 1,001 Hz at 0.5 (the nested composition); 5.5-6 s silence.

Each tone's phase names the file time it plays: a sound placed at start S
plays file time t - S at mix time t (its in-point trims the file's head, it
does not move the file). A tone of 1,001 Hz is half a cycle off for every
half second of error, so an in-point that moved the file instead of
trimming it would turn the tone over."""
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

wine_run, tool, workdir = sys.argv[1:4]
workdir = os.path.join(workdir, "sound_mix")
os.makedirs(workdir, exist_ok=True)
RATE = 44100
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", os.path.join(workdir, "a.wav"),
                "synth", "3", "sine", "440", "vol", "0.5"], check=True)
subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", os.path.join(workdir, "b.wav"),
                "synth", "3", "sine", "1001", "vol", "0.5"], check=True)
for name in ("mix.wav", "mix_seek.wav"):
    if os.path.exists(os.path.join(workdir, name)):
        os.remove(os.path.join(workdir, name))
subprocess.run([wine_run, tool, workdir], check=True)

mix_path = os.path.join(workdir, "mix.wav")
stat = subprocess.run(["sox", mix_path, "-n", "stat"], capture_output=True, text=True).stderr
values = {}
for line in stat.splitlines():
    if ":" in line:
        key, _, value = line.rpartition(":")
        try:
            values[key.strip()] = float(value)
        except ValueError:
            pass
print(stat.strip())
check(values.get("Samples read") == 6 * RATE * 2, "sox reads 6 s of stereo")
check(abs(values.get("Length (seconds)", 0) - 6.0) < 1e-6, "sox length 6.000000 s")
check(0.74 < values.get("Maximum amplitude", 0) < 0.76, "peak 0.75 where the two sounds meet")


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if tag == b"data":
            return np.frombuffer(data[at + 8:at + 8 + size], dtype="<i2").reshape(-1, 2) / 32767.0
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


mix = read_wav(mix_path)
check(mix.shape == (6 * RATE, 2), "6 s of frames in the data chunk")
check(np.array_equal(mix, read_wav(os.path.join(workdir, "mix_seek.wav"))),
      "the same samples when read in uneven blocks after seeks")


# (from s, to s, {frequency: (amplitude, the mix time of the file's 0 s)});
# 20 ms kept clear of each edge.
B = 0.5 * 10 ** (-6 / 20)
SPANS = [
    (0.0, 1.0, {}),
    (1.0, 2.5, {440: (0.5, 1.0)}),
    (2.5, 3.0, {440: (0.5, 1.0), 1001: (B, 2.0)}),
    (3.0, 4.5, {1001: (B, 2.0)}),
    (4.5, 5.5, {1001: (0.5, 4.5)}),
    (5.5, 6.0, {}),
]
for start, end, tones in SPANS:
    a, b = int((start + 0.02) * RATE), int((end - 0.02) * RATE)
    for channel in (0, 1):
        part = mix[a:b, channel]
        t = (a + np.arange(len(part))) / RATE
        columns = []
        for frequency, (amplitude, origin) in tones.items():
            columns += [np.sin(2 * np.pi * frequency * (t - origin)), np.cos(2 * np.pi * frequency * (t - origin))]
        rest = part
        if columns:
            basis = np.column_stack(columns)
            coefficients, *_ = np.linalg.lstsq(basis, part, rcond=None)
            rest = part - basis @ coefficients
            for n, (frequency, (amplitude, origin)) in enumerate(tones.items()):
                sine, cosine = coefficients[2 * n], coefficients[2 * n + 1]
                got, phase = float(np.hypot(sine, cosine)), float(np.arctan2(cosine, sine))
                check(abs(got - amplitude) < 0.01 * amplitude and abs(phase) < 0.05,
                      f"{start}-{end} s channel {channel}: {frequency} Hz at {got:.4f} (expected {amplitude:.4f}),"
                      f" phase {phase:+.3f} rad from the file's time")
        residue = float(np.sqrt(np.mean(rest ** 2)))
        check(residue < 2e-3, f"{start}-{end} s channel {channel}: nothing else (residue {residue:.2e})")

# Where the sound starts and ends, to the frame.
first = int(np.argmax(np.abs(mix[:, 0]) > 1e-3))
check(abs(first / RATE - 1.0) < 0.0005, f"the first sound begins at {first / RATE:.5f} s (1.0 s)")
tail = np.nonzero(np.abs(mix[:, 0]) > 1e-3)[0][-1]
check(abs(tail / RATE - 5.5) < 0.002, f"the last sound ends at {tail / RATE:.5f} s (5.5 s)")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
