#!/usr/bin/env python3
"""The raw-audio settings dialog met as a user meets it: the program shows
"Raw Encoder Options" (and "Vox Encoder Options") under Wine on a virtual
display of its own; rates are typed into the rate list with xdotool, buttons
clicked, and what OK stored is read back through the settings.

- 5000 typed and Enter: the balloon "Please select a sample rate between 6000
  and 196000." appears on the dialog, which stays open; 22050 then stores
  22,050 Hz with matching off.
- 0 typed and Enter: the rate is "Match Source" (matching on).
- From stored values (8,000 Hz, stereo, 32-bit float), Restore Defaults and
  OK store 16-bit little-endian PCM with both rate and channels matching.
- Cancel stores nothing.
- The VOX variant's Restore Defaults chooses Dialogic ADPCM, Match Source and
  stereo.
The screen is taken with ImageMagick's import and the balloon's light body
probed where the tool says the balloon window is; the shot stays in the work
folder.

Called as: check_raw_dialog.py wine-run raw_dialog_show.exe work-folder
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, pixel, private_display  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

BALLOON = "Please select a sample rate between 6000 and 196000."


class Tool(ToolOutput):
    def __init__(self, wine_run, tool, *args):
        self.proc = subprocess.Popen([wine_run, tool, *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True)
        self.read_lines(self.proc.stdout, words=False)
        self.controls = {}
        self.focus = None
        while True:
            line = self.next_line(120)
            if line is None:
                raise RuntimeError("the tool did not report its dialog")
            words = line.split()
            if words[0] == "ready":
                break
            if words[0] == "control":
                self.controls[int(words[1])] = [int(v) for v in words[2:]]

    def centre(self, control):
        x, y, w, h = self.controls[control]
        return x + w // 2, y + h // 2

    def wait_for(self, prefix, seconds=LIMIT):
        """The next line that starts with prefix; None when the program ended
        or none came within the limit. Focus lines on the way are taken."""
        end = time.time() + seconds
        while time.time() < end:
            line = self.next_line(1)
            if line and line.startswith("focus "):
                self.focus = int(line.split()[1])
            if line and line.startswith(prefix):
                return line
            if line is None and self.proc.poll() is not None:
                return None
        return None

    def wait_for_focus(self, control):
        """Waits until the dialog reports the keyboard focus in the control."""
        while self.focus != control:
            if self.wait_for("focus ") is None:
                return False
        return True

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def click(point):
    """The display hands the dialog its events in order: a press follows the
    move before it, and a press on another control follows the one before."""
    xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
    xdotool("click", "1")


def type_rate(tool, text):
    x, y, w, h = tool.controls[103]
    click((x + w // 3, y + h // 2))  # the list's edit field
    # Keys reach the control that had the focus when the display passed them
    # on: they are typed once the click has put the focus into the list.
    if not tool.wait_for_focus(103):
        raise RuntimeError("the click did not put the focus into the rate list")
    xdotool("key", "--clearmodifiers", "End", "shift+Home", "BackSpace")
    xdotool("type", "--delay", "60", text)
    xdotool("key", "--clearmodifiers", "Return")


def result(tool):
    line = tool.wait_for("result")
    return line.split()[1:] if line else None


def restore_defaults_and_ok(tool):
    click(tool.centre(108))
    click(tool.centre(1))


# Dialogs shown over stored values (8,000 Hz, stereo, 32-bit float): (label,
# the tool's arguments, what the user does, what OK or Cancel stores: result,
# rate, channels, codec, match rate, match channels).
STORED_CASES = [
    ("0 Hz is Match Source over the stored values", ["preset"], lambda tool: type_rate(tool, "0"),
     ["1", "8000", "2", "7", "1", "0"]),
    ("Restore Defaults and OK", ["preset"], restore_defaults_and_ok, ["1", "8000", "2", "3", "1", "1"]),
    ("Cancel", ["preset"], lambda tool: click(tool.centre(2)), ["2", "8000", "2", "7", "0", "0"]),
    ("VOX Restore Defaults and OK", ["vox", "preset"], restore_defaults_and_ok, ["1", "8000", "2", "0", "1", "0"]),
]


def run(wine_run, tool_path, work):
    failures = []

    tool = Tool(wine_run, tool_path)
    try:
        type_rate(tool, "5000")
        rect = tool.wait_for("balloonrect")
        line = tool.wait_for("balloon")
        if not rect or line != "balloon " + BALLOON:
            failures.append(f"5000 Hz: no balloon with the rate message ({line!r})")
        else:
            # The balloon is on the screen: the light body left of its text.
            x, y, w, h = (int(v) for v in rect.split()[1:])
            shot = os.path.join(work, "raw_dialog_balloon.png")
            colour = (0, 0, 0)

            def body_shown():
                nonlocal colour
                subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
                colour = pixel(shot, x + 5, y + h // 2)
                return min(colour) >= 200

            wait_for(body_shown)
            if min(colour) < 200:
                failures.append(f"5000 Hz: the balloon's body at {x + 5},{y + h // 2} shows {colour} ({shot})")
            else:
                print(f"5000 Hz: {line} (body {colour})")
        if tool.proc.poll() is not None:
            failures.append("5000 Hz ended the dialog")
        type_rate(tool, "22050")
        got = result(tool)
        # result, rate, channels, codec, match rate, match channels
        if got != ["1", "22050", "1", "3", "0", "0"]:
            failures.append(f"22050 Hz: stored {got}")
        else:
            print(f"22050 Hz: stored {got}")
    finally:
        tool.close()

    for label, args, act, want in STORED_CASES:
        tool = Tool(wine_run, tool_path, *args)
        try:
            act(tool)
            got = result(tool)
            if got != want:
                failures.append(f"{label}: stored {got}, expected {want}")
            else:
                print(f"{label}: stored {got}")
        finally:
            tool.close()
    return failures


def main():
    wine_run, tool, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        failures = run(wine_run, tool, work)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
