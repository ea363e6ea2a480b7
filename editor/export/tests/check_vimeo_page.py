"""The Vimeo page met as a user meets it: the tool shows it in a small host
dialog under Wine on a virtual display of its own; xdotool chooses in its
lists and types into its boxes; the tool prints the lists, which fields are
visible, and what the page stored.

- Signed in, a 1280 x 720 source at 29.97 fps: the format and frame-rate
  lists start with their automatic entries; the password field shows only
  for "People with the password"; Enter inside the title box and Enter
  without a password keep the page; with a password the page stores the
  DCI 4k preset, the source's rate, the title, the description with its
  blanks tidied, privacy 3 and the password.
- Not signed in, the sign-in failing: Enter asks for the sign-in and keeps
  the page; no automatic entries without a source; no sign-out button.
- Not signed in, the sign-in passing, an 800 x 600 source at 25 fps: Enter
  signs in and stores the automatic format at 512 kbit/s.
- Signed in, "Log Out of Vimeo" pressed: the button goes and the stored
  sign-in is emptied.

Called as: check_vimeo_page.py WINE_RUN TOOL WORKDIR"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import SeenLines, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT  # noqa: E402

TITLE = "Vimeo Page Check"


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


class Tool:
    def __init__(self, proc):
        self.proc = proc
        self.lines = SeenLines(proc.stdout)
        self.window = None

    def settled(self):
        """Presses the right Shift key, which nothing on the page heeds, and
        waits until the tool says every key before it was handled; answers
        (active title, sign-out button shown, password shown), or None when
        the tool ended."""
        subprocess.run(["xdotool", "windowfocus", self.window], timeout=20, stderr=subprocess.DEVNULL)
        xdotool("key", "Shift_R")
        got = self.lines.until(lambda line: line.startswith("marker"), timeout=LIMIT)
        if not got:
            return None
        title, logout, password = got[-1][len("marker "):].split("|")
        return title, logout == "1", password == "1"


def scenario(work, args, steps):
    """Runs the tool with args; each step is a list of keys, text to type
    (a str) or a callable given the tool; answers the tool's output as a
    dict and the lines it printed."""
    errors = open(os.path.join(work, "tool-errors.txt"), "w+")
    proc = subprocess.Popen([tc.wine_run, tc.probe_program, *args], stdout=subprocess.PIPE, stderr=errors, text=True)
    tool = Tool(proc)
    said = {}
    try:
        got = tool.lines.until(lambda line: line.startswith("shown"), timeout=3 * LIMIT)
        if not got or not got[-1].startswith("shown"):
            proc.wait(timeout=LIMIT)
            errors.seek(0)
            tc.check(False, "the page was not shown (exit %s): %s" % (proc.returncode, errors.read()[-600:]))
            return said, []
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$"],
                               capture_output=True, text=True, timeout=LIMIT).stdout.split()
        if not tc.check(bool(found), "no window titled %r" % TITLE):
            return said, []
        tool.window = found[0]
        for step in steps:
            if callable(step):
                step(tool)
                continue
            subprocess.run(["xdotool", "windowfocus", "--sync", tool.window], timeout=20, stderr=subprocess.DEVNULL)
            if isinstance(step, str):
                xdotool("type", "--delay", "60", step)
            else:
                for name in step:
                    xdotool("key", "--clearmodifiers", name)
        proc.wait(timeout=LIMIT)
        tool.lines.until(lambda line: False, timeout=LIMIT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        errors.close()
    for line in tool.lines.seen:
        name, _, rest = line.partition(" ")
        said[name] = rest
    return said, list(tool.lines.seen)


def expect(what, title=TITLE, logout=None, password=None):
    def step(tool):
        state = tool.settled()
        ok = state is not None and state[0] == title and tool.proc.poll() is None
        if logout is not None:
            ok = ok and state[1] == logout
        if password is not None:
            ok = ok and state[2] == password
        tc.check(ok, "%s: %r" % (what, state))
    return step


def main():
    work = tc.start("vimeo-page", fresh=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display

        # Row order: format, its help, frame rate, its help, title,
        # description, privacy, password, sign-out.
        said, lines = scenario(work, ["1280", "720", "29.97", "signed", "no"], [
            expect("signed in, the page up", logout=True, password=False),
            ["End"],                                   # DCI 4k
            ["Tab", "Tab", "Home"],                    # the automatic rate
            ["Tab", "Tab"], "Walk cycle",              # the title
            ["Return"], expect("Enter in the title box left the page"),
            ["Tab"], "  two  words  ",                 # the description
            ["Tab", "End"],                            # People with the password
            expect("the password field did not show", password=True),
            ["Return"], expect("accepted without a password"),
            "pw1",                                     # the balloon took the focus to the password
            ["shift+Tab", "Return"],                   # Enter from the privacy list
        ])
        tc.check(said.get("confirmed") == "1", "signed in: not confirmed: %s" % said)
        tc.check(said.get("formats") == "Auto Match Content (1280 x 720)|4:3 Standard Definition|16:9 Standard "
                 "Definition|720p High Definition|1080p High Definition|2k High Definition|4k Ultra High "
                 "Definition|DCI 4k Ultra High Definition", "format list: %s" % said.get("formats"))
        tc.check(said.get("rates") == "Auto Match Content (29.970fps)|23.98fps|24fps|25fps|29.97fps|30fps|50fps|"
                 "59.94fps|60fps", "rate list: %s" % said.get("rates"))
        tc.check(said.get("format") == "DCI 4k Ultra High Definition", "format name: %s" % said.get("format"))
        tc.check(said.get("output") == "4096 2160 4096 64 29.970 1", "output: %s" % said.get("output"))
        tc.check(said.get("title") == "Walk cycle", "title: %s" % said.get("title"))
        tc.check(said.get("description") == "two words", "description: %r" % said.get("description"))
        tc.check(said.get("privacy") == "3" and said.get("password") == "pw1",
                 "privacy: %s %s" % (said.get("privacy"), said.get("password")))
        tc.check(said.get("stored") == "vc-stored|vt-stored", "sign-in kept: %s" % said.get("stored"))
        tc.check("signin" not in lines, "a stored sign-in was asked again")

        said, lines = scenario(work, ["0", "0", "0", "none", "no"], [
            expect("not signed in, the page up", logout=False, password=False),
            ["Return"], expect("accepted without a sign-in"),
            ["Escape"],
        ])
        tc.check(said.get("confirmed") == "0" and "signin" in lines, "sign-in refused: %s %s" % (said, lines))
        tc.check(said.get("stored") == "|", "sign-in stored after a refusal: %s" % said.get("stored"))
        tc.check(said.get("shown") == "7 8", "lists without a source: %s" % said.get("shown"))

        said, lines = scenario(work, ["800", "600", "25", "none", "yes"], [["Return"]])
        tc.check(said.get("confirmed") == "1" and "signin" in lines, "sign-in passed: %s" % said)
        tc.check(said.get("format") == "Auto Match Content (800 x 600)" and
                 said.get("output") == "800 600 512 64 25.000 1", "automatic format: %s %s" % (
                     said.get("format"), said.get("output")))
        tc.check(said.get("privacy") == "0" and said.get("password") == "", "default privacy: %s" % said)
        tc.check(said.get("stored") == "vc-page|vt-page", "sign-in not stored: %s" % said.get("stored"))

        # Shift+Tab from the format list reaches the last control: the
        # sign-out button.
        said, lines = scenario(work, ["1280", "720", "30", "signed", "no"], [
            ["shift+Tab", "space"],
            expect("the sign-out button stayed", logout=False),
            ["Escape"],
        ])
        tc.check(said.get("confirmed") == "0" and said.get("stored") == "|", "signed out: %s" % said)
    tc.finish("vimeo page")


main()
