#!/usr/bin/env python3
"""Runs the echo, chorus, flanger and reverb (delay_effect_raw under Wine)
over noise with tones in it and over impulses, and compares what comes out
with references worked here from the effects' formulas in float64 with
numpy and scipy's recursive filters:

- echo: y[i] = x[i] + g y[i - L] over the interleaved samples, L = delay
  frames x channels; an impulse repeats every delay at g times the level;
- chorus: two taps at D + A sin(0.75 w t) and D + A sin(1.25 w t) frames,
  each linear between the two frames around it, mixed crosswise (g, g/2)
  into even and odd channels; flanger: one tap at D + A sin(w t), gain g;
- reverb: per side eight damped combs, out = c[n - N], c[n] = x[n] +
  f s[n], s[n] = (1 - d) c[n - N] + d s[n - 1], summed, then four allpasses
  a[n] = x[n] + a[n - N] / 2, y[n] = a[n - N] - x[n]; wet and dry gains.

After a seek the chorus and flanger must give the reference's samples from
that frame on, the echo within -80 dB of them (the primed tail), and the
reverb what the reference gives for the sound from 8,192 frames before it."""
import os
import subprocess
import sys

try:
    import numpy as np
    from scipy.signal import lfilter
except ImportError:
    # numpy and scipy are Debian packages for the system's own Python.
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)
failures = []


def signal(rate, channels, frames, seed=5):
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / rate
    out = np.empty((frames, channels))
    for c in range(channels):
        out[:, c] = 0.4 * np.sin(2 * np.pi * (220 + 190 * c) * t) + 0.2 * rng.uniform(-1, 1, frames)
    return out


def impulse(channels, frames):
    out = np.zeros((frames, channels))
    out[0, :] = 1.0
    return out


def run(x, rate, effect, params, seek=None):
    channels = x.shape[1]
    src = os.path.join(workdir, "delay_in.f32")
    dst = os.path.join(workdir, "delay_out.f32")
    x.astype("<f4").tofile(src)
    args = [wine_run, tool, src, dst, str(rate), str(channels), effect] + [str(p) for p in params]
    if seek is not None:
        args.append(str(seek))
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{effect}: the tool failed: {done.stderr.strip()}")
    return np.fromfile(dst, dtype="<f4").astype(np.float64).reshape(-1, channels)


def ms_to_frames(ms, rate):
    return ms * rate // 1000


def echo_ref(x, rate, gain, ms):
    channels = x.shape[1]
    line = max(ms_to_frames(ms, rate) * channels, 20)
    a = np.zeros(line + 1)
    a[0], a[line] = 1.0, -gain * 0.01
    return lfilter([1.0], a, x.reshape(-1)).reshape(x.shape)


def tap(x, position):
    """x at fractional frames back from each frame: linear between the frame
    `floor` back and the one before it; silence before the start."""
    frames = x.shape[0]
    whole = np.floor(position).astype(np.int64)
    frac = (position - whole)[:, None]
    n = np.arange(frames)

    def back(k):
        i = n - k
        v = x[np.clip(i, 0, None)]
        v[i < 0] = 0
        return v

    return (1 - frac) * back(whole) + frac * back(whole + 1)


def chorus_ref(x, rate, delay, hz, depth, gain):
    d = ms_to_frames(min(max(delay, 0), 100), rate)
    a = d * min(max(depth, 0), 100) // 100
    t = np.arange(x.shape[0])
    ta = tap(x, d + a * np.sin(1.5 * np.pi * hz / rate * t))
    tb = tap(x, d + a * np.sin(2.5 * np.pi * hz / rate * t))
    g = gain * 0.01
    y = np.empty_like(x)
    for c in range(x.shape[1]):
        ga, gb = (g, g / 2) if c % 2 == 0 else (g / 2, g)
        y[:, c] = x[:, c] + ga * ta[:, c] + gb * tb[:, c]
    return y


def flanger_ref(x, rate, delay, hz, depth, gain):
    d = rate * delay // 1000
    a = d * depth // 100
    t = np.arange(x.shape[0])
    return x + gain * 0.01 * tap(x, d + a * np.sin(2 * np.pi * hz / rate * t))


COMBS = [1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]
ALLPASSES = [556, 441, 341, 225]


