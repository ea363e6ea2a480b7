"""What the command bar checks share: the tool (command_bar_show.exe) started
under Wine and stopped afterwards, its report of the bar it shows, its window
closed with Escape, and a check's runs of the tool on a virtual display of its
own.

A check is called as: check_X.py wine-run command_bar_show.exe work-folder
"""
import contextlib
import os
import subprocess
import sys

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, crop_pixels, private_display  # noqa: E402
from wait_for import wait_for  # noqa: E402


class Shown(ToolOutput):
    """The tool's report of its bar, and the lines it prints afterwards."""

    def __init__(self, proc):
        self.read_lines(proc.stdout)
        self.tabs, self.buttons, self.overflow = {}, {}, None
        while True:
            words = self.next_line(90)
            if words is None:
                raise RuntimeError("the tool did not report its bar")
            if words[0] == "ready":
                break
            if words[0] == "failed":
                raise RuntimeError(" ".join(words))
            values = [int(v) for v in words[1:]]
            if words[0] == "shown":
                self.x, self.y, self.width, self.height = values
            elif words[0] == "bar":
                self.tab_row, self.toolbar_top, self.bar_height = values
            elif words[0] == "tab":
                self.tabs[values[0]] = values[1:]
            elif words[0] == "button":
                self.buttons[values[0]] = values[1:]
            elif words[0] == "overflow":
                self.overflow = values

    def screen(self, x, y):
        return self.x + x, self.y + y


@contextlib.contextmanager
def tool_shown(wine_run, tool, *mode, grace=5):
    """Starts the tool (with its mode argument, if any) and answers its
    report; afterwards waits up to grace seconds for it to end, then kills
    it."""
    proc = subprocess.Popen([wine_run, tool, *mode], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield Shown(proc)
    finally:
        if proc.poll() is None:
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


@contextlib.contextmanager
def titled_tool_shown(wine_run, tool, title, shown_class, *mode):
    """Starts the tool (with its mode argument, if any) and answers
    shown_class(proc); afterwards ends it with Escape in its window of that
    title, and kills it when it has not ended within five seconds."""
    proc = subprocess.Popen([wine_run, tool, *mode], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        yield shown_class(proc)
    finally:
        found = windows_titled(title) if proc.poll() is None else []
        if found:
            press_escape(found[0])
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def pointer(shown, x, y):
    """Moves the pointer to a point of the shown window's client area."""
    sx, sy = shown.screen(x, y)
    xdotool("mousemove", "--sync", str(sx), str(sy))


def screen_until(shot, name, area, probe):
    """Takes the screen until probe(pixels of the area (x, y, width, height))
    answers no problems (the display shows a change a little later), at most
    a minute; None then, else the failure."""
    problems = ["not taken"]

    def shown_right():
        nonlocal problems
        subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
        problems = probe(crop_pixels(shot, *area))
        return not problems

    if wait_for(shown_right, interval=0.12):
        print(f"{name}: as expected")
        return None
    return f"{name}: " + "; ".join(problems) + f" ({shot})"


def expect(pixels, at, colour, what):
    got = pixels.get(at)
    return [] if got == colour else [f"{what} at {at} is {got}, not {colour}"]


def windows_titled(title):
    return subprocess.run(["xdotool", "search", "--sync", "--name", title],
                          capture_output=True, text=True, timeout=20).stdout.split()


def press_escape(window):
    """Ends the tool: Escape pressed in its focused window."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], timeout=20)


def run_checks(*runs):
    """Calls each run(wine_run, tool, work) on a private display, prints the
    failures they answer and returns the exit status."""
    wine_run, tool, work = sys.argv[1:4]
    failures = []
    with private_display() as display:
        os.environ["DISPLAY"] = display
        for run in runs:
            failures += run(wine_run, tool, work)
    for failure in failures:
        print(failure)
    return 1 if failures else 0
