#!/usr/bin/env python3
"""The suite launcher as a user meets it: "kestrova.exe -suite" opens the
launcher alone; a stored tab it does not know gives the first tab; the
arrow key moves to the next tab, whose list is filled anew; a click on the
button of a program that is not installed tries to install it and, the
installer not being available, says so in an error box answered with a
click. The use is read back from the registry with "wine reg": the link
record of product, tab and task, the counters of the launch and of the
opening from outside; closing the launcher stores its tab and the time it
was open.

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (answer_box, check, failures, log_lines, start_editor, use_build, visible_box,  # noqa: E402
                           wait_for, wine_prefix, xdotool)

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
prefix = wine_prefix(wine_run)
os.makedirs(work, exist_ok=True)
TITLE = "Qorvel Software Suite"
PRODUCT = r"HKCU\Software\Qorvel Software\Kestrova"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def reg_value(key, name):
    found = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", reg("query", key, "/v", name))
    return found.group(1).strip() if found else None


def logged(mark, pattern):
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(pattern, line)
        if m:
            found = m
    return found


saved_tab = reg_value(PRODUCT + r"\Settings", "SelectedTab")
try:
    reg("delete", PRODUCT + r"\SuiteUsage", "/f")
    reg("add", PRODUCT + r"\Settings", "/v", "SelectedTab", "/t", "REG_SZ", "/d", "Nonsense", "/f")
    mark = len(log_lines(prefix))
    launcher = start_editor(wine_run, exe, "-suite", env=dict(os.environ, KESTROVA_LOG_LAYOUT="1"))
    check(wait_for(lambda: visible_box(TITLE), 120), "the launcher opens")
    first = wait_for(lambda: logged(mark, r"Suite: tab (\w+), (\d+) products, (\d+) featured:.*"), 30)
    check(first is not None and first.group(1) == "Popular", "an unknown stored tab shows the first tab: %s" %
          (first.group(0) if first else None))
    check(first is not None and first.group(3) == "3", "three tasks are featured")
    check(first is not None and " Kestrova" in first.group(0), "stand-alone, this program is listed too")

    # The next tab with the arrow key, as a user moves through the tabs.
    windows = visible_box(TITLE)
    if windows:
        xdotool("windowactivate", "--sync", windows[0])
        # The tab control holds the first tab at its left edge.
        xdotool("mousemove", "--window", windows[0], "40", "40", "click", "1")
        xdotool("key", "--window", windows[0], "Right")
    audio = wait_for(lambda: logged(mark, r"Suite: tab Audio, (\d+) products"), 30)
    check(audio is not None, "the arrow key moves to the Audio tab")


    def audio_entry():
        """The first entry's button as drawn after the Audio tab was filled."""
        lines = log_lines(prefix)[mark:]
        filled = [i for i, line in enumerate(lines) if "Suite: tab Audio," in line]
        return filled and logged(mark + filled[-1], r"Layout: suite entry 0 (\w+) at (-?\d+) (-?\d+) size (\d+) (\d+)")

    entry = wait_for(audio_entry, 30)
    check(entry is not None, "the first entry of the tab is drawn with its button")
    if entry:
        name = entry.group(1)
        x, y, w, h = (int(v) for v in entry.groups()[1:])
        xdotool("mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
        check(wait_for(lambda: visible_box("Kestrova Animation Software"), 60),
              "a program that cannot be installed is reported")
        check(answer_box("Kestrova Animation Software", "OK"), "the error box closes with its button")
        link = PRODUCT + r"\SuiteUsage\Links\1"
        check(reg_value(link, "lk") == name, "the link record names the product: %r" % reg_value(link, "lk"))
        check(reg_value(link, "lt") == "Audio", "and the tab: %r" % reg_value(link, "lt"))
        check(reg_value(link, "lc") == "1", "and counts one launch")
        check(reg_value(PRODUCT + r"\SuiteUsage", "ai") == "1", "a launch that needed an installation counts ai")
    check(reg_value(PRODUCT + r"\SuiteUsage", "oe") == "1", "the opening from outside counts oe")

    if windows:
        xdotool("key", "--window", windows[0], "Escape")
    check(wait_for(lambda: launcher.poll() is not None, 60), "Escape closes the launcher")
    check(reg_value(PRODUCT + r"\Settings", "SelectedTab") == "Audio", "the tab shown is stored")
    check(reg_value(PRODUCT + r"\SuiteUsage", "os") is not None, "the time it was open is counted")
finally:
    reg("delete", PRODUCT + r"\SuiteUsage", "/f")
    if saved_tab is None:
        reg("delete", PRODUCT + r"\Settings", "/v", "SelectedTab", "/f")
    else:
        reg("add", PRODUCT + r"\Settings", "/v", "SelectedTab", "/t", "REG_SZ", "/d", saved_tab, "/f")

print("suite launcher: %d failed" % len(failures))
sys.exit(1 if failures else 0)
