"""The library page panel met as a user meets it: the program shows it in a
dialog under Wine on a virtual display of its own; the dialog is resized
from the script, xdotool clicks a row of the list and the Back button, and ImageMagick's
import takes the screen while the details are shown alone. Wide: the list
on a third of the width, its Kind column open, a row's details beside it,
no Back. Narrowed: the details alone with Back drawn on the screen; Back
shows the list alone with Kind hidden and clears the details; wide again,
Kind opens.

Called as: check_library_page.py wine-run library_page_show.exe work-folder
"""
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
from check_dialog_input import private_display  # noqa: E402
from check_factory_dialog import crop_pixels  # noqa: E402

TITLE = "Kestrova library page check"


class PageState:
    def __init__(self, words_list):
        self.items = {}
        for words in words_list:
            if words[0] == "state":
                self.narrow, self.details, self.back, self.kind = (int(v) for v in words[1:5])
            elif words[0] == "item":
                self.items[words[1]] = [int(v) for v in words[2:6]]

    def __str__(self):
        return (f"narrow {self.narrow} details {self.details} back {self.back} kind {self.kind} "
                f"list {self.items['list']} back {self.items['back']}")


class Page:
    def __init__(self, proc):
        self.proc = proc
        self.last = None
        # The program's lines arrive through a thread, so that a program that
        # falls silent ends the wait instead of hanging it.
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line)
        self.lines.put("")

    def next_state(self, end):
        words_list = []
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, end - time.time()))
            except queue.Empty:
                return None
            if not line:
                return None
            words = line.split()
            if not words:
                continue
            if words[0] == "state":
                words_list = []
            words_list.append(words)
            if words[0] == "done":
                self.last = PageState(words_list)
                return self.last

    def wait_for(self, wanted, seconds=20):
        """Reads states until one answers wanted(state); None at the end of
        the program's output or after the time."""
        end = time.time() + seconds
        if self.last and wanted(self.last):
            return self.last
        while time.time() < end:
            state = self.next_state(end)
            if state is None:
                return None
            if wanted(state):
                return state
        return None


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def resize(proc, width, height):
    """Asks the program to size its dialog. Wine keeps the frames of its
    unmanaged windows to itself: a size set from outside never reaches the
    program, and the frame's own size loop fails on a display other than the
    one Wine's desktop is on, so the program sizes its window itself."""
    proc.stdin.write(f"size {width} {height}\n")
    proc.stdin.flush()


def click(x, y):
    time.sleep(0.6)  # no double clicks
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True, timeout=20)


def run(wine_run, tool, work):
    proc = subprocess.Popen([wine_run, tool], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    page = Page(proc)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE],
                               capture_output=True, text=True, timeout=30).stdout.split()
        if not found:
            return f"no window titled {TITLE!r} on the display"
        window = found[0]
        wide = page.wait_for(lambda s: not s.narrow and s.items["list"][2] > 0)
        if not wide:
            return "the wide panel never laid itself out"
        share = wide.items["list"][2] / 900
        if wide.back or wide.kind <= 0 or not 0.25 < share < 0.4:
            return f"wide: expected the list on a third, the Kind column open and no Back: {wide}"
        print(f"wide: {wide}")

        click(*centre(wide.items["row"]))
        both = page.wait_for(lambda s: s.details, 10)
        if not both or both.back or both.items["list"][2] == 0:
            return f"wide: a row's click should show its details beside the list, no Back (last {page.last})"
        print(f"wide with details: {both}")

        resize(proc, 360, 420)
        details = page.wait_for(lambda s: s.narrow)
        if not details:
            return f"resized to 360 pixels the panel never became narrow (last {page.last})"
        if not details.details or not details.back or details.items["list"][2] != 0:
            return f"narrow: expected the details alone with Back: {details}"
        shot = os.path.join(work, "library_page_details.png")
        back = details.items["back"]
        face = None
        for _ in range(50):
            subprocess.run(["import", "-window", "root", shot], check=True)
            pixels = crop_pixels(shot, *back)
            colours = set(pixels.values())
            # A button: its face fills most of it, and its caption stands
            # out from the face (light on the dark face, dark on the plain).
            face = max(colours, key=lambda c: sum(1 for p in pixels.values() if p == c))
            caption = [c for c in colours if abs(sum(c) - sum(face)) > 300]
            if len(colours) > 2 and caption:
                break
            face = None
            time.sleep(0.1)
        if not face:
            return f"no Back button with a caption on the screen at {back} ({shot})"
        print(f"narrow: {details}; Back face {face}")

        click(*centre(back))
        listed = page.wait_for(lambda s: not s.details and not s.back and s.items["list"][2] > 0, 10)
        if not listed:
            return f"Back did not show the list again (last {page.last})"
        if listed.kind != 0:
            return f"narrow: the Kind column should be hidden: {listed}"
        print(f"back: {listed}")

        resize(proc, 900, 420)
        again = page.wait_for(lambda s: not s.narrow)
        if not again or again.kind <= 0 or again.back or again.details:
            return f"wide again: expected the list, the Kind column open, the details cleared (last {page.last})"
        print(f"wide again: {again}")

        for _ in range(10):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
            try:
                proc.wait(timeout=3)
                break
            except subprocess.TimeoutExpired:
                pass
        return None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    wine_run, tool, work = sys.argv[1:4]
    with private_display() as display:
        os.environ["DISPLAY"] = display
        failure = run(wine_run, tool, work)
    if failure:
        print(failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
