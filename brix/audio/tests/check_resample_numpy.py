#!/usr/bin/env python3
"""Resamples sines with the converters (resample_raw under Wine) and measures
what comes out with numpy: the tone must keep its frequency and level, and
what is left after taking the tone out (distortion, aliases and images,
noise) must stay far below it.

The input is two seconds of a sine per channel at amplitude 0.5 (a different
tone in each channel), written as float32. The output must have the length
of the input at the new rate (the sink passes every frame, the stream
reports a length rounded down). On the middle of it (the filter's edges
excluded), a least-squares fit of a sine at the measured frequency gives the
level; the peak of a windowed spectrum, refined between bins, gives the
frequency.

Bounds: the 63-tap Kaiser filters keep their pass band within 0.05 dB below
0.8 of the smaller Nyquist frequency, and the residue within -60 dB of the
tone (the window's stop band); the 15-tap sink filter is shorter, its pass
band droops and its stop band is shallower, so its tones sit at a lower
share of the band and the bounds are wider."""
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    # numpy is a Debian package for the system's own Python.
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)

SECONDS = 2
AMPLITUDE = 0.5
# (label, input rate, output rate, mode, tones per channel in Hz, level tolerance dB, residue limit dB)
CASES = [
    ("44.1 kHz -> 48 kHz", 44100, 48000, "stream", (997, 15000), 0.05, -60),
    ("48 kHz -> 44.1 kHz", 48000, 44100, "stream", (997, 15000), 0.05, -60),
    ("8 kHz -> 44.1 kHz", 8000, 44100, "stream", (440, 3000), 0.05, -60),
    ("44.1 kHz -> 32 kHz approximate", 44100, 32000, "approximate", (997, 10000), 0.05, -60),
    ("96 kHz -> 22.05 kHz, two stages", 96000, 22050, "stream", (997, 7000), 0.05, -60),
    ("48 kHz -> 8 kHz, two stages", 48000, 8000, "stream", (440, 2500), 0.05, -60),
    ("sink 44.1 kHz -> 48 kHz", 44100, 48000, "sink", (997, 5000), 0.2, -45),
    ("sink 48 kHz -> 22.05 kHz", 48000, 22050, "sink", (997, 3000), 0.2, -45),
]

failures = []


def fit(signal, rate, frequency, start=0):
    """Least-squares sine (with an offset) at a frequency: amplitude, phase, residue."""
    t = (start + np.arange(len(signal))) / rate
    basis = np.column_stack([np.sin(2 * np.pi * frequency * t), np.cos(2 * np.pi * frequency * t),
                             np.ones(len(signal))])
    coefficients, *_ = np.linalg.lstsq(basis, signal, rcond=None)
    residue = signal - basis @ coefficients
    return np.hypot(coefficients[0], coefficients[1]), np.arctan2(coefficients[1], coefficients[0]), residue


def measure(signal, rate, tone):
    """Frequency (Hz), level (dB re AMPLITUDE) and residue (dB re the tone).

    The frequency comes from how far the phase of a sine fitted at the
    nominal tone turns between the two halves of the signal; the level and
    the residue from a sine fitted at that frequency."""
    half = len(signal) // 2
    _, first, _ = fit(signal[:half], rate, tone)
    _, second, _ = fit(signal[half:2 * half], rate, tone, half)
    turn = (second - first + np.pi) % (2 * np.pi) - np.pi
    frequency = tone + turn / (2 * np.pi * half / rate)
    amplitude, _, residue = fit(signal, rate, frequency)
    ratio = np.sqrt(np.mean(residue ** 2)) / (amplitude / np.sqrt(2))
    return frequency, 20 * np.log10(amplitude / AMPLITUDE), 20 * np.log10(ratio + 1e-30)


jobs = []
for index, (label, rate_in, rate_out, mode, tones, _, _) in enumerate(CASES):
    frames = rate_in * SECONDS
    t = np.arange(frames) / rate_in
    samples = np.column_stack([AMPLITUDE * np.sin(2 * np.pi * f * t + 0.3) for f in tones]).astype("<f4")
    source = os.path.join(workdir, "sine%d.f32" % index)
    output = os.path.join(workdir, "resampled%d.f32" % index)
    samples.tofile(source)
    jobs += [source, output, str(rate_in), str(len(tones)), str(rate_out), mode]

subprocess.run([wine_run, tool] + jobs, check=True)

for index, (label, rate_in, rate_out, mode, tones, level_tolerance, residue_limit) in enumerate(CASES):
    output = os.path.join(workdir, "resampled%d.f32" % index)
    result = np.fromfile(output, dtype="<f4").reshape(-1, len(tones))
    want_frames = rate_out * SECONDS
    if len(result) != want_frames:
        failures.append("%s: %d frames, expected %d" % (label, len(result), want_frames))
        continue
    middle = result[rate_out // 10:-rate_out // 10]
    for channel, tone in enumerate(tones):
        frequency, level, residue = measure(middle[:, channel].astype(np.float64), rate_out, tone)
        line = "%s, %d Hz: %.3f Hz, level %+.3f dB, residue %.1f dB" % (label, tone, frequency, level, residue)
        print(line)
        # An approximate ratio moves every tone by its error (the search
        # stops within 0.00001 of the ratio, or takes the best up to 255).
        if abs(frequency - tone) > tone * (2e-5 if mode == "approximate" else 1e-7):
            failures.append(line + ": frequency moved")
        if abs(level) > level_tolerance:
            failures.append(line + ": level off by more than %.2f dB" % level_tolerance)
        if residue > residue_limit:
            failures.append(line + ": residue above %d dB" % residue_limit)

if failures:
    print("\n".join(["FAIL " + f for f in failures]))
    sys.exit(1)
print("all tones kept their frequency and level")
