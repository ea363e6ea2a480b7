#!/usr/bin/env python3
"""The timeline's rows through the real program on the test display, driven
with the mouse as a user drives them: the end edge of a bar is dragged to
trim the object, a row is expanded and one of its keys dragged in time, a
rubber band selects the last keys of two rows and a drag moves them
together, and a row is collapsed and expanded again. Each step is read back
from the program's log of its rows (where the rows, bars and keys lie, the
objects' times); the project is saved, its rows' state (chunk 106 with 107
and 108 inside the timeline's 145) read back with the independent chunk
reader, and after reopening the rows, their times and keys are as left.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from window_checks import (check, click, close_editor, drag, example_project, failures, keyboard_with,  # noqa: E402
                           log_lines, main_windows, read_project, start_editor, wait_for, window_title, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
prefix, work, project = example_project(wine_run, make_project, work)
env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")

ROW = re.compile(r"Timeline row: (.+) at (-?\d+) (-?\d+) (-?\d+) (-?\d+), bar (-?\d+) (-?\d+), (\w+), "
                 r"(-?\d+) ms \+ (-?\d+) for (-?\d+) ms, toggle (-?\d+) (-?\d+)")
KEY = re.compile(r"Timeline key: (.+) line (\d+) at (-?\d+) (-?\d+), (selected|not selected), (-?\d+) ms")
VIEW = re.compile(r"Timeline rows view: (-?\d+) (-?\d+) (-?\d+) (-?\d+)")


def start():
    return start_editor(wine_run, exe, "-open", "Z:" + project.replace("/", "\\"), env=env)


def state(mark):
    """The rows and keys of the last complete log of the rows after mark."""
    lines = log_lines(prefix)[mark:]
    rows, keys = {}, []
    for line in lines:
        m = ROW.search(line)
        if m:
            name = m.group(1)
            if name in rows:  # a new log of the rows begins
                rows, keys = {}, []
            v = [int(x) for x in m.groups()[1:7]] + [m.group(8)] + [int(x) for x in m.groups()[8:]]
            rows[name] = dict(box=v[0:4], bar=v[4:6], shown=v[6], start=v[7], trim=v[8], duration=v[9],
                              toggle=v[10:12])
            continue
        m = KEY.search(line)
        if m:
            keys.append(dict(name=m.group(1), line=int(m.group(2)), x=int(m.group(3)), y=int(m.group(4)),
                             selected=m.group(5) == "selected", ms=int(m.group(6))))
    return rows, keys


def view(mark):
    """The tree's visible area on the screen as last logged after mark."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = VIEW.search(line)
        if m:
            found = [int(x) for x in m.groups()]
    return found


def in_view(key, area):
    """Whether the key shows inside the area, its whole mark with it."""
    return bool(area) and area[0] + 6 <= key["x"] < area[2] - 6 and area[1] + 6 <= key["y"] < area[3] - 6


def wait_state(mark, ready, seconds=20):
    found = wait_for(lambda: (lambda s: s if ready(*s) else None)(state(mark)), seconds)
    return found or state(mark)


def find(chunks, *tags):
    for tag in tags:
        chunks = next((c[2] for c in chunks if c[0] == tag), None)
        if chunks is None:
            return None
    return chunks


mark = len(log_lines(prefix))
editor = start()
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
check(bool(shown), "the editor opens the example project")
rows, keys = wait_state(mark, lambda r, k: {"Ball", "Square", "Title", "chime"} <= set(r), 60)
check({"Ball", "Square", "Title", "chime"} <= set(rows), f"every object has its row ({sorted(rows)})")
if not shown or len(rows) < 4:
    if shown:
        close_editor(shown[0], editor)
    else:
        editor.kill()
    sys.exit(1)
window = shown[0]

# 1. The end edge of the title's bar dragged to the left trims the title.
title_row = rows["Title"]
y = (title_row["box"][1] + title_row["box"][3]) // 2
end = title_row["bar"][1]
mark = len(log_lines(prefix))
drag(end - 1, y, end - 150, y)
rows, keys = wait_state(mark, lambda r, k: "Title" in r and r["Title"]["duration"] < title_row["duration"])
trimmed = rows.get("Title", title_row)["duration"]
check(trimmed < title_row["duration"] - 200 and trimmed % 40 in (0, 33, 34, 1, 39),
      f"dragging the bar's end edge trims the title ({title_row['duration']} ms to {trimmed} ms)")
