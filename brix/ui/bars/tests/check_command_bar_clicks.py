"""Command bar buttons clicked as a user clicks them: the program shows a bar
across a dialog under Wine on a virtual display of its own, and xdotool
presses and releases the left button over its buttons. A click on "Open"
sends command 2113 to the dialog; a press on "Open" released over "Save"
sends nothing; a click on the dimmed "Print" sends nothing; "Save" clicked
afterwards still sends 2120 (the bar did not stay captured). Each step is
followed by a click on Open's left part, whose 2113 marks the end of what
the step sent: the tool handles the input in order, so a step that must send
nothing is known to have sent nothing once the marker's command comes.

The program is command_bar_show.exe in its "clicks" mode.

Called as: check_command_bar_clicks.py wine-run command_bar_show.exe work-folder
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tests", "support"))
from command_bar_checks import press_escape, run_checks, tool_shown, windows_titled  # noqa: E402
from wait_for import LIMIT  # noqa: E402

TITLE = "Kestrova command bar clicks"


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def centre(shown, command):
    x, y, width, height, _ = shown.buttons[command]
    return shown.screen(x + width // 2, y + height // 2)


def left_part(shown, command):
    """A point inside the button a quarter of its width left of its centre,
    far enough from a click on the centre never to make a double click."""
    x, y, width, height, _ = shown.buttons[command]
    return shown.screen(x + width // 4, y + height // 2)


def move(point):
    # The display hands the tool the pointer's moves and the buttons in the
    # order they were made: no pause is needed before a press.
    xdotool("mousemove", "--sync", str(point[0]), str(point[1]))


def commands(shown, count):
    """The next count commands the tool prints, fewer when it prints none
    for a minute."""
    got = []
    end = time.monotonic() + LIMIT
    while len(got) < count and time.monotonic() < end:
        words = shown.next_line(max(0.05, end - time.monotonic()))
        if words and words[0] == "command":
            got.append(int(words[1]))
    return got


def run(wine_run, tool, _work):
    with tool_shown(wine_run, tool, "clicks") as shown:
        failures = []
        for command in (2113, 2120, 2125):
            if command not in shown.buttons or not shown.buttons[command][4]:
                return [f"button {command} is not on the bar: {shown.buttons}"]

        steps = [
            ("a click on Open", [2113], lambda: (move(centre(shown, 2113)), xdotool("click", "1"))),
            ("a press on Open released over Save", [],
             lambda: (move(centre(shown, 2113)), xdotool("mousedown", "1"), move(centre(shown, 2120)),
                      xdotool("mouseup", "1"))),
            ("a click on the dimmed Print", [], lambda: (move(centre(shown, 2125)), xdotool("click", "1"))),
            ("a press on Save released outside the bar", [],
             lambda: (move(centre(shown, 2120)), xdotool("mousedown", "1"),
                      move(shown.screen(5, shown.bar_height + 20)), xdotool("mouseup", "1"))),
            ("a click on Save", [2120], lambda: (move(centre(shown, 2120)), xdotool("click", "1"))),
        ]
        marker = 2113
        for what, expected, act in steps:
            act()
            move(left_part(shown, marker))
            xdotool("click", "1")
            got = commands(shown, len(expected) + 1)
            if got != expected + [marker]:
                failures.append(f"{what} sent {got[:-1] if got[-1:] == [marker] else got}, not {expected}")
            else:
                print(f"{what}: {got[:-1]}")

        found = windows_titled(TITLE)
        if found:
            press_escape(found[0])
        return failures


if __name__ == "__main__":
    sys.exit(run_checks(run))
