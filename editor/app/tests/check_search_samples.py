#!/usr/bin/env python3
"""The caption's search box, the sample projects and the sketch window of the
running program, driven as a user drives them (clicks and keys on the test
display):

- the search box shows its placeholder in the caption; a click and typed
  letters show the results popup under it; a click on a row carries out
  that command (the Pencil tool is chosen) and leaves the box;
- the welcome dialog's "sample project" opens the samples dialog, which
  fetches the manifest and thumbnails from a content server of the check on
  127.0.0.1; a click on a thumbnail fetches the project and its media and
  the main window opens it; rendered headless, its typewriter text appears
  letter by letter over the fetched picture;
- the New Object menu's "Sketch" opens the sketch window, a drag draws a
  stroke on its pad and Create saves the drawing as a PNG file (ImageMagick
  reads its size and the stroke).

Arguments: wine-run, kestrova.exe, make_sample_projects.exe, a work folder."""
import http.server
import os
import re
import shutil
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (check, click, close_editor, drag, failures, fresh_start, laid_out, log_lines,  # noqa: E402
                           main_windows, set_welcome, splash_windows, untitled_windows, visible_box, wait_for,
                           window_controls, windows_path, xdotool)

wine_run, exe, make_samples, work = sys.argv[1:5]
prefix, work = fresh_start(wine_run, work)
SETTINGS = r"HKCU\Software\Qorvel Software\Kestrova\SamplesDialog"


def unix_path(path):
    out = subprocess.run([wine_run, "winepath", "-u", path], capture_output=True, text=True, timeout=120).stdout
    return out.strip()


def screenshot(name):
    shot = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", shot], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shot


def dark_pixels(shot, x, y, w, h):
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "gray",
                          "-threshold", "40%", "-negate", "-format", "%[fx:int(mean*w*h)]", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def logged(mark, pattern):
    """The last log line after mark that matches."""
    found = None
    for line in log_lines(prefix)[mark:]:
        found = re.search(pattern, line) or found
    return found


def control(title, id_):
    found = [c for c in window_controls(title) if c["id"] == id_]
    return found[0] if found else None


# The content server: the samples the model makes, under components/kvtemplates.
served = os.path.join(work, "server")
samples = os.path.join(served, "components", "kvtemplates")
os.makedirs(samples, exist_ok=True)
subprocess.run([wine_run, make_samples, windows_path(samples)], check=True, stdout=subprocess.DEVNULL,
               stderr=subprocess.DEVNULL)
requests = []


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=served, **kwargs)

    def log_message(self, *args):
        requests.append(self.path)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
