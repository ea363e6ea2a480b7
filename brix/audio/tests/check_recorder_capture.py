#!/usr/bin/env python3
"""Records through the sound recorder (record_tone under Wine) from a sound
server of this test's own whose default capture source hears a steady
440 Hz tone, and measures the WAV files with numpy: the devices and their
recording lines as Wine's waveIn and mixer list them, the tone's frequency
and level, whole capture blocks from the sixth on with a threshold of
-127 dB, a second recording on the same file continuing at its end, a start
threshold above the tone writing nothing, and the time limit ending the
recording by itself.

Wine's capture may deliver late on a busy machine, so lengths are checked
against what the recorder reports, not against the wall clock."""
import os
import subprocess
import sys
import time
import wave

try:
    import numpy as np
except ImportError:
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)
RATE = 44100
BLOCK = RATE // 10
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from recorder_tone_server import TONE_HZ, TONE_PEAK, Server  # noqa: E402


def run(*args):
    result = subprocess.run([wine_run, tool] + list(args), capture_output=True, text=True, timeout=120, env=env)
    values = {}
    for line in result.stdout.splitlines():
        key, _, rest = line.partition(" ")
        values.setdefault(key, []).append(rest.strip())
    return result.returncode, values


def number(values, key, default=None):
    return int(values[key][0]) if key in values else default


def read_wav(path):
    with wave.open(path) as w:
        assert w.getframerate() == RATE and w.getnchannels() == 2 and w.getsampwidth() == 2, path
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2) / 32768.0
    return data


def tone_of(samples):
    """Frequency from the zero crossings and the peak of the left channel."""
    x = samples[:, 0]
    up = np.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0]
    hz = (len(up) - 1) * RATE / (up[-1] - up[0]) if len(up) > 2 else 0.0
    return hz, float(np.max(np.abs(samples))) if len(samples) else 0.0


failures = []


def expect(label, ok, detail):
    print("%s: %s" % (label, detail))
    if not ok:
        failures.append("%s: %s" % (label, detail))


server = Server(os.path.join(workdir, "recorder-server"))
env = dict(os.environ, PULSE_SERVER=server.server)
try:
    # Wine's sound driver may still be counting the server's devices when
    # the first program after the server's start asks: asked again, it lists.
    for _ in range(3):
        code, v = run("devices")
        names = [n.split(" ", 1)[1] for n in v.get("name", []) if " " in n]
        if names:
            break
        time.sleep(1)
    expect("devices", code == 0 and names and names[0] == "[Default Sound In]" and "Monitor of Microphone" in names,
           "names %s" % names)
    opens = dict(o.split() for o in v.get("open44100", []))
    done = {b.split()[0]: int(b.split()[1]) for b in v.get("buffers_done", [])}
    expect("waveIn at 44,100 Hz stereo 16-bit", opens.get("-1") == "0" and done.get("-1", 0) >= 1,
           "opened %s, buffers back %s" % (opens, done))
    lines = [int(x.split()[1]) for x in v.get("lines", [])]
    expect("recording lines", all(0 <= n <= 127 for n in lines), "lines per device %s" % lines)

    code, v = run("mixer", "0")
    # Wine's mixer gives each capture device one recording line; the
    # preferred device is found (after WinMM counted its devices).
    expect("recording mixer", code == 0 and number(v, "mixer_lines", 0) >= 1 and number(v, "mixer_device", -1) >= 0,
           "lines %s of device %s" % (v.get("mixer_lines"), v.get("mixer_device")))

    # Everything from the sixth block on: whole blocks of the tone.
    path = os.path.join(workdir, "recorded.wav")
    code, v = run("record", "Z:" + path, "3000")
    data = read_wav(path)
    hz, peak = tone_of(data)
    frames = number(v, "frames", -1)
    expect("record at -127 dB", code == 0 and len(data) == frames and frames > 0 and frames % BLOCK == 0,
           "%d frames in the file, %d reported, %s ms shown" % (len(data), frames, v.get("time_ms")))
    expect("the tone", abs(hz - TONE_HZ) < 0.5 and abs(peak - TONE_PEAK) < 0.01, "%.2f Hz, peak %.4f" % (hz, peak))
    expect("listener", number(v, "waiting") == 1 and number(v, "active") == 1 and number(v, "stopped") == 1 and
           number(v, "levels", 0) >= 1 and number(v, "peak_level") == 6,
           "waiting %s active %s stopped %s levels %s peak level %s" %
           (v.get("waiting"), v.get("active"), v.get("stopped"), v.get("levels"), v.get("peak_level")))

    # Pause and record again on the same file: it continues at its end.
    path = os.path.join(workdir, "paused.wav")
    code, v = run("pause", "Z:" + path, "3000", "500", "3000")
    data = read_wav(path)
    first = number(v, "first_frames", -1)
    resumed = number(v, "resumed_at_ms", -1)
    expect("pause and resume", code == 0 and first > 0 and resumed == first * 1000 // RATE and
           len(data) > first and len(data) == number(v, "frames"),
           "first %d frames, resumed at %d ms, %d frames in the file" % (first, resumed, len(data)))
    hz, peak = tone_of(data[first:])
    expect("the resumed tone", abs(hz - TONE_HZ) < 0.5 and abs(peak - TONE_PEAK) < 0.01,
           "%.2f Hz, peak %.4f" % (hz, peak))

    # A start threshold above the tone (it meters 6 dB): waiting throughout.
    path = os.path.join(workdir, "quiet.wav")
    code, v = run("record", "Z:" + path, "1500", "20")
    expect("threshold above the tone", code == 0 and len(read_wav(path)) == 0 and number(v, "active") == 0,
           "%s frames, active %s" % (v.get("frames"), v.get("active")))

    # The time limit stops the recording by itself.
    path = os.path.join(workdir, "limited.wav")
    code, v = run("record", "Z:" + path, "20000", "-127", "500")
    data = read_wav(path)
    expect("time limit", code == 0 and number(v, "stopped_by_limit") == 1 and 500 * RATE // 1000 < len(data) and
           number(v, "stopped") == 1,
           "stopped by itself %s, %d frames" % (v.get("stopped_by_limit"), len(data)))
finally:
    server.stop()

for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
