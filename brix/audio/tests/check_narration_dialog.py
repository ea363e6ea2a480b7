#!/usr/bin/env python3
"""The narration dialog met as a user meets it: the program shows it under
Wine on a display of this check's own, over a sound server whose capture
source hears a 440 Hz tone; xdotool clicks Record, Pause, Record again and
Stop, starts with a name made of forbidden characters and answers the
question about it, closes the dialog while it records, and meets a device that
refuses to open. Checked: the button
states the dialog reports, the Record picture on a screenshot, the file
names ("My Audio - 0002.wav" beside "My Audio.wav" and "My Audio -
0001.wav", "My Audio.wav" after the question), one notification per file,
the tone in each file (numpy), and the settings read back with Wine's reg.

Called as: check_narration_dialog.py wine-run narration_dialog_show.exe work-folder
"""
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

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import SeenLines, private_display  # noqa: E402
from recorder_tone_server import TONE_HZ, Server  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

TITLE = "My Audio"
DIALOG_KEY = r"HKCU\Software\Qorvel Software\Kestrova\RecordAudioDialog"
SETTINGS_KEY = r"HKCU\Software\Qorvel Software\Kestrova\Settings"
RECORD, PAUSE, STOP, CLOSE = "7010", "7011", "7012", "2"
RECORD_MS = 1000  # what each recording takes before the next click
DOUBLE_CLICK_S = 0.6  # past the system's double-click time (500 ms)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


def reg(*args):
    return subprocess.run([tc.wine_run, "reg", *args], capture_output=True, text=True, timeout=120).stdout


def reg_values(key):
    values = {}
    for line in reg("query", key).splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) > 2 else ""
    return values


def ms_of(line):
    """The milliseconds of a "time h:mm:ss.ttt" line, or None."""
    words = line.split()
    if len(words) != 2 or words[0] != "time":
        return None
    try:
        hours, minutes, seconds = words[1].split(":")
        return round((int(hours) * 3600 + int(minutes) * 60 + float(seconds)) * 1000)
    except ValueError:
        return None


def state_of(line):
    """(record, pause, stop, file open, phase, mixer button shown, volume
    shown) of a state line, or None."""
    words = line.split()
    if len(words) < 8 or words[0] != "state":
        return None
    return tuple(int(w) for w in words[1:8])


class Run:
    def __init__(self, env, *args):
        self.proc = subprocess.Popen([tc.wine_run, tc.probe_program, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, env=env)
        self.lines = SeenLines(self.proc.stdout)
        self.items = {}
        self.recorded = []
        self.recorded_ms = 0
        self.last_click = None

    def ready(self):
        got = self.lines.until(lambda line: line == "ready", timeout=90)
        if not tc.check(got is not None, f"the dialog did not report itself shown: {self.lines.seen[-5:]}"):
            return False
        self.first_state = next((state_of(line) for line in got if state_of(line)), None)
        for line in got:
            words = line.split()
            if words[0] == "item":
                self.items[words[1]] = tuple(int(v) for v in words[2:6])
        found = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{TITLE}$"], capture_output=True,
                               text=True, timeout=20).stdout.split()
        if not tc.check(bool(found), f"no window titled {TITLE!r} on the display"):
            return False
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], timeout=20)
        return True

    def click(self, item):
        x, y, w, h = self.items[item]
        xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
        # Two presses on one button within the double-click time would be a
        # double click: a press on the button pressed last waits that out.
        if self.last_click and self.last_click[0] == item:
            time.sleep(max(0.0, self.last_click[1] + DOUBLE_CLICK_S - time.monotonic()))
        xdotool("click", 1)
        self.last_click = (item, time.monotonic())

    def wait(self, predicate, what, timeout=LIMIT):
        def note(line):
            if line.startswith("recorded "):
                self.recorded.append(line[len("recorded "):])
            ms = ms_of(line)
            if ms is not None:
                self.recorded_ms = max(self.recorded_ms, ms)
            return predicate(line)
        got = self.lines.until(note, timeout=timeout)
        tc.check(got is not None, f"{what}: not reported (last lines {self.lines.seen[-6:]})")
        return got is not None

    def wait_state(self, want, what, timeout=LIMIT):
        return self.wait(lambda line: state_of(line) is not None and all(
            w is None or w == s for w, s in zip(want, state_of(line))), what, timeout)

    def record_for(self, ms):
        """Waits until the dialog shows that much more recorded time than the
        last it showed before."""
        until = self.recorded_ms + ms
        self.wait(lambda line: (ms_of(line) or 0) >= until, f"{ms} ms more recorded than {until - ms}")

    def end(self):
        self.wait(lambda line: line == "closed", "the dialog closed", timeout=30)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def tone_in(path, what):
    """Checks the file holds the tone; gives its peak."""
    if not tc.check(os.path.exists(path), f"{what}: {path} was not written"):
        return 0.0
    with wave.open(path) as w:
        ok = w.getframerate() == 44100 and w.getnchannels() == 2 and w.getsampwidth() == 2
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")[0::2] / 32768.0
    # The median period between rising zero crossings (placed between their
    # samples): the join where a paused recording resumed breaks only one.
    up = np.nonzero((data[:-1] < 0) & (data[1:] >= 0))[0]
    at = up + data[up] / (data[up] - data[up + 1]) if len(up) else up
    hz = 44100 / float(np.median(np.diff(at))) if len(up) > 2 else 0
    print(f"{what}: {len(data)} frames, {hz:.2f} Hz")
    tc.check(ok and len(data) >= 4410 and abs(hz - TONE_HZ) < 0.5,
             f"{what}: {len(data)} frames at {hz:.2f} Hz (format ok: {ok})")
    return float(np.max(np.abs(data))) if len(data) else 0.0


