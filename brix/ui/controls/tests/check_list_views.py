"""Report lists met as a user meets them: the program shows them under Wine
on a virtual display of its own; the screen is taken with ImageMagick's
import and the empty list is probed for its grey prompt 4.5 lines below its
top (and nothing grey above); then, with xdotool, the pointer tries to drag
the hidden column's divider open and clicks column headers: each click sorts
the rows in natural order (item2 before item10) with the direction the
header rules give, and the hidden column stays at width 0. Escape ends it.

Called as: check_list_views.py wine-run list_views_show.exe work-folder
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
from check_dialog_input import check_main, crop_pixels, press_until_ended, running  # noqa: E402
from check_factory_dialog import rgb  # noqa: E402

TITLE = "Kestrova list views check"


def read_until(proc, word):
    lines = []
    while True:
        line = proc.stdout.readline()
        if not line:
            return lines, False
        lines.append(line.split())
        if lines[-1] and lines[-1][0] == word:
            return lines, True


def grey_rows(shot, x, y, width, height, grey):
    pixels = crop_pixels(shot, x, y, width, height)
    return sorted({py for (px, py), colour in pixels.items() if colour == grey})


def click(x, y):
    # Apart by more than a double click's time, so that the header sees
    # single clicks.
    time.sleep(0.8)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True, timeout=20)


def run(wine_run, tool, work):
    with running([wine_run, tool]) as proc:
        lines, ok = read_until(proc, "shown")
        if not ok:
            return "the dialog did not report itself shown"
        info = {}
        for words in lines:
            if words and words[0] == "item":
                info[words[1]] = list(map(int, words[2:]))
            elif words:
                info[words[0]] = words[1:]
        grey = rgb(info["prompt"][0])
        top = int(info["prompt"][1])
        ex, ey, ew, eh = info["empty"]
        if int(info["widths"][1]) != 0:
            return f"the hidden column is {info['widths'][1]} pixels wide"
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE],
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            return f"no window titled {TITLE!r} on the display"
        shot = os.path.join(work, "list_views.png")
        rows = []
        for _ in range(50):  # the display maps the window a little later
            subprocess.run(["import", "-window", "root", shot], check=True)
            rows = grey_rows(shot, ex, ey, ew, eh, grey)
            if rows:
                break
            time.sleep(0.1)
        if not rows:
            return f"no pixel of the prompt's grey {grey} in the empty list ({shot})"
        if rows[0] < top:
            return f"grey at row {rows[0]} of the empty list, above the prompt's top {top} ({shot})"
        print(f"prompt: grey {grey} in rows {rows[0]} to {rows[-1]} of the empty list, top {top}")

        name = info["name"]
        size = info["size"]
        # The hidden column lies first with width 0: its divider sits at the
        # header's left edge. A drag from there must not open it.
        left, mid = name[0] + 1, name[1] + name[3] // 2
        subprocess.run(["xdotool", "mousemove", "--sync", str(left), str(mid), "mousedown", "1"], check=True)
        for step in range(1, 9):
            subprocess.run(["xdotool", "mousemove", "--sync", str(left + 10 * step), str(mid)], check=True)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)

        expected = [
            (name, "0 desc item10 item2 Item1"),  # column 0 again: descending at once
            (size, "2 desc Item1 item2 item10"),  # another column keeps the direction
            (size, "2 asc item10 item2 Item1"),  # 3, 20, 100
            (name, "0 asc Item1 item2 item10"),
        ]
        for target, want in expected:
            click(target[0] + target[2] // 2, target[1] + target[3] // 2)
            lines, ok = read_until(proc, "sorted")
            if not ok:
                return f"no sort after a click (expected {want})"
            got = lines[-1]
            if " ".join(got[1:6]) != want:
                return f"a click sorted {' '.join(got[1:6])}, expected {want}"
            if got[8] != "0":
                return f"the hidden column opened to {got[8]} pixels"
            print(f"click: sorted {want}")
        press_until_ended(proc, found[0])
        return None


if __name__ == "__main__":
    sys.exit(check_main(run))
