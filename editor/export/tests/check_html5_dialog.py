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

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT  # noqa: E402

TITLE = "HTML5 Export Parameters"


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


class Lines(ToolOutput):
    def __init__(self, stream):
        self.read_lines(stream, words=False)

    def wait_for(self, wanted):
        """Takes lines up to the wanted one; false when the tool ended first
        or said nothing more for the limit."""
        while True:
            line = self.next_line(LIMIT)
            if line is None:
                return False
            if line == wanted:
                return True


def scenario(folder, keys_before_end, end_keys, stays_open=False, args=None, title=TITLE):
    """Runs the tool; presses the keys; answers its output as a dict. With
    stays_open, every end key but the last must leave the window open with a
    balloon at the refused value. The keys go out once the tool says its
    window has the keyboard ("ready"); the display hands them on in order,
    so they need no pause between them."""
    args = args or [tc.windows(folder) if not folder.startswith("Z:") else folder, "1024", "576", "3"]
    proc = subprocess.Popen([tc.wine_run, tc.probe_program, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    lines = Lines(proc.stdout)
    said = {}
    try:
        if lines.next_line(2 * LIMIT) != "shown":
            tc.check(False, "the tool did not start")
            return {}
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                               text=True, timeout=LIMIT).stdout.split()
        if not tc.check(bool(found), "no window titled %r" % title):
            return {}
        window = found[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=LIMIT)
        # The display has given the window the keyboard: the tool takes it
        # from here once the window has handled that.
        proc.stdin.write("focused\n")
        proc.stdin.flush()
        if not tc.check(lines.wait_for("ready"), "%s never had the keyboard: %s" % (title, args)):
            return {}
        for key in keys_before_end:
            if key.startswith("type:"):
                xdotool("type", "--delay", "60", key[5:])
            else:
                xdotool("key", "--clearmodifiers", key)
        for i, key in enumerate(end_keys):
            if key.startswith("type:"):
                xdotool("key", "--clearmodifiers", "ctrl+a")
                xdotool("type", "--delay", "60", key[5:])
                continue
            xdotool("key", "--clearmodifiers", key)
            if stays_open and i < len(end_keys) - 1:
                tc.check(lines.wait_for("balloon") and proc.poll() is None,
                         "%s closed or showed no balloon after %s: %s" % (title, end_keys[:i + 1], args))
                subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=LIMIT)
        while (line := lines.next_line(LIMIT)) is not None:
            name, _, rest = line.partition(" ")
            said[name] = rest
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()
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
