"""Command bar buttons clicked as a user clicks them: the program shows a bar
across a dialog under Wine on a virtual display of its own, and xdotool
presses and releases the left button over its buttons. A click on "Open"
sends command 2113 to the dialog; a press on "Open" released over "Save"
sends nothing; a click on the dimmed "Print" sends nothing; "Save" clicked
afterwards still sends 2120 (the bar did not stay captured).

The program is command_bar_show.exe in its "clicks" mode.

Called as: check_command_bar_clicks.py wine-run command_bar_show.exe work-folder
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from command_bar_checks import press_escape, run_checks, tool_shown, windows_titled  # noqa: E402

TITLE = "Kestrova command bar clicks"


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def centre(shown, command):
    x, y, width, height, _ = shown.buttons[command]
    return shown.screen(x + width // 2, y + height // 2)


def move(point):
    xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
    time.sleep(0.1)


def commands_within(shown, seconds, expected):
    """The commands the tool printed within that time; once as many as
    expected came, only a short while more is given for extra ones."""
    got = []
    end = time.time() + seconds
    while time.time() < end:
        words = shown.next_line(max(0.05, end - time.time()))
        if words and words[0] == "command":
            got.append(int(words[1]))
            if expected and len(got) >= len(expected):
                end = min(end, time.time() + 0.3)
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
        for what, expected, act in steps:
            act()
            got = commands_within(shown, 1.0 if not expected else 5.0, expected)
            if got != expected:
                failures.append(f"{what} sent {got}, not {expected}")
            else:
                print(f"{what}: {got}")

        found = windows_titled(TITLE)
        if found:
            press_escape(found[0])
        return failures


if __name__ == "__main__":
    sys.exit(run_checks(run))
