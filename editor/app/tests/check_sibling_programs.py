#!/usr/bin/env python3
"""The maker's other programs as a user meets them in the real program:
the video editor's launcher (command 2041) starts the program registered
for it in the prefix (a stand-in that notes the line it was started with),
found through its own registry entry; the photo editor's (2042), which is
not installed and cannot be fetched without a component server, opens its
download page instead; Help's Video Tutorials (9021) opens the tutorial
page. Help's optional programs (9002) offer the programs not installed;
a click on a row's title ticks it, OK records the answer and tries to
install it, which fails without a component server: "Skip" on the retry
question, then "Open Website" opens the row's page. A stand-in browser on
PATH notes the addresses. The commands are
sent as the menu and the command bar send them (WM_COMMAND), by a small
tool of the build.

Arguments: wine-run, kestrova.exe, post_command.exe, sibling_stand_in.exe,
a work folder."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (answer_box, check, close_editor, failures, fresh_start, main_windows,  # noqa: E402
                           opened_pages, stand_in_browser, start_editor, visible_box, wait_for, window_controls,
                           windows_path, xdotool)

wine_run, exe, post_command, stand_in, work = sys.argv[1:6]
prefix, work = fresh_start(wine_run, work)
env, opened = stand_in_browser(work)

MAKER = r"HKCU\Software\Qorvel Software"
PRODUCT = MAKER + r"\Kestrova"
SITE = "http://127.0.0.1:9"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def reg_value(key, name):
    found = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", reg("query", key, "/v", name))
    return found.group(1).strip() if found else None


def set_value(key, name, value):
    reg("add", key, "/v", name, "/t", "REG_SZ", "/d", str(value), "/f")


def button_of_box(title, caption):
    """The screen place of the button captioned so on the box titled so, or
    None (tests/tools/BoxButton.cpp)."""
    tool = os.path.join(os.path.dirname(wine_run), "editor", "app", "box_button.exe")
    found = subprocess.run([wine_run, tool, title, caption], capture_output=True, text=True, timeout=120).stdout.split()
    return found if len(found) == 2 else None


def press_box_button(title, caption):
    """Clicks the button on the box, as answer_box does, but for a box that
    another box of the same title follows: true once the button is gone."""
    place = wait_for(lambda: button_of_box(title, caption), 60)
    if not place:
        return False
    xdotool("mousemove", "--sync", place[0], place[1], "click", "1")
    return wait_for(lambda: not button_of_box(title, caption), 60)


def send(command):
    answer = subprocess.run([wine_run, post_command, str(command)], capture_output=True, text=True, timeout=120)
    check("ok" in answer.stdout, "command %d is sent: %s" % (command, answer.stdout.strip()))


# The video editor, installed for this user: its own copy of the stand-in.
program = os.path.join(work, "Montello", "Montello.exe")
os.makedirs(os.path.dirname(program), exist_ok=True)
shutil.copy(stand_in, program)
started = program + ".log"


def started_lines():
    if not os.path.exists(started):
        return []
    with open(started, encoding="utf-8-sig", errors="replace") as f:
        return [line.strip() for line in f if line.strip()]


SETTINGS = ("ProductSiteHost", "SupportSiteHost", "ComponentHost", "ComponentHost2", "AllowPlainHttp")
MACHINE = r"HKLM\Software\Qorvel Software\Kestrova\Settings"
# The pages of the offer's rows: "+name" on the product site, else
# "name.html" on the support site (both this check's address).
ROW_PAGES = {"Sonnari Audio Editor": "/sound.html", "Lumetto Photo Editor": "/photo.html",
             "Ebbany Screen Recorder": "/ebbany.html", "Dorrel Video Converter": "/dorrel.html",
             "Farrow Slideshow Maker": "/farrow.html"}
saved = {name: reg_value(PRODUCT + r"\Software", name) for name in SETTINGS}
saved_runs = reg_value(MACHINE, "RelatedRuns")
try:
    reg("delete", MAKER + r"\Montello", "/f")
    reg("delete", MAKER + r"\Lumetto", "/f")
    set_value(MAKER + r"\Montello\Settings", "Run", '"%s" %%s' % windows_path(program))
    set_value(PRODUCT + r"\Software", "ProductSiteHost", SITE)
    set_value(PRODUCT + r"\Software", "SupportSiteHost", SITE)
    set_value(MACHINE, "RelatedRuns", "3")
    set_value(PRODUCT + r"\Software", "AllowPlainHttp", "1")
    # No component server: a missing program cannot be fetched.
    for name in ("ComponentHost", "ComponentHost2"):
        reg("delete", PRODUCT + r"\Software", "/v", name, "/f")

    editor = start_editor(wine_run, exe, env=env)
    check(wait_for(lambda: main_windows(), 120), "the main window opens")
    windows = main_windows()
    if windows:
        xdotool("windowactivate", "--sync", windows[0])

    send(2041)
    check(wait_for(lambda: started_lines(), 60), "the video editor's launcher starts the registered program")
    lines = started_lines()
    check(len(lines) == 1 and lines[0] == 'started "%s"' % windows_path(program),
          "it is started once, by its quoted path, without arguments: %r" % lines)

    send(2042)
    page = SITE + "/downloads/lumettosetup.exe?software=Kestrova"
    check(wait_for(lambda: any(p.startswith(page) for p in opened_pages(opened)), 60),
          "a missing program's launcher opens its download page: %r" % opened_pages(opened))
    check(wait_for(lambda: not visible_box("Run Lumetto"), 30), "its progress window closes")
    check(len(started_lines()) == 1, "nothing else is started")

    send(9021)
    tutorial = SITE + "/animation/tutorial.html?software=Kestrova"
    check(wait_for(lambda: any(p.startswith(tutorial) for p in opened_pages(opened)), 60),
          "Video Tutorials opens the tutorial page: %r" % opened_pages(opened))

    # The offer of optional programs: the video editor is installed now, so
    # it is not offered.
    send(9002)
    OFFER = "Optional Extras for Kestrova"
    check(wait_for(lambda: visible_box(OFFER), 60), "the offer opens")
    controls = wait_for(lambda: window_controls(OFFER), 30) or []
    by_id = {c["id"]: c for c in controls}
    titles = [by_id[i]["text"] for i in range(330, 334) if i in by_id]
    check(titles and "Montello Video Editor" not in titles and all(t in ROW_PAGES for t in titles),
          "the programs not installed are offered: %r" % titles)
    check(1 in by_id and by_id[1]["style"] & 0x08000000, "OK is disabled while no row is ticked")
    if 330 in by_id:
        first = by_id[330]
        xdotool("mousemove", "--sync", str(first["x"] + first["w"] // 2), str(first["y"] + first["h"] // 2),
                "click", "1")
    ok_enabled = wait_for(lambda: any(c["id"] == 1 and not c["style"] & 0x08000000 for c in window_controls(OFFER)),
                          30)
    check(ok_enabled, "a click on the row's title ticks it and enables OK")
    ok = [c for c in window_controls(OFFER) if c["id"] == 1]
    if ok:
        xdotool("mousemove", "--sync", str(ok[0]["x"] + ok[0]["w"] // 2), str(ok[0]["y"] + ok[0]["h"] // 2),
                "click", "1")
    FAILURE = "Component Download Failure"
    check(wait_for(lambda: visible_box(FAILURE), 60), "a program that cannot be fetched asks to try again")
    check(reg_value(MACHINE, "RelatedRuns") == "-1", "the answer is recorded: %r" % reg_value(MACHINE, "RelatedRuns"))
    check(press_box_button(FAILURE, "Skip"), "Skip answers the question")
    check(wait_for(lambda: button_of_box(FAILURE, "Open Website"), 60), "then it says the website opens")
    check(answer_box(FAILURE, "Open Website"), "Open Website answers it")
    row_page = SITE + ROW_PAGES.get(titles[0] if titles else "", "?") + "?software=Kestrova"
    check(wait_for(lambda: any(p.startswith(row_page) for p in opened_pages(opened)), 60),
          "the row's page opens: %r" % opened_pages(opened)[-1:])
    check(wait_for(lambda: not visible_box("Optional Programs and Extras"), 30), "the progress window closes")

    # Asked again, "Ask Me Later" puts the offer off.
    send(9002)
    check(wait_for(lambda: visible_box(OFFER), 60), "the offer opens again")
    later = [c for c in (wait_for(lambda: window_controls(OFFER), 30) or []) if c["id"] == 123]
    check(later and not later[0]["style"] & 0x08000000, "Ask Me Later is enabled while no row is ticked")
    if later:
        xdotool("mousemove", "--sync", str(later[0]["x"] + later[0]["w"] // 2),
                str(later[0]["y"] + later[0]["h"] // 2), "click", "1")
    check(wait_for(lambda: not visible_box(OFFER), 30), "Ask Me Later closes the offer")
    check(reg_value(MACHINE, "RelatedRuns") == "0", "and records it: %r" % reg_value(MACHINE, "RelatedRuns"))

    if windows:
        check(close_editor(windows[0], editor) == 0, "the editor closes")
finally:
    reg("delete", MAKER + r"\Montello", "/f")
    if saved_runs is None:
        reg("delete", MACHINE, "/v", "RelatedRuns", "/f")
    else:
        set_value(MACHINE, "RelatedRuns", saved_runs)
    for name, value in saved.items():
        if value is None:
            reg("delete", PRODUCT + r"\Software", "/v", name, "/f")
        else:
            set_value(PRODUCT + r"\Software", name, value)

print("sibling programs: %d failed" % len(failures))
sys.exit(1 if failures else 0)
