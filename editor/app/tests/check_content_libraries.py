#!/usr/bin/env python3
"""The stock sound and clip-art libraries of the running program, met as a
user meets them (clicks and keys on the test display), against a content
server of the check on 127.0.0.1 whose address and wait are the program's
settings ("ContentServer": "Server", "WaitMs"):

- the Add Objects menu's "Clipart Sound" opens "Qorvel Sound Library", which lists the
  server's folders and the sounds of the chosen folder; a sound downloads
  with its progress window and is unscrambled into a WAV file (sox reads
  it); a slow download is cancelled from its progress window; a download cut
  short, one whose server stops sending and one whose server never answers
  each give "Download Error"; a folder whose index is damaged gives "Library
  Error"; after each, nothing of the failed file is left in the library's
  folder and the dialog still works; closing it adds the sound to the
  composition;
- the Add Objects menu's "Clipart Image" opens "Qorvel Clipart Library": a chosen image is
  previewed (probed on the screen), a download cut short gives "Download
  Error" and leaves nothing behind, and a good one is downloaded (ImageMagick
  reads it) and added to the composition.

The editor opens the example project, so that there is a composition to add
to. Arguments: wine-run, kestrova.exe, make_example_project.exe, a work
folder."""
import glob
import http.server
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (answer_box, check, click, close_editor, example_project, failures, keys_to,  # noqa: E402
                           laid_out, log_lines, main_windows, splash_windows, untitled_windows, visible_box, wait_for,
                           window_controls, xdotool)

wine_run, exe, make_project, work = sys.argv[1:5]
prefix, work, project = example_project(wine_run, make_project, work)
SETTINGS = r"HKCU\Software\Qorvel Software\Kestrova\ContentServer"
KEY = 0x5A
WAIT_MS = 3000


def logged(mark, pattern):
    """The last log line after mark that matches."""
    found = None
    for line in log_lines(prefix)[mark:]:
        found = re.search(pattern, line) or found
    return found


def control(title, id_):
    found = [c for c in window_controls(title) if c["id"] == id_]
    return found[0] if found else None


def press(title, id_):
    c = control(title, id_)
    if c:
        click(c["x"] + c["w"] // 2, c["y"] + c["h"] // 2)
    return c is not None


def scrambled(data):
    return b"QORVEL-STOCK-01"[:15] + bytes(b ^ KEY for b in data)


def sine_wav(path, seconds, hz):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * hz * i / 22050)))
                               for i in range(int(22050 * seconds))))


# --- The server's files
fixtures = os.path.join(work, "fixtures")
os.makedirs(fixtures, exist_ok=True)
sine_wav(os.path.join(fixtures, "birds.wav"), 1.0, 880)
birds = open(os.path.join(fixtures, "birds.wav"), "rb").read()
big = bytes((i * 31) & 0xFF for i in range(400000))
subprocess.run(["convert", "-size", "48x32", "xc:#2050E0", os.path.join(fixtures, "star.png")], check=True)
subprocess.run(["convert", "-size", "48x32", "xc:#E03020", os.path.join(fixtures, "preview.png")], check=True)
star = open(os.path.join(fixtures, "star.png"), "rb").read()
preview = open(os.path.join(fixtures, "preview.png"), "rb").read()

