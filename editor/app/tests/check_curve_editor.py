#!/usr/bin/env python3
"""Key editing through the real program on the test display, driven with
the mouse and keys as a user drives them: the ball's first position key
gets "Bezier Curve" from its menu in the timeline's row, a double click on
the position's name opens the curve editor, and the key's next handle of
the x curve is dragged there. The project is saved; its key text is read
back with the independent chunk reader (the automatic flags and handles
each step must leave), and the saved project is rendered without a window.
The ball's centre in the rendered frames between the two keys must follow
the Bezier motion computed here from the saved keys, not the straight line
it had before.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import os
import re
import subprocess
import sys
import time
from urllib.parse import unquote

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from window_checks import (check, close_editor, drag, failures, forget_autosaves, forget_split_ratios,  # noqa: E402
                           keyboard_with, log_lines, main_windows, read_project, set_welcome, start_editor, use_build,
                           wait_for, window_title, wine_prefix, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
use_build(wine_run)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
forget_split_ratios(wine_run)
work = os.path.join(work, str(os.getpid()))
os.makedirs(work, exist_ok=True)
project = os.path.join(work, "p.apj")
subprocess.run([wine_run, make_project, "Z:" + project.replace("/", "\\")], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")

ROW = re.compile(r"Timeline row: (.+) at (-?\d+) (-?\d+) (-?\d+) (-?\d+), bar .*, (\w+), .*toggle (-?\d+) (-?\d+)")
KEY = re.compile(r"Timeline key: (.+) line (\d+) at (-?\d+) (-?\d+), (selected|not selected), (-?\d+) ms")
CURVE = re.compile(r"Curve editor: (.+), (\d+) x (\d+) at (-?\d+) (-?\d+), values")
CURVE_KEY = re.compile(r"Curve key: (\d+) component (\d+) at (-?\d+) (-?\d+), (selected|not selected), "
                       r"previous (-?\d+) (-?\d+), next (-?\d+) (-?\d+), (-?\d+) ms")

def last(pattern, mark, convert):
    """The matches of the last complete run of the pattern's lines after mark
    (a run ends where a line that is not one of them comes)."""
    runs, current = [], []
    for line in log_lines(prefix)[mark:]:
        m = pattern.search(line)
        if m:
            current.append(convert(m))
        elif current:
            runs.append(current)
            current = []
    if current:
        runs.append(current)
    return runs[-1] if runs else []


def rows_and_keys(mark):
    rows, keys = {}, []
    for line in log_lines(prefix)[mark:]:
        m = ROW.search(line)
        if m:
            if m.group(1) in rows:
                rows, keys = {}, []
            rows[m.group(1)] = dict(box=[int(v) for v in m.groups()[1:5]], shown=m.group(6),
                                    toggle=(int(m.group(7)), int(m.group(8))))
            continue
        m = KEY.search(line)
        if m:
            keys.append(dict(name=m.group(1), line=int(m.group(2)), x=int(m.group(3)), y=int(m.group(4)),
                             selected=m.group(5) == "selected", ms=int(m.group(6))))
    return rows, keys


def curve_keys(mark):
    return last(CURVE_KEY, mark, lambda m: dict(key=int(m.group(1)), component=int(m.group(2)),
                                                 at=(int(m.group(3)), int(m.group(4))), selected=m.group(5) == "selected",
                                                 previous=(int(m.group(6)), int(m.group(7))),
                                                 next=(int(m.group(8)), int(m.group(9))), ms=int(m.group(10))))


def key_texts(chunks, name):
    """The key texts (tag 128) inside the object group named name."""
    found = []
    for c in chunks:
        if c[1] == 0 and isinstance(c[2], list):
            if any(t == 43 and v == name for t, k, v in c[2]):
                found += texts_in(c[2])
            else:
                found += key_texts(c[2], name)
    return found


def texts_in(chunks):
    out = []
    for t, k, v in chunks:
        if t == 128 and k == 6:
            out.append(v)
        elif k == 0:
            out += texts_in(v)
    return out


def parse_keys(text):
    """The track of a point key text: its flag word and its keys (time, flags,
    value, previous and next handles as (time, x, y))."""
    items = dict(part.split("=", 1) for part in text.split("&") if "=" in part)

    def point(name):
        return [float(v) for v in unquote(items[name]).split()]

    keys = []
    for i in range(int(items.get("keys", "0"))):
        keys.append(dict(time=float(items["position%d" % i]), flags=int(items["userdata%d" % i]),
                         value=point("value%d" % i),
                         prev=[float(items["prevcpposition%d" % i])] + point("prevcpvalue%d" % i),
                         next=[float(items["nextcpposition%d" % i])] + point("nextcpvalue%d" % i)))
    return int(items.get("userdata", "0")), keys


def value_at(keys, t):
    """The track's value at t, worked out here: linear between keys whose
    facing handles are zero, else the cubic Bezier through the handles, its
    time curve solved for t by bisection."""
    if t <= keys[0]["time"]:
        return keys[0]["value"]
    for a, b in zip(keys, keys[1:]):
        if t > b["time"]:
            continue
        if all(v == 0 for v in a["next"]) and all(v == 0 for v in b["prev"]):
            f = (t - a["time"]) / (b["time"] - a["time"])
            return [va + (vb - va) * f for va, vb in zip(a["value"], b["value"])]
        p = [a["time"], a["time"] + a["next"][0], b["time"] + b["prev"][0], b["time"]]

        def bez(q, u):
            s = 1 - u
            return s * s * s * q[0] + 3 * u * s * s * q[1] + 3 * u * u * s * q[2] + u * u * u * q[3]
        lo, hi = 0.0, 1.0
        for _ in range(100):
            mid = (lo + hi) / 2
            if bez(p, mid) < t:
                lo = mid
            else:
                hi = mid
        u = (lo + hi) / 2
        return [bez([a["value"][c], a["value"][c] + a["next"][1 + c], b["value"][c] + b["prev"][1 + c],
                     b["value"][c]], u) for c in range(2)]
    return keys[-1]["value"]


def ball_centres(png):
    """The centre of the ball's orange pixels in every frame (None where the
    ball does not show whole), decoded by ffmpeg."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True).stdout
    size = 640 * 360 * 3
    centres = []
    for f in range(len(raw) // size):
        frame = raw[f * size:(f + 1) * size]
        xs = ys = n = 0
        left, right = 640, -1
        for y in range(0, 360):
            row = frame[y * 640 * 3:(y + 1) * 640 * 3]
            for x in range(0, 640):
                r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
                if abs(r - 242) + abs(g - 115) + abs(b - 38) < 60:
                    xs += x
                    ys += y
                    n += 1
                    left, right = min(left, x), max(right, x)
        whole = n > 0 and left > 0 and right < 639 and n > 0.8 * 3.14159 * (0.08 * 360) ** 2
        centres.append((xs / n + 0.5, ys / n + 0.5) if whole else None)
    return centres


mark = len(log_lines(prefix))
editor = start_editor(wine_run, exe, "-open", "Z:" + project.replace("/", "\\"), env=env)
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the editor opens the example project")
rows = wait_for(lambda: (lambda r: r if "Ball" in r[0] else None)(rows_and_keys(mark)), 60)
if not shown or not rows:
    check(False, "the ball has its row")
    if shown:
        close_editor(shown[0], editor)
    sys.exit(1)
window = shown[0]
rows, keys = rows

# 1. The ball's row expanded; its first position key's menu: Interpolation,
# Bezier Curve.
mark = len(log_lines(prefix))
xdotool("mousemove", *map(str, rows["Ball"]["toggle"]), "click", "1")
found = wait_for(lambda: (lambda r: r if any(k["name"] == "Ball" for k in r[1]) else None)(rows_and_keys(mark)), 20)
rows, keys = found or ({}, [])
ball = sorted((k for k in keys if k["name"] == "Ball"), key=lambda k: k["ms"])
check(len(ball) == 2 and ball[0]["ms"] == 0 and ball[1]["ms"] == 4000, f"the ball shows its two keys ({ball})")
if len(ball) != 2:
    close_editor(window, editor)
    sys.exit(1)
first = ball[0]
mark = len(log_lines(prefix))
xdotool("mousemove", str(first["x"]), str(first["y"]), "click", "3")
time.sleep(1)
# The menu: Remove, Clear, Ease, Interpolation; its submenu: Linear, Bezier
# Curve. End picks the last item of each.
for key in ("End", "Right", "End", "Return"):
    xdotool("key", key)
    time.sleep(0.2)
ran = wait_for(lambda: any("Key menu: command 3019" in l for l in log_lines(prefix)[mark:]), 20)
check(ran, "the key's menu runs Interpolation > Bezier Curve")

# 2. A double click on the position's name opens the curve editor on it.
# The caption's place as the row logs it (the key button sits left of it).
captions = [re.search(r"caption (-?\d+) (-?\d+)", l) for l in log_lines(prefix)
            if "Timeline property: [Ball] [Position]" in l]
name_x, name_y = (int(captions[-1].group(1)), int(captions[-1].group(2))) if captions and captions[-1] else (
    rows["Ball"]["box"][0] + 40, first["y"])
mark = len(log_lines(prefix))
xdotool("mousemove", str(name_x), str(name_y), "click", "--repeat", "2", "--delay", "80", "1")
marks = wait_for(lambda: (lambda k: k if len(k) == 4 else None)(curve_keys(mark)), 20) or []
check(any("the curve editor is shown" in l for l in log_lines(prefix)[mark:]), "the double click opens the curve editor")
check(len(marks) == 4, f"the curve editor shows two keys of two components ({marks})")
handle = next((k for k in marks if k["key"] == 0 and k["component"] == 0), None)
check(handle is not None and handle["selected"] and handle["next"] != handle["at"],
      f"the Bezier key shows its next handle ({handle})")

# 3. That handle of the x curve dragged right and up.
if handle:
    mark = len(log_lines(prefix))
    hx, hy = handle["next"]
    drag(hx, hy, hx + 60, hy - 40, steps=10)
    after = wait_for(lambda: (lambda k: k if k and k[0]["next"] != handle["next"] else None)(curve_keys(mark)), 20) or []
    moved = next((k for k in after if k["key"] == 0 and k["component"] == 0), None)
    check(moved is not None and moved["next"][0] > hx + 30 and moved["next"][1] < hy - 20,
          f"the handle follows the mouse ({handle['next']} to {moved and moved['next']})")

# Saved, the key text read back.
before = os.path.getmtime(project)
keyboard_with(window)
xdotool("key", "ctrl+s")
check(wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != before, 20),
      "Ctrl+S saves the project")
