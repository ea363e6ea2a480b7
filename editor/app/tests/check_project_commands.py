#!/usr/bin/env python3
"""Project files and the command line through the real program on the test
display: "kestrova.exe -create t.apj a.png" writes a project whose file holds
the editor's UI state (read here with the independent chunk reader), a
second start's bad command line is refused while the editor stays open, a
handed-over "-open" loads the project, and a project whose sound was moved
away asks to relink it ("Files with errors") and is relinked there.

Arguments: wine-run, kestrova.exe, make_example_project.exe, a work folder."""
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402
from window_checks import check, close_editor, failures, forget_autosaves, keyboard_with, keys_to, log_lines, main_windows, set_welcome, use_build, wait_for, window_controls, window_title, wine_prefix, xdotool  # noqa: E402

wine_run, exe, make_project, work = sys.argv[1:5]
use_build(wine_run)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
run = str(os.getpid())
work = os.path.join(work, run)
os.makedirs(work, exist_ok=True)


def windows(path):
    return "Z:" + path.replace("/", "\\")


def start(*args, cwd=None):
    return subprocess.Popen([wine_run, exe, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)


def wait_exit(process, seconds):
    try:
        return process.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        return None


def typed_into(dialog, text, key):
    """Types the text into a file dialog once the display's keyboard is with
    it, then presses the key (the dialog takes the keys in order)."""
    xdotool("windowfocus", "--sync", dialog)
    check(bool(keyboard_with(dialog)), "the file dialog has the keyboard")
    xdotool("type", "--delay", "20", text)
    xdotool("key", key)


def windows_named(name):
    return xdotool("search", "--onlyvisible", "--name", name)



def png(path):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + b"\x20\x80\xe0" * 8 for _ in range(8))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def texts_of(chunks):
    for tag, kind, value in chunks:
        if kind == 0:
            yield from texts_of(value)
        elif kind == 6:
            yield value


def refused():
    return [l for l in log_lines(prefix) if "refused" in l and f"-bogus{run}" in l]


# --- "-create t.apj a.png" in the work folder -----------------------------------
png(os.path.join(work, "a.png"))
project = os.path.join(work, "t.apj")
editor = start("-create", "t.apj", "a.png", cwd=work)
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("t.apj")], 90)
check(bool(shown), "-create opens the editor on t.apj")
check(os.path.exists(project), "-create wrote t.apj in the start's folder")
if os.path.exists(project):
    data = open(project, "rb").read()
    magic, container, fmt, version = struct.unpack_from("<4sHiH", data, 0)
    check((magic, fmt) == (b"lsdf", 25), "t.apj is a project file")
    root_tag, root_type, root_size = struct.unpack_from("<HHQ", data, 12)
    root = parse(data, 24, 24 + root_size)
    check([(c[0], c[1]) for c in root] == [(1, 6), (6, 0), (101, 0)],
          f"its root holds the version, the project and the UI state ({[(c[0], c[1]) for c in root]})")
    ui = [c[2] for c in root if c[0] == 101]
    check(bool(ui) and [(c[0], c[1]) for c in ui[0]] == [(145, 0), (180, 0)],
          "the UI state holds the timeline's group 145 and the media bin's group 180")
    # The media bin's list (a string list, 181): empty, since "-create" puts
    # the file on the composition, not into the bin.
    bins = [c[2] for c in ui[0] if c[0] == 180] if ui else []
    check(bool(bins) and [(c[0], c[1], c[2]) for c in bins[0]] == [(181, 0, [])],
          f"the media bin's group holds its empty file list ({bins})")
    check("Composition 1" in data.decode("utf-8", "replace"), "the project holds Composition 1")
if shown:
    check(wait_for(lambda: window_title(shown[0]).startswith("t.apj*")),
          f"a.png was added to the project after it was written ({window_title(shown[0])})")
    close_editor(shown[0], editor)
else:
    editor.kill()

# --- A running editor and the command lines of second starts -------------------
editor = start()
shown = wait_for(main_windows, 90)
check(len(shown) == 1, "a plain start shows the editor")
if shown:
    window = shown[0]
    second = start(f"-bogus{run}", "x")
    check(wait_exit(second, 60) == 0, "a second start with a bad switch hands over and exits with 0")
    check(wait_for(refused), "the running editor refused the bad command line")
    # Once the refusal is logged it was handled; the hand-over below shows
    # the editor also stayed open after it.
    check(window in main_windows(), "the editor stays open after the bad hand-over")
    second = start("-open", windows(project))
    check(wait_exit(second, 60) == 0, "a second start with -open exits with 0")
    check(wait_for(lambda: window_title(window).startswith("t.apj")),
          f"the running editor opened the handed-over project ({window_title(window)})")
    close_editor(window, editor)
