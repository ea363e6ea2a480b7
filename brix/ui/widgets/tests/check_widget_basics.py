"""The label, edit field, link, rule and push buttons of the widget layer met
as a user meets them: the program shows them in a widget dialog under Wine
on a virtual display of its own; the screen is taken with ImageMagick's
import and probed (the dialog, edit and button colours, the cue text, the
rule, the link's underline, the selection); xdotool types into the edit,
presses keys and clicks; the program reports every notification and each
new text of the edit. A second run of the program reads and writes the
clipboard as another program would. Escape ends the dialog.

Called as: check_widget_basics.py wine-run widget_basics_show.exe work-folder
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "controls", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import private_display, running  # noqa: E402
from check_link_labels import Lines, crop_pixels, xdotool  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import wait_for  # noqa: E402

DIALOG = (0x4B, 0x4B, 0x4B)
EDIT_BACK = (0x30, 0x30, 0x30)
BUTTON = (0x64, 0x64, 0x64)
DISABLED = (0x40, 0x40, 0x40)
RULE = (0x80, 0x80, 0x80)
SELECTION = (0x1E, 0x90, 0xFF)  # COLORREF 0xFF901E
CUE = (0xCD, 0xCD, 0xCD)
HOVER_FACE = (0x7D, 0x7D, 0x7D)
LINK_HOVER = (0x32, 0x96, 0xFF)  # COLORREF 0xFF9632
WHITE = (0xFF, 0xFF, 0xFF)


TITLE = "Kestrova widget basics check"


def focus_window():
    """Gives the dialog the display's keyboard (another program's window
    may have taken it)."""
    found = subprocess.run(["xdotool", "search", "--sync", "--name", TITLE], capture_output=True, text=True,
                           timeout=20).stdout.split()
    if found:
        subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], capture_output=True, timeout=20)
    return bool(found)


def near(c, goal, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(c, goal))


def main():
    work = tc.start("widget_basics", fresh=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        with running([tc.wine_run, tc.probe_program]) as proc:
            run(proc, work)
    tc.finish("widget basics")


def probe_until(shot, test):
    """Takes the screen until test(shot) answers no problems; the last problems."""
    problems = ["not probed"]

    def look():
        nonlocal problems
        subprocess.run(["import", "-window", "root", shot], check=True)
        problems = test(shot)
        return not problems

    wait_for(look)
    return problems


def run(proc, work):
    lines = Lines(proc.stdout)
    items = lines.items_when_ready()
    if not tc.check(items is not None, "the dialog did not report itself shown"):
        return

    def centre(name):
        x, y, w, h = items[name]
        return x + w // 2, y + h // 2

    # The display hands the dialog its events in order and the widgets route
    # each key by the focus at the time the dialog takes it, so a press and
    # the keys after it need no pause; presses on different widgets are never
    # taken for a double click.
    def click(name, dx=0):
        x, y = centre(name)
        xdotool("mousemove", "--sync", x + dx, y)
        xdotool("click", 1)

    def area(shot, name):
        return crop_pixels(shot, *items[name])

    # The first look: colours of the dialog, the edit with its grey cue
    # text, the buttons, the rule's line and the link's underline.
    xdotool("mousemove", "--sync", 5, 5)
    shot = os.path.join(work, "first.png")

    def first_look(shot):
        problems = []
        edit, search, disabled = area(shot, "edit"), area(shot, "search"), area(shot, "disabled")
        if edit[(4, 3)] != EDIT_BACK:
            problems.append(f"edit back {edit[(4, 3)]}, not {EDIT_BACK}")
        if sum(1 for c in edit.values() if near(c, CUE, 30)) < 15:
            problems.append("no grey cue text in the empty edit")
        if search[(4, 4)] != BUTTON:
            problems.append(f"button face {search[(4, 4)]}, not {BUTTON}")
        if disabled[(4, 4)] != DISABLED:
            problems.append(f"disabled face {disabled[(4, 4)]}, not {DISABLED}")
        x, y, w, h = items["rule"]
        column = crop_pixels(shot, x + w // 2, y, 1, h)
        if not any(near(c, RULE, 24) for c in column.values()):
            problems.append(f"no rule line in {sorted(set(column.values()))}")
        link = area(shot, "link")
        rows = {}
        for (px, py), c in link.items():
            if min(c) > 200:
                rows[py] = rows.get(py, 0) + 1
        if not rows or max(rows.values()) < 60:
            problems.append("no underline under the link")
        label = area(shot, "label")
        if label[(0, 0)] != DIALOG:
            problems.append(f"label background {label[(0, 0)]}, not the dialog's {DIALOG}")
        if sum(1 for c in label.values() if min(c) > 200) < 30:
            problems.append("no white label text")
        return problems

    tc.check(not (p := probe_until(shot, first_look)), "first look: " + "; ".join(p) + f" ({shot})")

    # Typing: every keystroke that changes the text reports it.
    click("edit")
    xdotool("type", "--delay", "60", "hello world")
    got = lines.until(lambda line: line == "text hello world")
    tc.check(got is not None, f"typing did not give 'hello world': {got}")
    xdotool("key", "--delay", "80", "BackSpace", "BackSpace")
    got = lines.until(lambda line: line == "text hello wor")
    tc.check(got is not None and got[-2:] == ["notify 2001 0", "text hello wor"], f"two Backspaces gave {got}")
    # Backspace at the start changes nothing and must report nothing: the
    # next report is the X typed after it.
    xdotool("key", "--delay", "80", "Home", "BackSpace", "X")
    got = lines.until(lambda line: line.startswith("text "))
    tc.check(got is not None and got[-1] == "text Xhello wor", f"Home, Backspace, X gave {got}")

    # Select all shows the selection colour; Ctrl+C puts the text on the
    # clipboard that another program reads.
    xdotool("key", "ctrl+a")
    shot = os.path.join(work, "selected.png")
    tc.check(not (p := probe_until(shot, lambda s: [] if sum(
        1 for c in area(s, "edit").values() if c == SELECTION) >= 40 else ["no selection colour in the edit"])),
        "select all: " + "; ".join(p) + f" ({shot})")
    xdotool("key", "ctrl+c")
    said = ""

    def copied():
        nonlocal said
        code, said, err = tc.probe("read-clipboard", timeout=60)
        return said == "clipboard Xhello wor"

    wait_for(copied)
    tc.check(said == "clipboard Xhello wor", f"the clipboard read by another program: {said!r}")

    # Another program's text pasted at the end.
    writer = subprocess.Popen([tc.wine_run, tc.probe_program, "write-clipboard", " pasted"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        wrote = writer.stdout.readline().strip()
        tc.check(wrote == "ok", f"the writer said {wrote!r}")
        click("edit")
        xdotool("key", "--delay", "80", "End", "ctrl+v")
        got = lines.until(lambda line: line.startswith("text ") and "pasted" in line)
        tc.check(got is not None and got[-1] == "text Xhello wor pasted", f"pasting gave {got}")
    finally:
        writer.stdin.close()
        writer.wait(timeout=30)

    # Hovering: the button shows its hover face, the link its hover colour
    # while the pointer is over its text, and neither once it has left.
    x, y, w, h = items["link"]
    xdotool("mousemove", "--sync", x + 20, y + h // 2)
    shot = os.path.join(work, "link_hovered.png")
    tc.check(not (p := probe_until(shot, lambda s: [] if sum(
        1 for c in area(s, "link").values() if near(c, LINK_HOVER, 20)) >= 20 else ["no hover colour on the link"])),
        "link hover: " + "; ".join(p) + f" ({shot})")
    sx, sy = centre("search")
    xdotool("mousemove", "--sync", sx, sy)
    shot = os.path.join(work, "button_hovered.png")

    def hovered(shot):
        problems = []
        if area(shot, "search")[(4, 4)] != HOVER_FACE:
            problems.append(f"button face {area(shot, 'search')[(4, 4)]} under the pointer, not {HOVER_FACE}")
        if any(near(c, LINK_HOVER, 20) for c in area(shot, "link").values()):
            problems.append("the link still shows its hover colour")
        return problems

    tc.check(not (p := probe_until(shot, hovered)), "button hover: " + "; ".join(p) + f" ({shot})")
    xdotool("mousemove", "--sync", 5, 5)

    # The keyboard moves the focus from the edit over the link to Search,
    # which then shows its dotted focus mark; Enter clicks it.
    click("edit")
    xdotool("mousemove", "--sync", 5, 5)
    focus_window()
    xdotool("key", "--delay", "150", "Tab", "Tab")
    got = lines.until(lambda line: line == "focus 10")
    tc.check(got is not None and got[-2:] == ["focus 2005", "focus 10"], f"Tab, Tab from the edit moved the focus: {got}")
    shot = os.path.join(work, "focus_mark.png")

    def focus_mark(shot):
        button = area(shot, "search")
        _, _, w, h = items["search"]
        # The dotted mark runs a pixel or two inside the border.
        edge = [button[(px, py)] for px in range(4, w - 4) for py in (1, 2, 3)]
        edge += [button[(px, py)] for px in (1, 2, 3) for py in range(4, h - 4)]
        whites = sum(1 for c in edge if c == WHITE)
        return [] if whites >= 10 else [f"{whites} white pixels on the button's inner edge, no focus mark"]

    tc.check(not (p := probe_until(shot, focus_mark)), "focus mark: " + "; ".join(p) + f" ({shot})")
    xdotool("key", "Return")
    got = lines.until(lambda line: line.startswith("notify") and not line.startswith("notify 2001"))
    tc.check(got is not None and got[-1] == "notify 10 0", f"Enter on Search reached by Tab gave {got}")

    # A click on Search reaches the dialog; one on the disabled button does
    # not: the next notification after it is the next click on Search.
    click("search")
    got = lines.until(lambda line: line.startswith("notify") and not line.startswith("notify 2001"))
    tc.check(got is not None and got[-1] == "notify 10 0", f"a click on Search gave {got}")
    click("disabled")
    click("search")
    got = lines.until(lambda line: line.startswith("notify") and not line.startswith("notify 2001"))
    tc.check(got is not None and got[-1] == "notify 10 0", f"after the disabled button came {got}")
    # The clicked button has the focus: Enter clicks it.
    xdotool("key", "Return")
    got = lines.until(lambda line: line.startswith("notify"))
    tc.check(got is not None and got[-1] == "notify 10 0", f"Enter on the focused button gave {got}")
    # The link clicks on its text.
    x, y, w, h = items["link"]
    xdotool("mousemove", "--sync", x + 20, y + h // 2)
    xdotool("click", 1)
    got = lines.until(lambda line: line.startswith("notify"))
    tc.check(got is not None and got[-1] == "notify 2005 0", f"a click on the link gave {got}")

    for _ in range(10):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True)
        try:
            proc.wait(timeout=3)
            break
        except subprocess.TimeoutExpired:
            pass
    tc.check(proc.poll() is not None, "Escape did not end the dialog")


if __name__ == "__main__":
    main()