root = wait_for(lambda: read_project(project), 20) or []
texts = [t for t in key_texts(root, "Ball") if "keys=2" in t]
check(len(texts) == 1, f"the saved ball has one track of two keys ({len(texts)})")
close_editor(window, editor)
if len(texts) != 1:
    sys.exit(1)
track, saved = parse_keys(texts[0])
k0, k1 = saved
check(track & 2, f"Bezier Curve made the track automatic (flag word {track})")
check(not (k0["flags"] & 2), f"the dragged handle made the key's handles its own (flags {k0['flags']})")
check(k0["next"][0] > 4000 / 6 + 50 and k0["next"][0] <= 4000,
      f"the dragged handle reaches further in time, not past the next key ({k0['next']})")
auto_x = (k1["value"][0] - k0["value"][0]) / 6
check(k0["next"][1] > auto_x + 0.02, f"the dragged handle rises above its automatic place ({k0['next']}, {auto_x})")
check(abs(k0["next"][2] - (k1["value"][1] - k0["value"][1]) / 6) < 1e-5,
      f"the y curve keeps its automatic handle ({k0['next']})")
check(all(v == 0 for v in k1["prev"]), f"the last key keeps no handle ({k1['prev']})")

# The saved project rendered without a window: the ball's centre in every
# frame against the values worked out here from the saved keys.
png = os.path.join(work, "render.png")
r = subprocess.run([wine_run, exe, "-bgproc", "-render_apng", "640", "360", "25",
                    "Z:" + project.replace("/", "\\"), "Z:" + png.replace("/", "\\")],
                   capture_output=True, text=True, timeout=600)
