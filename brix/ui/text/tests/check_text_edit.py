"""The text edit met as a user meets it: the program shows a window with a
styled text ("Kestrova " in bold red) under Wine on a virtual display of its
own; xdotool types into it and presses the editing keys, Ctrl+C copies
through the real clipboard (the RTF it holds is read back by the project's own
RTF reader inside the program), Ctrl+V pastes it back; the screen is taken
with ImageMagick's import and probed for the red text, the grey selection and
the black caret.

Called as: check_text_edit.py wine-run text_edit_show.exe work-folder
"""
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(HERE, "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bars", "tests"))
from check_dialog_input import ToolOutput, crop_pixels, running  # noqa: E402
from command_bar_checks import run_checks  # noqa: E402

TITLE = "Kestrova text edit check"
START = "Kestrova "


class Shown(ToolOutput):
    """The tool's reports: the window, the text after each change, the caret
    after each move, what the clipboard held after a copy."""

    def __init__(self, proc):
        self.text = START
        self.caret = None
        self.copied = None
        self.parsed = None
        self.read_lines(proc.stdout, words=False)
        if not self.wait(lambda: getattr(self, "ready", False), 90):
            raise RuntimeError("the tool did not report its window")

    def _take(self, line):
        word, _, rest = line.partition(" ")
        if word == "ready":
            self.ready = True
        elif word == "shown":
            self.x, self.y, self.width, self.height = (int(v) for v in rest.split())
        elif word == "edit":
            self.edit = tuple(int(v) for v in rest.split())
        elif word == "text":
            self.text = json.loads(rest)
        elif word == "caret":
            self.caret = tuple(int(v) for v in rest.split())
        elif word == "copied":
            self.copied = None if rest == "none" else json.loads(rest)
        elif word == "parsed":
            text_json, mask, ok = rest.rsplit(" ", 2)
            self.parsed = (json.loads(text_json), mask, ok == "1")

    def wait(self, condition, timeout=15):
        """Reads reports until condition() holds; False after the timeout."""
        end = time.time() + timeout
        while not condition():
            line = self.next_line(max(0.05, end - time.time()))
            if line is None:
                return condition()
            self._take(line)
        return True


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30)


