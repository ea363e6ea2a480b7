#!/usr/bin/env python3
"""The cloud project commands of the running program, met as a user meets
them (clicks and keys on the test display), against the stand-in for the
Dropbox API of the provider's own check (Python on 127.0.0.1 over TLS, with
a certificate authority made for the run and trusted by the test prefix
only while the check runs); the service's hosts are the program's settings:

- with no account linked, "Save Project to Dropbox" (chosen in the
  menu with the keys) opens the service's sign-in page in the browser and
  waits; Cancel in the progress window ends the command with no dialog and
  no request to the service;
- chosen again, the sign-in completes through the program's URL scheme (the
  stand-in browser's redirect starts a second copy of the program, whose
  hand-off reaches the first); the cloud file dialog lists the drive; a name
  typed and Upload put the project on the drive, and "Success" says so. What
  arrived is byte for byte the project the program saves itself;
- "Download Project from Dropbox" lists the drive again; the project chosen
  and "Load File(s)" download it and open it in the main window; saved to
  the drive again under another name it arrives with the same chunks and
  texts (object identities are made anew by each load).

Arguments: wine-run, kestrova.exe, make_example_project.exe, net_probe.exe, a
work folder."""
import glob
import os
import re
import ssl
import subprocess
import sys
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "brix", "net", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
from window_checks import (answer_box, check, click, close_editor, example_project, failures,  # noqa: E402
                           keyboard_with, log_lines, main_windows, opened_pages, read_project, stand_in_browser,
                           untitled_windows, visible_box, wait_for, window_controls, window_title, windows_path,
                           xdotool)
import test_certificates as ta  # noqa: E402
from dropbox_service import Service  # noqa: E402

