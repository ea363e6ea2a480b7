"""What the checks of the canvas in the running editor share, beside the
general helpers of window_checks: the editor started on a project once its
window and canvas have laid themselves out, the canvas's logged layout and
the undo steps logged, input given as a user gives it, and each step waited
on until the program shows what it did (a log line, the saved file, the
window's title), never for a fixed time.

The display hands the editor's window thread the pointer's moves, the
buttons and the keys in the order they were made, so a step that only
queues input behind another needs no wait of its own; a step whose result
the check reads (a file, a log line, a window of another program) is waited
for."""
import atexit
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "tests"))
from window_checks import (check, close_editor, failures, forget_autosaves, keyboard_with, log_lines,  # noqa: E402,F401
                           keys_to, main_windows, placed, set_welcome, use_build, visible_box, wait_for,
                           window_controls, wine_prefix, xdotool)

ROOT = r"HKCU\Software\Qorvel Software\Kestrova"
SETTINGS = ROOT + r"\Settings"
# The settings the canvas checks set for themselves: no grid and no snapping
# (so that a gesture lands where the pointer went), no welcome dialog.
CHECK_SETTINGS = {"EnableCanvasGrid": "0", "EnableCanvasSnapping": "0", "EnableSnapping": "0",
                  "EnableWelcomeDialog": "0"}

_LAYOUT = re.compile(r"Canvas: client (-?\d+) (-?\d+) size (\d+) (\d+), frame (\d+) (\d+) size (\d+) (\d+), "
                     r"time (\d+), objects (\d+) (\d+)")
