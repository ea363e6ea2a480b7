#!/usr/bin/env python3
"""Save Video in the running program, as a user meets it: kestrova.exe makes
a project with "-create" from a picture, the Save Video button is clicked
with the mouse, the export menu's first item ("Video File") is chosen with
the keys, the export wizard's "Export File Settings" page is accepted with
Enter ("Create"), and once "Video saved" is shown ffprobe reads the file.
The stored format is MP4 (H.264 and AAC) with the "Widescreen TV" preset;
the other formats are exported through the wizard by
editor/export/tests/check_export_wizard_run.py.

The window logs where its client area and buttons are on the screen when
KESTROVA_LOG_LAYOUT is set; the checks read that from the program's log.

Arguments: wine-run, kestrova.exe, a work folder."""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import answer_box, check, close_editors, failures, forget_autosaves, laid_out, log_lines, main_windows, open_video_export, set_welcome, use_build, wait_for, wine_prefix, xdotool  # noqa: E402

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
KEY = r"HKCU\Software\Qorvel Software\Kestrova"


def colour_pixels(shot, area, colour):
    """The pixels of the area (x, y, width, height) near the colour."""
    x, y, w, h = area
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "15%", "-fill", "black",
                          "+opaque", colour, "-fill", "white", "-opaque", colour,
                          "-format", "%[fx:int(mean*w*h)]", "info:"], capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def passed(ok, what):
    """check() that answers whether it passed."""
    check(bool(ok), what)
    return bool(ok)


def visible(pattern):
    return xdotool("search", "--onlyvisible", "--name", pattern)


def export(name, selected_type, preset, expected_file, codec, sound):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["convert", "-size", "320x240", "xc:red", os.path.join(folder, "red.png")], check=True)
    reg("add", KEY + r"\ExportDialog", "/v", "DefaultFolder", "/t", "REG_SZ", "/d", windows(folder), "/f")
    reg("delete", KEY + r"\ExportDialog", "/v", "Computer_FilePath", "/f")
    reg("add", KEY + r"\ExportDialog", "/v", "Computer_Preset", "/t", "REG_SZ", "/d", preset, "/f")
    reg("add", KEY + r"\VideoOutput", "/v", "SelectedType", "/t", "REG_SZ", "/d", str(selected_type), "/f")
    # A first start's window: one that an earlier check left small would
    # put the Save Video button in the command bar's overflow.
    reg("delete", KEY + r"\MainWindow", "/f")
    mark = len(log_lines(prefix))
    env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")
    proc = subprocess.Popen([wine_run, exe, "-create", windows(os.path.join(folder, "walk.apj")),
                             windows(os.path.join(folder, "red.png"))], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env)
    try:
        main = wait_for(lambda: main_windows(), 60)
        if not passed(bool(main), "%s: the program's window came" % name):
            return
        where = wait_for(lambda: laid_out(prefix, mark, 2060), 20)
        if not passed(where is not None, "%s: the Save Video button was laid out" % name):
            return
        menu_shot = os.path.join(folder, "menu.png")
        # The menu under the button shows its items' pictures: the video
        # file's and the disc's orange play signs, the cloud's blue.
        (cx, cy), (bx, by, bw, bh) = where
        area = (cx + bx, cy + by + bh, 260, 320)

        def pictures(shot):
            return [colour_pixels(shot, area, c) for c in ("#F08A00", "#2F7FC1")]

        wizard = open_video_export(where, os.path.join(folder, "no-wizard.png"), menu_shot,
                                   lambda shot: min(pictures(shot)) >= 8)
        if os.path.exists(menu_shot):
            orange, blue = pictures(menu_shot)
            check(orange >= 8 and blue >= 8, "%s: the Save Video menu's items show their pictures (%d orange, %d blue "
                  "pixels, %s)" % (name, orange, blue, menu_shot))
        if not passed(bool(wizard), "%s: the export wizard opened from the menu" % name):
            return
        # The wizard takes the keys in order once the display's keyboard is
        # with it: what it posts itself on opening is handled before them.
        xdotool("windowfocus", "--sync", wizard[0])
        xdotool("key", "Return")
        path = os.path.join(folder, expected_file)
        saved = wait_for(lambda: visible("^Video saved$"), 240)
        # A busy machine takes longer: the wait goes on while the file grows.
        grown = -1
        while not saved and os.path.exists(path) and os.path.getsize(path) > grown:
            grown = os.path.getsize(path)
            saved = wait_for(lambda: visible("^Video saved$"), 60)
        check(bool(saved), "%s: \"Video saved\" was shown" % name)
        r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                           capture_output=True, text=True)
        if not passed(r.returncode == 0 and not r.stderr, "%s: ffprobe reads %s %s" % (name, expected_file,
                                                                                     r.stderr[-200:])):
            return
        info = json.loads(r.stdout)
        streams = info.get("streams", [])
        video = [s for s in streams if s.get("codec_type") == "video"]
        check(len(video) == 1 and video[0]["codec_name"] == codec, "%s: one %s video stream" % (name, codec))
        check(any(s.get("codec_type") == "audio" for s in streams) == sound, "%s: sound stream %s" % (name, sound))
        # The picture's composition: the default 30 s.
        duration = float(info["format"].get("duration", 0))
        check(29.5 <= duration <= 30.5, "%s: lasts %s s" % (name, duration))
    finally:
        # The question has no Cancel: Escape leaves it up, and the main
        # window behind it takes no close. Its "Close" is clicked.
        answer_box("Video saved", "Close")
        close_editors(proc)


export("mp4", 4, "Widescreen TV", "walk.mp4", "h264", True)
print("export program: %d failed" % len(failures))
sys.exit(1 if failures else 0)
