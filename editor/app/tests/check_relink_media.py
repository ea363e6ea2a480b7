#!/usr/bin/env python3
"""Relinking moved media through the real program on the test display, as a
user does it:

- "kestrova.exe -create t.apj media\\pic.png media\\chime.wav" makes a
  project with a picture (ImageMagick) and the example's sound; Ctrl+S saves
  it, and a headless render ("-bgproc -render_apng") of it is the original;
- the media folder is moved; opening the project shows "Files with errors"
  with both files; a double click on the first row opens "Select a file",
  the moved file is typed in, "More files found" offers the other file of
  the new folder (its text names both paths) and "Replace" takes it; OK
  relinks both, and the project is marked changed;
- Ctrl+S saves it; the saved file names the new folder and no longer the
  old one, and its headless render matches the original frame for frame
  (0 differing pixels, by ffmpeg's decoding of both) with the same sound.

Arguments: wine-run, kestrova.exe, the examples folder, a work folder."""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402
from window_checks import answer_box, check, close_editor, failures, forget_autosaves, keyboard_with, main_windows, set_welcome, use_build, visible_box, wait_for, window_controls, window_title, wine_prefix, xdotool  # noqa: E402

wine_run, exe, examples, work = sys.argv[1:5]
use_build(wine_run)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
# The playback-mode question of added sound would come before the check's keys.
subprocess.run([wine_run, "reg", "add", r"HKCU\Software\Qorvel Software\Kestrova\Settings", "/v",
                "EnablePlaybackModeDialog", "/t", "REG_SZ", "/d", "0", "/f"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
work = os.path.join(work, str(os.getpid()))
shutil.rmtree(work, ignore_errors=True)
media, moved = os.path.join(work, "media"), os.path.join(work, "moved media")
os.makedirs(media)
project = os.path.join(work, "t.apj")


def windows(path):
    return "Z:" + path.replace("/", "\\")


def start(*args):
    return subprocess.Popen([wine_run, exe, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=work)


def texts_of(chunks):
    for tag, kind, value in chunks:
        if kind == 0:
            yield from texts_of(value)
        elif kind == 6:
            yield value


def project_texts(path):
    data = open(path, "rb").read()
    size = struct.unpack_from("<Q", data, 16)[0]
    return list(texts_of(parse(data, 24, 24 + size)))


def render(name):
    """The project rendered headless: the frames (raw RGBA, one bytes object
    each, as ffmpeg decodes the animated PNG) and the sound file's bytes."""
    png, wav = os.path.join(work, name + ".png"), os.path.join(work, name + ".wav")
    r = subprocess.run([wine_run, exe, "-bgproc", "-render_apng", "320", "180", "10", windows(project), windows(png),
                        windows(wav)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    if r.returncode != 0 or not os.path.exists(png):
        return None, None
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         capture_output=True).stdout
    frame = 320 * 180 * 4
    frames = [raw[i:i + frame] for i in range(0, len(raw), frame)]
    return frames, open(wav, "rb").read() if os.path.exists(wav) else None


def differing_pixels(a, b):
    if len(a) != len(b):
        return None
    count = 0
    for x, y in zip(a, b):
        count += sum(1 for i in range(0, len(x), 4) if x[i:i + 4] != y[i:i + 4])
    return count


def save(window):
    xdotool("mousemove", "--window", window, "300", "10", "click", "1")
    keyboard_with(window)
    xdotool("key", "ctrl+s")
    return wait_for(lambda: window_title(window) == "t.apj - Kestrova", 60)


# --- The project and its original render --------------------------------------------
subprocess.run(["convert", "-size", "64x48", "gradient:#ff2000-#0040ff", os.path.join(media, "pic.png")], check=True)
shutil.copy(os.path.join(examples, "chime.wav"), os.path.join(media, "chime.wav"))
editor = start("-create", "t.apj", "media\\pic.png", "media\\chime.wav")
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("t.apj*")], 90)
check(bool(shown), "-create opens the editor on t.apj with the two files added")
if shown:
    check(save(shown[0]), f"Ctrl+S saves the project ({window_title(shown[0])})")
    close_editor(shown[0], editor)
else:
    editor.kill()
texts = project_texts(project)
check(any(t.endswith("media\\pic.png") for t in texts) and any(t.endswith("media\\chime.wav") for t in texts),
      f"the project names its two files ({[t for t in texts if '.' in t]})")
original, original_sound = render("original")
check(bool(original) and original_sound is not None, "the original project renders headless")

# --- Moved: the missing files are relinked through the dialog ----------------------
shutil.move(media, moved)
editor = start("-open", windows(project))
dialog = wait_for(lambda: visible_box("Files with errors"), 90)
check(bool(dialog), "opening the moved project shows \"Files with errors\"")
controls = window_controls("Files with errors") if dialog else []
lists = [c for c in controls if c["id"] == 101 and "ListView" in c["class"]]
check(bool(lists), f"the dialog holds the list of files ({[(c['class'], c['id']) for c in controls]})")
rows = [r.split(" | ") for r in lists[0]["text"].split(" || ")] if lists else []
old_paths = [windows(os.path.join(media, n)) for n in ("pic.png", "chime.wav")]
check(sorted(r[0] for r in rows) == sorted(old_paths) and all(len(r) == 2 and r[1] for r in rows),
      f"the list shows both missing files with their results ({rows})")
if lists and rows:
    subprocess.run(["import", "-window", "root", os.path.join(work, "files-with-errors.png")], check=False)
    box = lists[0]
    first = os.path.basename(rows[0][0].replace("\\", "/"))
    other = "chime.wav" if first == "pic.png" else "pic.png"
    # The first row lies under the list's header: a double click on it.
    xdotool("mousemove", "--sync", str(box["x"] + 40), str(box["y"] + 31), "click", "--repeat", "2", "--delay",
            "80", "1")
    chooser = wait_for(lambda: visible_box("Select a file"), 60)
    check(bool(chooser), "a double click on a file opens \"Select a file\"")
    if chooser:
        xdotool("windowfocus", "--sync", chooser[0])
        check(bool(keyboard_with(chooser[0])), "the file dialog has the keyboard")
        xdotool("type", "--delay", "20", windows(os.path.join(moved, first)))
        xdotool("key", "Return")
        question = wait_for(lambda: visible_box("More files found"), 60)
        check(bool(question), f"{other}, found in the same folder, is offered (\"More files found\")")
        if question:
            said = " ".join(c["text"] for c in window_controls("More files found"))
            check(windows(os.path.join(media, other)) in said and windows(os.path.join(moved, other)) in said,
                  f"the question names the missing {other} and the one found ({said})")
            check(answer_box("More files found", "Replace"), "\"Replace\" answers the question")
    subprocess.run(["import", "-window", "root", os.path.join(work, "relinked-list.png")], check=False)
    lists = [c for c in window_controls("Files with errors") if c["id"] == 101]
    rows = [r.split(" | ") for r in lists[0]["text"].split(" || ")] if lists else []
    check(sorted(rows) == sorted([p, p.replace(windows(media), windows(moved))] for p in old_paths),
          f"both rows now name the files in the new folder ({rows})")
    ok = [c for c in window_controls("Files with errors") if c["id"] == 1]
    if ok:
        xdotool("mousemove", "--sync", str(ok[0]["x"] + ok[0]["w"] // 2), str(ok[0]["y"] + ok[0]["h"] // 2),
                "click", "1")
    check(wait_for(lambda: not visible_box("Files with errors"), 60), "OK closes the dialog")
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("t.apj*")], 90)
check(bool(shown), "the relinked project is open and marked changed")
if shown:
    check(save(shown[0]), f"Ctrl+S saves the relinked project ({window_title(shown[0])})")
    close_editor(shown[0], editor)
else:
    editor.kill()

# --- The relinked project renders as the original ------------------------------------
texts = project_texts(project)
check(any(t.endswith("moved media\\pic.png") for t in texts) and any(t.endswith("moved media\\chime.wav") for t in texts)
      and not any(t.endswith("\\media\\pic.png") or t == "media\\pic.png" for t in texts),
      f"the saved project names the files in the new folder ({[t for t in texts if '.' in t]})")
relinked, relinked_sound = render("relinked")
check(bool(relinked), "the relinked project renders headless")
if original and relinked:
    check(len(relinked) == len(original), f"as many frames as the original ({len(relinked)}, {len(original)})")
    differing = differing_pixels(original, relinked)
    check(differing == 0, f"the frames match the original's: {differing} differing pixels")
    check(relinked_sound == original_sound, "the sound matches the original's byte for byte")

sys.exit(1 if failures else 0)
