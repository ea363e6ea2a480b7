"""A real OLE drag between two processes under Wine: ole_drag_drop's target
window and its source window on a display of this check's own, the mouse
pressed on the source, moved onto the target and released with xdotool
(modifier keys held through the move where a case asks for them).

Called as: check_ole_drag_drop.py wine-run ole_drag_drop.exe work-folder
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__))))
from check_dialog_input import SeenLines, private_display, running  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "support"))
from wait_for import wait_for  # noqa: E402

SOURCE = (100, 100, 160, 120)
TARGET = (500, 300, 240, 160)
FILES = ["C:\\Kestrova drop\\b first.png", "C:\\Kestrova drop\\a second.wav", "D:\\één.mp4"]

# kind, argument(s), keys held, the target's drop line (None: no drop at
# all), the source's effect, and the fault each row would catch.
CASES = [
    ("files", FILES, [], "drop files " + " ".join(FILES), "0",
     "shell files lost, reordered or mangled; a move reported to the source"),
    ("files", FILES, ["shift"], "drop files " + " ".join(FILES), "0",
     "a shell move refused, or reported back so that the shell deletes the files"),
    ("files", FILES, ["ctrl", "shift"], None, "0", "a link request dropped"),
    ("block", ["KDRG clip 7"], [], "drop block 11 KDRG clip 7", "0", "the editor's own drag lost across processes"),
    ("block", ["XXXX clip 7"], [], None, "0", "a foreign block used without its owner's check"),
    ("block", ["KDRG clip 7"], ["ctrl"], None, "0", "a copy of a move-only drag dropped"),
]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def shown(name):
    """Once the window titled name is on the display (mapped)."""
    return wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % name],
                                           capture_output=True, text=True).stdout.split())


def drag(keys):
    """Presses on the source, moves onto the target with the keys held and
    lets go; each move made once the display has the pointer at the one
    before. The keys stay held (release): the drop reads them when it
    takes the button's release, which may come after later events. The display hands the source the press, the keys and the moves
    in the order they were made, and its drag loop follows the pointer from
    the press on."""
    sx, sy, sw, sh = SOURCE
    tx, ty, tw, th = TARGET
    xdotool("mousemove", "--sync", str(sx + sw // 2), str(sy + sh // 2))
    xdotool("mousedown", "1")
    for key in keys:
        xdotool("keydown", key)
    steps = 8
    for i in range(1, steps + 1):
        x = sx + sw // 2 + (tx + tw // 2 - sx - sw // 2) * i // steps
        y = sy + sh // 2 + (ty + th // 2 - sy - sh // 2) * i // steps
        xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("mousemove", "--sync", str(tx + tw // 2 + 3), str(ty + th // 2 + 2))
    xdotool("mouseup", "1")


def release(keys):
    for key in reversed(keys):
        xdotool("keyup", key)


def run_case(wine_run, tool, case):
    kind, args, keys, expected_drop, expected_effect, fault = case
    name = f"{kind} {'+'.join(keys) or 'no key'} {args[0][:12]!r}"
    with running([wine_run, tool, "target", str(TARGET[0]), str(TARGET[1])]) as target, \
            running([wine_run, tool, "source", str(SOURCE[0]), str(SOURCE[1]), kind, *args]) as source:
        target_lines, source_lines = SeenLines(target.stdout), SeenLines(source.stdout)
        ready = target_lines.until(lambda line: line.startswith("ready"), 60)
        if not ready or not source_lines.until(lambda line: line == "ready", 60):
            return f"{name}: the windows did not come up ({target_lines.seen} / {source_lines.seen})"
        if not shown("Kestrova drop target") or not shown("Kestrova drag source"):
            return f"{name}: the windows are not shown on the display"
        try:
            drag(keys)
            ended = source_lines.until(lambda line: line.startswith("dragged"), 20)
        finally:
            release(keys)
        if not ended:
            return f"{name}: the drag loop did not end ({source_lines.seen})"
        effect = ended[-1].split()[-1]
        seen = target_lines.until(lambda line: line.startswith("drop"), 3 if expected_drop is None else 10) or []
        drops = [line for line in target_lines.seen if line.startswith("drop")]
        if expected_drop is None and drops:
            return f"{name}: dropped {drops} ({fault})"
        if expected_drop is not None and drops != [expected_drop]:
            return f"{name}: the target saw {target_lines.seen}, expected {expected_drop!r} ({fault})"
        if effect != expected_effect:
            return f"{name}: the source was told of effect {effect}, expected {expected_effect} ({fault})"
        if expected_drop is not None and not any(line.startswith("formats") for line in target_lines.seen):
            return f"{name}: the target never enumerated the source's formats"
        print(f"{name}: {drops or 'no drop'}, source effect {effect}; target {target_lines.seen + seen[:0]}")
        return None


def main():
    wine_run, tool, _work = sys.argv[1:4]
    with private_display() as display:
        os.environ["DISPLAY"] = display
        failures = [f for f in (run_case(wine_run, tool, case) for case in CASES) if f]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
