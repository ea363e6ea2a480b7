#!/usr/bin/env python3
"""Text edited in place in the running editor, driven by real input
(xdotool) under Wine, on a project text_project writes (a text object
"caption" reading "go" on white):

- the object is double-clicked: the "Text Editor" bar opens below the
  canvas; a click in its editing area puts the caret at the end, Backspace
  removes "go" and Unicode text is typed (accents precomposed and combining,
  a CJK letter, an emoji); Escape ends the editing; the saved project holds
  the text (read back by text_project) and the object is named after it;
- the object is double-clicked again: a click at the start of the text, Ctrl+Right
  and Shift+Right select the word "bold", the bar's B button makes it bold,
  Escape; the saved rich text is bold over that word only;
- each session is one undo step ("Edit text"): Ctrl+Z gives back the file
  saved before the bold, chunk for chunk, and a second one the text "go";
- both saved files rendered headless (-render_apng): the columns before the
  word are the same, the bold word is heavier (more dark pixels) and wider.

Arguments: wine-run, text_project.exe, a work folder, kestrova.exe."""
import json
import os
import re
import struct
import subprocess
import sys

from canvas_checks import Editor, check, click, failures, prepare, windows_path, work_folder, xdotool  # noqa: E402
from wait_for import wait_for  # noqa: E402
from sdf_chunks import parse  # noqa: E402

wine_run, text_project, bindir, kestrova = sys.argv[1:5]
work = work_folder(bindir, "canvas-text")
prepare(wine_run)

FW, FH = 640, 360
# Typed in pieces: plain ASCII through "xdotool type", the rest as Unicode
# keysyms through "xdotool key" (which maps each to a spare key code).
TYPED = [("type", "plain bold caf"), ("key", "eacute"), ("type", " "), ("key", "U4E16"), ("type", " "),
         ("key", "U1F600"), ("type", " e"), ("key", "U0301")]
EXPECTED = "plain bold caf\u00e9 \u4e16 \U0001F600 e\u0301"
WORD = (6, 10)  # "bold"


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


project = os.path.join(work, "text.apj")
made = subprocess.run([wine_run, text_project, "write", windows_path(project)], capture_output=True, text=True,
                      timeout=300)
check(made.stdout.strip().endswith("ok"), f"the project is written ({made.stdout.strip()})")


def read_text(path):
    """The saved text object: name, text and bold mask, as text_project reads them."""
    run = subprocess.run([wine_run, text_project, "read", windows_path(path)], capture_output=True, text=True,
                         timeout=300)
    out = {}
    for line in run.stdout.splitlines():
        word, _, rest = line.strip().partition(" ")
        if word in ("name", "text"):
            out[word] = json.loads(rest)
        elif word == "bold":
            out[word] = rest
    return out


def bar_controls(mark):
    """The text editor bar's controls on the screen, once it opened after mark."""
    controls = {}
    for line in ed.lines(mark):
        m = re.search(r"Canvas text editor control (\d+): (-?\d+) (-?\d+) size (\d+) (\d+)", line)
        if m:
            controls[int(m.group(1))] = [int(x) for x in m.groups()[1:]]
    return controls if {3000, 1003} <= set(controls) else None


def logged(mark, text):
    return bool(ed.logged(mark, text))


def render(path, name):
    """The saved project rendered headless; frame 0's RGB bytes."""
    out = os.path.join(work, name + ".png")
    run = subprocess.run([wine_run, kestrova, "-bgproc", "-render_apng", str(FW), str(FH), "25", windows_path(path),
                          windows_path(out)], capture_output=True, timeout=900)
    check(run.returncode == 0, f"{name}: the headless render ran ({run.returncode})")
    frame = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-vframes", "1", "-f", "rawvideo", "-pix_fmt",
                            "rgb24", "-"], capture_output=True).stdout
    return frame if len(frame) == FW * FH * 3 else None