check(r.returncode == 0 and os.path.exists(png), f"the background render answers {r.returncode}")
centres = ball_centres(png) if os.path.exists(png) else []
check(len(centres) == 100, f"the render has 100 frames ({len(centres)})")
samples = [(f * 40.0, c) for f, c in enumerate(centres) if c is not None]
check(len(samples) > 80, f"the ball shows whole in most frames ({len(samples)})")
if samples:
    # The frame is 1 high and centred on 0: 360 pixels to the unit.
    expected = [value_at(saved, t) for t, _ in samples]
    straight = [[a + (b - a) * t / 4000 for a, b in zip(k0["value"], k1["value"])] for t, _ in samples]
    errors = [max(abs(c[0] - (320 + 360 * e[0])), abs(c[1] - (180 + 360 * e[1]))) for (_, c), e in zip(samples, expected)]
    apart = max(max(abs(e[0] - s[0]), abs(e[1] - s[1])) * 360 for e, s in zip(expected, straight))
    check(apart > 20, f"the Bezier motion differs from the straight one by more than 20 pixels ({apart:.1f})")
    worst = max(range(len(errors)), key=lambda i: errors[i])
    check(errors[worst] < 1.5, f"the rendered ball follows the saved keys within 1.5 pixels (worst {errors[worst]:.2f} "
                               f"at {samples[worst][0]:.0f} ms: {samples[worst][1]} for {expected[worst]})")
    print(f"{len(samples)} frames: worst {errors[worst]:.2f} pixels from the saved keys' motion, "
          f"which lies up to {apart:.1f} pixels from the straight one")
sys.exit(1 if failures else 0)