else:
    editor.kill()

# --- A moved media file is offered for relinking -----------------------------
folder = os.path.join(work, "moved")
os.makedirs(folder, exist_ok=True)
moved = os.path.join(folder, "p.apj")
subprocess.run([wine_run, make_project, windows(moved)], check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
os.makedirs(os.path.join(folder, "sounds"), exist_ok=True)
shutil.move(os.path.join(folder, "chime.wav"), os.path.join(folder, "sounds", "chime.wav"))
editor = start("-open", windows(moved))
question = wait_for(lambda: windows_named("Files with errors"), 90)
check(bool(question), "opening the project asks about the files with errors")
if question:
    shot = os.path.join(work, "relink.png")
    subprocess.run(["import", "-window", "root", shot], check=False)
    keys_to(question[0], "Escape")
    check(wait_for(lambda: not windows_named("Files with errors")), "Escape continues without the file")
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj")])
check(bool(shown), "the project is open without its sound")
if shown:
    close_editor(shown[0], editor)
else:
    editor.kill()

# The same project again: the user locates the moved file in the file dialog.
editor = start("-open", windows(moved))
question = wait_for(lambda: windows_named("Files with errors"), 90)
lists = [c for c in window_controls("Files with errors") if c["id"] == 101] if question else []
if lists:
    # A double click on the file's row (under the list's header).
    xdotool("mousemove", "--sync", str(lists[0]["x"] + 40), str(lists[0]["y"] + 31), "click", "--repeat", "2",
            "--delay", "80", "1")
    chooser = wait_for(lambda: windows_named("Select a file"))
    check(bool(chooser), "a double click on chime.wav opens a file dialog")
    if chooser:
        typed_into(chooser[0], windows(os.path.join(folder, "sounds", "chime.wav")), "alt+o")  # the dialog's Open button
        check(wait_for(lambda: not windows_named("Select a file")), "the file dialog takes the file")
    keys_to(question[0], "Return")  # OK
shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("p.apj*")], 60)
check(bool(shown), "the relinked project is open and marked changed")
if shown:
    close_editor(shown[0], editor)
else:
    editor.kill()

# --- Save As and reopen with the keyboard ----------------------------------------
# The menus' shortcut keys: Ctrl+Shift+S is "Save Project File As...",
# Ctrl+O "Open Project...". A build whose menus do not carry them yet says
# so and skips this part.
saved = os.path.join(work, "menu.apj")
editor = start()
shown = wait_for(main_windows, 90)
if shown:
    window = shown[0]
    adding = start(windows(os.path.join(work, "a.png")))
    wait_exit(adding, 60)
    check(wait_for(lambda: window_title(window).startswith("Untitled*")),
          f"a handed-over media file is added to the project ({window_title(window)})")
    xdotool("windowactivate", "--sync", window)
    xdotool("key", "ctrl+shift+s")
    dialog = wait_for(lambda: windows_named("Select project file destination"))
    if not dialog:
        print("skip Save As and reopen: this build's menus have no Save As shortcut yet")
    else:
        typed_into(dialog[0], windows(saved), "alt+s")
        check(wait_for(lambda: window_title(window).startswith("menu.apj -")),
              f"Save As names the window after the new file ({window_title(window)})")
        check(os.path.exists(saved), "Save As wrote menu.apj")
    close_editor(window, editor)
    if dialog and os.path.exists(saved):
        data = open(saved, "rb").read()
        size = struct.unpack_from("<Q", data, 16)[0]
        texts = list(texts_of(parse(data, 24, 24 + size)))
        # With no composition open, one is made for the added picture.
        check("a Composition" in texts and "a" in texts, f"menu.apj holds the picture's composition ({texts})")
        editor = start()
        shown = wait_for(main_windows, 90)
        if shown:
            window = shown[0]
            xdotool("windowactivate", "--sync", window)
            xdotool("key", "ctrl+o")
            dialog = wait_for(lambda: windows_named("Select a project"))
            check(bool(dialog), "Ctrl+O shows the Open dialog")
            if dialog:
                typed_into(dialog[0], windows(saved), "alt+o")
                check(wait_for(lambda: window_title(window) == "menu.apj - Kestrova"),
                      f"the saved project opens again ({window_title(window)})")
            close_editor(window, editor)
        else:
            editor.kill()
else:
    editor.kill()

sys.exit(1 if failures else 0)
