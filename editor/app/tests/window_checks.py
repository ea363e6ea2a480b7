"""What the checks of the running program share: the checks counted and
their failures, xdotool, the program's main windows on the display, a wait
for a condition, and the lines of the program's logs in the Wine prefix."""
import atexit
import ctypes
import ctypes.util
import contextlib
import glob
import http.server
import os
import re
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from wait_for import wait_for  # noqa: E402,F401

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def xdotool(*args):
    run = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return run.stdout.split()


def window_title(window):
    """The window's caption."""
    return " ".join(xdotool("getwindowname", window))


def windows_path(path):
    """The path as the program under Wine names it, on its Z: drive."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main_windows():
    """The editor's main windows on the display. Once there is one, a start-up
    splash still in front is closed as a user closes it, with a click on it,
    so that the check's own input reaches the editor."""
    found = xdotool("search", "--onlyvisible", "--name", " - Kestrova$")
    if found:
        for splash in splash_windows():
            xdotool("mousemove", "--window", splash, "5", "5", "click", "1")
        wait_for(lambda: not splash_windows(), 3)
    return found


def untitled_windows():
    """The program's visible windows without a title (its menus, its splash)."""
    return [w for w in xdotool("search", "--onlyvisible", "--class", "kestrova.exe")
            if not xdotool("getwindowname", w)]


def splash_windows():
    """The start-up splash: a visible window of the program without a title,
    larger than its hidden helper windows. Each as (window, x, y, width, height)."""
    found = []
    for window in xdotool("search", "--onlyvisible", "--class", "kestrova.exe"):
        if xdotool("getwindowname", window):
            continue
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                                  text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if int(values.get("WIDTH", 0)) >= 200 and int(values.get("HEIGHT", 0)) >= 100:
            found.append(window)
    return found


