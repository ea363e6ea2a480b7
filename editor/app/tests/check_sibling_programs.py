#!/usr/bin/env python3
"""The maker's other programs as a user meets them in the real program:
the video editor's launcher (command 2041) starts the program registered
for it in the prefix (a stand-in that notes the line it was started with),
found through its own registry entry; the photo editor's (2042), which is
not installed and cannot be fetched without a component server, opens its
download page instead; Help's Video Tutorials (9021) opens the tutorial
page. A stand-in browser on PATH notes the addresses. The commands are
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
from window_checks import (check, close_editor, failures, fresh_start, main_windows, opened_pages,  # noqa: E402
                           stand_in_browser, start_editor, visible_box, wait_for, windows_path, xdotool)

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


SETTINGS = ("ProductSiteHost", "ComponentHost", "ComponentHost2", "AllowPlainHttp")
saved = {name: reg_value(PRODUCT + r"\Software", name) for name in SETTINGS}
try:
    reg("delete", MAKER + r"\Montello", "/f")
    reg("delete", MAKER + r"\Lumetto", "/f")
    set_value(MAKER + r"\Montello\Settings", "Run", '"%s" %%s' % windows_path(program))
    set_value(PRODUCT + r"\Software", "ProductSiteHost", SITE)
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

    if windows:
        check(close_editor(windows[0], editor) == 0, "the editor closes")
finally:
    reg("delete", MAKER + r"\Montello", "/f")
    for name, value in saved.items():
        if value is None:
            reg("delete", PRODUCT + r"\Software", "/v", name, "/f")
        else:
            set_value(PRODUCT + r"\Software", name, value)

print("sibling programs: %d failed" % len(failures))
sys.exit(1 if failures else 0)
