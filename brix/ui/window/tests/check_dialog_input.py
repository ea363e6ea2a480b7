"""A dialog made from an in-memory template, met as a user meets it: the
program shows it under Wine on the virtual display, the screen is taken with
ImageMagick's import and probed (the dialog's dark background at the centre of
its client area, its title on the display's window), and a key pressed on the
display with xdotool ends it with the key's result.

Called as: check_dialog_input.py wine-run dialog_show.exe work-folder
"""
import os
import queue
import subprocess
import sys
import threading
import time
from contextlib import contextmanager

TITLE = "Kestrova dialog check"
DARK = (75, 75, 75)


def pixel(shot, x, y):
    out = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    # "0,0: (75,75,75)  #4B4B4B  srgb(75,75,75)"
    values = out.splitlines()[-1].split("(")[1].split(")")[0].split(",")
    return tuple(int(float(v)) for v in values[:3])


def crop_pixels(shot, x, y, width, height):
    """The pixels of a rectangle of the shot as {(x, y): (r, g, b)}."""
    out = subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8", "txt:-"],
                         capture_output=True, text=True, check=True).stdout
    pixels = {}
    for line in out.splitlines()[1:]:
        at, rest = line.split(":", 1)
        px, py = (int(v) for v in at.split(","))
        values = rest.split("(")[1].split(")")[0].split(",")
        pixels[(px, py)] = tuple(int(float(v)) for v in values[:3])
    return pixels


def press_until_ended(proc, window, key="Escape", tries=10):
    """Presses the key on the window until the program ends, and gives its
    exit status (None when it never ended). A press can be lost while the
    display has not yet given the window the focus, so it is repeated."""
    for _ in range(tries):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        try:
            return proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            pass
    return None


class ToolOutput:
    """A program's output, read on a thread line by line (as lists of words,
    or as whole lines without the white space around them), so that a wait
    for the next line can time out."""

    def read_lines(self, stream, words=True):
        self.lines = queue.Queue()
        threading.Thread(target=self._read, args=(stream, words), daemon=True).start()

    def _read(self, stream, words):
        for line in stream:
            self.lines.put(line.split() if words else line.strip())
        self.lines.put(None)

    def next_line(self, timeout):
        """The next line; None when the program has ended or printed nothing
        more within the timeout."""
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None


class SeenLines(ToolOutput):
    """A program's output lines, kept in `seen` as they are taken, with a wait
    for a line that matches."""

    def __init__(self, stream):
        self.seen = []
        self.read_lines(stream, words=False)

    def until(self, predicate, timeout=20):
        """The lines up to and with the first that matches, or None."""
        got = []
        end = time.time() + timeout
        while time.time() < end:
            line = self.next_line(max(0.1, end - time.time()))
            if line is None:
                return None
            self.seen.append(line)
            got.append(line)
            if predicate(line):
                return got
        return None


@contextmanager
def running(args, **options):
    """The program started with its output read as text; killed on the way
    out when it has not ended by then."""
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **options)
    try:
        yield proc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def lock_holder(n):
    """The process id in display n's lock file, or None."""
    try:
        with open(f"/tmp/.X{n}-lock") as lock:
            return int(lock.read().strip())
    except (OSError, ValueError):
        return None


def server_alive(pid):
    """Whether a process of that id runs (a lock without a number counts as
    held, since its server may still be writing it)."""
    if pid is None:
        return True
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


@contextmanager
def private_display():
    """A virtual display of this test's own, so that windows of tests running
    beside it never take the keyboard focus from the dialog."""
    for n in range(150, 250):
        # A number is taken while the server named in its lock runs; a lock
        # left by a server that was killed is stale, and Xvfb clears it.
        if os.path.exists(f"/tmp/.X{n}-lock"):
            if server_alive(lock_holder(n)):
                continue
        elif os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        server = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The display is ours only when our server holds its lock: a check
        # starting beside this one may have chosen the same number, and then
        # its server's socket appears while ours is still failing.
        ours = False
        for _ in range(100):
            if server.poll() is not None:
                break
            if os.path.exists(f"/tmp/.X11-unix/X{n}") and lock_holder(n) is not None:
                ours = lock_holder(n) == server.pid
                break
            time.sleep(0.1)
        if not ours:
            if server.poll() is None:
                server.terminate()
                server.wait()
            continue
        try:
            yield f":{n}"
        finally:
            server.terminate()
            server.wait()
        return
    raise RuntimeError("no virtual display could be started")


def run(wine_run, tool, work, key, expected):
    with running([wine_run, tool]) as proc:
        line = proc.stdout.readline().split()
        if not line or line[0] != "shown":
            return f"{key}: the dialog did not report itself shown ({line})"
        x, y, width, height = map(int, line[1:5])
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE],
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            return f"{key}: no window titled {TITLE!r} on the display"
        shot = os.path.join(work, f"dialog_input_{key}.png")
        colour = None
        for _ in range(50):  # the display maps the window a little later
            subprocess.run(["import", "-window", "root", shot], check=True)
            colour = pixel(shot, x + width // 2, y + height // 2)
            if colour == DARK:
                break
            time.sleep(0.1)
        if colour != DARK:
            return f"{key}: the centre of the dialog shows {colour}, not its background {DARK} ({shot})"
        status = press_until_ended(proc, found[0], key)
        if status is None:
            return f"{key}: the dialog did not end after the key was pressed"
        rest = proc.stdout.read()
        if status != expected:
            return f"{key}: the dialog ended with {status}, expected {expected} ({rest.strip()})"
        if f"command {expected}" not in rest:
            return f"{key}: the dialog's hook did not see command {expected} ({rest.strip()})"
        print(f"{key}: shown at {x},{y} {width}x{height}, background {colour}, ended with {status}")
        return None


def check_main(run, *variants):
    """The main of a check called as check_X.py wine-run tool work-folder:
    on a display of its own, run(wine_run, tool, work, *variant) for each
    variant (once with none when none is given); each failure it returns is
    printed, and the exit status is 1 when there was any."""
    wine_run, tool, work = sys.argv[1:4]
    with private_display() as display:
        os.environ["DISPLAY"] = display
        failures = [f for f in (run(wine_run, tool, work, *variant) for variant in variants or [()]) if f]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(check_main(run, ("Return", 1), ("Escape", 2)))