FILES = {
    "/stock/audio/index.csv": b"Nature/index.csv\r\nDamaged Folder/index.csv\r\n",
    "/stock/audio/Nature/index.csv": (
        "Birds Singing,0:01,0.04,Ann Lee,Qorvel\nThunder,0:09,0.4,Ann Lee,Qorvel\n"
        "Cut Wind,0:03,0.1,,Qorvel\nStopped Rain,0:05,0.4,,Qorvel\nSilent Sea,0:04,0.2,,Qorvel\n"
        "../../escape,0:01,0.1,,Qorvel\n").encode(),
    "/stock/audio/Damaged%20Folder/index.csv": b"Rain,0:01\x00\x00\xff\xfe\x81garbage\n",
    "/stock/audio/Nature/Birds%20Singing.ns": scrambled(birds),
    "/components/clipart/index.csv": b"Star,%d\nBroken Star,%d\n" % (len(star), len(star)),
    "/components/clipart/Star.png": star,
    "/components/clipart/preview_Star.png": preview,
}
release = threading.Event()      # ends the answers that hold back
half_sent = threading.Event()    # the slow sound is half sent
requests = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def head(self, length):
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def do_GET(self):
        requests.append(self.path)
        try:
            if self.path == "/stock/audio/Nature/Thunder.ns":
                # Slow: half, then nothing more until the check is done.
                self.head(len(big))
                self.wfile.write(big[:len(big) // 2])
                self.wfile.flush()
                half_sent.set()
                release.wait(120)
            elif self.path in ("/stock/audio/Nature/Cut%20Wind.ns", "/components/clipart/Broken%20Star.png"):
                # Cut short: the length promised, a part sent, the connection closed.
                self.head(len(big))
                self.wfile.write(big[:1000])
            elif self.path == "/stock/audio/Nature/Stopped%20Rain.ns":
                # Stops sending while holding the connection open.
                self.head(len(big))
                self.wfile.write(big[:5000])
                self.wfile.flush()
                release.wait(120)
            elif self.path == "/stock/audio/Nature/Silent%20Sea.ns":
                release.wait(120)  # never answers
            elif self.path in FILES:
                self.head(len(FILES[self.path]))
                self.wfile.write(FILES[self.path])
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
subprocess.run([wine_run, "reg", "add", SETTINGS, "/v", "Server", "/t", "REG_SZ", "/d",
                "http://127.0.0.1:%d" % server.server_port, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.run([wine_run, "reg", "add", SETTINGS, "/v", "WaitMs", "/t", "REG_SZ", "/d", str(WAIT_MS), "/f"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.run([wine_run, "reg", "delete", r"HKCU\Software\Qorvel Software\Kestrova\StockDialog", "/f"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

roaming = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming"))
libraries = [os.path.join(r, "Qorvel Software", sub) for r in roaming for sub in ("Stock", "Clipart")]
for folder in libraries:
    shutil.rmtree(folder, ignore_errors=True)


def library_files(kind):
    """The files of a library's folder tree, as paths relative to it."""
    found = []
    for r in roaming:
        base = os.path.join(r, "Qorvel Software", *kind)
        for here, _, names in os.walk(base):
            found += [os.path.relpath(os.path.join(here, n), base).replace(os.sep, "/") for n in names]
    return sorted(found)


def unix_path(path):
    out = subprocess.run([wine_run, "winepath", "-u", path], capture_output=True, text=True, timeout=120).stdout
    return out.strip()


def from_add_menu(where, downs, title, pattern):
    """Chooses the item of the Add Objects menu (where: laid_out's answer for
    its button) that lies downs rows down (Rectangle, Ellipse, Custom Shape,
    Poly Line, Bezier Curve, Parent, Sketch, Creative, Clipart Image, Clipart
    Sound) with the keys, as a user does; the window titled title once the
    log shows pattern, or []. A
    busy machine may show the menu after the keys were sent: the menu is
    closed and opened again."""
    (cx, cy), (bx, by, bw, bh) = where
    for _ in range(3):
        before = untitled_windows()
        here = len(log_lines(prefix))
        click(cx + bx + bw // 2, cy + by + bh // 2)
        menu = wait_for(lambda: [w for w in untitled_windows() if w not in before and w not in splash_windows()], 10)
        if menu:
            xdotool("key", "--delay", "80", *(["Down"] * downs), "Return")
            if wait_for(lambda: logged(here, pattern), 30):
                return wait_for(lambda: window_controls(title), 20)
        xdotool("key", "Escape", "Escape")
        wait_for(lambda: not [w for w in untitled_windows() if w not in before], 10)
    return []


STOCK = "Qorvel Sound Library"
CLIPART = "Qorvel Clipart Library"
mark = start = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe, "-open", "Z:" + project.replace("/", "\\")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
try:
    window = wait_for(lambda: main_windows(), 90)
    check(bool(window), "the main window appears")
    add_menu = wait_for(lambda: laid_out(prefix, start, 2025), 30) if window else None
    check(add_menu is not None, "the Add Objects button is laid out")
    if add_menu:
        dialog = from_add_menu(add_menu, 10, STOCK, r"Stock: listed")
        check(bool(dialog), "Clipart Sound opens the sound library")
        root = wait_for(lambda: logged(mark, r'Stock: listed (\d+) rows of ""; .* folder item at (-?\d+) (-?\d+) '
                                             r'size (\d+) (\d+)'), 30)
        check(root is not None, "the library lists its root (%s)" % (root.group(0) if root else "none"))

        def listed_folder(here, name):
            return wait_for(lambda: logged(here, r'Stock: listed (\d+) rows of "%s"; first row at (-?\d+) (-?\d+) '
                                                 r'size (\d+) (\d+); folder item at (-?\d+) (-?\d+) size (\d+) (\d+)'
                                           % re.escape(name)), 30)

        nature = None
        if root:
            rx, ry, rw, rh = (int(v) for v in root.groups()[1:])
            # "Nature" is the root's first child: a click on the root, then
            # Right (expands the root, or goes to its first child) twice.
            here = len(log_lines(prefix))
            click(rx + rw // 2, ry + rh // 2)
            xdotool("key", "--delay", "150", "Right", "Right")
            nature = listed_folder(here, "Nature")
            check(nature is not None and nature.group(1) == "5",
                  "Nature lists its five sounds, the unsafe name left out (%s)" % (nature.group(0) if nature else
                                                                                   "none"))
        if nature:
            x0, y0, w0, h0 = (int(v) for v in nature.groups()[1:5])
            fx, fy, fw, fh = (int(v) for v in nature.groups()[5:9])

            def row(n):
                click(x0 + 40, y0 + n * h0 + h0 // 2)

            def download(n):
                row(n)
                here = len(log_lines(prefix))
                press(STOCK, 114)
                return here

            # A good sound: the progress window, then the WAV in the cache.
            here = download(0)
            got = wait_for(lambda: logged(here, r"Stock: delivered (.+)$"), 30)
            check(got is not None and got.group(1).endswith("Nature\\Birds Singing.wav"),
                  "Birds Singing is downloaded and delivered (%s)" % (got.group(0) if got else "none"))
            if got:
                wav = unix_path(got.group(1).strip())
                info = subprocess.run(["soxi", "-D", wav], capture_output=True, text=True).stdout.strip()
                check(info and abs(float(info) - 1.0) < 0.01, "sox reads the unscrambled sound (%s s)" % info)
                button = control(STOCK, 114)
                check(button is not None and button["text"] == "Add", "the button now reads Add (%s)" %
                      (button["text"] if button else None))
            check(library_files(("Stock", "Audio")) == ["Nature/Birds Singing.ns", "Nature/Birds Singing.wav",
                                                         "Nature/index.csv", "index.csv"],
                  "the library holds the sound and the indexes (%s)" % library_files(("Stock", "Audio")))

            # A slow sound: its progress window shows it; Cancel ends it.
            here = download(1)
            progress = wait_for(lambda: visible_box("Downloading.."), 30)
            check(bool(progress), "the download shows its progress window")
            if progress:
                wait_for(lambda: half_sent.is_set(), 30)
                texts = [c["text"] for c in window_controls("Downloading..")]
                check("Thunder" in texts and "Downloading.." in texts,
                      "the progress window names the sound (%s)" % texts)
                check(any(c["class"].lower() == "msctls_progress32" for c in window_controls("Downloading..")),
                      "the progress window has its bar")
                keys_to(progress[0], "Escape")
                cancelled = wait_for(lambda: logged(here, r"Stock: download cancelled"), 30)
                check(cancelled is not None, "Escape cancels the download")
                check(not wait_for(lambda: visible_box("Download Error"), 2),
                      "a cancelled download shows no message")

            # Cut short, stopped mid-transfer, never answered: each a message,
            # nothing of the file kept.
            for n, name in ((2, "Cut Wind"), (3, "Stopped Rain"), (4, "Silent Sea")):
                here = download(n)
                box = wait_for(lambda: visible_box("Download Error"), 60)
                check(bool(box), "%s gives Download Error" % name)
                answer_box("Download Error", "OK")
                failed = wait_for(lambda: logged(here, r"Stock: download failed"), 30)
                check(failed is not None, "%s is reported failed" % name)
            check(library_files(("Stock", "Audio")) == ["Nature/Birds Singing.ns", "Nature/Birds Singing.wav",
                                                        "Nature/index.csv", "index.csv"],
                  "no part of the failed sounds is kept (%s)" % library_files(("Stock", "Audio")))

            # A damaged folder index: a message, the index not kept, and the
            # dialog still lists Nature.
            here = len(log_lines(prefix))
            click(fx + fw // 2, fy + fh // 2)
            xdotool("key", "Down")
            box = wait_for(lambda: visible_box("Library Error"), 30)
            check(bool(box), "a damaged index gives Library Error")
            answer_box("Library Error", "OK")
            check(not any(f.startswith("Damaged Folder/index") for f in library_files(("Stock", "Audio"))),
                  "the damaged index is not kept (%s)" % library_files(("Stock", "Audio")))
            here = len(log_lines(prefix))
            click(fx + fw // 2, fy + fh // 2)
            again = listed_folder(here, "Nature")
            check(again is not None and again.group(1) == "5", "the dialog lists Nature again (%s)" %
                  (again.group(0) if again else "none"))
            xdotool("key", "Escape")
            added = wait_for(lambda: logged(here, r"Library: added the stock sounds; the composition holds (\d+) "
                                                  r"objects"), 60)
            check(added is not None and int(added.group(1)) >= 1,
                  "closing the library adds the sound (%s)" % (added.group(0) if added else "none"))
        if window_controls(STOCK):
            xdotool("key", "Escape")
        wait_for(lambda: not window_controls(STOCK), 30)

    # --- The clip-art library
    if add_menu:
        here = len(log_lines(prefix))
        check(bool(from_add_menu(add_menu, 9, CLIPART, r"Clipart: listed")), "Clipart Image opens the clip-art library")
        listed = wait_for(lambda: logged(here, r'Clipart: listed (\d+) rows of ""; first row at (-?\d+) (-?\d+) '
                                               r'size (\d+) (\d+)'), 30)
        check(listed is not None and listed.group(1) == "2", "the clip-art library lists its images (%s)" %
              (listed.group(0) if listed else "none"))
        if listed:
            x0, y0, w0, h0 = (int(v) for v in listed.groups()[1:])
            here = len(log_lines(prefix))
            click(x0 + 40, y0 + h0 // 2)
            shown = wait_for(lambda: logged(here, r"Clipart: preview shown"), 30)
            check(shown is not None, "choosing Star fetches its preview")
            box = control(CLIPART, 105)
            if box and shown:
                def reddish():
                    shot = os.path.join(work, "clipart.png")
                    subprocess.run(["import", "-window", "root", shot], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                    out = subprocess.run(["convert", shot, "-crop", "1x1+%d+%d" % (box["x"] + 8, box["y"] + 8),
                                          "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                                         capture_output=True, text=True).stdout.split()
                    return out if len(out) == 3 and int(out[0]) > 180 and int(out[2]) < 90 else None
                probe = wait_for(reddish, 10)
                check(probe is not None, "the preview shows the fetched picture")
            # The image cut short: a message and nothing kept.
            here = len(log_lines(prefix))
            click(x0 + 40, y0 + h0 + h0 // 2)
            press(CLIPART, 102)
            box = wait_for(lambda: visible_box("Download Error"), 30)
            check(bool(box), "an image cut short gives Download Error")
            answer_box("Download Error", "OK")
            check(not [f for f in library_files(("Clipart", "Clipart")) if f.startswith("Broken")],
                  "nothing of it is kept (%s)" % library_files(("Clipart", "Clipart")))
            # The good image.
            here = len(log_lines(prefix))
            click(x0 + 40, y0 + h0 // 2)
            press(CLIPART, 102)
            got = wait_for(lambda: logged(here, r"Clipart: delivered (.+)$"), 30)
            check(got is not None, "Star is downloaded (%s)" % (got.group(0) if got else "none"))
            if got:
                info = subprocess.run(["identify", "-format", "%m %w %h", unix_path(got.group(1).strip())],
                                      capture_output=True, text=True).stdout
                check(info.split() == ["PNG", "48", "32"], "ImageMagick reads the image (%s)" % info)
            added = wait_for(lambda: logged(here, r"Library: added the clip-art image; the composition holds (\d+) "
                                                  r"objects"), 60)
            check(added is not None and int(added.group(1)) >= 2,
                  "the image is added to the composition (%s)" % (added.group(0) if added else "none"))
        if window_controls(CLIPART):
            xdotool("key", "Escape")
finally:
    release.set()
    for w in main_windows():
        close_editor(w, editor)
    if editor.poll() is None:
        editor.kill()
    server.shutdown()
    subprocess.run([wine_run, "reg", "delete", SETTINGS, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for folder in libraries:
        shutil.rmtree(folder, ignore_errors=True)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
