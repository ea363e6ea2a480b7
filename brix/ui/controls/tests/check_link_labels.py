"""Link labels, a picture button and a drag label met as a user meets them:
the program shows them under Wine on a virtual display of its own; the
screen is taken with ImageMagick's import and the button probed for its
picture (the red square, its frame of the mask colour transparent); then
xdotool clicks the link labels and drags the drag label on the display, and
the program reports what reached the dialog: the click's WM_COMMAND, the
web address handed to the opener (a recorder, never a browser), and the
drag's begin, steps and end. Escape ends it.

Called as: check_link_labels.py wine-run link_labels_show.exe work-folder
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, crop_pixels, press_until_ended, private_display, running  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

TITLE = "Kestrova link labels check"
RED = (220, 20, 30)
MASK = (192, 192, 192)


class Lines(ToolOutput):
    """The program's output lines."""

    def __init__(self, stream):
        self.read_lines(stream, words=False)

    def until(self, predicate, timeout=LIMIT):
        """The lines up to and with the first that matches, or None at the end."""
        seen = []
        end = time.time() + timeout
        while time.time() < end:
            line = self.next_line(max(0.1, end - time.time()))
            if line is None:
                return None
            seen.append(line)
            if predicate(line):
                return seen
        return None

    def items_when_ready(self, timeout=60):
        """The "item name x y width height" lines up to "ready", as
        {name: (x, y, width, height)}; None when "ready" never came."""
        seen = self.until(lambda line: line == "ready", timeout)
        if seen is None:
            return None
        items = {}
        for line in seen:
            words = line.split()
            if words[0] == "item":
                items[words[1]] = tuple(int(v) for v in words[2:6])
        return items


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


def main():
    work = tc.start("link_labels", fresh=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        with running([tc.wine_run, tc.probe_program]) as proc:
            run(proc, work)
    tc.finish("link labels")


def probe_picture(shot, rect, path):
    """The picture: red at the button's centre, the frame around the square
    shows the button's face, never the mask colour."""
    bx, by, bw, bh = rect
    problems = ["not probed"]

    def look():
        nonlocal problems
        subprocess.run(["import", "-window", "root", shot], check=True)
        button = crop_pixels(shot, bx, by, bw, bh)
        cx, cy = bw // 2, bh // 2
        reds = [p for p, c in button.items() if c == RED]
        problems = []
        if len(reds) < 36:
            problems.append(f"{len(reds)} red pixels on the button, not the 8 x 8 square")
        else:
            left = min(p[0] for p in reds)
            top = min(p[1] for p in reds)
            face = button[(4, cy)]
            frame = [button[(left - 2, top + 3)], button[(left + 3, top - 2)]]
            if any(c != face for c in frame):
                problems.append(f"the frame around the square shows {frame}, not the face {face}")
            if MASK in frame and face != MASK:
                problems.append("the mask colour shows")
            if abs((left + 4) - cx) > 2 or abs((top + 4) - cy) > 2:
                problems.append(f"the square at ({left}, {top}) is not centred on ({cx}, {cy})")
        return not problems

    wait_for(look)
    tc.check(not problems, f"button picture ({path}): " + "; ".join(problems) + f" ({shot})")
    print(f"picture ({path}) probed on the button at {rect}")


def run(proc, work):
    lines = Lines(proc.stdout)
    items = lines.items_when_ready()
    if not tc.check(items is not None, "the dialog did not report itself shown"):
        return
    found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], capture_output=True, text=True,
                           timeout=20).stdout.split()
    if not tc.check(bool(found), f"no window titled {TITLE!r} on the display"):
        return

    shot = os.path.join(work, "link_labels.png")
    probe_picture(shot, items["button"], "the Wine icon")
    # The image list on a button of common controls 6 (Wine has them too).
    if tc.check("button6" in items, "no button of common controls 6 was made"):
        probe_picture(shot, items["button6"], "the image list")
    # The labels' colours: the link blue of a window without a visual style
    # that names one (0xC00000), the drag label's own (0xCFC167); the
    # underline gives whole lines of them.
    for name, colour in (("link", (0x00, 0x00, 0xC0)), ("drag", (0x67, 0xC1, 0xCF))):
        x, y, w, h = items[name]
        count = sum(1 for c in crop_pixels(shot, x, y, w, h).values() if c == colour)
        tc.check(count >= 20, f"the {name} label shows {count} pixels of {colour} ({shot})")

    def centre(name):
        x, y, w, h = items[name]
        return x + w // 2, y + h // 2

    # The display hands the program its events in order, so a press follows
    # the move before it without a pause; presses on different controls are
    # never taken for a double click.
    def click(name):
        x, y = centre(name)
        xdotool("mousemove", "--sync", x, y)
        xdotool("click", 1)

    click("link")
    got = lines.until(lambda line: line.startswith("command"))
    tc.check(got is not None and got[-1] == "command 71 0", f"a click on the link label gave {got}")

    click("web")
    got = lines.until(lambda line: line.startswith("open") or line.startswith("command"))
    tc.check(got is not None and got[-1] == "open https://example.org/kestrova",
             f"a click on the web link gave {got}")

    x, y = centre("drag")
    xdotool("mousemove", "--sync", x, y)
    xdotool("mousedown", 1)
    for step in range(1, 5):
        xdotool("mousemove", "--sync", x + 6 * step, y)
    xdotool("mousemove", "--sync", x + 24, y + 3)
    xdotool("mouseup", 1)
    got = lines.until(lambda line: line.startswith("notify 6002") or line.startswith("command"))
    if tc.check(got is not None and got[-1].startswith("notify 6002"), f"the drag gave {got}"):
        notes = [line.split() for line in got if line.startswith("notify")]
        tc.check(notes[0][1] == "6000", f"the drag did not begin first: {got}")
        steps = [int(n[3]) for n in notes if n[1] == "6001"]
        tc.check(sum(steps) == 27 and all(steps), f"steps {steps} do not add up to 27 (24 right, 3 down)")
        tc.check(all(n[2] == "73" for n in notes), f"notifications not of the drag label: {got}")
        print(f"drag steps {steps}")

    press_until_ended(proc, found[0])
    tc.check(proc.poll() is not None, "Escape did not end the dialog")


if __name__ == "__main__":
    main()
