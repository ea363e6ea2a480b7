#!/usr/bin/env python3
"""Pans noise with the pan envelope stream (pan_raw under Wine) and compares
every sample with a reference computed here with numpy from the pan law:
per channel, the gain of each point (every channel at 0 dB, the side away
from the pan direction at 1 + (10^-2.4 - 1) |v|, silent at |v| = 1; the
centre pair lowered either way), interpolated linearly in gain between the
points' frames; frames before the first point unchanged, frames from the
last point on at the last point's gains. Mono input becomes stereo first.

The cases cross block boundaries with odd pieces, start after a seek, and
cover stereo, mono, 5.1 and 7.1."""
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

FLOOR = 10 ** -2.4
# (label, rate, channels, piece, seek, points as (ms, value), seconds)
CASES = [
    ("stereo swinging left and right", 44100, 2, 8192, 0,
     [(0, 0), (250, -1), (251, -1), (700, 0.6), (999, 0.25)], 1.2),
    ("mono made stereo, points inside the sound", 22050, 1, 1000, 0, [(100, 1), (900, -1)], 1.2),
    ("5.1 in odd pieces", 48000, 6, 333, 0, [(0, -0.5), (500, 0.5), (1000, 1)], 1.2),
    ("7.1 after a seek", 8000, 8, 4096, 3001, [(0, 0.25), (400, -0.75), (1100, 0.1)], 1.5),
]


def point_gains(value, channels):
    gains = np.ones(channels)
    if value == 0:
        return gains
    lowered = 0.0 if abs(value) == 1 else 1 + (FLOOR - 1) * abs(value)
    side = [1] if value > 0 else [0]
    if channels > 2:
        side.append(2)
    if channels > 3:
        side.append(3)
    if channels > 5:
        side.append(5 if value > 0 else 4)
    if channels >= 8:
        side.append(7 if value > 0 else 6)
    for c in side:
        if c < channels:
            gains[c] = lowered
    return gains


def reference(samples, rate, points):
    frames, channels = samples.shape
    if channels == 1:
        samples = np.repeat(samples, 2, axis=1)
        channels = 2
    at = np.array([ms * rate // 1000 for ms, _ in points], dtype=np.float64)
    table = np.array([point_gains(v, channels) for _, v in points])
    index = np.arange(frames, dtype=np.float64)
    gains = np.ones((frames, channels))
    for c in range(channels):
        inside = (index >= at[0]) & (index < at[-1])
        gains[inside, c] = np.interp(index[inside], at, table[:, c])
        gains[index >= at[-1], c] = table[-1, c]
    return samples.astype(np.float64) * gains


jobs = []
inputs = []
rng = np.random.default_rng(39)
for index, (label, rate, channels, piece, seek, points, seconds) in enumerate(CASES):
    samples = rng.uniform(-0.9, 0.9, (int(rate * seconds), channels)).astype("<f4")
    inputs.append(samples)
    source = os.path.join(workdir, "noise%d.f32" % index)
    output = os.path.join(workdir, "panned%d.f32" % index)
    samples.tofile(source)
    text = ",".join("%d:%r" % (ms, value) for ms, value in points)
    jobs += [source, output, str(rate), str(channels), str(piece), str(seek), text]

subprocess.run([wine_run, tool] + jobs, check=True)

failures = []
for index, (label, rate, channels, piece, seek, points, seconds) in enumerate(CASES):
    want = reference(inputs[index], rate, points)[seek:]
    got = np.fromfile(os.path.join(workdir, "panned%d.f32" % index), dtype="<f4")
    if got.size != want.size:
        failures.append("%s: %d samples, expected %d" % (label, got.size, want.size))
        continue
    got = got.reshape(want.shape)
    worst = np.max(np.abs(got - want))
    line = "%s: largest difference %.2e over %d frames" % (label, worst, len(want))
    print(line)
    if worst > 1e-6:
        frame, channel = np.unravel_index(np.argmax(np.abs(got - want)), want.shape)
        failures.append(line + " (frame %d, channel %d: %.7f, expected %.7f)"
                        % (seek + frame, channel, got[frame, channel], want[frame, channel]))

if failures:
    print("\n".join(["FAIL " + f for f in failures]))
    sys.exit(1)
print("every sample follows the pan law between the points")
