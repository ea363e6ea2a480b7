"""What the checks of the running program share: the checks counted and
their failures, xdotool, the program's main windows on the display, a wait
for a condition, and the lines of the program's logs in the Wine prefix."""
import glob
import os
import subprocess
import time

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def xdotool(*args):
    run = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return run.stdout.split()


def main_windows():
    return xdotool("search", "--onlyvisible", "--name", " - Kestrova$")


def wait_for(condition, seconds):
    end = time.time() + seconds
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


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