check(rows.get("Title", title_row)["start"] == title_row["start"], "the trim leaves the title's start")
check(wait_for(lambda: window_title(window).startswith("p.apj*"), 10), "the trim made the project modified")

# 2. The square's row expanded, the first key of its line dragged right.
mark = len(log_lines(prefix))
click(*rows["Square"]["toggle"])
rows, keys = wait_state(mark, lambda r, k: r.get("Square", {}).get("shown") == "expanded" and
                        any(key["name"] == "Square" for key in k))
square_keys = sorted((k for k in keys if k["name"] == "Square"), key=lambda k: k["ms"])
check(len(square_keys) >= 2, f"the expanded square shows its keys ({square_keys})")
if square_keys:
    first = square_keys[0]
    mark = len(log_lines(prefix))
    drag(first["x"], first["y"], first["x"] + 120, first["y"])
    rows, keys = wait_state(mark, lambda r, k: any(key["name"] == "Square" and key["line"] == first["line"] and
                                                   key["ms"] > first["ms"] + 100 for key in k))
    moved = [k for k in keys if k["name"] == "Square" and k["line"] == first["line"]]
    check(any(k["ms"] > first["ms"] + 100 for k in moved),
          f"dragging the key moves it in time ({first['ms']} ms to {[k['ms'] for k in moved]})")

# 3. The ball expanded; a rubber band around the first keys of the ball and
# the square selects them, and dragging one moves both.
mark = len(log_lines(prefix))
click(*rows["Ball"]["toggle"])
rows, keys = wait_state(mark, lambda r, k: r.get("Ball", {}).get("shown") == "expanded" and
                        any(key["name"] == "Ball" for key in k) and any(key["name"] == "Square" for key in k))
first = {}
for k in keys:
    if k["name"] in ("Ball", "Square") and (k["name"] not in first or k["ms"] < first[k["name"]]["ms"]):
        first[k["name"]] = k