def x_geometry(window):
    """The window's (x, y, width, height) on the display."""
    g = dict(v.split("=") for v in xdotool("getwindowgeometry", "--shell", window) if "=" in v)
    return tuple(int(g.get(k, 0)) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def placed(prefix, mark, window):
    """The window's last placement logged after mark (the window logs it when
    KESTROVA_LOG_LAYOUT is set) once the display has the window there, as
    (x, y, width, height); None before."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Layout: window (-?\d+) (-?\d+) (\d+) (\d+),", line)
        if m:
            found = tuple(int(v) for v in m.groups())
    return found if found and x_geometry(window) == found else None


def keyboard_with(window, seconds=30):
    """The display's keyboard goes to the window (Wine gives it the X input
    focus once it has taken a click)."""
    return wait_for(lambda: xdotool("getwindowfocus") == [window], seconds)


def keys_to(window, *keys):
    """Presses and releases the keys in the window as the keyboard does: the
    window takes the display's input focus, then each key goes through the X
    server's test input, press and release alike. Not "xdotool key --window":
    it presses through the test input while the window has the focus, but
    when the press closed the window (Return or Escape on a box) the release
    goes as a synthetic event to a window that is gone, and the X server
    keeps the key held down for every later check of the session (a later
    press of it then reaches no window: Return no longer chose a menu item).
    A window that never takes the focus gets the keys as synthetic events,
    press and release alike (xdotool uses the test input only for the
    window that has the focus)."""
    xdotool("windowfocus", "--sync", window)
    if keyboard_with(window):
        xdotool("key", *keys)
    else:
        xdotool("key", "--window", window, *keys)


def held_keys():
    """The names of the keys the X server holds down (none while no key of
    the real keyboard is pressed, as on the test display)."""
    try:
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    except OSError:
        return []
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
    x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
    x11.XKeysymToString.restype = ctypes.c_char_p
    x11.XKeysymToString.argtypes = [ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        return []
    keymap = ctypes.create_string_buffer(32)
    x11.XQueryKeymap(display, keymap)
    names = []
    for code in range(8, 256):
        if keymap.raw[code // 8] & (1 << (code % 8)):
            name = x11.XKeysymToString(x11.XkbKeycodeToKeysym(display, code, 0, 0))
            names.append(name.decode() if name else str(code))
    x11.XCloseDisplay(display)
    return names


def wine_prefix(wine_run):
    """The Wine prefix wine-run starts programs in."""
    return os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(wine_run), "wineprefix")


def log_lines(prefix):
    lines = []
    pattern = os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Qorvel Software/Kestrova/Logs/*.txt")
    for name in sorted(glob.glob(pattern)):
        with open(name, encoding="utf-8", errors="replace") as f:
            lines += f.read().splitlines()
    return lines


_build = {}


def use_build(wine_run):
    """Starts a check on the build of wine_run: ends the programs an earlier
    check left running in its prefix (a check killed at its time-out leaves
    its editor, perhaps with a question open, on the display, where its
    windows would be taken for this check's), and remembers the build for
    answer_box. Only for checks that run alone (RUN_SERIAL): the programs of
    any other test in the prefix would be ended too."""
    _build["wine_run"] = wine_run
    if xdotool("search", "--onlyvisible", "--class", r"\.exe$"):
        end_programs()
    # A key an earlier check left held down in the X server (see keys_to)
    # would swallow this check's presses of it.
    held = held_keys()
    if held:
        print("note: releasing the keys an earlier check left held down: " + " ".join(held))
        xdotool("keyup", *held)
    # An editor that was ended leaves its undo snapshots, which the next
    # start offers back before it takes any input.
    forget_autosaves(wine_prefix(wine_run))


def end_programs():
    """Kills the programs whose windows are on the display (Wine names each
    window's process); the hidden ones that hold Wine's desktop for the run
    stay."""
    print("note: ending the programs an earlier check left running")
    for window in xdotool("search", "--onlyvisible", "--class", r"\.exe$"):
        for pid in xdotool("getwindowpid", window):
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass
    wait_for(lambda: not xdotool("search", "--onlyvisible", "--class", r"\.exe$"))


def stand_in_browser(work):
    """A browser for the check: "xdg-open" and "firefox" in a folder of the
    run, each noting the address it is given (Wine hands a web address to
    them). Answers the environment whose PATH finds them first and the file
    of noted addresses (see opened_pages)."""
    opened = os.path.join(work, "opened-pages.txt")
    folder = os.path.join(work, "bin")
    os.makedirs(folder, exist_ok=True)
    for name in ("xdg-open", "firefox"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + opened + '"\n')
        os.chmod(path, 0o755)
    return dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"]), opened


def opened_pages(opened):
    """The addresses the stand-in browser was given, in order."""
    if not os.path.exists(opened):
        return []
    with open(opened) as f:
        return [line.strip() for line in f if line.strip()]


def visible_box(title):
    return xdotool("search", "--onlyvisible", "--name", f"^{title}$")


def answer_box(title, caption, seconds=60):
    """Answers the question box titled title with a click on its button
    caption, as a user does; true once the box is gone. The button's place
    comes from the box itself (tests/tools/BoxButton.cpp): keys would reach
    whichever button the box gave its focus, if it gave one yet. Without a
    build (use_build) the box's second button is chosen with Tab and Space."""
    end = time.time() + seconds
    while time.time() < end and visible_box(title):
        if "wine_run" not in _build:
            box = visible_box(title)[0]
            xdotool("windowactivate", "--sync", box)
            xdotool("key", "--window", box, "Tab", "space")
        else:
            tool = os.path.join(os.path.dirname(_build["wine_run"]), "editor", "app", "box_button.exe")
            found = subprocess.run([_build["wine_run"], tool, title, caption], capture_output=True, text=True,
                                   timeout=120).stdout.split()
            if len(found) == 2:
                xdotool("mousemove", "--sync", found[0], found[1], "click", "1")
        wait_for(lambda: not visible_box(title), 10)
    return not visible_box(title)


def close_editor(window, process, seconds=120, answers=()):
    """Closes the editor as a user does, with a click and Alt+F4, and answers
    its closing questions without changing files: a handed-over composition
    is not exported ("Cancel" on "Montello Export") and a changed project is
    not saved ("Discard" on "Unsaved project"); answers adds (title, caption)
    pairs of the check's own, such as a question that comes once the window
    has closed. The program's exit code, or None when it had to be killed."""
    # The keys a check pressed are all released (see keys_to): checked here,
    # at the end of each editor, so that the check that left one held fails
    # rather than a later one whose presses of it reach no window.
    held = held_keys()
    check(not held, "no key is left held down (%s)" % " ".join(held))
    if held:
        xdotool("keyup", *held)
    xdotool("mousemove", "--window", window, "300", "10", "click", "1")
    # A popup that had the focus and closed leaves it on the root window,
    # where no click brings it back: the window is then given it.
    if not keyboard_with(window, 5):
        xdotool("windowfocus", "--sync", window)
        keyboard_with(window)
    xdotool("key", "alt+F4")
    end = time.time() + seconds
    # After an export that failed with its error boxes, Alt+F4 under Wine
    # can reach no window of the editor; a user whose keys did nothing then
    # clicks the caption's close box, and so does the check.
    again = time.time() + 15
    while time.time() < end and process.poll() is None:
        asked = False
        for title, caption in (("Montello Export", "Cancel"), ("Unsaved project", "Discard"), *answers):
            if visible_box(title):
                asked = True
                answer_box(title, caption, max(end - time.time(), 1))
        if not asked and again and time.time() > again and window in main_windows():
            again = None
            width = x_geometry(window)[2]
            print("Alt+F4 brought no close within 15 s: the caption's close box is clicked", flush=True)
            if width:
                xdotool("mousemove", "--window", window, str(width - 15), "12", "click", "1")
        time.sleep(0.2)
    try:
        return process.wait(timeout=1)
    except subprocess.TimeoutExpired:
        # Said in the check's output: a close that never comes costs the
        # whole wait, and the windows left on the display tell why.
        shown = [window_title(w) for w in xdotool("search", "--onlyvisible", "--name", ".")]
        print("the editor did not close within %d s and is ended; on the display: %s" % (seconds, shown), flush=True)
        process.kill()
        # A killed run leaves its run lock and snapshots: the next start of
        # this check would ask about them before taking any input.
        if "wine_run" in _build:
            process.wait()
            forget_autosaves(wine_prefix(_build["wine_run"]))
        return None


def close_editors(process):
    """Closes every main window of the editor as close_editor does, and ends
    the process when it is still there after that."""
    for window in main_windows():
        close_editor(window, process)
    if process.poll() is None:
        process.kill()


def forget_autosaves(prefix):
    """Removes the undo snapshots and the run lock an editor killed by an
    earlier check left behind: a plain start would offer the snapshots back
    ("Auto saved project found") and ask whether the last run crashed
    ("Abnormal Termination Detected") before taking any input."""
    pattern = os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Qorvel Software/Kestrova/autosave/*")
    locks = [os.path.join(prefix, "drive_c/users/*", folder, "_kestrova_rl_*") for folder in ("Temp", "AppData/Local/Temp")]
    for name in glob.glob(pattern) + [lock for place in locks for lock in glob.glob(place)]:
        if os.path.isfile(name):
            os.remove(name)


def set_welcome(wine_run, shown):
    """Turns the welcome dialog of a plain start on or off
    ("EnableWelcomeDialog" of the program's settings). The checks of other
    things turn it off so that the main window takes their input first."""
    subprocess.run([wine_run, "reg", "add", r"HKCU\Software\Qorvel Software\Kestrova\Settings", "/v",
                    "EnableWelcomeDialog", "/t", "REG_SZ", "/d", "1" if shown else "0", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def forget_split_ratios(wine_run):
    """Removes the splitter places a user (or an earlier check) dragged to, so
    that the main window lays its panels out as on a first start."""
    for name in ("MoveBarCompositionRatio", "MoveBarTabsRatio"):
        subprocess.run([wine_run, "reg", "delete", r"HKCU\Software\Qorvel Software\Kestrova\Settings", "/v",
                        name, "/f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fresh_start(wine_run, work):
    """Starts a check of the editor: the build's programs ended (use_build),
    the prefix as a first start leaves it (no undo snapshots, no welcome
    dialog, the splitters where a first start puts them, so that the
    timeline's rows sit below the canvas) and a folder of this run. Answers
    the prefix and that folder."""
    use_build(wine_run)
    prefix = wine_prefix(wine_run)
    forget_autosaves(prefix)
    set_welcome(wine_run, False)
    forget_split_ratios(wine_run)
    work = os.path.join(work, str(os.getpid()))
    os.makedirs(work, exist_ok=True)
    return prefix, work


def example_project(wine_run, make_project, work):
    """fresh_start for a check that opens the example project, made in the
    run's folder. Answers the prefix, that folder and the project's path."""
    prefix, work = fresh_start(wine_run, work)
    project = os.path.join(work, "p.apj")
    subprocess.run([wine_run, make_project, "Z:" + project.replace("/", "\\")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return prefix, work, project


def drag(x0, y0, x1, y1, steps=12):
    """A drag with the left button held, in even steps from (x0, y0) to (x1,
    y1), as a hand moves it."""
    xdotool("mousemove", str(x0), str(y0))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    for step in range(1, steps + 1):
        xdotool("mousemove", str(x0 + (x1 - x0) * step // steps), str(y0 + (y1 - y0) * step // steps))
        time.sleep(0.05)
    xdotool("mouseup", "1")


def click(x, y, button="1"):
    xdotool("mousemove", str(x), str(y), "click", button)


def laid_out(prefix, mark, button):
    """The client origin on the screen and the command button's place and
    size there, from the log lines after mark (the window logs its layout
    when KESTROVA_LOG_LAYOUT is set); None until both are logged."""
    client, place = None, None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Layout: client (-?\d+) (-?\d+),", line)
        if m:
            client = (int(m.group(1)), int(m.group(2)))
        m = re.search(r"Layout: button %d at (-?\d+) (-?\d+) size (\d+) (\d+)" % button, line)
        if m:
            place = tuple(int(v) for v in m.groups())
    return (client, place) if client and place else None


def open_video_export(where, shot=None, menu_shot=None, menu_drawn=None, downs=1):
    """Clicks the Save Video button (where: laid_out's answer for button
    2060) and chooses the menu's first item ("Video File"), or the item that
    many Down keys reach (3: "DVD Movie Disc"), with the keys:
    the export wizard's windows, or [] (with a screenshot to shot, if
    given). A busy machine may show the menu after the keys were sent: the
    menu is closed and opened again. menu_shot, if given, is the screen
    taken while the menu is open (the first time); with menu_drawn (a test
    of the screenshot's path) it is taken again until the menu's window,
    which comes before its paint, passes it, for at most 20 s."""
    (cx, cy), (bx, by, bw, bh) = where
    for _ in range(3):
        before = untitled_windows()
        xdotool("mousemove", "--sync", str(cx + bx + bw // 2), str(cy + by + bh // 2), "click", "1")
        # The menu is a window of its own without a title: the keys go to it
        # once it is on the display.
        menu = wait_for(lambda: [w for w in untitled_windows() if w not in before])
        if menu:
            if menu_shot and not os.path.exists(menu_shot):
                def drawn():
                    subprocess.run(["import", "-window", "root", menu_shot], timeout=30)
                    return menu_drawn is None or menu_drawn(menu_shot)
                wait_for(drawn, 20)
            xdotool("key", *(["Down"] * downs + ["Return"]))
            wizard = wait_for(lambda: xdotool("search", "--onlyvisible", "--name",
                                              "^Export Video$|^Kestrova Animation Software$"))
            if wizard:
                return wizard
        xdotool("key", "Escape", "Escape")
        wait_for(lambda: not [w for w in untitled_windows() if w not in before])
    if shot:
        subprocess.run(["import", "-window", "root", shot], timeout=30)
    return []


@contextlib.contextmanager
def display_dpi(wine_run, dpi):
    """The programs started within run at `dpi` (display scaling of dpi / 96):
    Wine's "LogPixels" of HKCU\\Control Panel\\Desktop in the test prefix,
    set for the while and put back (or removed) afterwards."""
    desktop = r"HKCU\Control Panel\Desktop"

    def reg(*args):
        return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True)

    kept = None
    for line in reg("query", desktop, "/v", "LogPixels").stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "LogPixels":
            kept = int(words[2], 0)
    reg("add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    try:
        yield
    finally:
        if kept is None:
            reg("delete", desktop, "/v", "LogPixels", "/f")
        else:
            reg("add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(kept), "/f")


def window_controls(title):
    """The visible controls of the window titled title, as the program has
    them (tests/tools/WindowControls.cpp, with the build of use_build): each
    a dict of class, id, style, x, y, w, h (on the screen), front (no other
    window lies over its centre) and text; [] when there is no such window."""
    if "wine_run" not in _build:
        return []
    tool = os.path.join(os.path.dirname(_build["wine_run"]), "editor", "app", "window_controls.exe")
    out = subprocess.run([_build["wine_run"], tool, title], capture_output=True, text=True, timeout=120).stdout
    controls = []
    for line in out.splitlines():
        fields = line.rstrip("\r").split("\t")
        if len(fields) < 8:
            continue
        controls.append({"class": fields[0], "id": int(fields[1]), "style": int(fields[2], 16),
                         "x": int(fields[3]), "y": int(fields[4]), "w": int(fields[5]), "h": int(fields[6]),
                         "front": fields[7] == "1", "text": fields[8] if len(fields) > 8 else ""})
    return controls


def read_project(path):
    """The chunks of a saved project by the independent chunk reader, or
    None while the file is cut short (being written)."""
    from sdf_chunks import parse
    try:
        data = open(path, "rb").read()
        _, _, root_size = struct.unpack_from("<HHQ", data, 12)
        return parse(data, 24, 24 + root_size)
    except Exception:
        return None


_editors = []


def start_editor(wine_run, exe, *args, env=None):
    """Starts the editor with the arguments. An editor started this way that a
    failed step left running is ended when the check exits (end_left_editors)."""
    editor = subprocess.Popen([wine_run, exe, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _editors.append(editor)
    return editor


@atexit.register
def end_left_editors():
    """Ends the editors start_editor started that still run: one left by a
    failed step would take the clicks of the checks that come after it."""
    if any(p.poll() is None for p in _editors):
        for p in _editors:
            if p.poll() is None:
                p.kill()
        end_programs()
    _editors.clear()


def last_match(prefix, pattern, mark):
    """The last match of pattern in the log's lines after mark, or None."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = pattern.search(line)
        if m:
            found = m
    return found


def start_report_service():
    """A stand-in for the maker's report service on 127.0.0.1: (its base
    address for "ReportHost", the list of reports it took as (path,
    content type, body), the server to shut down)."""
    reports = []

    class ReportService(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            reports.append((self.path, self.headers.get("Content-Type"), body.decode("utf-8", "replace")))
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ReportService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return "http://127.0.0.1:%d" % server.server_address[1], reports, server
