#!/usr/bin/env python3
"""The maker's servers as a user meets them, under Wine, against servers in
Python on 127.0.0.1 and a stand-in browser that notes the address it is
given.

1. Start-up update check: Wine's Windows 7 is more than five years old, so
   the start asks the content server nothing and the main window comes.
2. Help: F1 in the main window opens the help site's page of the topic
   "index" whose query begins "?software=Kestrova".
3. Install on demand in an export: the components folder lacks the H.264
   encoder program "x264enc5"; Save Video exports an MP4, which fetches the
   program from the component server (its list signed with a key made for
   the run, which the prefix's machine-wide setting trusts), installs it in
   the user's components folder and encodes with it: ffprobe reads H.264.
   With a damaged program on the server, the export fails and nothing is
   installed.

The export is of the example project (4 s), made by make_example_project.

Arguments: wine-run, kestrova.exe, a work folder, the build folder,
make_example_project.exe."""
import base64
import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import threading

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import answer_box, check, close_editors, failures, forget_autosaves, keys_to, laid_out, log_lines, main_windows, open_video_export, opened_pages, stand_in_browser, set_welcome, use_build, visible_box, wait_for, wine_prefix, xdotool  # noqa: E402

wine_run, exe, work, build, make_project = sys.argv[1:6]
use_build(wine_run)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
KEY = r"HKCU\Software\Qorvel Software\Kestrova"
MACHINE = r"HKLM\Software\Qorvel Software\Kestrova\Software"
COMPONENT = r"HKCU\Software\Qorvel Software\Components\x264enc5"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def visible(pattern):
    return xdotool("search", "--onlyvisible", "--name", pattern)


# --- The servers and the browser ----------------------------------------------
class Server(http.server.BaseHTTPRequestHandler):
    files = {}
    asked = []

    def do_GET(self):
        Server.asked.append(self.path)
        body = Server.files.get(self.path)
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % server.server_address[1]

browser_env, opened = stand_in_browser(work)


def pages():
    return opened_pages(opened)


key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
public = base64.b64encode(key.public_key().public_bytes(serialization.Encoding.DER,
                                                        serialization.PublicFormat.SubjectPublicKeyInfo)).decode()
with open(os.path.join(build, "components", "x264enc5", "x264enc5.exe"), "rb") as f:
    program = f.read()


def offer(data):
    listed = ("kestrova-components 1\nx264enc5 2.5 program %d %s\n" % (len(program), hashlib.sha256(program).hexdigest())).encode()
    Server.files = {"/components/list.txt": listed,
                    "/components/list.sig": key.sign(listed, padding.PKCS1v15(), hashes.SHA256()),
                    "/components/x264enc5.exe": data}


# Every component but the encoder program, as the build places them.
partial = os.path.join(work, "components")
os.makedirs(partial)
for name in os.listdir(os.path.join(build, "components")):
    if name != "x264enc5":
        os.symlink(os.path.join(build, "components", name), os.path.join(partial, name))

settings = {"ContentHost": base, "ComponentHost": base, "HelpSiteHost": base, "AllowPlainHttp": "1"}
for name, value in settings.items():
    reg("add", KEY + r"\Software", "/v", name, "/t", "REG_SZ", "/d", value, "/f")
reg("add", MACHINE, "/v", "ComponentListKeys", "/t", "REG_SZ", "/d", public, "/f")
env = dict(browser_env, KESTROVA_LOG_LAYOUT="1",
           KESTROVA_COMPONENTS_DIR=windows(partial))


def forget_checks():
    for name in ("OSCheck", "OSCheckWinRelease", "NewerVersion", "LastCrashCheck"):
        reg("delete", KEY + r"\Settings", "/v", name, "/f")


def uninstall():
    reg("delete", COMPONENT, "/f")
    appdata = subprocess.run([wine_run, "cmd", "/c", "echo %APPDATA%"], capture_output=True, text=True).stdout
    unix = subprocess.run([wine_run, "winepath", "-u", appdata.strip().splitlines()[-1].strip()],
                          capture_output=True, text=True).stdout.strip()
    shutil.rmtree(os.path.join(unix, "Qorvel Software", "Components", "x264enc5"), ignore_errors=True)
    return os.path.join(unix, "Qorvel Software", "Components", "x264enc5", "x264enc5.exe")


installed = uninstall()