check(len(first) == 2, f"the ball and the square show their first keys ({first})")
if len(first) == 2:
    xs = [k["x"] for k in first.values()]
    ys = [k["y"] for k in first.values()]
    mark = len(log_lines(prefix))
    # From right of the keys, on the ball's line, down and left past both.
    drag(max(xs) + 20, min(ys) - 3, min(xs) - 5, max(ys) + 4)
    # Below the rows the band scrolls them until the button goes up: the
    # keys are where the log of the rows says after the band ended.
    ended = wait_for(lambda: any("Timeline band ended" in l for l in log_lines(prefix)[mark:]), 20)
    check(ended, "the rubber band ends with the button")
    rows, keys = wait_state(mark, lambda r, k: sum(1 for key in k if key["selected"]) >= 2)
    selected = [k for k in keys if k["selected"]]
    check(sorted((k["name"], k["ms"]) for k in selected) == sorted((k["name"], k["ms"]) for k in first.values()),
          f"the rubber band selects exactly the two first keys ({selected})")
    # The band may have scrolled the rows, and the rows' windows reach past
    # the tree where it clips them: the key is taken where it is now, one
    # that shows. When neither shows, the wheel over the tree brings the
    # square's into view.
    def grip_in_view(keys):
        return next((k for k in keys if k["selected"] and in_view(k, view(0))), None)

    grip = grip_in_view(keys)
    for _ in range(4):
        if grip:
            break
        square = next((k for k in keys if k["name"] == "Square" and k["selected"]), first["Square"])
        area = view(0) or [0, 0, 0, 0]
        mark = len(log_lines(prefix))
        xdotool("mousemove", str(area[0] + 20), str((area[1] + area[3]) // 2),
                "click", "5" if square["y"] >= area[3] - 6 else "4")
        rows, keys = wait_state(mark, lambda r, k: any(key["selected"] for key in k))
        grip = grip_in_view(keys)
    check(grip is not None, f"a selected key shows in the tree ({keys} in {view(0)})")
    grip = grip or first["Square"]
    mark = len(log_lines(prefix))
    drag(grip["x"], grip["y"], grip["x"] + 90, grip["y"])
    rows, keys = wait_state(mark, lambda r, k: all(any(key["name"] == n and key["selected"] and
                                                       key["ms"] > first[n]["ms"] + 100 for key in k) for n in first))
    after = {k["name"]: k["ms"] for k in keys if k["selected"]}
    shifts = {n: after.get(n, first[n]["ms"]) - first[n]["ms"] for n in first}
    check(all(s > 100 for s in shifts.values()) and len(set(shifts.values())) == 1,
          f"dragging one selected key moves both by the same time ({shifts})")

# 4. The square collapsed and expanded again; the ball stays expanded. The
# log names the rows in view only (the band may have scrolled the others
# away): the square's toggle is taken from the last log of the rows.
for want in ("collapsed", "expanded"):
    rows, keys = wait_state(0, lambda r, k: "Square" in r)
    mark = len(log_lines(prefix))
    click(*rows["Square"]["toggle"])
    rows, keys = wait_state(mark, lambda r, k: "Square" in r and r["Square"]["shown"] == want)
    check(rows.get("Square", {}).get("shown") == want, f"a click on the square's toggle leaves it {want}")

# Saved: the rows' state in the project file.
before = os.path.getmtime(project)
keyboard_with(window)
xdotool("key", "ctrl+s")
check(wait_for(lambda: not window_title(window).startswith("p.apj*") and os.path.getmtime(project) != before, 20),
      "Ctrl+S saves the project")
root = wait_for(lambda: read_project(project), 20) or []
tree = find(root, 101, 145, 106) or []
records = find(tree, 107) or []
scroll = [v for tag, kind, v in tree if tag == 108]
flags = [{tag: v for tag, kind, v in r[2] if tag in (110, 111)} for r in records if r[0] == 4]
check(len(flags) == 4 and len(scroll) == 1, f"the saved tree holds a record per row and its scroll ({flags}, {scroll})")


def object_values(chunks, name, tag):
    """The value of the tag in every group that holds the name (tag 43)."""
    found = []
    for c in chunks:
        if c[1] == 0 and isinstance(c[2], list):
            if any(t == 43 and v == name for t, k, v in c[2]):
                found += [v for t, k, v in c[2] if t == tag]
            found += object_values(c[2], name, tag)
    return found


durations = object_values(root, "Title", 46)
check(durations == [trimmed], f"the saved title has the trimmed duration ({durations}, trimmed {trimmed})")
check(len(flags) == 4 and flags[0].get(110) == 0 and flags[1].get(110) == 0 and flags[2].get(110) == 1,
      f"the records hold the rows' expansion: ball and square expanded, title collapsed ({flags})")
close_editor(window, editor)

# Reopened: the rows come back expanded as saved, with the objects' times
# and keys as left.
mark = len(log_lines(prefix))
editor = start()
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")], 120)
rows2, keys2 = wait_state(mark, lambda r, k: {"Ball", "Square"} <= set(r) and r["Square"]["shown"] == "expanded"
                          and any(key["name"] == "Square" for key in k), 60)
check(rows2.get("Square", {}).get("shown") == "expanded" and rows2.get("Ball", {}).get("shown") == "expanded",
      f"the reopened rows are expanded as saved ({ {n: r['shown'] for n, r in rows2.items()} })")
scrolled = [l for l in log_lines(prefix)[mark:] if "Timeline rows:" in l]
check(bool(scrolled) and f"scroll {scroll[0] if scroll else -1}" in scrolled[-1],
      f"the reopened tree scrolls where it was saved ({scrolled[-1:]}, saved {scroll})")
old_keys = sorted((k["name"], k["line"], k["ms"]) for k in keys if k["name"] in rows2)
new_keys = sorted((k["name"], k["line"], k["ms"]) for k in keys2 if k["name"] in rows)
check(old_keys == new_keys, f"the moved keys survive ({old_keys} then {new_keys})")
if shown:
    close_editor(shown[0], editor)
else:
    editor.kill()
sys.exit(1 if failures else 0)
