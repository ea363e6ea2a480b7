"""A command bar met as a user meets it: the program shows the bar across a
dialog under Wine on a virtual display of its own; the screen is taken with
ImageMagick's import and probed. The tab row, the green Menu tab, the
selected tab joined to the toolbar, a plain tab on the row's background; the
pointer moved over a tab with xdotool lights it in the hot colours, over a
button draws its hover frame; a click on a tab selects it (its command
reaches the dialog) and the highlight moves. A narrow dialog shows the
overflow button with its chevrons and leaves out what does not fit.

Called as: check_command_bar_look.py wine-run command_bar_show.exe work-folder
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "controls", "tests"))
from check_factory_dialog import crop_pixels  # noqa: E402
from command_bar_checks import press_escape, run_checks, tool_shown, windows_titled  # noqa: E402

TITLE = "Kestrova command bar check"
TAB_ROW = (0x30, 0x30, 0x30)
SELECTED = (0x4B, 0x4B, 0x4B)
FRAME = (0xA0, 0xA0, 0xA0)
WHITE = (0xFF, 0xFF, 0xFF)


def shoot(work, name, shown):
    shot = os.path.join(work, f"command_bar_{name}.png")
    subprocess.run(["import", "-window", "root", shot], check=True)
    return shot, crop_pixels(shot, shown.x, shown.y, shown.width, shown.bar_height)


def until(work, name, shown, probe):
    """Takes the screen until probe(pixels) answers no problems (the display
    shows a change a little later), at most about five seconds."""
    problems = ["not taken"]
    for _ in range(40):
        shot, pixels = shoot(work, name, shown)
        problems = probe(pixels)
        if not problems:
            return None
        time.sleep(0.12)
    return f"{name}: " + "; ".join(problems) + f" ({shot})"


def tab_point(shown, index):
    x, width = shown.tabs[index]
    return x + 2, shown.tab_row // 2


def expect(pixels, at, colour, what):
    got = pixels.get(at)
    return [] if got == colour else [f"{what} at {at} is {got}, not {colour}"]


def pointer(shown, x, y):
    sx, sy = shown.screen(x, y)
    subprocess.run(["xdotool", "mousemove", "--sync", str(sx), str(sy)], check=True, timeout=20)


def run_wide(wine_run, tool, work):
    with tool_shown(wine_run, tool) as shown:
        failures = []
        last = max(shown.tabs)
        row_spot = (shown.tabs[last][0] + shown.tabs[last][1] + 6, shown.tab_row // 2)
        toolbar_spot = (shown.width - 6, shown.toolbar_top + 4)
        ox, oy, ow, oh, _ = shown.buttons[2113]

        def first_look(pixels):
            problems = []
            problems += expect(pixels, row_spot, TAB_ROW, "the tab row")
            problems += expect(pixels, tab_point(shown, 1), SELECTED, "the selected tab")
            problems += expect(pixels, tab_point(shown, 2), TAB_ROW, "a plain tab")
            r, g, b = pixels[tab_point(shown, 0)]
            if not (g > r + 40 and g > b + 40):
                problems.append(f"the Menu tab is {(r, g, b)}, not green")
            r, g, b = pixels[toolbar_spot]
            if not (r == g == b and 0x41 <= r <= 0x4B):
                problems.append(f"the toolbar is {(r, g, b)}, not its grey")
            caption = [pixels[(x, y)] for x in range(ox, ox + ow) for y in range(oy, oy + oh)]
            if WHITE not in caption:
                problems.append("no white caption in the Open button")
            if len(set(pixels.values())) <= 2:
                problems.append("the bar shows two colours or fewer")
            for command, (_, _, _, _, laid) in shown.buttons.items():
                if not laid:
                    problems.append(f"button {command} was left out of a wide bar")
            if shown.overflow and shown.overflow[4]:
                problems.append("the overflow button shows on a wide bar")
            return problems

        failures.append(until(work, "wide", shown, first_look))

        found = windows_titled(TITLE)
        if not found:
            return [f"no window titled {TITLE!r} on the display"]

        # The pointer over tab 2 lights it in the hot colours (blue).
        pointer(shown, shown.tabs[2][0] + shown.tabs[2][1] // 2, shown.tab_row // 2)

        def hot_tab(pixels):
            r, g, b = pixels[tab_point(shown, 2)]
            problems = [] if b > r + 60 else [f"the hot tab is {(r, g, b)}, not blue"]
            return problems + expect(pixels, tab_point(shown, 1), SELECTED, "the selected tab")

        failures.append(until(work, "hot_tab", shown, hot_tab))

        # Over the Save button: its hover frame's outline on its left edge.
        sx, sy, sw, sh, _ = shown.buttons[2120]
        pointer(shown, sx + sw // 2, sy + sh // 2)
        failures.append(until(work, "hot_button", shown,
                              lambda p: expect(p, (sx, sy + sh // 2), FRAME, "the hover frame")))

        # A click on tab 3 selects it: its command reaches the dialog and the
        # highlight moves from tab 1 to tab 3.
        pointer(shown, shown.tabs[3][0] + shown.tabs[3][1] // 2, shown.tab_row // 2)
        subprocess.run(["xdotool", "click", "1"], check=True, timeout=20)
        words = shown.next_line(20)
        if words != ["command", "3003"]:
            failures.append(f"a click on tab 3 sent {words}, not command 3003")

        def moved(pixels):
            return (expect(pixels, tab_point(shown, 3), SELECTED, "the newly selected tab") +
                    expect(pixels, tab_point(shown, 1), TAB_ROW, "the tab selected before"))

        failures.append(until(work, "selected", shown, moved))
        press_escape(found[0])
        return [f for f in failures if f]


def run_narrow(wine_run, tool, work):
    with tool_shown(wine_run, tool, "narrow", grace=0) as shown:
        if not shown.overflow or not shown.overflow[4]:
            return [f"narrow: the overflow button does not show ({shown.overflow})"]
        left_out = [c for c, (_, _, _, _, laid) in shown.buttons.items() if not laid]
        if not left_out:
            return ["narrow: every button was laid out on a narrow bar"]
        fx, fy, fw, fh, _ = shown.overflow
        laid_right = max(x + w for x, _, w, _, laid in shown.buttons.values() if laid)
        if laid_right > fx:
            return [f"narrow: a laid-out button reaches {laid_right}, past the overflow button at {fx}"]

        def chevrons(pixels):
            box = [pixels[(x, y)] for x in range(fx, fx + fw) for y in range(fy, fy + fh)]
            return [] if WHITE in box else ["no white chevron in the overflow button"]

        failure = until(work, "narrow", shown, chevrons)
        print(f"narrow: overflow at {fx}, left out {sorted(left_out)}")
        return [failure] if failure else []


if __name__ == "__main__":
    sys.exit(run_checks(run_wide, run_narrow))