def dark_columns(frame):
    """Per column of the frame, how many of its pixels are dark."""
    counts = [0] * FW
    for y in range(FH):
        row = frame[y * FW * 3:(y + 1) * FW * 3]
        for x in range(FW):
            if row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2] < 3 * 128:
                counts[x] += 1
    return counts


ed = Editor(wine_run, kestrova, project, lambda l: "caption" in l["objects"], "the canvas shows the text object")
window = ed.window


def title():
    return ed.title()


def key(*keys):
    """The keys to the window that has the keyboard (the bar, while it is
    open)."""
    xdotool("key", "--delay", "80", *keys)


def save(name):
    """Ctrl+S in the main window; the file once written, copied aside as name."""
    xdotool("windowactivate", "--sync", window)
    return ed.save(os.path.join(work, name + ".apj"))


ADDRESS_TAGS = {11, 27, 53, 54, 61, 100, 127, 131}


def project_chunks(path):
    """The file's chunks as (path of tags, type, value), the memory addresses
    a file records to link its parts renamed 1, 2, ... in the order they come."""
    data = open(path, "rb").read()
    size = struct.unpack_from("<Q", data, 16)[0]
    names = {0: 0}
    out = []

    def walk(chunks, where):
        for tag, kind, value in chunks:
            if kind == 0:
                walk(value, where + (tag,))
                continue
            if kind == 3 and tag in ADDRESS_TAGS:
                value = names.setdefault(value, len(names))
            out.append((where + (tag,), kind, value))

    walk(parse(data, 24, 24 + size), ())
    return data[:12], out


def steps(mark_at):
    return ed.steps_since(mark_at)


