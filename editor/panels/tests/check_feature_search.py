"""The "Find Effect or Tool" dialog met as a user meets it: the program runs
it three times under Wine on a virtual display of its own, over a host
window, with the index the main window builds. xdotool types, tabs, presses
Enter and Escape and clicks; the program reports the focus, the results, the
address the online search opens, the help topic, how each run ended and the
item posted to the host; a screenshot taken with ImageMagick's import is
probed for the dialog's colours and for rows in the list. Finally the
settings the searches left ("LastSearch", "Logs") are read back, by the
program and by Wine's reg.

Called as: check_feature_search.py wine-run feature_search_show.exe work-folder
"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import SeenLines, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

TITLE = "Search"
HELP_SITE = "https://www.qorvel.example/"
SEARCH_KEY = r"HKCU\Software\Qorvel Software\Kestrova\Search"
SEARCH_FACE = (67, 112, 203)
DIALOG_BACK = (0x4B, 0x4B, 0x4B)
FIELD = (48, 48, 48)
DOUBLE_CLICK_S = 0.6  # past the system's double-click time (500 ms)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


def pixels(shot, x, y, width, height):
    out = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    found = {}
    for line in out.splitlines()[1:]:
        at, rest = line.split(":", 1)
        px, py = (int(v) for v in at.split(","))
        values = rest.split("(")[1].split(")")[0].split(",")
        found[(px, py)] = tuple(int(float(v)) for v in values[:3])
    return found


def near(c, target, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(c, target))


class Run:
    def __init__(self, lines, work):
        self.lines = lines
        self.work = work
        self.items = {}
        self.window = None
        self.focus = None
        self.results = None
        self.last_click = None

    def wait_ready(self):
        got = self.lines.until(lambda line: line == "ready", timeout=90)
        if not tc.check(got is not None, f"the dialog did not report itself shown: {self.lines.seen[-5:]}"):
            return False
        for line in got:
            words = line.split()
            if words[0] == "item":
                self.items[words[1]] = tuple(int(v) for v in words[2:6])
            self.note(line)
        found = subprocess.run(["xdotool", "search", "--sync", "--name", f"^{TITLE}$"], capture_output=True,
                               text=True, timeout=20).stdout.split()
        if not tc.check(bool(found), f"no window titled {TITLE!r} on the display"):
            return False
        self.window = found[-1]
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], timeout=20)
        return True

    def note(self, line):
        words = line.split()
        if words and words[0] == "focus":
            self.focus = int(words[1])
        elif words and words[0] == "results":
            self.results = int(words[1])

    def wait(self, predicate, what, timeout=LIMIT):
        got = self.lines.until(lambda line: (self.note(line), predicate(line))[1], timeout=timeout)
        tc.check(got is not None, f"{what}: not reported (last lines {self.lines.seen[-6:]})")
        return got

    def wait_state(self, what, test, timeout=LIMIT):
        """Polls the reported state (focus, results) until the test holds."""
        end = time.time() + timeout
        while time.time() < end and not test():
            self.lines.until(lambda line: (self.note(line), test())[1], timeout=0.3)
        return tc.check(test(), f"{what} (focus {self.focus}, results {self.results})")

    def key(self, name):
        xdotool("key", "--clearmodifiers", name)

    def click(self, name):
        x, y, w, h = self.items[name]
        xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
        # Two presses on one button within the double-click time would be a
        # double click: a press on the button pressed last waits that out.
        if self.last_click and self.last_click[0] == name:
            time.sleep(max(0.0, self.last_click[1] + DOUBLE_CLICK_S - time.monotonic()))
        xdotool("click", 1)
        self.last_click = (name, time.monotonic())

    def shot(self, name):
        path = os.path.join(self.work, name)
        subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
        return path


def first_run(run):
    """Opens with "bright"; keys and clicks; a row click chooses."""
    if not run.wait_ready():
        return False
    run.wait_state("the dialog opens with the one result of its text", lambda: run.results == 1)
    run.wait_state("the keyword edit has the focus at the start", lambda: run.focus == 2001)

    # Colours: the Search button's face, the dialog's back, the field colour
    # of the edit and a listed row's white text on the list.
    shot, face, white = None, 0, 0

    def drawn():
        nonlocal shot, face, white
        shot = run.shot("feature_search_open.png")
        x, y, w, h = run.items["search"]
        face = sum(1 for c in pixels(shot, x, y, w, h).values() if near(c, SEARCH_FACE))
        x, y, w, h = run.items["row0"]
        row_pixels = pixels(shot, x, y, w, h).values()
        white = sum(1 for c in row_pixels if min(c) > 200)
        return face > w and white > 10

    wait_for(drawn, interval=0.3)
    tc.check(face > run.items["search"][2] * run.items["search"][3] // 3,
             f"the Search button shows {face} pixels of its face colour ({shot})")
    tc.check(white > 10, f"the first row shows {white} white text pixels, no listed result ({shot})")
    x, y, w, h = run.items["dialog"]
    back = pixels(shot, x + w // 2, y + h - 12, 1, 1)
    tc.check(any(near(c, DIALOG_BACK) for c in back.values()), f"the dialog's back is {list(back.values())}")
    x, y, w, h = run.items["edit"]
    edit = pixels(shot, x + 2, y + h // 2, 1, 1)
    tc.check(any(near(c, FIELD) for c in edit.values()), f"the edit's field is {list(edit.values())}")

    # Tab goes forward, Shift+Tab back; Tab from the last widget wraps.
    run.key("Tab")
    run.wait_state("Tab moves from the edit to the Search button", lambda: run.focus == 2002)
    run.key("shift+Tab")
    run.wait_state("Shift+Tab moves back to the edit", lambda: run.focus == 2001)
    order = []
    for _ in range(8):
        before = run.focus
        run.key("Tab")
        run.wait_state("Tab moves the focus", lambda: run.focus != before)
        order.append(run.focus)
        if run.focus == 2001:
            break
    tc.check(order and order[-1] == 2001 and 2 in order and 9 in order,
             f"Tab goes through Close and Help and wraps to the edit: {order}")
    print(f"tab order {order}")

    # Typing into the edit (focused by the keyboard: all selected) and Enter
    # searches and leaves the dialog open.
    run.wait_state("the edit has the focus", lambda: run.focus == 2001)
    xdotool("type", "--delay", "60", "mode")
    run.key("Return")
    run.wait_state("Enter lists the twelve blending modes", lambda: run.results == 12)
    shot = run.shot("feature_search_modes.png")
    x, y, w, h = run.items["row0"]
    white = sum(1 for c in pixels(shot, x, y, w, h).values() if min(c) > 200)
    tc.check(white > 10, f"the first row shows no text after the search ({shot})")

    run.click("link")
    got = run.wait(lambda line: line.startswith("open"), "the link's online search")
    if got:
        expected = f"open {HELP_SITE}search/index.html?q=Kestrova%20help%20mode#fq=Languages:English"
        tc.check(got[-1] == expected, f"the online search opened {got[-1]!r}, not {expected!r}")
    run.click("help")
    got = run.wait(lambda line: line.startswith("help"), "Help's topic")
    if got:
        tc.check(got[-1] == "help appsearchdialoghelp", f"Help opened {got[-1]!r}")

    run.click("row0")
    got = run.wait(lambda line: line.startswith("ended"), "the dialog's end after a row click")
    if got:
        tc.check(got[-1] == "ended 1 1", f"a row click ended the dialog with {got[-1]!r}")
    got = run.wait(lambda line: line.startswith("chosen"), "the chosen item at the host")
    if got:
        tc.check(got[-1] == "chosen 3200 Normal", f"the host received {got[-1]!r}")
    return True


def second_run(run):
    """Opens empty; typed text and Escape cancel."""
    if not run.wait_ready():
        return False
    run.wait_state("an empty text lists nothing", lambda: run.results == 0)
    xdotool("type", "--delay", "60", "zzz")
    run.key("Escape")
    got = run.wait(lambda line: line.startswith("ended"), "the end by Escape")
    if got:
        tc.check(got[-1] == "ended 2 0", f"Escape ended the dialog with {got[-1]!r}")
    return True


def third_run(run):
    """A search by the Search button, then Close."""
    if not run.wait_ready():
        return False
    run.wait_state("the keyword edit has the focus", lambda: run.focus == 2001)
    xdotool("type", "--delay", "60", "fade")
    run.click("search")
    run.wait_state("the Search button lists the fading effects", lambda: run.results is not None and run.results >= 1)
    run.click("close")
    got = run.wait(lambda line: line.startswith("ended"), "the end by Close")
    if got:
        tc.check(got[-1] == "ended 2 0", f"Close ended the dialog with {got[-1]!r}")
    return True


def main():
    work = tc.start("feature_search", fresh=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        proc = subprocess.Popen([tc.wine_run, tc.probe_program, "3", "bright"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        try:
            lines = SeenLines(proc.stdout)
            if first_run(Run(lines, work)) and second_run(Run(lines, work)) and third_run(Run(lines, work)):
                got = lines.until(lambda line: line.startswith("Logs="), timeout=30)
                if tc.check(got is not None, f"the settings were not reported: {lines.seen[-5:]}"):
                    last = [line for line in got if line.startswith("LastSearch=")]
                    tc.check(last == ["LastSearch=fade"], f"LastSearch read back as {last}")
                    tc.check(got[-1] == "Logs= SearchItems:bright_mode_fade", f"Logs read back as {got[-1]!r}")
            proc.wait(timeout=60)
            # The same values as the registry holds them, read by Wine's reg.
            out = subprocess.run([tc.wine_run, "reg", "query", SEARCH_KEY], capture_output=True, text=True,
                                 timeout=120).stdout
            values = {}
            for line in out.splitlines():
                parts = line.strip().split(None, 2)
                if len(parts) >= 2 and parts[1] == "REG_SZ":
                    values[parts[0]] = parts[2] if len(parts) > 2 else ""
            tc.check(values.get("LastSearch") == "fade", f"reg query: LastSearch is {values.get('LastSearch')!r}")
            tc.check(values.get("Logs") == "SearchItems:bright_mode_fade" or
                     values.get("Logs") == " SearchItems:bright_mode_fade",
                     f"reg query: Logs is {values.get('Logs')!r}")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    tc.finish("feature search")


if __name__ == "__main__":
    main()