wine_run, exe, make_project, net_probe, work = sys.argv[1:6]
prefix, work, project = example_project(wine_run, make_project, work)
ca = ta.authority("Kestrova Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
client = ssl.create_default_context(cafile=None)
client.load_verify_locations(cadata=open(ca_der, "rb").read())


def probe(*args):
    run = subprocess.run([wine_run, net_probe, *args], capture_output=True, text=True, timeout=180)
    lines = [line.strip() for line in run.stdout.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def logged(mark, pattern):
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


def run_command(command):
    """Chooses the cloud command from the whole menu that Alt shows, with the
    keys, as a user does: File, up past Exit, Video Tutorials and Back Up to
    "Cloud Upload/Download", then its item (save to Dropbox first, download
    second). True once the log says the command started."""
    downs = ["Down"] if command == 2056 else []
    for _ in range(3):
        mark = len(log_lines(prefix))
        before = untitled_windows()
        xdotool("key", "alt")
        if wait_for(lambda: [w for w in untitled_windows() if w not in before], 10):
            # Up from the first item wraps to Exit at the foot of File.
            xdotool("key", "--delay", "150", "Down", "Right", "Up", "Up", "Up", "Up", "Right", *downs, "Return")
            if wait_for(lambda: logged(mark, r"Cloud: command %d" % command), 15):
                return True
        xdotool("key", "Escape", "Escape", "Escape")
        wait_for(lambda: not [w for w in untitled_windows() if w not in before], 10)
    return False


def success():
    """Answers the box that tells of a finished upload; true once it came
    and went."""
    if not wait_for(lambda: visible_box("Success"), 60):
        return False
    return answer_box("Success", "OK", 60) or wait_for(lambda: not visible_box("Success"), 20) is not None


def project_shape(chunks):
    """A project's chunks with their tags, types and texts, without the
    values of other types; None for a file the reader refuses."""
    if chunks is None:
        return None
    return [(tag, kind, project_shape(value) if kind == 0 else value if kind == 6 else None)
            for tag, kind, value in chunks]


def enabled(title, id_):
    c = control(title, id_)
    return c is not None and not c["style"] & 0x08000000


def choose_first_row(title):
    """Clicks the first row of the dialog's file list (below the column
    header); true once OK is enabled for it."""
    listed = control(title, 101)
    if not listed:
        return False
    for y in (30, 26, 34, 38):
        click(listed["x"] + 40, listed["y"] + y)
        if wait_for(lambda: enabled(title, 1), 5):
            return True
    return False


def upload_through_dialog(title, name):
    """Types the name into the save dialog and presses Upload."""
    field = control(title, 202)
    if not field:
        return False
    click(field["x"] + field["w"] // 2, field["y"] + field["h"] // 2)
    # The name offered first is cleared as a user clears it.
    xdotool("key", "End", "shift+Home", "BackSpace")
    xdotool("type", "--delay", "40", name)
    wait_for(lambda: (control(title, 1) or {}).get("text") == "Upload", 5)
    return press(title, 1)


def downloads():
    """The files of the cloud downloads folder in the test prefix's documents."""
    found = []
    for folder in glob.glob(os.path.join(prefix, "drive_c/users/*/Documents/Kestrova Animation Software Projects/"
                                                 "Cloud Downloads")):
        found += [os.path.join(folder, n) for n in os.listdir(folder)]
    return found


for old_file in downloads():
    os.remove(old_file)
service = Service(cert)
trusted = False
probe("cloud-reset")
for name in ("DropboxApiHost", "DropboxContentHost", "DropboxAuthHost"):
    probe("cloud-set", name, service.base)
probe("cloud-set", "DropboxClientId", service.client_id)
for attempt in range(5):
    probe("trust", "add", windows_path(ca_der))
    if probe("get", service.base + "/ping", windows_path(os.path.join(work, "ping.txt"))) == "ok":
        trusted = True
        break
check(trusted, "the test prefix trusts the run's authority")
del service.log[:]

SAVE = "Dropbox: Save project"
OPEN = "Dropbox: Select File to Open"
UPLOADING = "Uploading to Dropbox"
env, opened = stand_in_browser(work)
start = len(log_lines(prefix))
editor = subprocess.Popen([wine_run, exe, "-open", windows_path(project)], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
try:
    window = wait_for(lambda: main_windows(), 90)
    check(bool(window), "the main window appears")
    if window:
        # The project changed (every object deleted) and saved in place with
        # Ctrl+S: the program's own file of the project it holds, for the
        # upload's bytes to be compared with.
        before = os.path.getmtime(project)
        xdotool("mousemove", "--window", window[0], "300", "10", "click", "1")
        keyboard_with(window[0])
        xdotool("key", "ctrl+a", "Delete")
        wait_for(lambda: window_title(window[0]).startswith("p.apj*"), 20)
        xdotool("key", "ctrl+s")
        check(wait_for(lambda: not window_title(window[0]).startswith("p.apj*") and
                       os.path.getmtime(project) != before, 30) is not None, "Ctrl+S saves the changed project")

        # --- No account linked: the sign-in page opens; Cancel ends it all.
        check(run_command(2059), "the menu runs Save Project to Dropbox")
        page = wait_for(lambda: opened_pages(opened), 60)
        check(bool(page) and page[-1].startswith(service.base + "/oauth2/authorize?") and
              "client_id=" + service.client_id in page[-1] and "redirect_uri=qorvel.kestrova" in page[-1],
              "with no account linked the sign-in page opens in the browser (%s)" % page)
        waiting = wait_for(lambda: visible_box(UPLOADING), 20)
        check(bool(waiting), "the progress window waits for the sign-in")
        mark = len(log_lines(prefix))
        if waiting:
            xdotool("windowactivate", "--sync", waiting[0])
            xdotool("key", "Escape")
        check(wait_for(lambda: logged(mark, r"Cloud: the link step was cancelled"), 30) is not None,
              "Cancel ends the command at the link step")
        check(not visible_box(SAVE) and not visible_box(UPLOADING), "no cloud dialog is shown after the cancel")
        check(not service.log, "nothing reached the service (%s)" % [e[2] for e in service.log])

        # --- Signed in through the redirect, then saved to the drive.
        pages_before = len(opened_pages(opened))
        check(run_command(2059), "Save Project to Dropbox runs again")
        page = wait_for(lambda: opened_pages(opened)[pages_before:], 60)
        redirect = None
        if page:
            answer = urllib.request.build_opener(urllib.request.HTTPSHandler(context=client))
            request = urllib.request.Request(page[0])
            try:
                answer.open(request)
            except urllib.error.HTTPError as e:
                redirect = e.headers.get("Location") if e.code == 302 else None
            except ValueError as e:
                # urllib refuses to follow the program's own scheme.
                redirect = str(e)
        check(redirect is not None and redirect.startswith("qorvel.kestrova:dropboxauth?code="),
              "the sign-in page redirects to the program's address (%s)" % redirect)
        if redirect:
            subprocess.run([wine_run, exe, redirect], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, timeout=120)
        dialog = wait_for(lambda: window_controls(SAVE), 60)
        check(bool(dialog), "after the sign-in the save dialog opens")
        check([e[2] for e in service.log if e[2] == "/oauth2/token"] == ["/oauth2/token"],
              "the sign-in's code is exchanged once")
        if dialog:
            wait_for(lambda: logged(mark, r'Cloud dialog: listed "/"'), 30)
            mark = len(log_lines(prefix))
            check(upload_through_dialog(SAVE, "Cloud Story"), "a name is typed and Upload pressed")
            check(success(), "the upload ends with \"Success\"")
        sent = service.files.get("/cloud story.apj")
        check(sent is not None and sent[0] == "/Cloud Story.apj",
              "the project arrives as /Cloud Story.apj (%s)" % list(service.files))
        uploaded = sent[1] if sent else b""
        kept = open(project, "rb").read()
        check(uploaded == kept,
              "what arrived is byte for byte the project the program saved on the computer (%d and %d bytes)" %
              (len(uploaded), len(kept)))

        # --- Opened from the drive.
        mark = len(log_lines(prefix))
        check(run_command(2056), "the menu runs Download Project")
        listed = wait_for(lambda: logged(mark, r'Cloud dialog: listed "/", (\d+) files'), 60)
        check(listed is not None and listed.group(1) == "1", "the open dialog lists the drive's file (%s)" %
              (listed.group(0) if listed else "none"))
        if listed:
            check(choose_first_row(OPEN), "a click on the project's row enables OK")
            check((control(OPEN, 1) or {}).get("text") == "Load File(s)", "the open dialog offers Load File(s)")
            press(OPEN, 1)
        got = wait_for(lambda: logged(mark, r'Cloud: download of "(.+)" from Dropbox: (\d)'), 60)
        check(got is not None and got.groups() == ("/Cloud Story.apj", "0"),
              "the project is downloaded (%s)" % (got.group(0) if got else "none"))
        titled = wait_for(lambda: [w for w in main_windows() if "Cloud Story" in " ".join(
            xdotool("getwindowname", w))], 60)
        check(bool(titled), "the main window opens the downloaded project")

        # --- Saved again from the opened copy: the same bytes arrive.
        mark = len(log_lines(prefix))
        check(run_command(2059), "Save Project to Dropbox runs on the opened copy")
        if wait_for(lambda: window_controls(SAVE), 60):
            wait_for(lambda: logged(mark, r'Cloud dialog: listed "/"'), 30)
            check(upload_through_dialog(SAVE, "Second"), "another name is typed and Upload pressed")
            check(success(), "the second upload ends with \"Success\"")
        again = service.files.get("/second.apj")
        # Object identities are made anew by each load: the two files agree
        # in every chunk and every text, read by the independent chunk reader.
        shapes = []
        for name, data in (("first.apj", uploaded), ("second.apj", again[1] if again else b"")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
            shapes.append(project_shape(read_project(os.path.join(work, name))))
        check(shapes[0] is not None and shapes[0] == shapes[1],
              "the opened copy saves back the same project (%d and %d bytes)" %
              (len(uploaded), len(again[1]) if again else 0))

        # --- A picture from the drive joins the project as media; it is
        # kept where the project can find it again, not in a temporary
        # folder.
        picture = subprocess.run(["convert", "-size", "40x30", "xc:#3060C0", "png:-"], capture_output=True).stdout
        service.add_file("/picture.png", picture)
        mark = len(log_lines(prefix))
        check(run_command(2056), "Download Project from Dropbox runs again")
        listed = wait_for(lambda: logged(mark, r'Cloud dialog: listed "/", (\d+) files'), 60)
        if listed:
            # The rows in the service's order: "Cloud Story.apj",
            # "picture.png", "Second.apj".
            choose_first_row(OPEN)
            xdotool("key", "Down")
            press(OPEN, 1)
        got = wait_for(lambda: logged(mark, r'Cloud: download of "(.+)" from Dropbox: (\d)'), 60)
        check(got is not None and got.groups() == ("/picture.png", "0"),
              "the picture is downloaded (%s)" % (got.group(0) if got else "none"))
        kept_media = [p for p in downloads() if p.endswith("picture.png")]
        check(len(kept_media) == 1 and open(kept_media[0], "rb").read() == picture,
              "the picture is kept byte for byte in the cloud downloads folder (%s)" % kept_media)
        check(wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("Cloud Story.apj*")], 30),
              "the picture changes the opened project (%s)" % [window_title(w) for w in main_windows()])
finally:
    for window in main_windows():
        close_editor(window, editor)
    if editor.poll() is None:
        editor.kill()
    probe("cloud-reset")
    probe("trust", "remove", windows_path(ca_der))
    service.close()

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