def open_editor_bar(selected):
    """Double-clicks the text object; the bar's controls once it opened. A
    selected object is clicked first, then double-clicked a few pixels
    aside, so that the double click's presses do not pair with the click's
    (two presses pair only within a pixel or two of each other)."""
    # The only object, whatever the text has named it.
    x0, y0, x1, y1 = next(iter(ed.objects().values()))["box"]
    x, y = ed.screen((x0 + x1) // 2, (y0 + y1) // 2)
    at = ed.log_mark()
    if selected:
        click(x, y)
        x += 6
    # On a busy machine the second press can reach the program later than
    # the double-click time after the first, and the two count as clicks;
    # a user then double-clicks again, and so does the check. The first
    # double click gets a long while: one that was only slow to arrive and
    # then met by a second would land on the bar's text, not on the object.
    controls = None
    for attempt in range(3):
        click(x, y, repeat=2)
        controls = wait_for(lambda: bar_controls(at), 60 if attempt == 0 else 30)
        if controls:
            break
        x += 6 if attempt % 2 == 0 else -6
    check(controls is not None, "a double click on the text object opens the text editor bar")
    return controls


def centre_of(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


# Session 1: Unicode text typed in place.
mark_steps = ed.log_mark()
controls = open_editor_bar(False)
if not controls:
    ed.close()
    sys.exit(1)
ax, ay, aw, ah = controls[3000]
# A click far right of the first line: the caret goes to the end of "go".
click(ax + aw - 12, ay + 12)
key("BackSpace", "BackSpace")
for how, what in TYPED:
    if how == "type":
        xdotool("type", "--delay", "80", what)
    else:
        xdotool("key", "--delay", "80", what)
expected_log = "Canvas text: [" + EXPECTED + "]"
check(wait_for(lambda: logged(mark_steps, expected_log), 30),
      f"the typed text reaches the object ({[l for l in ed.lines(mark_steps) if 'Canvas text:' in l][-1:]})")
end_mark = ed.log_mark()
xdotool("key", "Escape")
check(wait_for(lambda: logged(end_mark, "Canvas text editing ended"), 30), "Escape ends the editing")
check(steps(mark_steps) == ["Edit text"], f"the typing session is one undo step ({steps(mark_steps)})")
typed = save("typed")
saved = read_text(typed)
check(saved.get("text") == EXPECTED, f"the saved text is the typed one ({saved.get('text')!r})")
check(saved.get("name") == EXPECTED, f"the object is named after its text ({saved.get('name')!r})")
check(saved.get("bold", "").strip("0") == "", f"nothing is bold yet ({saved.get('bold')})")

# Session 2: the word "bold" selected with the keyboard and made bold.
# The canvas shows the object under its new name, in its new box.
check(bool(wait_for(lambda: "caption" not in ed.objects() and len(ed.objects()) == 1, 60)),
      f"the canvas shows the object named after its text ({list(ed.objects())})")
mark_steps = ed.log_mark()
controls = open_editor_bar(True)
if controls:
    ax, ay, aw, ah = controls[3000]
    click(ax + 3, ay + 12)  # the caret at the start of the text
    # The editor takes the keys and the click on B in the order they come:
    # B applies to the word the keys selected.
    key("ctrl+Right", "shift+Right", "shift+Right", "shift+Right", "shift+Right")
    apply_mark = ed.log_mark()
    click(*centre_of(controls[1003]))
    check(wait_for(lambda: logged(apply_mark, "Canvas text: ["), 30), "the B button changes the text")
    end_mark = ed.log_mark()
    xdotool("key", "Escape")
    check(wait_for(lambda: logged(end_mark, "Canvas text editing ended"), 30), "Escape ends the second editing")
check(steps(mark_steps) == ["Edit text"], f"making the word bold is one undo step ({steps(mark_steps)})")
bolded = save("bold")
saved = read_text(bolded)
units = utf16_units(EXPECTED)
want = "0" * WORD[0] + "1" * (WORD[1] - WORD[0]) + "0" * (units - WORD[1])
check(saved.get("text") == EXPECTED, f"the text is unchanged by the bold ({saved.get('text')!r})")
check(saved.get("bold") == want, f"the word is bold, the rest plain ({saved.get('bold')}, want {want})")

# The headless render: the same up to the word, heavier and wider from it.
plain_frame = render(typed, "typed")
bold_frame = render(bolded, "bold")
if plain_frame and bold_frame:
    plain, bold = dark_columns(plain_frame), dark_columns(bold_frame)
    inked = [x for x in range(FW) if plain[x]]
    check(bool(inked), "the typed text is drawn")
    first_diff = next((x for x in range(FW) if plain[x] != bold[x]), FW)
    if inked:
        left, right = inked[0], inked[-1]
        # "plain " is 6 of the 20 characters: the renders agree over it.
        check(first_diff > left + (right - left) * 4 // 20, f"the renders agree before the word (from {left}, "
              f"first difference at {first_diff})")
        bold_inked = [x for x in range(FW) if bold[x]]
        check(bold_inked and bold_inked[-1] > right, f"the bold render is wider ({bold_inked[-1:]} > {right})")
        word = range(first_diff, min(FW, first_diff + (right - left) // 4))
        check(sum(bold[x] for x in word) > sum(plain[x] for x in word) * 1.15,
              f"the bold word is heavier ({sum(bold[x] for x in word)} > {sum(plain[x] for x in word)})")
else:
    check(False, "both saved files render")

# Ctrl+Z takes the bold session back as one step, then the typing.
xdotool("windowactivate", "--sync", window)
key("ctrl+z")
check(wait_for(lambda: "*" in title(), 60), "Ctrl+Z changes the project")
undone = save("undone")
check(project_chunks(undone) == project_chunks(typed), "undone, the saved file is the one before the bold")
key("ctrl+z")
check(wait_for(lambda: "*" in title(), 60), "a second Ctrl+Z changes the project")
undone = read_text(save("undone-typing"))
check(undone.get("text") == "go", f"undone again, the text is the one before typing ({undone.get('text')!r})")

ed.close()
sys.exit(1 if failures else 0)