def set_folder(folder, name="My Audio"):
    reg("delete", DIALOG_KEY, "/f")
    for value in ("RecordDevice", "RecordDeviceChannel", "RecordVolume"):
        reg("delete", SETTINGS_KEY, "/v", value, "/f")
    reg("add", DIALOG_KEY, "/v", "SaveToFolder", "/t", "REG_SZ", "/d", tc.windows(folder), "/f")
    reg("add", DIALOG_KEY, "/v", "AudioFileName", "/t", "REG_SZ", "/d", name, "/f")


def first_run(env, folder):
    """Record, Pause, Record again, Stop: one file beside the two that exist."""
    for name in ("My Audio.wav", "My Audio - 0001.wav"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"taken")
    set_folder(folder)
    run = Run(env)
    if not run.ready():
        return
    shot = tc.path("dialog.png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
    x, y, w, h = run.items[RECORD]
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    red = 0
    for line in out.splitlines()[1:]:
        r, g, b = (int(float(v)) for v in line.split("(")[1].split(")")[0].split(",")[:3])
        red += r > 150 and g < 90 and b < 90
    tc.check(red > 20, f"the Record button shows no red picture ({red} red pixels)")

    run.click(RECORD)
    run.wait_state((0, 1, 1, 1, None, None, None), "recording: Record off, Pause and Stop on")
    run.record_for(RECORD_MS)
    run.click(PAUSE)
    run.wait_state((1, 0, 1, 1, 0, None, None), "paused: Record and Stop on, the file open")
    run.click(RECORD)
    run.wait_state((0, 1, 1, 1, None, None, None), "resumed")
    run.record_for(RECORD_MS)
    run.click(STOP)
    run.wait_state((1, 0, 0, 0, 0, None, None), "stopped: only Record on")
    run.click(CLOSE)
    run.end()
    want = tc.windows(os.path.join(folder, "My Audio - 0002.wav"))
    tc.check(run.recorded == [want], f"notifications {run.recorded}, wanted one for {want}")
    tone_in(os.path.join(folder, "My Audio - 0002.wav"), "paused and resumed recording")

    values = reg_values(DIALOG_KEY)
    tc.check(values.get("SaveToFolder") == tc.windows(folder) and values.get("AudioFileName") == "My Audio",
             f"reg query {DIALOG_KEY}: {values}")
    values = reg_values(SETTINGS_KEY)
    tc.check(values.get("RecordDevice") == "[Default Sound In]" and "RecordDeviceChannel" in values and
             "RecordVolume" in values, f"reg query {SETTINGS_KEY}: {values}")


def second_run(env, folder):
    """A name of forbidden characters: "Use Default" records My Audio.wav;
    closing while recording finishes and reports the file."""
    # The stored name is the one the user last typed.
    set_folder(folder, "???")
    run = Run(env)
    if not run.ready():
        return
    run.click(RECORD)
    found = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Invalid Filename$"],
                                            capture_output=True, text=True, timeout=30).stdout.split(), interval=0.5)
    if not found:
        subprocess.run(["import", "-window", "root", tc.path("no-question.png")], timeout=30)
    if tc.check(bool(found), f"no question titled Invalid Filename (last lines {run.lines.seen[-4:]})"):
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], timeout=20)
        xdotool("key", "--clearmodifiers", "Return")
    run.wait_state((0, 1, 1, 1, None, None, None), "recording under the default name")
    tc.check(run.lines.seen[-1].endswith(" My Audio"), f"the name field after the question: {run.lines.seen[-1]!r}")
    run.record_for(RECORD_MS)
    run.click(CLOSE)
    run.end()
    want = tc.windows(os.path.join(folder, "My Audio.wav"))
    tc.check(run.recorded == [want], f"notifications {run.recorded}, wanted one for {want}")
    tone_in(os.path.join(folder, "My Audio.wav"), "recording closed with the dialog")
    values = reg_values(DIALOG_KEY)
    tc.check(values.get("AudioFileName") == "My Audio", f"the name stored after the question: {values}")


