"""The themed gallery met as a user meets it: the gallery program shows one
dark dialog with a section per control family on a virtual display of its
own; the screen is taken with ImageMagick's import in each state and the
points the sections recorded are probed:

- enabled: as shown, the pointer parked beside the dialog;
- hot: the pointer moved with xdotool onto each control that has hot probes;
- pressed: the left button held down on each control that has pressed probes
  (the pointer then leaves the control before the button is released, so
  nothing is clicked);
- disabled: after the program disabled every control on a command file.

Each section's part of the enabled and of the disabled screen is compared
with its expected image (gallery/expected-SECTION-STATE.png): it passes when
fewer than 0.5% of its pixels (at least 10) differ by more than 8% (compare
-metric AE -fuzz 8%). The expected images are written only when the script
is given --regenerate; a section with controls and no expected image fails.

Called as: check_themed_gallery.py [--regenerate] wine-run gallery.exe work-folder
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "window", "tests"))
from check_dialog_input import private_display  # noqa: E402

TITLE = "Kestrova themed gallery"
DARK = (75, 75, 75)
PARK = (1010, 750)  # the pointer's place beside the dialog
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gallery")
FUZZ = "8%"
WAIT = 5.0  # seconds a state may take to show


class Screen:
    """One screenshot, read as raw RGB bytes."""

    def __init__(self, path):
        self.path = path
        subprocess.run(["import", "-window", "root", path], check=True)
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                              check=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                                   check=True).stdout

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


def rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def probe_problems(screen, probes):
    problems = []
    for p in probes:
        if not p["found"]:
            problems.append(f"{p['section']}/{p['name']}: control {p['id']} is missing")
            continue
        seen = screen.pixel(p["x"], p["y"])
        want = rgb(p["expected"])
        if seen is None or any(abs(a - b) > p["tolerance"] for a, b in zip(seen, want)):
            problems.append(f"{p['section']}/{p['name']} ({p['state']}, control {p['id']}): "
                            f"{seen} at {p['x']},{p['y']}, expected {want} within {p['tolerance']}")
    return problems


def settled(path, probes, extra=None):
    """Takes the screen until every probe (and the extra test) passes or the
    wait is over; answers the last screen and its problems."""
    deadline = time.time() + WAIT
    while True:
        screen = Screen(path)
        problems = probe_problems(screen, probes)
        if extra:
            problems += extra(screen)
        if not problems or time.time() > deadline:
            return screen, problems
        time.sleep(0.1)


def centre(control):
    return control["x"] + control["width"] // 2, control["y"] + control["height"] // 2


def xdo(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=20)


class Lines:
    """The program's output lines, read beside the check."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line.strip())
        self.queue.put(None)

    def expect(self, wanted, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.queue.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                break
            if line is None:
                return f"the program ended before it said {wanted!r}"
            if line == wanted:
                return None
            if line.startswith("failed"):
                return line
        return f"the program did not say {wanted!r}"


def compare_section(screen, section, state, work, regenerate):
    name = section["name"]
    actual = os.path.join(work, f"actual-{name}-{state}.png")
    subprocess.run(["convert", screen.path, "-crop",
                    f"{section['width']}x{section['height']}+{section['x']}+{section['y']}", "+repage", actual],
                   check=True)
    expected = os.path.join(FIXTURES, f"expected-{name}-{state}.png")
    if regenerate:
        shutil.copyfile(actual, expected)
        print(f"{name}/{state}: expected image written to {expected}")
        return None
    if not os.path.exists(expected):
        return f"{name}/{state}: no expected image {expected} (make it with --regenerate)"
    diff = os.path.join(work, f"diff-{name}-{state}.png")
    r = subprocess.run(["compare", "-metric", "AE", "-fuzz", FUZZ, expected, actual, diff],
                       capture_output=True, text=True)
    try:
        differing = int(float(r.stderr.split()[0]))
    except (IndexError, ValueError):
        return f"{name}/{state}: the images cannot be compared ({r.stderr.strip()})"
    allowed = max(10, section["width"] * section["height"] // 200)
    if differing >= allowed:
        return f"{name}/{state}: {differing} pixels differ by more than {FUZZ} (fewer than {allowed} allowed; {diff})"
    print(f"{name}/{state}: {differing} pixels differ by more than {FUZZ} (fewer than {allowed} allowed)")
    return None


def run_gallery(wine_run, tool, work, regenerate):
    for name in os.listdir(work):
        if name.startswith("command-") or name == "gallery.json":
            os.remove(os.path.join(work, name))
    xdo("mousemove", *PARK)
    folder = "Z:" + os.path.abspath(work).replace("/", "\\")
    proc = subprocess.Popen([wine_run, tool, folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = Lines(proc.stdout)
    failures = []

    def command(name):
        open(os.path.join(work, f"command-{name}"), "w").close()
        return lines.expect(f"done {name}")

    try:
        said = lines.expect("shown", timeout=60)
        if said:
            return [said]
        with open(os.path.join(work, "gallery.json")) as f:
            gallery = json.load(f)
        found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE],
                               capture_output=True, text=True, timeout=20).stdout.split()
        if not found:
            return [f"no window titled {TITLE!r} on the display"]
        client = gallery["client"]
        controls = {c["id"]: c for c in gallery["controls"]}
        probes = gallery["probes"]
        by_state = {s: [p for p in probes if p["state"] == s] for s in ("enabled", "disabled", "hot", "pressed")}
        unknown = [p for p in probes if p["state"] not in by_state]
        failures += [f"{p['section']}/{p['name']}: unknown state {p['state']!r}" for p in unknown]
        sections = [s for s in gallery["sections"] if any(c["section"] == s["name"] for c in gallery["controls"])]

        def background(screen):
            # the dialog's own background just inside its client area
            seen = screen.pixel(client["x"] + 2, client["y"] + client["height"] - 3)
            return [] if seen == DARK else [f"the dialog's background shows {seen}, not {DARK}"]

        screen, problems = settled(os.path.join(work, "gallery-enabled.png"), by_state["enabled"], background)
        failures += problems
        failures += [f for f in (compare_section(screen, s, "enabled", work, regenerate) for s in sections) if f]

        for state in ("hot", "pressed"):
            for control_id in sorted({p["id"] for p in by_state[state]}):
                control = controls.get(control_id)
                mine = [p for p in by_state[state] if p["id"] == control_id]
                if not control:
                    failures += probe_problems(Screen(os.path.join(work, "gallery-missing.png")), mine)
                    continue
                xdo("mousemove", "--sync", *centre(control))
                if state == "pressed":
                    xdo("mousedown", 1)
                _, problems = settled(os.path.join(work, f"gallery-{state}-{control_id}.png"), mine)
                failures += problems
                xdo("mousemove", "--sync", *PARK)
                if state == "pressed":
                    xdo("mouseup", 1)
                time.sleep(0.1)

        said = command("disable")
        if said:
            failures.append(said)
        else:
            screen, problems = settled(os.path.join(work, "gallery-disabled.png"), by_state["disabled"], background)
            failures += problems
            failures += [f for f in (compare_section(screen, s, "disabled", work, regenerate) for s in sections) if f]
        said = command("quit")
        if said:
            failures.append(said)
        else:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                failures.append("the gallery did not end after the quit command")
        print(f"{len(sections)} sections with controls, {len(gallery['controls'])} controls, {len(probes)} probes")
        return failures
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def main():
    args = sys.argv[1:]
    regenerate = "--regenerate" in args
    args = [a for a in args if a != "--regenerate"]
    wine_run, tool, top = args[:3]
    work = os.path.join(top, "themed_gallery")
    os.makedirs(work, exist_ok=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        failures = run_gallery(wine_run, tool, work, regenerate)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