_OBJECT = re.compile(r"Canvas object: (-?\d+) (-?\d+) box (-?\d+) (-?\d+) (-?\d+) (-?\d+) \[(.*)\]")
# Logged once the panels take input again after an undo or a redo.
HISTORY_SHOWN = "History: the panels follow the restored project"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def work_folder(bindir, name):
    """An empty folder for the check's files under the build folder."""
    work = os.path.join(bindir, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    return work


def reg_values(wine_run, key):
    """The values of a key of the prefix's registry, name -> (type, data)."""
    out = subprocess.run([wine_run, "reg", "query", key], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"\s+(\S+)\s+(REG_\w+)\s*(.*)$", line.rstrip("\r"))
        if m:
            found[m.group(1)] = (m.group(2), m.group(3))
    return found


def reg_put(wine_run, key, name, kind, data):
    subprocess.run([wine_run, "reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def reg_remove(wine_run, key, name=None):
    subprocess.run([wine_run, "reg", "delete", key] + (["/v", name] if name else []) + ["/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prepare(wine_run, settings=None):
    """Readies the prefix for a canvas check: no undo snapshots of an earlier
    editor, and the settings CHECK_SETTINGS (with settings over them) set
    for the check and put back as they were when it ends."""
    forget_autosaves(wine_prefix(wine_run))
    wanted = dict(CHECK_SETTINGS, **(settings or {}))
    kept = reg_values(wine_run, SETTINGS)

    def put_back():
        for name in wanted:
            if name in kept:
                reg_put(wine_run, SETTINGS, name, *kept[name])
            else:
                reg_remove(wine_run, SETTINGS, name)

    atexit.register(put_back)
    for name, value in wanted.items():
        reg_put(wine_run, SETTINGS, name, "REG_SZ", value)


def canvas_layout(prefix, mark=0):
    """The canvas's last layout logged after mark: its screen origin, size,
    frame rectangle (client), time, object counts and the objects it shows
    (name: centre and box, client); None before one is logged."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = _LAYOUT.search(line)
        if m:
            v = [int(x) for x in m.groups()]
            found = {"origin": (v[0], v[1]), "size": (v[2], v[3]), "frame": tuple(v[4:8]), "time": v[8],
                     "count": v[9], "hittable": v[10], "objects": {}}
            continue
        m = _OBJECT.search(line)
        if m and found is not None:
            v = [int(x) for x in m.groups()[:6]]
            found["objects"][m.group(7)] = {"centre": (v[0], v[1]), "box": tuple(v[2:6])}
    return found


def steps_since(prefix, mark):
    """The undo steps the editor recorded since mark, by name."""
    return [line.split("Undo step: ", 1)[1] for line in log_lines(prefix)[mark:] if "Undo step: " in line]


def move(x, y):
    """The pointer to a screen point, once the display has it there."""
    xdotool("mousemove", "--sync", str(int(x)), str(int(y)))


def click(x, y, button="1", modifier=None, repeat=1):
    """A click at a screen point (a double click with repeat 2, its clicks
    80 ms apart as a hand makes them), with a modifier key held."""
    move(x, y)
    if modifier:
        xdotool("keydown", modifier)
    xdotool("click", "--repeat", str(repeat), "--delay", "80", button)
    if modifier:
        xdotool("keyup", modifier)


def steps(a, b, n=8):
    """n + 1 points from a to b."""
    return [(a[0] + (b[0] - a[0]) * i // n, a[1] + (b[1] - a[1]) * i // n) for i in range(n + 1)]


def drag(points, modifier=None, held=None, each=None):
    """A drag along the screen points with the left button, each move made
    once the display has the pointer at the one before, so that the program
    sees each of them; with a modifier key held throughout. each(i), if
    given, waits for what the move to points[i] does before the next;
    held() runs before the button is let go."""
    move(*points[0])
    if modifier:
        xdotool("keydown", modifier)
    xdotool("mousedown", "1")
    for i, p in enumerate(points[1:], 1):
        move(*p)
        if each:
            each(i)
    if held:
        held()
    xdotool("mouseup", "1")
    if modifier:
        xdotool("keyup", modifier)


def file_state(path):
    """What tells one save of the file from the next: the editor writes a
    temporary file and moves it over the project, so a new inode and time."""
    try:
        s = os.stat(path)
    except OSError:
        return None
    return s.st_ino, s.st_mtime_ns, s.st_size


class Editor:
    """The editor started on a project with its layout logged
    (KESTROVA_LOG_LAYOUT), once its main window is where it laid itself out
    and its canvas shows a layout that ready(layout) accepts."""

    def __init__(self, wine_run, kestrova, project, ready=lambda layout: True, what="the canvas shows the project",
                 shot=None):
        self.prefix = wine_prefix(wine_run)
        self.project = project
        self.mark = len(log_lines(self.prefix))
        env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")
        self.program = subprocess.Popen([wine_run, kestrova, "-open", windows_path(project)], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        program = self.program
        atexit.register(lambda: program.poll() is None and program.kill())
        windows = wait_for(main_windows, 180)
        check(len(windows) == 1, "the program shows one main window")
        if not windows:
            if shot:
                subprocess.run(["import", "-window", "root", shot], check=False)
            sys.exit(1)
        self.window = windows[0]
        xdotool("windowactivate", "--sync", self.window)
        layout = wait_for(lambda: self.settled(ready), 180)
        check(layout is not None, f"{what} ({self.layout()})")
        if not layout:
            self.close()
            sys.exit(1)
        self.origin = layout["origin"]
        self.frame = layout["frame"]

    def settled(self, ready):
        """The canvas's layout once the main window stands where it logged its
        own layout last (it logs it a moment after each layout, once the
        canvas was sized and drawn in it) and ready accepts the layout; None
        before."""
        if not placed(self.prefix, self.mark, self.window):
            return None
        layout = self.layout()
        return layout if layout and ready(layout) else None

    def lines(self, mark):
        return log_lines(self.prefix)[mark:]

    def log_mark(self):
        return len(log_lines(self.prefix))

    def logged(self, mark, text):
        return [line for line in self.lines(mark) if text in line]

    def layout(self):
        return canvas_layout(self.prefix, self.mark)

    def objects(self):
        return (self.layout() or {"objects": {}})["objects"]

    def steps_since(self, mark):
        return steps_since(self.prefix, mark)

    def screen(self, x, y):
        """A client point of the canvas on the screen."""
        return self.origin[0] + x, self.origin[1] + y

    def title(self):
        return " ".join(xdotool("getwindowname", self.window))

    def key(self, *keys, delay=None):
        keyboard_with(self.window)
        xdotool("key", *(["--delay", str(delay)] if delay else []), *keys)

    def tool(self, key):
        """Chooses a tool by its key; true once the canvas has it."""
        mark = self.log_mark()
        self.key(key)
        return bool(wait_for(lambda: self.logged(mark, "Canvas tool: "), 60))

    def select(self, x, y, name):
        """A click at a screen point; true once the canvas has selected the
        object name alone."""
        mark = self.log_mark()
        click(x, y)
        return bool(wait_for(lambda: [s for s in self.logged(mark, "Canvas selection: ")
                                      if s.endswith(f"Canvas selection: 1 [{name}]")], 60))

    def save(self, copy_as):
        """Ctrl+S, waiting until the editor has moved the written file over
        the project and taken the mark of a change from its title; the
        saved file copied to copy_as (a path). Answers copy_as."""
        before = file_state(self.project)
        self.key("ctrl+s")
        saved = wait_for(lambda: file_state(self.project) != before and "*" not in self.title(), 60)
        check(saved, f"Ctrl+S saved {os.path.basename(copy_as)} ({self.title()})")
        shutil.copy(self.project, copy_as)
        return copy_as

    def history(self, key, what):
        """Ctrl+Z or Ctrl+Y, waiting until the panels follow the restored
        project."""
        mark = self.log_mark()
        self.key(key)
        check(bool(wait_for(lambda: self.logged(mark, HISTORY_SHOWN), 60)), f"{what} is carried out")

    def undo(self, what="Ctrl+Z"):
        self.history("ctrl+z", what)

    def redo(self, what="Ctrl+Y"):
        self.history("ctrl+y", what)

    def close(self):
        close_editor(self.window, self.program)
