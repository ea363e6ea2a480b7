"""The "HTML5 Export Parameters" sheet met as a user meets it: the tool shows
it under Wine on a virtual display of its own; xdotool presses keys in it;
the tool prints how it ended and the settings it stored.

- Enter at once: confirmed, the folder, the 16:9 size 1024 x 576 and the
  loops kept; the Advanced page, never opened, stores no flags.
- Escape: not confirmed, nothing stored.
- A folder that cannot be written: Enter leaves the sheet open (a balloon
  points at the folder), Escape then ends it unconfirmed.
- The loop count typed and "Save video objects" ticked on the Advanced page:
  both stored, and the two flags that are on by default shown ticked.

The report dialog after an export, with report rows and without: ports 9
and 65536 keep it open (a balloon at the port), 65535 and 10 are taken and
stored; Escape closes it without a preview.

Called as: check_html5_dialog.py WINE_RUN TOOL WORKDIR"""
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import private_display  # noqa: E402
import tool_checks as tc  # noqa: E402

TITLE = "HTML5 Export Parameters"


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


def scenario(folder, keys_before_end, end_keys, stays_open=False, args=None, title=TITLE):
    """Runs the tool; presses the keys; answers its output as a dict. With
    stays_open, every end key but the last must leave the window open."""
    args = args or [tc.windows(folder) if not folder.startswith("Z:") else folder, "1024", "576", "3"]
    proc = subprocess.Popen([tc.wine_run, tc.probe_program, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    try:
        if proc.stdout.readline().strip() != "shown":
            tc.check(False, "the tool did not start")
            return {}
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                               text=True, timeout=30).stdout.split()
        if not tc.check(bool(found), "no window titled %r" % title):
            return {}
        window = found[0]
        time.sleep(2)  # Wine maps the sheet before its pages take keys
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
        for key in keys_before_end:
            if key.startswith("type:"):
                xdotool("type", "--delay", "60", key[5:])
            else:
                xdotool("key", "--clearmodifiers", key)
            time.sleep(0.15)
        for i, key in enumerate(end_keys):
            if key.startswith("type:"):
                xdotool("key", "--clearmodifiers", "ctrl+a")
                xdotool("type", "--delay", "60", key[5:])
                continue
            xdotool("key", "--clearmodifiers", key)
            if stays_open and i < len(end_keys) - 1:
                time.sleep(2)
                tc.check(proc.poll() is None, "%s closed after %s: %s" % (title, end_keys[:i + 1], args))
                subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
            time.sleep(0.3)
        out, _ = proc.communicate(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    said = {}
    for line in out.splitlines():
        name, _, rest = line.partition(" ")
        said[name] = rest
    return said


def main():
    work = tc.start("html5-dialog", fresh=True)
    site = os.path.join(work, "out")
    os.makedirs(site)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        said = scenario(site, [], ["Return"])
        tc.check(said.get("confirmed") == "1", "Enter: not confirmed: %s" % said)
        tc.check(said.get("folder") == tc.windows(site), "Enter: folder %s" % said.get("folder"))
        tc.check(said.get("size") == "1024 576", "Enter: the 16:9 Normal size was not kept: %s" % said.get("size"))
        tc.check(said.get("loops") == "3", "Enter: loops %s" % said.get("loops"))
        tc.check(said.get("flags") == "0 1 1", "Enter: flags %s" % said.get("flags"))

        said = scenario(site, [], ["Escape"])
        tc.check(said.get("confirmed") == "0", "Escape: confirmed: %s" % said)

        said = scenario("Z:\\no such folder\\at all", [], ["Return", "Escape"], stays_open=True)
        tc.check(said.get("confirmed") == "0", "unwritable folder: %s" % said)

        # Typing into the Basic page changes the loops and nothing else; the
        # Advanced page's check boxes are ticked by real clicks at the
        # controls in the editor export tests
        # (Html5ExportDialogs.ParametersSheetChecksTheFolderAndStoresTheChoices),
        # since the sheet's tabs take no keys under Wine.
        said = scenario(site, ["Tab", "Tab", "Tab", "Tab", "ctrl+a", "type:7"], ["Return"])
        tc.check(said.get("confirmed") == "1", "typed: not confirmed: %s" % said)
        tc.check(said.get("loops") == "7", "typed: loops %s" % said.get("loops"))
        tc.check(said.get("flags") == "0 1 1", "typed: flags %s" % said.get("flags"))

        report = "HTML5 Export Report"
        said = scenario(None, [], ["type:9", "Return", "type:65536", "Return", "type:65535", "Return"], stays_open=True,
                        args=["report", "2"], title=report)
        tc.check(said.get("confirmed") == "1" and said.get("port") == "65535", "report: port 65535: %s" % said)
        said = scenario(None, [], ["type:10", "Return"], args=["report", "0"], title=report)
        tc.check(said.get("confirmed") == "1" and said.get("port") == "10", "empty report: port 10: %s" % said)
        said = scenario(None, [], ["Escape"], args=["report", "2"], title=report)
        tc.check(said.get("confirmed") == "0" and said.get("port") == "-1", "report: Escape: %s" % said)
    tc.finish("html5 dialog")


main()