def reverb_ref(x, rate, decay, diffusion, wet, dry):
    scale = np.float32(rate / 44100.0)
    lengths = lambda base, side: [max(1, int(np.float32(scale * np.float32(b + 23 * side)))) for b in base]
    f = decay * 0.00025 * 0.28 + 0.7
    d = diffusion * 0.01 * 0.4
    wet_gain = 10 ** (wet / 20) * 3
    dry_gain = 10 ** (dry / 20) * 2
    channels = x.shape[1]
    left = x[:, 0]
    right = x[:, 1] if channels > 1 else np.zeros_like(left)
    s = (left + right) * 0.015
    y = np.empty_like(x)
    for side in range(min(channels, 2)):
        total = np.zeros_like(s)
        for n in lengths(COMBS, side):
            a = np.zeros(n + 1)
            a[0], a[1] = 1.0, -d
            a[n] += -f * (1 - d)
            c = lfilter([1.0, -d], a, s)
            total[n:] += c[:-n]
        for n in lengths(ALLPASSES, side):
            a = np.zeros(n + 1)
            a[0], a[n] = 1.0, -0.5
            line = lfilter([1.0], a, total)
            delayed = np.zeros_like(total)
            delayed[n:] = line[:-n]
            total = delayed - total
        y[:, side] = x[:, side] * dry_gain + total * wet_gain
    return y


def compare(label, got, want, tolerance):
    if got.shape != want.shape:
        failures.append(f"{label}: {got.shape} frames, want {want.shape}")
        return
    error = np.max(np.abs(got - want)) if got.size else 0.0
    status = "ok" if error <= tolerance else "FAIL"
    print(f"{label}: largest difference {error:.2e} (bound {tolerance:.0e}) {status}")
    if error > tolerance:
        failures.append(f"{label}: largest difference {error:.3g} above {tolerance:.0e}")


# The echo's impulse response: 100 ms at 44.1 kHz, 50 %: every 4,410 frames
# at half the level before, nothing between.
x = impulse(2, 4410 * 8)
y = run(x, 44100, "echo", [50, 100])
peaks = np.flatnonzero(np.abs(y[:, 0]) > 1e-9)
want = np.arange(8) * 4410
if not np.array_equal(peaks, want) or not np.allclose(y[want, 0], 0.5 ** np.arange(8), rtol=0, atol=1e-7):
    failures.append(f"echo impulse: repeats at {peaks[:10]} with {y[peaks[:10], 0]}")
else:
    print("echo impulse: repeats every 4,410 frames at half the level ok")
if not np.array_equal(y[:, 0], y[:, 1]):
    failures.append("echo impulse: the channels differ")

CASES = [
    # (label, rate, channels, effect, params, reference, tolerance, seek, tolerance after the seek)
    ("echo 50 % 100 ms stereo", 44100, 2, "echo", [50, 100], echo_ref, 1e-5, 66150, 1e-4),
    ("echo 75 % 750 ms mono", 22050, 1, "echo", [75, 750], echo_ref, 1e-5, 40000, 1e-4),
    ("chorus defaults stereo", 44100, 2, "chorus", [40, 0.5, 5, 70], chorus_ref, 1e-5, 50000, 1e-5),
    ("chorus deep and fast, 3 channels", 22050, 3, "chorus", [100, 2, 30, 100], chorus_ref, 1e-5, 30001, 1e-5),
    ("flanger defaults mono", 44100, 1, "flanger", [5, 0.5, 70, 60], flanger_ref, 1e-5, 44100, 1e-5),
    ("flanger fast stereo", 48000, 2, "flanger", [20, 7, 100, 100], flanger_ref, 1e-5, 20000, 1e-5),
    ("reverb defaults stereo", 44100, 2, "reverb", [100, 20, 0, 0], reverb_ref, 1e-5, 60000, 1e-5),
    ("reverb long mono", 44100, 1, "reverb", [4000, 80, -6, -3], reverb_ref, 1e-5, 5000, 1e-5),
    ("reverb 22.05 kHz stereo", 22050, 2, "reverb", [1000, 50, 3, -127], reverb_ref, 1e-5, 30000, 1e-5),
]

for label, rate, channels, effect, params, reference, tolerance, seek, seek_tolerance in CASES:
    frames = rate * 2
    x = signal(rate, channels, frames)
    x32 = x.astype(np.float32).astype(np.float64)
    want = reference(x32, rate, *params)
    compare(label, run(x, rate, effect, params), want, tolerance)
    if effect == "reverb":
        # The tail is rebuilt from the 8,192 frames before the seek.
        start = max(0, seek - 8192)
        after = reference(x32[start:], rate, *params)[seek - start:]
    else:
        after = want[seek:]
    compare(f"{label}, after a seek to {seek}", run(x, rate, effect, params, seek), after, seek_tolerance)

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("all delay effects match their references")
