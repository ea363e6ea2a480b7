#!/usr/bin/env python3
"""Plays tones through the sound player (play_tone under Wine) into a sound
server of this test's own, whose one output writes what it plays, in real
time, into a FIFO read here, and measures the recording with numpy: each
tone must be heard once and whole (its length to 5 ms, its phase unbroken),
at its frequency and level, through waveOut and through DirectSound; a tone
whose stream says it is louder than 16-bit (peak 16.0) must come out
limited below full scale as a clean sine, not clipped.

The recording is what the server received from Wine, so this checks the
whole road: the player's feeding, the device's format, the end of
playback (a tone cut short or played twice shows in its length)."""
import os
import subprocess
import sys
import threading

try:
    import numpy as np
except ImportError:
    if sys.executable != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_sound_server import start_sound_server, stop_sound_server  # noqa: E402

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)

RATE = 44100
# (label, back end, Hz, amplitude, seconds, extra argument, expected peak,
#  peak tolerance, longest silence allowed inside the tone in frames)
CASES = [
    ("waveOut tone", "waveOut", 997, 0.5, 1.0, None, 0.5, 0.002, RATE // 10),
    ("DirectSound tone", "DirectSound", 1499, 0.25, 0.6, None, 0.25, 0.002, RATE // 10),
    ("peak 16.0 limited on waveOut", "waveOut", 441, 2.0, 0.8, "peak16", 32767 / 32768, 0.002, RATE // 10),
    # Paused for 1.2 s: silence while paused (no old sound from a looping
    # buffer), nothing lost after it; a resume may repeat what the device
    # had queued but not played, up to a tenth of a second.
    ("waveOut paused", "waveOut", 997, 0.5, 1.0, "pause", 0.5, 0.002, RATE // 10),
    ("DirectSound paused", "DirectSound", 1499, 0.25, 1.0, "pause", 0.25, 0.002, RATE // 10),
]


class Server:
    """A sound server of the test's own, so that no other test's sound mixes
    in: its one output writes what it plays, in real time, into a FIFO that
    a thread here reads."""

    def __init__(self, folder):
        self.fifo = os.path.join(folder, "output.fifo")
        if os.path.exists(self.fifo):
            os.remove(self.fifo)
        self.process, self.server = start_sound_server(folder, "capture.pa", [
            "load-module module-pipe-sink sink_name=capture file=%s format=float32le rate=%d channels=2 "
            "use_system_clock_for_timing=yes" % (self.fifo, RATE), "set-default-sink capture"],
            also_wait_for=[self.fifo])
        self.chunks = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        with open(self.fifo, "rb", buffering=0) as f:
            while True:
                data = f.read(65536)
                if not data:
                    return
                with self.lock:
                    self.chunks.append(data)

    def take(self):
        with self.lock:
            data = b"".join(self.chunks)
            self.chunks = []
        return np.frombuffer(data[:len(data) // 8 * 8], dtype="<f4")

    def stop(self):
        stop_sound_server(self.process)


failures = []
server = Server(os.path.join(workdir, "capture-server"))
env = dict(os.environ, PULSE_SERVER=server.server)
for label, kind, hz, amplitude, seconds, extra, want_peak, peak_tol, longest_gap in CASES:
    server.take()
    args = [wine_run, tool, kind, str(hz), str(amplitude), str(seconds)] + ([extra] if extra else [])
    run = subprocess.run(args, capture_output=True, text=True, timeout=60, env=env)
    if run.returncode != 0:
        failures.append("%s: play_tone failed: %s %s" % (label, run.stdout.strip(), run.stderr.strip()[-300:]))
        continue
    samples = server.take()
    left = samples[0::2]
    loud = np.nonzero(np.abs(left) > 0.01)[0]
    if len(loud) == 0:
        failures.append("%s: nothing was heard (%d frames recorded)" % (label, len(left)))
        continue
    first, last = loud[0], loud[-1]
    tone = left[first:last + 1]
    # Silence inside the tone: the host's sound path ran late (Wine's mixing
    # thread on a busy machine) and the server played silence until the
    # sound came. Nothing is lost then, so the gaps are taken out and
    # counted; a player that lost or repeated sound shows in what is left.
    quiet = np.abs(tone) < 1e-4
    gaps = []
    i = 0
    while i < len(quiet):
        if quiet[i]:
            j = i
            while j < len(quiet) and quiet[j]:
                j += 1
            if j - i > 3:
                gaps.append((i, j - i))
            i = j
        else:
            i += 1
    keep = np.ones(len(tone), dtype=bool)
    for at, n in gaps:
        keep[at:at + n] = False
    content = tone[keep]
    heard = len(content) / RATE
    middle = content[len(content) // 4: 3 * len(content) // 4]
    crossings = np.nonzero((middle[:-1] < 0) & (middle[1:] >= 0))[0]
    measured_hz = (len(crossings) - 1) * RATE / (crossings[-1] - crossings[0]) if len(crossings) > 2 else 0
    peak = float(np.max(np.abs(content)))
    # A lost or repeated stretch breaks the phase: a sine of the tone's
    # frequency fitted to the middle leaves a residue far above the 16-bit
    # quantisation of the server.
    t = np.arange(len(middle)) / RATE
    basis = np.stack([np.sin(2 * np.pi * hz * t), np.cos(2 * np.pi * hz * t)], axis=1)
    fit, _, _, _ = np.linalg.lstsq(basis, middle, rcond=None)
    residue = float(np.sqrt(np.mean((middle - basis @ fit) ** 2)) / max(np.hypot(*fit), 1e-9))
    print("%s: heard %.4f s of %.3f, %.2f Hz, peak %.4f, residue %.5f, gaps %s"
          % (label, heard, seconds, measured_hz, peak, residue, gaps))
    paused = extra == "pause"
    if paused:
        if heard < seconds - 0.005 or heard > seconds + 0.1:
            failures.append("%s: heard %.4f s, played %.3f s" % (label, heard, seconds))
        if not any(n > RATE for _, n in gaps):
            failures.append("%s: no second of silence while paused: %s" % (label, gaps))
    elif abs(heard - seconds) > 0.005:
        failures.append("%s: heard %.4f s, played %.3f s" % (label, heard, seconds))
    if abs(measured_hz - hz) > 0.5:
        failures.append("%s: %.2f Hz, wanted %d" % (label, measured_hz, hz))
    if abs(peak - want_peak) > peak_tol:
        failures.append("%s: peak %.4f, wanted %.4f" % (label, peak, want_peak))
    # (After a pause the phase may jump where a resume repeats.)
    if residue > 0.002 and not paused:
        failures.append("%s: the tone is broken (residue %.4f of its level)" % (label, residue))
    # The pause is one long gap; the others are the host running late. A few
    # short ones lose nothing (the length above shows loss), so up to four
    # of at most longest_gap each pass.
    late = [(at, n) for at, n in gaps if not (paused and n > RATE)]
    if len(late) > 4 or any(n > longest_gap for _, n in late) or \
            (paused and (sum(n > RATE for _, n in gaps) > 1 or any(n > 2 * RATE for _, n in gaps))):
        failures.append("%s: silence inside the tone: %s (frame, length)" % (label, gaps))

server.stop()
for f in failures:
    print("FAIL", f)
sys.exit(1 if failures else 0)