subprocess.run([wine_run, "reg", "add", SETTINGS, "/v", "Server", "/t", "REG_SZ", "/d",
                "http://127.0.0.1:%d/components/kvtemplates/" % server.server_port, "/f"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
set_welcome(wine_run, True)
opened_path = None
sketch_folder = None
mark = start = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
try:
    # --- A sample project from the welcome dialog
    welcome = wait_for(lambda: main_windows() and visible_box("Welcome to Kestrova"), 90)
    check(bool(welcome), "the welcome dialog appears")
    button = control("Welcome to Kestrova", 3005) if welcome else None
    check(button is not None, "the welcome dialog offers the sample projects")
    if button:
        click(button["x"] + button["w"] // 2, button["y"] + button["h"] // 2)
        chooser = wait_for(lambda: visible_box("Select Sample Project"), 30)
        check(bool(chooser), "the samples dialog opens")
        listed = control("Select Sample Project", 3001) if chooser else None
        if listed:
            check("/components/kvtemplates/thumbnails/drifting_ball.jpg" in requests,
                  "the dialog fetched the manifest's thumbnails (%s)" % requests)
            # The first thumbnail, at the list's top left.
            click(listed["x"] + 60, listed["y"] + 40)
            opened = wait_for(lambda: logged(mark, r"Samples: opened (.+)$"), 30)
            check(opened is not None and opened.group(1).endswith("typewriter_title.apj"),
                  "the first sample opens (%s)" % (opened.group(0) if opened else "none"))
            if opened:
                opened_path = opened.group(1).strip()
            titled = wait_for(lambda: [w for w in main_windows()
                                       if xdotool("getwindowname", w)[:1] == ["typewriter_title.apj"]], 15)
            check(bool(titled), "the main window shows the sample's name")

    # --- The caption's search box
    shown = main_windows()
    window = shown[0] if shown else None

    def box_in_window():
        m = logged(mark, r"Search box: screen (-?\d+) (-?\d+) size (\d+) (\d+)")
        geometry = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout.split()
            if "=" in line)
        if not m or "X" not in geometry:
            return None
        x, y, w = int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"])
        return m if x < int(m.group(1)) < x + w and y <= int(m.group(2)) < y + 40 else None

    box = wait_for(box_in_window, 30) if window else None
    check(box is not None, "the caption shows the search box")
    if box:
        bx, by, bw, bh = (int(v) for v in box.groups())
        before = screenshot("search-placeholder.png")
        # The placeholder "Search" is written in the box.
        check(dark_pixels(before, bx + bh, by + 2, bw - bh - 4, bh - 4) > 10, "the box shows its placeholder")
        mark = len(log_lines(prefix))
        click(bx + bw // 2, by + bh // 2)
        xdotool("type", "--delay", "60", "penc")
        wait_for(lambda: logged(mark, r"Search: popup shows (\d+) rows"), 10)
        typed = screenshot("search-typed.png")
        check(dark_pixels(typed, bx + bh, by + 2, bw - bh - 4, bh - 4) > 10, "the typed text shows in the box")
        # The first row of the popup under the box: "Pencil [Toolbar - ...]".
        click(bx + bw // 2, by + bh + 8)
        chosen = wait_for(lambda: logged(mark, r"Search: (.+?) \[(.+?)\] runs command (\d+)"), 15)
        check(chosen is not None and chosen.group(1) == "Pencil", "the first result is the Pencil (%s)" %
              (chosen.group(0) if chosen else "none"))
        tool = wait_for(lambda: logged(mark, r"Canvas tool: (\d+)"), 15)
        check(tool is not None and tool.group(1) == "5", "the Pencil tool is chosen (%s)" %
              (tool.group(0) if tool else "none"))
        # --- The sketch window from the New Object menu's "Sketch" (its
        # seventh item): a stroke drawn across the pad, then Create adds the
        # drawing to the project as a PNG file.
        where = laid_out(prefix, start, 2025)
        check(where is not None, "the New Object button is laid out")
        if where:
            mark = len(log_lines(prefix))
            (cx, cy), (nx, ny, nw, nh) = where
            click(cx + nx + nw // 2, cy + ny + nh // 2)
            wait_for(lambda: [w for w in untitled_windows() if w not in splash_windows()], 10)
            xdotool("key", "--delay", "80", *(["Down"] * 7), "Return")
            pad = wait_for(lambda: logged(mark, r"Sketch window: canvas at (-?\d+) (-?\d+) size (\d+) (\d+)"), 20)
            check(pad is not None, "the menu opens the sketch window")
            if pad:
                px, py, pw, ph = (int(v) for v in pad.groups())
                drag(px + pw // 4, py + ph // 2, px + 3 * pw // 4, py + ph // 2)
                create = control("Sketch", 1)
                check(create is not None, "the sketch window has its Create button")
                if create:
                    click(create["x"] + create["w"] // 2, create["y"] + create["h"] // 2)
                saved = wait_for(lambda: logged(mark, r"Sketch: saved (.+)$"), 20)
                check(saved is not None, "Create saves the sketch (%s)" % (saved.group(0) if saved else "none"))
                if saved:
                    png = unix_path(saved.group(1).strip())
                    sketch_folder = os.path.dirname(png)
                    info = subprocess.run(["identify", "-format", "%m %w %h", png], capture_output=True,
                                          text=True).stdout
                    check(info.split() == ["PNG", "1280", "719"], "the sketch is a 1280 x 719 PNG file (%s)" % info)
                    # The stroke: opaque pixels across the middle row, none
                    # near the top.
                    row = subprocess.run(["convert", png, "-crop", "1280x1+0+359", "+repage", "-alpha", "extract",
                                          "-threshold", "50%", "-format", "%[fx:int(mean*w)]", "info:"],
                                         capture_output=True, text=True).stdout.strip()
                    top = subprocess.run(["convert", png, "-crop", "1280x1+0+20", "+repage", "-alpha", "extract",
                                          "-format", "%[fx:int(maxima*255)]", "info:"], capture_output=True,
                                         text=True).stdout.strip()
                    check(int(row or 0) >= 500 and top == "0",
                          "the stroke is drawn across the pad (%s opaque, top %s)" % (row, top))
finally:
    for window in main_windows():
        close_editor(window, editor)
    if editor.poll() is None:
        editor.kill()
    server.shutdown()
    if sketch_folder:
        shutil.rmtree(sketch_folder, ignore_errors=True)
    set_welcome(wine_run, False)
    subprocess.run([wine_run, "reg", "delete", SETTINGS, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

# --- The fetched sample rendered headless: its typewriter text appears
# letter by letter over the first two seconds, over the fetched picture.
if opened_path:
    local = unix_path(opened_path)
    check(os.path.exists(os.path.join(os.path.dirname(os.path.dirname(local)), "resources", "backdrop.png")),
          "the sample's picture was fetched into its resources folder")
    apng = os.path.join(work, "sample.png")
    subprocess.run([wine_run, exe, "-bgproc", "-render_apng", "320", "180", "10", opened_path, windows_path(apng)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    frames = os.path.join(work, "frames")
    os.makedirs(frames, exist_ok=True)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", apng, os.path.join(frames, "f%03d.png")])

    def white(n):
        out = subprocess.run(["convert", os.path.join(frames, "f%03d.png" % n), "-colorspace", "gray", "-threshold",
                              "85%", "-format", "%[fx:int(mean*w*h)]", "info:"], capture_output=True, text=True)
        return int(out.stdout.strip() or -1)

    counts = [white(n) for n in (1, 6, 11, 21, 30)]
    check(counts[0] == 0 and counts[0] < counts[1] < counts[2] < counts[3] and counts[3] == counts[4],
          "the text is typed letter by letter, then stays (white pixels %s)" % counts)
    # The fetched picture (blue bands) lies under the text.
    probe = subprocess.run(["convert", os.path.join(frames, "f030.png"), "-crop", "1x1+160+108", "-format",
                            "%[fx:int(255*r)] %[fx:int(255*b)]", "info:"], capture_output=True, text=True).stdout.split()
    check(len(probe) == 2 and int(probe[1]) > int(probe[0]) + 30, "the sample's picture is drawn (%s)" % probe)
    shutil.rmtree(os.path.dirname(os.path.dirname(local)), ignore_errors=True)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