def third_run(env, folder):
    """A stored input line other than "Windows Record Mixer": the volume
    control shows instead of the mixer button, and the recording sets the
    line's volume through Wine's mixer before it starts."""
    set_folder(folder)
    reg("add", SETTINGS_KEY, "/v", "RecordDeviceChannel", "/t", "REG_SZ", "/d", "1", "/f")
    reg("add", SETTINGS_KEY, "/v", "RecordVolume", "/t", "REG_SZ", "/d", "-3", "/f")
    run = Run(env)
    if not run.ready():
        return
    tc.check(run.first_state is not None and run.first_state[5:7] == (0, 1),
             f"line 1 selected: mixer button and volume shown as {run.first_state}")
    run.click(RECORD)
    run.wait_state((0, 1, 1, 1, None, None, None), "recording from line 1")
    run.record_for(RECORD_MS)
    run.click(STOP)
    run.wait_state((1, 0, 0, 0, 0, None, None), "stopped")
    run.click(CLOSE)
    run.end()
    peak = tone_in(os.path.join(folder, "My Audio.wav"), "recording from line 1 at -3 dB")
    print(f"peak through Wine's mixer at -3 dB: {peak:.4f}")
    values = reg_values(SETTINGS_KEY)
    tc.check(values.get("RecordDeviceChannel") == "1" and values.get("RecordVolume") == "-3",
             f"reg query {SETTINGS_KEY}: {values}")


def fourth_run(env, folder):
    """A device that refuses to open: the error is shown, the dialog stays
    usable, no file is left open, written or reported."""
    set_folder(folder)
    run = Run(env, "refuse")
    if not run.ready():
        return
    run.click(RECORD)
    found = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", "^Kestrova Animation Software$"],
                                            capture_output=True, text=True, timeout=30).stdout.split(), interval=0.5)
    if tc.check(bool(found), "no error box titled Kestrova Animation Software"):
        subprocess.run(["xdotool", "windowfocus", "--sync", found[-1]], timeout=20)
        xdotool("key", "--clearmodifiers", "Return")
    run.wait_state((1, 0, 0, 0, 0, 1, 0), "after the failed start: only Record on, no file open")
    run.click(CLOSE)
    run.end()
    tc.check(run.recorded == [] and os.listdir(folder) == [],
             f"after the failed start: notifications {run.recorded}, files {os.listdir(folder)}")


def main():
    work = tc.start("narration", fresh=True)
    server = Server(os.path.join(work, "server"))
    env = dict(os.environ, PULSE_SERVER=server.server)
    try:
        with private_display() as display:
            os.environ["DISPLAY"] = env["DISPLAY"] = display
            first = os.path.join(work, "first")
            second = os.path.join(work, "second")
            os.makedirs(first)
            os.makedirs(second)
            third = os.path.join(work, "third")
            os.makedirs(third)
            first_run(env, first)
            second_run(env, second)
            third_run(env, third)
            fourth = os.path.join(work, "fourth")
            os.makedirs(fourth)
            fourth_run(env, fourth)
    finally:
        server.stop()
    tc.finish("narration dialog")


if __name__ == "__main__":
    main()