def start(*args):
    return subprocess.Popen([wine_run, exe, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


try:
    # --- 1. The start-up update check -------------------------------------
    # Wine's prefix says Windows 7, released more than five years ago: no
    # newer program is offered for it, so the start asks the server nothing
    # (the version file itself is read by brix/product/tests/check_components.py).
    forget_checks()
    Server.files = {"/versions/kestrova.txt": b"version=9.50&info=https://example.test/new.html&download=x"}
    Server.asked = []
    proc = start()
    main = wait_for(lambda: main_windows(), 90)
    check(bool(main) and not visible_box("Updated Version Available"), "the main window comes without an offer")
    check("/versions/kestrova.txt" not in Server.asked, "an old Windows asks for no newer version")

    # --- 2. Help ----------------------------------------------------------
    if main:
        keys_to(main[0], "F1")
        help_pages = wait_for(lambda: [p for p in pages() if "/help/" in p], 30) or []
        expected = base + "/help/en/kestrova/win/index.html?software=Kestrova&appname=Kestrova&version=9.48"
        check(bool(help_pages) and help_pages[-1].startswith(expected),
              "F1 opens the help page with the usage query: %s" % (help_pages[-1:] or pages()))
    close_editors(proc)

    # --- 3. Install on demand in an export --------------------------------
    for run, data in (("damaged", program[:1000] + bytes([program[1000] ^ 1]) + program[1001:]), ("good", program)):
        offer(data)
        folder = os.path.join(work, run)
        os.makedirs(folder)
        project = os.path.join(folder, "walk.apj")
        subprocess.run([wine_run, make_project, windows(project)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        reg("add", KEY + r"\ExportDialog", "/v", "DefaultFolder", "/t", "REG_SZ", "/d", windows(folder), "/f")
        reg("delete", KEY + r"\ExportDialog", "/v", "Computer_FilePath", "/f")
        reg("add", KEY + r"\ExportDialog", "/v", "Computer_Preset", "/t", "REG_SZ", "/d", "TV NTSC", "/f")
        reg("add", KEY + r"\VideoOutput", "/v", "SelectedType", "/t", "REG_SZ", "/d", "4", "/f")
        reg("delete", KEY + r"\MainWindow", "/f")
        mark = len(log_lines(prefix))
        Server.asked = []
        proc = start(windows(project))
        try:
            if not wait_for(lambda: main_windows(), 90):
                check(False, "%s: the program's window came" % run)
                continue
            where = wait_for(lambda: laid_out(prefix, mark, 2060), 30)
            wizard = open_video_export(where) if where else None
            if not wizard:
                check(False, "%s: the export wizard opened" % run)
                continue
            xdotool("windowfocus", "--sync", wizard[0])
            xdotool("key", "Return")
            path = os.path.join(folder, "walk.mp4")
            if run == "damaged":
                # The refusal is said in the export's progress window, then
                # the export ends as failed.
                refused = wait_for(lambda: visible_box("Error"), 120)
                check(bool(refused), "damaged: the refused download is reported")
                while refused and visible_box("Error"):
                    answer_box("Error", "OK")
                for title in ("Video Export", "Error"):
                    if wait_for(lambda: visible_box(title), 10):
                        answer_box(title, "OK")
                check(not os.path.exists(path) or not visible("^Video saved$"), "damaged: no video is saved")
                check("/components/x264enc5.exe" in Server.asked, "damaged: the program was fetched")
                check(not os.path.exists(installed) and "Path" not in reg("query", COMPONENT, "/v", "Path"),
                      "damaged: nothing is installed")
            else:
                saved = wait_for(lambda: visible("^Video saved$"), 240)
                # A busy machine takes longer: the wait goes on while the file grows.
                grown = -1
                while not saved and os.path.exists(path) and os.path.getsize(path) > grown:
                    grown = os.path.getsize(path)
                    saved = wait_for(lambda: visible("^Video saved$"), 60)
                check(bool(saved), "good: \"Video saved\" was shown")
                check("/components/x264enc5.exe" in Server.asked, "good: the encoder program was fetched")
                check(os.path.exists(installed) and open(installed, "rb").read() == program,
                      "good: the encoder program is installed as offered")
                r = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                                   capture_output=True, text=True)
                video = [s for s in json.loads(r.stdout or "{}").get("streams", []) if s.get("codec_type") == "video"]
                check(len(video) == 1 and video[0].get("codec_name") == "h264",
                      "good: ffprobe reads the H.264 the installed program made %s" % r.stderr[-200:])
        finally:
            # "Video saved" has no Cancel: its "Close" is clicked.
            answer_box("Video saved", "Close")
            close_editors(proc)
finally:
    uninstall()
    forget_checks()
    for name in settings:
        reg("delete", KEY + r"\Software", "/v", name, "/f")
    reg("delete", MACHINE, "/v", "ComponentListKeys", "/f")
    server.shutdown()

print("components online: %d failed" % len(failures))
sys.exit(1 if failures else 0)
