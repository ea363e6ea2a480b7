"""A dialog built by the control factories, met as a user meets it: the
program shows it under Wine on a virtual display of its own, the screen is
taken with ImageMagick's import and probed: the dialog's background on an
empty spot and beside the trackbar's channel, the field colour of the edit
that shows its cue prompt and the prompt's own grey text in it; dark, then
plain. Escape pressed on the display with xdotool ends each.

Called as: check_factory_dialog.py wine-run factory_dialog_show.exe work-folder
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
from check_dialog_input import check_main, crop_pixels, press_until_ended, running  # noqa: E402

TITLE = "Kestrova factory dialog check"


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def run(wine_run, tool, work, mode):
    with running([wine_run, tool, mode]) as proc:
        lines = {}
        for _ in range(4):
            words = proc.stdout.readline().split()
            if not words:
                return f"{mode}: the dialog did not report itself shown"
            key = words[0] if words[0] != "item" else f"item {words[1]}"
            lines[key] = words[1:] if words[0] != "item" else words[2:]
        background, field, prompt = (rgb(v) for v in lines["colours"])
        cx, cy, cw, ch = map(int, lines["shown"])
        ex, ey, ew, eh = map(int, lines["item edit"])
        tx, ty, tw, th = map(int, lines["item trackbar"])
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE],
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            return f"{mode}: no window titled {TITLE!r} on the display"
        shot = os.path.join(work, f"factory_dialog_{mode}.png")
        problems = []
        for _ in range(50):  # the display maps the window a little later
            subprocess.run(["import", "-window", "root", shot], check=True)
            client = crop_pixels(shot, cx, cy, cw, ch)
            edit = crop_pixels(shot, ex, ey, ew, eh)
            problems = []
            empty = client[(cw - 5, 95)]
            if empty != background:
                problems.append(f"an empty spot shows {empty}, not {background}")
            beside = client[(tx - cx + 1, ty - cy + 1)]
            if beside != background:
                problems.append(f"beside the trackbar's channel {beside}, not {background}")
            right = edit[(ew - 2, eh // 2)]
            if right != field:
                problems.append(f"the prompt edit's field shows {right}, not {field}")
            if prompt not in edit.values():
                problems.append(f"no pixel of the prompt's colour {prompt} in the edit")
            if not problems:
                break
            time.sleep(0.1)
        if problems:
            return f"{mode}: " + "; ".join(problems) + f" ({shot})"
        press_until_ended(proc, found[0])
        print(f"{mode}: background {background}, prompt field {field} with text {prompt}")
        return None


if __name__ == "__main__":
    sys.exit(check_main(run, ("dark",), ("plain",)))
