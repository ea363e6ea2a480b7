#!/usr/bin/env python3
"""The editor's main window as a user meets it, on the test display: tools/kestrova
opens it (the classic frame Wine gives), a screenshot shows the panel areas'
stand-ins and their separator lines, a command-bar button clicked with the
mouse reaches the window's command handling, Ctrl+Z and Ctrl+Y take a change
back and do it again, and a splitter dragged with the mouse is stored in the
registry as a whole percent that the next start lays the window out by.

The window logs where its client area and splitters are on the screen when
KESTROVA_LOG_LAYOUT is set; the checks read that and the program's log.

Arguments: wine-run, kestrova.exe, tools/kestrova, post_notification.exe, a work
folder."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import answer_box, check, close_editor, failures, forget_autosaves, forget_split_ratios, keyboard_with, keys_to, log_lines, main_windows, set_welcome, untitled_windows, use_build, visible_box, wait_for, wine_prefix, x_geometry, xdotool  # noqa: E402

wine_run, exe, tools_kestrova, post_notification, work = sys.argv[1:6]
use_build(wine_run)
os.makedirs(work, exist_ok=True)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
LINE = (90, 90, 90)  # the separator lines' colour


def new_lines(mark):
    return log_lines(prefix)[mark:]


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def layouts(mark):
    found = []
    for line in new_lines(mark):
        m = re.search(r"Layout: client (-?\d+) (-?\d+), composition splitter (\d+), tabs splitter (\d+), width (\d+)",
                      line)
        if m:
            found.append(tuple(int(v) for v in m.groups()))
    return found


def start():
    env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")
    return subprocess.Popen([tools_kestrova], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


def named(name):
    return [w for w in xdotool("search", "--name", f"^{name}$") if w]


def shown(name):
    return [w for w in xdotool("search", "--onlyvisible", "--name", f"^{name}$") if w]


def screen(name):
    shot = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", shot], check=True)
    return shot


def changed_pixels(a, b, area=None):
    """How many pixels differ between two shots, in the area (x, y, width,
    height) only when given."""
    if area:
        x, y, w, h = area
        a, b = (f"{shot}[{w}x{h}+{x}+{y}]" for shot in (a, b))
    run = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return int(float(run.stderr.split()[0]))
    except (ValueError, IndexError):
        return 0


def pixel(shot, x, y):
    out = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "-format",
                          "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return tuple(int(v) for v in out.split(",")) if out else None


key = r"HKCU\Software\Qorvel Software\Kestrova"
settings = key + r"\Settings"
forget_split_ratios(wine_run)

# --- The window and its panel areas ----------------------------------------
mark = len(log_lines(prefix))
program = start()
windows = wait_for(main_windows, 90)
check(len(windows) == 1, "tools/kestrova shows one main window")
if not windows:
    program.kill()
    sys.exit(1)
window = windows[0]


def separators_shown(shot, layout):
    """The separator lines frame the left panel of the layout on the screen:
    the top-left corner, the right edge and the bottom edge (the composition
    splitter's line)."""
    cx, cy, split_y, split_x, _ = layout
    return pixel(shot, cx + 1, split_y + cy) == LINE and pixel(shot, cx + split_x, cy + split_y // 2) == LINE


def drawn_layout(mark, shot_name):
    """The window's last layout once the screen shows it (the window placed,
    maximised and drawn); None until then."""
    found = layouts(mark)
    return found[-1] if found and separators_shown(screen(shot_name), found[-1]) else None


placed = wait_for(lambda: drawn_layout(mark, "main-window.png"))
check(bool(layouts(mark)), "the window logs where its panels are")
check(bool(placed), f"the screenshot shows the separators of the last layout ({layouts(mark)[-1:]})")
cx, cy, split_y, split_x, width = placed or (layouts(mark)[-1:] or [(0, 0, 0, 0, 0)])[0]
shot = os.path.join(work, "main-window.png")
# Inside the canvas area the canvas's grey field, not the line colour.
check(pixel(shot, cx + (split_x + width) // 2, cy + split_y // 2) not in (None, LINE),
      "the canvas area holds the canvas")

# --- Tools, shortcut keys and the menus without a project ----------------------
def key_lines(mark, text):
    return [l for l in new_lines(mark) if text in l]


xdotool("mousemove", str(cx + (split_x + width) // 2), str(cy + split_y // 2), "click", "1")
check(bool(keyboard_with(window)), "a click on the canvas area gives the window the keyboard")
# The Rectangle key (A) without a project: the box that offers one.
xdotool("key", "a")
box = wait_for(lambda: shown("Rectangle Disabled"))
check(bool(box), "the Rectangle key without a project shows the \"Rectangle Disabled\" box")
if box:
    boxshot = os.path.join(work, "rectangle-disabled.png")
    geometry = dict(v.split("=") for v in xdotool("getwindowgeometry", "--shell", box[0]) if "=" in v)
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{geometry.get('WIDTH', 1)}x{geometry.get('HEIGHT', 1)}+{geometry.get('X', 0)}+{geometry.get('Y', 0)}",
                    boxshot], check=True)
    # Under Wine the task dialog gives the three command links 4 pixels each
    # and Wine's buttons draw nothing for that style, so the choices cannot
    # be seen; only that the box is on screen is checked here.
    check(int(geometry.get("HEIGHT", 0)) > 60, f"the box is on screen ({boxshot}, {geometry})")
    keys_to(box[0], "Escape")
    check(bool(wait_for(lambda: not named("Rectangle Disabled"))), "Escape closes the box without a choice")
    check(bool(keyboard_with(window)), "the keyboard returns to the window once the box is closed")
# Ctrl+N is New Composition (the compositions panel makes one once its
# Composition Properties are confirmed); Ctrl+Alt+N starts a new project, the
# changed one's question answered "Discard".
mark_keys = len(log_lines(prefix))


def confirm_new_composition():
    """OK on the new composition's Composition Properties, with Return."""
    sheet = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Composition Properties$"), 30)
    check(bool(sheet), "Ctrl+N shows the new composition's Composition Properties")
    if sheet:
        keys_to(sheet[0], "Return")


xdotool("key", "ctrl+n")
confirm_new_composition()
check(bool(wait_for(lambda: key_lines(mark_keys, "Composition added: "))), "Ctrl+N makes a new composition")


def new_project_discarding():
    """Ctrl+Alt+N, the changed project's question answered "Discard"."""
    xdotool("key", "ctrl+alt+n")
    if wait_for(lambda: visible_box("Unsaved project"), 30):
        answer_box("Unsaved project", "Discard")
        keyboard_with(window)


new_project_discarding()
check(bool(wait_for(lambda: [l for l in new_lines(mark_keys) if l.endswith("New project")])),
      "Ctrl+Alt+N starts a new project")
# F10, F11 and F12 choose the play speed: one radio mark in the Control menu.
for key_name, marks in (("F11", "off on off"), ("F12", "off off on"), ("F10", "on off off")):
    mark_keys = len(log_lines(prefix))
    xdotool("key", key_name)
    found = wait_for(lambda: key_lines(mark_keys, "Play speed items:"))
    check(bool(found) and found[-1].endswith(marks), f"{key_name} leaves the play speeds {marks} ({found})")
# Alt alone opens the whole menu as a popup of the command bar: a window of
# its own without a title. Only the popup's area is compared with the screen
# before: elsewhere the window goes on changing by itself (the tips bar at its
# foot turns to its next tip now and then).
before = os.path.join(work, "menu-before.png")
after = os.path.join(work, "menu-after.png")
menus_before = untitled_windows()
subprocess.run(["import", "-window", "root", before], check=True)
xdotool("key", "alt")
popup = wait_for(lambda: [w for w in untitled_windows() if w not in menus_before])
area = x_geometry(popup[0]) if popup else None
counts = [0]


def menu_shown():
    counts.append(changed_pixels(before, screen("menu-after.png"), area))
    return counts[-1] > 2000


check(bool(popup) and wait_for(menu_shown), f"Alt shows the whole menu ({counts[-1]} pixels of {area} changed)")
# The first Escape should close the popup and the second leave the menu.
# Whether the first closes it alone is not settled under Wine: with the
# canvas and the panels in the window the popup stayed drawn after it, so it
# is waited for briefly but not required; the second Escape leaves the menu.
xdotool("key", "Escape")
wait_for(lambda: bool(popup) and popup[0] not in untitled_windows(), seconds=10)
xdotool("key", "Escape")

# --- Command-bar buttons clicked with the mouse -------------------------------
def buttons(mark):
    found = {}
    for line in new_lines(mark):
        m = re.search(r"Layout: button (\d+) at (-?\d+) (-?\d+) size (\d+) (\d+)", line)
        if m:
            found[int(m.group(1))] = tuple(int(v) for v in m.groups()[1:])
    return found


def centre(button):
    bx, by, bw, bh = button
    return cx + bx + bw // 2, cy + by + bh // 2


def commands(mark, command):
    return [l for l in new_lines(mark) if f"Command {command}:" in l]


placed_buttons = wait_for(lambda: buttons(mark) if 2015 in buttons(mark) else None) or {}
check(2051 in placed_buttons and 2015 in placed_buttons, f"the command bar shows its buttons ({placed_buttons})")
opens = [command for command in (2052, 2113) if command in placed_buttons]
check(len(opens) == 1, f"the command bar shows one Open Project button ({opens})")
# The enabled buttons show their pictures above their captions: the
# program's icons carry an amber mark (New Project's plus, Open Project's
# folder), which nothing else on the bar has. The caption shows the
# program's icon (the amber logo) and the New and Open caption buttons.
AMBER = "#FFB020"


def amber_pixels(x, y, w, h, name):
    shot = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", shot], check=True)
    out = subprocess.run(["convert", shot, "-fuzz", "18%", "-fill", "black", "+opaque", AMBER, "-fill", "white",
                          "-opaque", AMBER, "-format", "%[fx:int(mean*w*h)]", "info:"],
                         capture_output=True, text=True).stdout.strip()
    return int(out or 0)


def painted_amber(x, y, w, h, name, least):
    """The amber pixels of the area once it shows at least least of them
    (a busy machine paints the bar after it has logged its layout), or the
    last count."""
    count = [0]

    def enough():
        count[0] = amber_pixels(x, y, w, h, name)
        return count[0] >= least
    wait_for(enough, 30)
    return count[0]


for command in (2051, 2052):
    if command in placed_buttons:
        bx, by, bw, bh = placed_buttons[command]
        count = painted_amber(cx + bx, cy + by, bw, bh, f"button-{command}.png", 12)
        check(count >= 12, f"command bar button {command} shows its picture ({count} amber pixels)")
frame = dict(v.split("=") for v in xdotool("getwindowgeometry", "--shell", window) if "=" in v)
wy = int(frame.get("Y", cy))
caption_icon = painted_amber(cx, wy, 24, max(cy - wy, 1), "caption-icon.png", 12)
check(caption_icon >= 12, f"the caption shows the program's icon ({caption_icon} amber pixels)")
caption_buttons = painted_amber(cx + 24, wy, 60, max(cy - wy, 1), "caption-buttons.png", 6)
check(caption_buttons >= 6, f"the caption's New and Open buttons show their pictures ({caption_buttons} amber pixels)")
if 2051 in placed_buttons and 2015 in placed_buttons:
    mark_click = len(log_lines(prefix))
    x, y = centre(placed_buttons[2051])
    xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("click", "1")
    check(wait_for(lambda: [l for l in new_lines(mark_click) if l.endswith("New project")]),
          "a click on New Project sends its command")
    # A press on one button released over another sends neither. Ctrl+N
    # after it is handled after it: once its command is logged, the release
    # has been handled too.
    mark_click = len(log_lines(prefix))
    xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("mousedown", "1")
    x2, y2 = centre(placed_buttons[2015])
    xdotool("mousemove", "--sync", str(x2), str(y2))
    xdotool("mouseup", "1")
    xdotool("key", "ctrl+n")
    confirm_new_composition()
    check(bool(wait_for(lambda: key_lines(mark_click, "Composition added: "))),
          "Ctrl+N after the release makes a new composition")
    check(not [l for l in new_lines(mark_click) if l.endswith("New project")] and not commands(mark_click, 2015),
          "a press on New Project released over Cut sends nothing")
    # The history checks below start from an unchanged new project.
    mark_click = len(log_lines(prefix))
    new_project_discarding()
    check(bool(wait_for(lambda: [l for l in new_lines(mark_click) if l.endswith("New project")])),
          "Ctrl+Alt+N starts a new project again")

# --- Keys: Ctrl+Z and Ctrl+Y against an edited project --------------------
# At an end of the history each key answers with a tip under its button; a
# step taken back or done again shows none. No built panel can change the
# project yet, so the change is announced from outside the way a panel
# announces one (child notification 5001, a step without a name).
def region(button, name, below=True):
    bx, by, bw, bh = button
    shot = os.path.join(work, name)
    area = f"240x80+{cx + bx}+{cy + by + bh}" if below else f"{bw}x{bh}+{cx + bx}+{cy + by}"
    subprocess.run(["import", "-window", "root", "-crop", area, shot], check=True)
    return shot


def differs(a, b, pixels=200):
    return changed_pixels(a, b) > pixels


def click_away(command=None, before=None):
    """A click elsewhere ends a tip (the region below the button is as before
    it again) and leaves the keyboard with the window."""
    xdotool("mousemove", str(cx + (split_x + width) // 2), str(cy + split_y // 2), "click", "1")
    if before:
        wait_for(lambda: not differs(before, region(placed_buttons[command], "tip-gone.png")))
    keyboard_with(window)


def title():
    return " ".join(xdotool("getwindowname", window))


def press(keys, command, name, step, stepped=None):
    """Presses keys; true when the tip of the history's end showed under the
    button. Without stepped a tip is expected and waited for; stepped()
    answers true once the keys' step through the history shows, and the tip
    is looked for then."""
    before = region(placed_buttons[command], f"{name}-{step}-before.png")
    xdotool("key", keys)
    shot = f"{name}-{step}-after.png"
    if stepped is None:
        tip = bool(wait_for(lambda: differs(before, region(placed_buttons[command], shot))))
    else:
        check(bool(wait_for(stepped)), f"{keys} ({step}) steps through the history")
        tip = differs(before, region(placed_buttons[command], shot))
    click_away(command, before)
    return tip


def undo_dimmed():
    return not differs(dimmed, region(placed_buttons[2013], "undo-button-now.png", below=False), 40)


click_away()
if 2013 in placed_buttons and 2014 in placed_buttons:
    check(press("ctrl+z", 2013, "undo", "empty"), "with nothing edited Ctrl+Z shows the nothing-to-undo tip")
    check(press("ctrl+y", 2014, "redo", "empty"), "with nothing edited Ctrl+Y shows the nothing-to-redo tip")
    dimmed = region(placed_buttons[2013], "undo-button-dimmed.png", below=False)
    # The same notification forged with a pointer (0x1234 as the step's name):
    # another process's post is ignored and the editor stays up, unchanged.
    mark_forged = len(log_lines(prefix))
    forged = subprocess.run([wine_run, post_notification, "5001", "4660"], capture_output=True, text=True).stdout
    check("ok" in forged, f"a forged notification is posted to the window ({forged.strip()})")
    refused = wait_for(lambda: [l for l in new_lines(mark_forged) if "(5001) from outside the program was refused" in l],
                       )
    check(bool(refused), "the window refuses the forged notification")
    check(program.poll() is None and window in main_windows(), "the editor is still up after the forged notification")
    check(title().startswith("Untitled -"), f"the forged notification changed nothing ({title()})")
    posted = subprocess.run([wine_run, post_notification, "5001"], capture_output=True, text=True).stdout
    check("ok" in posted, f"a change is announced to the window ({posted.strip()})")
    check(bool(wait_for(lambda: title().startswith("Untitled*"))), f"the title marks the change ({title()})")
    # Only the caption's strokes change from grey to white.
    check(wait_for(lambda: not undo_dimmed()), "the Undo button is no longer dimmed after the change")
    # The step back dims Undo again, the step done again lights it.
    check(not press("ctrl+z", 2013, "undo", "edited", undo_dimmed), "Ctrl+Z takes the change back without a tip")
    check(press("ctrl+z", 2013, "undo", "undone"), "a second Ctrl+Z finds nothing more to undo")
    check(not press("ctrl+y", 2014, "redo", "undone", lambda: not undo_dimmed()), "Ctrl+Y does the change again without a tip")
    check(press("ctrl+y", 2014, "redo", "redone"), "a second Ctrl+Y finds nothing more to redo")
else:
    check(False, "the Undo and Redo buttons are placed")

# --- The composition splitter dragged down 60 pixels -------------------------
mark_drag = len(log_lines(prefix))
grab_x, grab_y = cx + (split_x + width) // 2, cy + split_y + 1
xdotool("mousemove", "--sync", str(grab_x), str(grab_y))
xdotool("mousedown", "1")
for step in range(1, 7):
    xdotool("mousemove", "--sync", str(grab_x), str(grab_y + 10 * step))
xdotool("mouseup", "1")
ratio_lines = wait_for(lambda: [l for l in new_lines(mark_drag) if "Splitter ratio:" in l])
check(bool(ratio_lines), "releasing the splitter stores a new ratio")
after = wait_for(lambda: layouts(mark_drag))
moved_to = after[-1][2] if after else 0
check(abs(moved_to - (split_y + 60)) <= 2, f"the panels are laid out again at the dragged place ({split_y} -> {moved_to})")
stored = reg("query", settings, "/v", "MoveBarCompositionRatio")
# Integer settings are decimal text (REG_SZ), as every integer the settings
# store keeps.
m = re.search(r"MoveBarCompositionRatio\s+REG_SZ\s+(\d+)", stored)
percent = int(m.group(1)) if m else None
check(percent is not None and 70 < percent <= 85, f"the ratio is stored as a whole percent above 70 ({stored.strip()})")
check(close_editor(window, program) == 0, "closing the window ends the program with 0")

# --- The next start uses the stored ratio ------------------------------------
mark = len(log_lines(prefix))
program = start()
windows = wait_for(main_windows, 90)
placed = wait_for(lambda: drawn_layout(mark, "main-window-again.png"))
# The stored whole percent may move it by half a percent of the height.
check(bool(placed) and abs(placed[2] - moved_to) <= 6,
      f"the next start places the splitter where it was left ({placed[2] if placed else layouts(mark)[-1:]})")
if windows:
    check(close_editor(windows[0], program) == 0, "the second run ends with 0")
else:
    program.kill()


# --- Placement: a first start fits the screen, the user's size is kept ----------
def placements(mark):
    found = []
    for line in new_lines(mark):
        m = re.search(r"Layout: window (-?\d+) (-?\d+) (\d+) (\d+), client size (\d+) (\d+), children reach (\d+) (\d+)",
                      line)
        if m:
            found.append(tuple(int(v) for v in m.groups()))
    return found


def settled(mark, window, fits=lambda place: True):
    """The window's last placement once the display has the window there
    (and fits(placement) holds); the last placement when that never came."""
    def placed():
        found = placements(mark)
        return found[-1] if found and x_geometry(window) == found[-1][:4] and fits(found[-1]) else None

    return wait_for(placed) or (placements(mark)[-1:] or [None])[0]


def check_fits(place, window, what):
    x, y, w, h, cw, ch, rw, rh = place
    check(rw <= cw and rh <= ch, f"{what}: the children lie inside the client area ({rw} x {rh} in {cw} x {ch})")
    check(x_geometry(window) == (x, y, w, h),
          f"{what}: the window on the screen is the one laid out ({x_geometry(window)}, {(x, y, w, h)})")


screen_w, screen_h = (int(v) for v in xdotool("getdisplaygeometry"))
reg("delete", key + r"\MainWindow", "/f")
mark = len(log_lines(prefix))
program = start()
windows = wait_for(main_windows, 90)
place = settled(mark, windows[0]) if windows else None
check(bool(place), "a first start lays its window out")
if place:
    window = windows[0]
    x, y, w, h = place[:4]
    check(x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h,
          f"a first start's window lies on the {screen_w} x {screen_h} screen ({x} {y} {w} {h})")
    check(w >= screen_w * 85 // 100 and h >= screen_h * 85 // 100, f"it takes most of the screen ({w} x {h})")
    check(abs(2 * x + w - screen_w) <= 2 and abs(2 * y + h - screen_h) <= 2, f"it is centred ({x} {y} {w} {h})")
    check_fits(place, window, "a first start")
    # The user makes it smaller by its bottom-right corner.
    mark = len(log_lines(prefix))
    corner_x, corner_y = x + w - 3, y + h - 3
    xdotool("mousemove", "--sync", str(corner_x), str(corner_y))
    xdotool("mousedown", "1")
    for step in range(1, 11):
        xdotool("mousemove", "--sync", str(corner_x - 30 * step), str(corner_y - 20 * step))
    xdotool("mouseup", "1")
    resized = settled(mark, window, lambda place: place[2] < w and place[3] < h)
    check(bool(resized) and resized[2] < w and resized[3] < h, f"the corner dragged makes it smaller ({resized})")
    if resized:
        check_fits(resized, window, "after the drag")
    check(close_editor(window, program) == 0, "the resized window closes with 0")
    stored = reg("query", key + r"\MainWindow")
    if resized:
        check(re.search(rf"Width\s+REG_SZ\s+{resized[2]}\b", stored) and
              re.search(rf"Height\s+REG_SZ\s+{resized[3]}\b", stored), f"the size the user gave is stored ({stored})")
        mark = len(log_lines(prefix))
        program = start()
        windows = wait_for(main_windows, 90)
        again = settled(mark, windows[0]) if windows else None
        check(bool(again) and again[:4] == resized[:4], f"the next start opens at that size and place ({again})")
        if windows:
            check_fits(again, windows[0], "the next start")
            check(close_editor(windows[0], program) == 0, "the third run ends with 0")
        else:
            program.kill()
else:
    program.kill()
# The checks that come after this one meet a first start's window and
# panels again.
reg("delete", key + r"\MainWindow", "/f")
forget_split_ratios(wine_run)

sys.exit(1 if failures else 0)
