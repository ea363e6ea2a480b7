#!/usr/bin/env python3
"""Checks the equaliser and the speed stage from outside (filter_probe under
Wine, numpy and sox).

Equaliser: the answer to a unit impulse is the filter itself. It must be
symmetric about the impulse (linear phase, no delay) and hold nothing beyond
its 4,095 taps. Its spectrum, taken with numpy's FFT, must follow the curve.
The curve's gains are worked out here again from the drawn points (bin b of
2,049 stands for b x rate / 4,098 Hz; gains are joined linearly in gain
between points), independently of the program. The filter is designed by
frequency sampling on a 4,096-point grid, so at the grid's frequencies
(k x rate / 4,096) its response is the gain of bin k, save for the one tap
of the 4,096 the filter drops and float32 rounding: bound 0.01 dB. Between
grid points an unwindowed design ripples where the curve bends; on a grid 16
times finer the response must stay within 0.5 dB of the curve's gain joined
linearly between neighbouring bins, away from the 10 Hz-wide corners
(measured: 0.13 dB at most for these curves).

Speed stage: a 10-second WAV file at 44,100 Hz (a 441 Hz tone left, noise
right) through speeds 2, 0.5 and -1; sox reports the durations (5, 20 and
10 s), the tone moves to 882 and 220.5 Hz, and speed -1 gives the samples of
the file in reverse order, every one of them."""
import os
import re
import subprocess
import sys
import wave

try:
    import numpy as np
except ImportError:
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)
failures = []

BINS = 2049
FRAMES = 16384
IMPULSE = FRAMES // 2
CENTRE = 2047

CURVES = [
    ("flat", 44100, [(10, 0), (20000, 0)]),
    ("one point", 44100, [(1000, -6)]),
    ("tilt", 48000, [(10, -12), (20000, 6)]),
    ("bands", 44100, [(10, 0), (200, 0), (400, -18), (2000, -18), (3000, 6), (8000, 6), (12000, -24),
                      (20000, -24)]),
    ("points above half the rate", 22050, [(50, 3), (5000, -9), (16000, 0)]),
]


def curve_gains(points, rate):
    """The gains in percent of the drawn points, bin by bin."""
    def g(db):
        return 100 * 10 ** (db / 20)

    def bin_of(f):
        return min(max(int((f - 10) * 2 / rate * BINS), 0), BINS)

    gains = np.full(BINS, 100.0)
    fill = 0
    x0, y0 = points[0]
    if x0 > 10:
        fill = bin_of(x0)
        gains[:fill] = g(y0)
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        h = bin_of(xa) if xa >= 10 else 0
        w = bin_of(xb)
        if h < w:
            slope = (g(yb) - g(ya)) / (w - h)
            gains[h:w] = g(ya) + (np.arange(h, w) - h) * slope
            fill = w
        else:
            fill = h
    gains[fill:] = g(points[-1][1])
    return gains


def db(x):
    return 20 * np.log10(np.maximum(np.abs(x), 1e-12))


jobs = []
for index, (label, rate, points) in enumerate(CURVES):
    out = os.path.join(workdir, "eq%d.f32" % index)
    args = [tool, "eq", out, str(rate)] + [str(v) for p in points for v in p]
    subprocess.run([wine_run] + args, check=True)
    response = np.fromfile(out, dtype="<f4").astype(np.float64)
    if len(response) != FRAMES:
        failures.append("%s: %d frames" % (label, len(response)))
        continue
    taps = response[IMPULSE - CENTRE:IMPULSE + CENTRE + 1]
    outside = np.concatenate([response[:IMPULSE - CENTRE], response[IMPULSE + CENTRE + 1:]])
    asymmetry = np.max(np.abs(taps - taps[::-1]))
    gains = curve_gains(points, rate) / 100
    # At the design grid.
    on_grid = np.fft.rfft(taps, 4096)  # bins 0..2048
    grid_error = np.max(np.abs(db(on_grid[:2048]) - db(gains[:2048])))
    # On a grid 16 times finer, against the gains joined between bins.
    fine = np.fft.rfft(taps, 4096 * 16)
    k = np.arange(len(fine)) / 16.0
    want = np.interp(k, np.arange(BINS), gains)
    hz = k * rate / 4096
    corners = np.zeros(len(fine), dtype=bool)
    for x, _ in points:
        corners |= np.abs(hz - x * 4096 / 4098) < 10 + rate / 4096
    corners |= hz > rate / 2 - rate / 4096  # the top bin is the design's mirror
    fine_error = np.max(np.abs(db(fine) - db(want))[~corners])
    line = ("%s at %d Hz: asymmetry %.1e, outside %.1e, grid error %.4f dB, between bins %.3f dB"
            % (label, rate, asymmetry, np.max(np.abs(outside)), grid_error, fine_error))
    print(line)
    if asymmetry > 1e-6 or np.max(np.abs(outside)) > 1e-6:
        failures.append(line + ": not a centred linear-phase filter")
    if grid_error > 0.01:
        failures.append(line + ": off the curve at the design frequencies")
    if fine_error > 0.5:
        failures.append(line + ": ripples between the design frequencies")

# The speed stage on a WAV file.
RATE = 44100
SECONDS = 10
t = np.arange(RATE * SECONDS) / RATE
rng = np.random.default_rng(7)
left = np.round(0.5 * 32767 * np.sin(2 * np.pi * 441 * t)).astype(np.int16)
right = rng.integers(-20000, 20000, len(t)).astype(np.int16)
source = np.column_stack([left, right])
source_path = os.path.join(workdir, "speed_in.wav")
with wave.open(source_path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(source.astype("<i2").tobytes())


def read_wav(path):
    with wave.open(path, "rb") as w:
        return w.getframerate(), np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, w.getnchannels())


def sox_seconds(path):
    text = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    m = re.search(r"Length \(seconds\):\s*([0-9.]+)", text)
    return float(m.group(1)) if m else -1


def tone(samples, rate):
    """The frequency of the strongest tone, refined between FFT bins."""
    x = samples.astype(np.float64) * np.hanning(len(samples))
    spectrum = np.abs(np.fft.rfft(x))
    k = int(np.argmax(spectrum[1:-1])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2])
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(samples)


for speed, seconds, hz in [(2.0, 5.0, 882.0), (0.5, 20.0, 220.5), (-1.0, 10.0, 441.0)]:
    out = os.path.join(workdir, "speed_%s.wav" % speed)
    subprocess.run([wine_run, tool, "speed", source_path, out, str(speed)], check=True)
    rate, result = read_wav(out)
    measured = sox_seconds(out)
    f = tone(result[len(result) // 4:3 * len(result) // 4, 0], rate)
    line = "speed %g: %d Hz, %d frames, sox %.6f s, tone %.2f Hz" % (speed, rate, len(result), measured, f)
    print(line)
    if rate != RATE or len(result) != int(seconds * RATE) or abs(measured - seconds) > 1e-6:
        failures.append(line + ": expected %g s at %d Hz" % (seconds, RATE))
    if abs(f - hz) > hz * 1e-3:
        failures.append(line + ": expected a tone of %g Hz" % hz)
    if speed == -1.0:
        differ = int(np.count_nonzero(result != source[::-1]))
        print("speed -1: %d samples differ from the file reversed" % differ)
        if differ:
            failures.append("speed -1: %d samples differ from the file reversed" % differ)

if failures:
    print("\n".join(["FAIL " + f for f in failures]))
    sys.exit(1)
print("the equaliser follows its curve and the speed stage keeps time")