def shot_pixels(shown, work, name):
    shot = os.path.join(work, f"text_edit_{name}.png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
    return shot, crop_pixels(shot, shown.x, shown.y, shown.width, shown.height)


def until(shown, work, name, probe):
    """Takes the screen until probe(pixels) answers no problems (the caret
    blinks, so a probe of it may need a second look), about eight seconds."""
    problems, shot = ["not taken"], ""
    for _ in range(30):
        shot, pixels = shot_pixels(shown, work, name)
        problems = probe(pixels)
        if not problems:
            print(f"{name}: as expected")
            return None
        time.sleep(0.25)
    return f"{name}: " + "; ".join(problems) + f" ({shot})"


def is_red(p):
    return p[0] > 150 and p[1] < 110 and p[2] < 110


def is_dark(p):
    return p[0] < 90 and p[1] < 90 and p[2] < 90


def is_selection_grey(p):
    # 0xC0C0C0 at alpha 192 over white, around the glyph edges a little darker.
    return abs(p[0] - p[1]) < 6 and abs(p[1] - p[2]) < 6 and 190 <= p[0] <= 225


def run(wine_run, tool, work):
    failures = []
    with running([wine_run, tool]) as proc:
        shown = Shown(proc)
        window = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], capture_output=True, text=True,
                                timeout=30).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)
        left, top, right, bottom = shown.edit

        # The styled start is drawn: red ink inside the edit's first line.
        def red_start(pixels):
            red = [at for at, p in pixels.items() if is_red(p)]
            if len(red) < 40:
                return [f"only {len(red)} red pixels"]
            outside = [at for at in red if not (left <= at[0] < right and top <= at[1] < bottom)]
            return [f"red outside the edit at {outside[:3]}"] if outside else []

        failures.append(until(shown, work, "start", red_start))

        # Typing goes in at the caret, one change per character.
        xdotool("type", "--delay", "60", "hello world")
        if not shown.wait(lambda: shown.text == START + "hello world", 20):
            failures.append(f"typed text reads {shown.text!r}")
        # Backspace five times, then Ctrl+Left and Shift+End: "hello " selected.
        xdotool("key", "--delay", "60", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
        if not shown.wait(lambda: shown.text == START + "hello ", 20):
            failures.append(f"after five Backspaces the text reads {shown.text!r}")
        xdotool("key", "--delay", "80", "ctrl+Left", "shift+End")
        expected_caret = len(START + "hello ")
        if not shown.wait(lambda: shown.caret and shown.caret[0] == expected_caret and shown.caret[1] == len(START),
                          20):
            failures.append(f"Ctrl+Left twice and Shift+End left the caret at {shown.caret}")
        else:
            caret_x = shown.caret[2]

            # Grey behind the selected "hello ", nothing grey before it.
            def selection(pixels):
                line_top, line_bottom = shown.caret[3], shown.caret[4]
                grey = [at for at, p in pixels.items()
                        if is_selection_grey(p) and line_top <= at[1] < line_bottom]
                before = [at for at in grey if at[0] < left + 40]
                inside = [at for at in grey if at[0] < caret_x]
                problems = []
                if len(inside) < 200:
                    problems.append(f"only {len(inside)} grey pixels in the selection")
                if before:
                    problems.append(f"grey before the selection at {before[:3]}")
                return problems

            failures.append(until(shown, work, "selection", selection))

        # Ctrl+A, Ctrl+C: the clipboard's RTF, read back by our RTF reader,
        # is the whole text with "Kestrova" bold.
        xdotool("key", "--delay", "80", "ctrl+a", "ctrl+c")
        if not shown.wait(lambda: shown.parsed is not None, 20):
            failures.append("Ctrl+C reported no clipboard contents")
        else:
            text, mask, ok = shown.parsed
            if not shown.copied or not shown.copied.startswith("{\\rtf"):
                failures.append(f"the clipboard's rich text is not RTF: {shown.copied!r:.60}")
            if not ok or text != START + "hello ":
                failures.append(f"the clipboard's RTF reads as {text!r} (complete: {ok})")
            elif mask != "1" * 8 + "0" * 7:
                failures.append(f"the clipboard's RTF has bold {mask}, not on 'Kestrova' alone")
            else:
                print("clipboard: RTF and text as expected")

        # End, Ctrl+V: the copy pasted behind itself.
        xdotool("key", "--delay", "80", "ctrl+End", "ctrl+v")
        doubled = (START + "hello ") * 2
        if not shown.wait(lambda: shown.text == doubled, 20):
            failures.append(f"after the paste the text reads {shown.text!r}")

        # The caret: a dark column where the program says it stands, and none
        # left where it stood before Home (the window repaints only the
        # caret's old and new places).
        shown.wait(lambda: shown.caret and shown.caret[0] == len(doubled), 10)
        old_x = shown.caret[2] if shown.caret else None
        xdotool("key", "Home")
        shown.wait(lambda: shown.caret and shown.caret[1] == -1 and shown.caret[0] == 0, 10)
        x, y0, y1 = shown.caret[2], shown.caret[3], shown.caret[4]

        def dark_rows(cx):
            return [y for y in range(y0 + 2, y1 - 1)
                    if any(is_dark(pixels_now.get((c, y), (255, 255, 255))) for c in (cx - 1, cx, cx + 1))]

        def caret(pixels):
            nonlocal pixels_now
            pixels_now = pixels
            problems = []
            if len(dark_rows(x)) < (y1 - y0 - 3) * 0.8:
                problems.append(f"the caret column at x {x} is not dark")
            if old_x is not None and len(dark_rows(old_x)) > (y1 - y0 - 3) * 0.5:
                problems.append(f"a caret is left at x {old_x}, where it stood before")
            return problems

        pixels_now = {}

        failures.append(until(shown, work, "caret", caret))
        xdotool("key", "Escape")
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            failures.append("Escape did not end the tool")
    return [f for f in failures if f]


if __name__ == "__main__":
    sys.exit(run_checks(run))
