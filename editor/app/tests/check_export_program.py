#!/usr/bin/env python3
"""Save Video in the running program, as a user meets it: kestrova.exe makes
a project with "-create" from a picture, the Save Video button is clicked
with the mouse, the export menu's first item ("Video File") is chosen with
the keys, the export wizard's "Export File Settings" page is accepted with
Enter ("Create"), and once "Video saved" is shown ffprobe reads the file.
The stored format is MP4 (H.264 and AAC) with the "Widescreen TV" preset;
the other formats are exported through the wizard by
editor/export/tests/check_export_wizard_run.py.

With "disc" before the work folder, the menu's road to a disc instead: its
"DVD Movie Disc" item (three Down keys) opens the wizard at "Choose Disc
Settings", which Enter accepts with the page's offer ("DiscName", "Image
File"); once "Video saved" is shown, the DVD image in the export folder is
read by lsdvd (one 30 s title) and xorriso (the DVD-Video files), and
ffprobe decodes its title VOB.

The window logs where its client area and buttons are on the screen when
KESTROVA_LOG_LAYOUT is set; the checks read that from the program's log.

Arguments: wine-run, kestrova.exe, [disc,] a work folder."""
import ast
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import answer_box, check, close_editors, failures, forget_autosaves, laid_out, log_lines, main_windows, open_video_export, set_welcome, use_build, wait_for, wine_prefix, xdotool  # noqa: E402

wine_run, exe = sys.argv[1:3]
disc = sys.argv[3:-1] == ["disc"]
work = sys.argv[-1]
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


def read_video(name, path, codec, sound):
    """ffprobe reads one video stream of the codec, sound or not, 30 s."""
    r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                       capture_output=True, text=True)
    if not passed(r.returncode == 0 and not r.stderr, "%s: ffprobe reads %s %s" % (name, os.path.basename(path),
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


def read_dvd_image(name, folder):
    """The one DVD image the disc export left in the folder."""
    images = [f for f in os.listdir(folder) if f.endswith(".iso")]
    if not passed(images == ["DiscName.iso"], "%s: the folder holds the image DiscName.iso: %s" % (name, images)):
        return
    image = os.path.join(folder, images[0])
    r = subprocess.run(["lsdvd", "-Oy", image], capture_output=True)
    text = r.stdout.decode("utf-8", "replace")
    if passed(r.returncode == 0 and "lsdvd = " in text, "%s: lsdvd reads the image %s" % (name, r.stderr[-300:])):
        titles = ast.literal_eval(text.split("lsdvd = ", 1)[1])["track"]
        check(len(titles) == 1 and 29.5 <= float(titles[0]["length"]) <= 30.5,
              "%s: lsdvd finds one 30 s title: %s" % (name, [t.get("length") for t in titles]))
    listing = subprocess.run(["xorriso", "-indev", image, "-find", "/", "-exec", "lsdl", "--"],
                             capture_output=True).stdout.decode("utf-8", "replace")
    for part in ("VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB", "AUDIO_TS"):
        check(part in listing, "%s: xorriso lists %s: %s" % (name, part, listing[-300:]))
    vob = os.path.join(folder, "title.vob")
    subprocess.run(["xorriso", "-osirrox", "on", "-indev", image, "-extract", "/VIDEO_TS/VTS_01_1.VOB", vob],
                   capture_output=True)
    if passed(os.path.isfile(vob), "%s: the title VOB was extracted" % name):
        read_video(name, vob, "mpeg2video", True)


def export(name, selected_type, preset, reader, downs=1, saved_button="Close"):
    """The export of the menu item the Down keys reach, from a fresh project
    in its own folder; reader(folder) reads what it saved. The menu's
    pictures are checked on the first item's road."""
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["convert", "-size", "320x240", "xc:red", os.path.join(folder, "red.png")], check=True)
    reg("add", KEY + r"\ExportDialog", "/v", "DefaultFolder", "/t", "REG_SZ", "/d", windows(folder), "/f")
    for value in ("Computer_FilePath", "Disc_ImagePath", "Disc_Name"):
        reg("delete", KEY + r"\ExportDialog", "/v", value, "/f")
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

        if downs != 1:
            menu_shot = os.path.join(folder, "no-menu-shot.png")
        wizard = open_video_export(where, os.path.join(folder, "no-wizard.png"), menu_shot if downs == 1 else None,
                                   lambda shot: min(pictures(shot)) >= 8, downs=downs)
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
        saved = wait_for(lambda: visible("^Video saved$"), 240)
        # A busy machine takes longer: the wait goes on while the folder grows.
        grown = -1
        while not saved and folder_bytes(folder) > grown:
            grown = folder_bytes(folder)
            saved = wait_for(lambda: visible("^Video saved$"), 60)
        check(bool(saved), "%s: \"Video saved\" was shown" % name)
        reader(folder)
    finally:
        # The question has no Cancel: Escape leaves it up, and the main
        # window behind it takes no close. Its "Close" is clicked.
        answer_box("Video saved", saved_button)
        close_editors(proc)


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder)
               if os.path.isfile(os.path.join(folder, f)))


if disc:
    export("dvd", 4, "Widescreen TV", lambda folder: read_dvd_image("dvd", folder), downs=3, saved_button="OK")
else:
    export("mp4", 4, "Widescreen TV", lambda folder: read_video("mp4", os.path.join(folder, "walk.mp4"), "h264",
                                                                 True))
print("export program: %d failed" % len(failures))
sys.exit(1 if failures else 0)
