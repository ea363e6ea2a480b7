#!/usr/bin/env python3
"""The extension finder as a user meets it: a sound file whose program (the
maker's audio editor) is not installed is opened through the shell entry
the finder registered, which runs "kestrova.exe -extfind Sonnari <file>".
The "Install-on-Demand Component" dialog comes up; its two links, clicked
with the mouse, open the knowledge-base article and the product's page in
the browser (a stand-in browser on PATH notes the addresses), and Cancel,
clicked, ends the run with nothing installed or started. A name that is not
one of the maker's programs ends the run at once, without a dialog. Once
the program is installed (a stand-in that notes its command line, in its
Program Files folder, with its registry key), the file goes straight to
it, quoted, without a dialog.

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (answer_box, check, failures, log_lines, opened_pages, stand_in_browser,  # noqa: E402
                           start_editor, use_build, visible_box, wait_for, windows_path, wine_prefix, xdotool)

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
prefix = wine_prefix(wine_run)
os.makedirs(work, exist_ok=True)
SOFTWARE = r"HKCU\Software\Qorvel Software\Kestrova\Software"
TITLE = "Install-on-Demand Component"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def reg_value(name):
    found = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", reg("query", SOFTWARE, "/v", name))
    return found.group(1).strip() if found else None


def set_value(name, value):
    if value is None:
        reg("delete", SOFTWARE, "/v", name, "/f")
    else:
        reg("add", SOFTWARE, "/v", name, "/t", "REG_SZ", "/d", value, "/f")


def ended(program, seconds=60):
    try:
        return program.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        program.kill()
        return None


# No component server: nothing is fetched by this check.
values = {"ProductSiteHost": "https://site.example", "SupportSiteHost": "https://support.example",
          "ComponentHost": None, "ComponentHost2": None}
saved = {name: reg_value(name) for name in values}
try:
    for name, value in values.items():
        set_value(name, value)
    sound = os.path.join(work, "take one.wav")
    with open(sound, "wb") as f:
        f.write(b"RIFF")
    env, opened = stand_in_browser(work)
    if os.path.exists(opened):
        os.remove(opened)
    env["KESTROVA_LOG_LAYOUT"] = "1"

    unknown = start_editor(wine_run, exe, "-extfind", "NotAProgram", windows_path(sound), env=env)
    check(ended(unknown) == 1, "a name that is not one of the maker's programs ends the run")
    check(not visible_box(TITLE), "without a dialog")

    mark = len(log_lines(prefix))
    finder = start_editor(wine_run, exe, "-extfind", "Sonnari", windows_path(sound), env=env)
    check(bool(wait_for(lambda: visible_box(TITLE), 60)), "the install-on-demand dialog comes up")

    def link(number):
        found = None
        for line in log_lines(prefix)[mark:]:
            m = re.search(r"Layout: finder link %d at (-?\d+) (-?\d+) size (\d+) (\d+)" % number, line)
            if m:
                found = tuple(int(v) for v in m.groups())
        return found

    expected = [("Why am I seeing this?", 101, "https://support.example/kb/10271.html?software=Kestrova&"),
                ("About Sonnari Audio Editor", 102, "https://support.example/sound/index.html?ref=qorveliodabout")]
    for count, (text, number, address) in enumerate(expected, 1):
        place = wait_for(lambda: link(number), 30)
        check(place is not None, "the link %r is laid out" % text)
        if not place:
            continue
        x, y, w, h = place
        xdotool("mousemove", "--sync", str(x + 20), str(y + h // 2), "click", "1")
        pages = wait_for(lambda: len(opened_pages(opened)) >= count and opened_pages(opened), 30) or []
        page = pages[count - 1] if len(pages) >= count else ""
        check(page.startswith(address), "the link %r opens %s: %s" % (text, address, page))
    check(visible_box(TITLE) != [], "the links leave the dialog open")
    check(answer_box(TITLE, "Cancel"), "Cancel closes the dialog")
    check(ended(finder) == 1, "the run ends without installing or starting anything")
    declined = [line for line in log_lines(prefix)[mark:] if "Extension finder: the installation was declined" in line]
    check(len(declined) == 1, "the program notes the declined installation")

    # The program installed: the file goes to it, whole.
    note = os.path.join(os.path.dirname(wine_run), "editor", "app", "argument_note.exe")
    folder = os.path.join(prefix, "drive_c", "Program Files", "Qorvel Software", "Sonnari")
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(note, os.path.join(folder, "Sonnari.exe"))
    reg("add", r"HKCU\Software\Qorvel Software\Sonnari\Settings", "/f")
    installed = start_editor(wine_run, exe, "-extfind", "Sonnari", windows_path(sound), env=env)
    check(ended(installed) == 0, "with the program installed the run hands the file over")
    noted = os.path.join(folder, "arguments.txt")
    said = open(noted, encoding="utf-8").read() if wait_for(lambda: os.path.exists(noted), 30) else ""
    check(said.endswith('Sonnari.exe" "%s"' % windows_path(sound)), "the program gets the file quoted: %s" % said)
    check(not visible_box(TITLE), "without the dialog")
finally:
    for name, value in saved.items():
        set_value(name, value)
    reg("delete", r"HKCU\Software\Qorvel Software\Sonnari", "/f")
    shutil.rmtree(os.path.join(prefix, "drive_c", "Program Files", "Qorvel Software", "Sonnari"), ignore_errors=True)

print("extension finder: %d failed" % len(failures))
sys.exit(1 if failures else 0)
