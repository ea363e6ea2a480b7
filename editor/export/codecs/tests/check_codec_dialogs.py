"""The codec settings dialogs met as a user meets them: the tool shows a
format's dialog under Wine on a virtual display of its own and prints where
its controls are; xdotool clicks and types into them; the screen is taken
with ImageMagick's import to see the balloon of a refused value; the tool
prints how the dialog ended and what the settings hold.

- Windows Media: 500 kbps is refused with a balloon and the dialog stays;
  50000 is taken and stored as 50,000,000 bit/s.
- MP4: 256 kbps of AAC is refused with a balloon; 192 is taken; "3000"
  typed in the video list is a bit rate (the quality scale off).
- MPEG: "Restore Defaults" then Escape leaves the caller's values and
  stores nothing.
- GIF: unticking "Looping" stores -1.
- Video Output Options with the 16:9 lock: 1920 typed as the width gives
  the height 1080.

Called as: check_codec_dialogs.py WINE_RUN TOOL WORKDIR"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..", "..", "..")
sys.path.insert(0, os.path.join(root, "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(root, "tests", "support"))
from check_dialog_input import crop_pixels, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

IDOK, DEFAULTS = 1, 1001
MP4_VIDEO, MP4_AUDIO = 1011, 1016
WM_BITRATE = 1051
GIF_LOOPING = 1096
OUTPUT_WIDTH = 1031


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


# The display hands the dialog the pointer's moves, the buttons and the keys
# in the order they were made, so a key after a click goes where the click
# put the focus, and what the keys do is waited for by the checks that look.


def click(rect):
    x, y = (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2
    xdotool("mousemove", "--sync", x, y)
    xdotool("click", "1")


def type_into(rect, text):
    """Clicks into a field, empties it and types."""
    click(rect)
    xdotool("key", "--clearmodifiers", "End")
    for _ in range(40):
        xdotool("key", "--clearmodifiers", "BackSpace")
    xdotool("type", "--delay", "60", text)


def shot(name):
    p = tc.path(name)
    subprocess.run(["import", "-window", "root", p], check=True, timeout=30)
    return p


def changed_below(before, after, rect):
    """How many pixels differ between two shots in a box around and below a
    control, where its balloon appears; the control's own pixels (its text
    and caret) are not counted."""
    x, y = max(rect[0] - 40, 0), max(rect[1] - 10, 0)
    width, height = rect[2] - rect[0] + 80, rect[3] - rect[1] + 90
    a = crop_pixels(before, x, y, width, height)
    b = crop_pixels(after, x, y, width, height)

    def inside(k):
        return rect[0] <= x + k[0] < rect[2] and rect[1] <= y + k[1] < rect[3]

    return sum(1 for k in a if b.get(k) != a[k] and not inside(k))


class Dialog:
    def __init__(self, *args):
        self.proc = subprocess.Popen([tc.wine_run, tc.probe_program, *[str(a) for a in args]],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.controls = {}
        self.title = None
        for line in self.proc.stdout:
            words = line.split()
            if words and words[0] == "title":
                self.title = line.split(None, 1)[1].strip()
            if words and words[0] == "control":
                self.controls[int(words[1])] = tuple(int(w) for w in words[2:6])
            if words == ["ready"]:
                break
        # The tool is ready once the dialog is active with the focus in it;
        # the display's keyboard goes to its window too before keys are sent.
        self.window = self.shown_window()
        if self.window:
            subprocess.run(["xdotool", "windowfocus", "--sync", self.window], timeout=LIMIT)

    def shown_window(self):
        """The display's window of the dialog, while it is shown; else None."""
        if not self.title:
            return None
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % self.title],
                               capture_output=True, text=True, timeout=30).stdout.split()
        return found[0] if found else None

    def refused_with_balloon(self, field, name):
        """Presses Return (OK); true when the dialog stays and a balloon
        shows near the field. The balloon is then closed by a click."""
        before = shot(name + "-before.png")
        xdotool("key", "--clearmodifiers", "Return")
        changed = 0

        def balloon_or_end():
            nonlocal changed
            after = shot(name + "-after.png")
            changed = changed_below(before, after, self.controls[field])
            return changed > 150 or self.proc.poll() is not None

        wait_for(balloon_or_end, interval=0.2)
        # A dialog that ended changes the pixels too: the balloon shows only
        # while the dialog's window is still there.
        open_ = self.proc.poll() is None and self.shown_window() is not None
        # Just left of and below OK the dialog is empty; a click there ends
        # the balloon.
        ok = self.controls[IDOK]
        xdotool("mousemove", "--sync", ok[0] - 5, ok[3] + 4)
        xdotool("click", "1")
        return open_ and changed > 150, changed

    def finish(self):
        try:
            out, _ = self.proc.communicate(timeout=40)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, _ = self.proc.communicate()
        said = {}
        for line in out.splitlines():
            name, _, rest = line.partition(" ")
            said[name] = rest
        return said


def main():
    tc.start("codec-dialogs", fresh=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display

        d = Dialog(1)
        if tc.check(WM_BITRATE in d.controls, "Windows Media: no bit-rate field: %s" % d.controls):
            type_into(d.controls[WM_BITRATE], "500")
            refused, changed = d.refused_with_balloon(WM_BITRATE, "wm-500")
            tc.check(refused, "Windows Media 500: not refused with a balloon (%d pixels changed)" % changed)
            type_into(d.controls[WM_BITRATE], "50000")
            xdotool("key", "--clearmodifiers", "Return")
        said = d.finish()
        tc.check(said.get("confirmed") == "1", "Windows Media 50000: not confirmed: %s" % said)
        tc.check(said.get("wm") == "50000000", "Windows Media 50000: stored %s" % said.get("wm"))

        d = Dialog(4)
        if tc.check(MP4_AUDIO in d.controls, "MP4: no audio list: %s" % d.controls):
            type_into(d.controls[MP4_VIDEO], "3000")
            type_into(d.controls[MP4_AUDIO], "256")
            refused, changed = d.refused_with_balloon(MP4_AUDIO, "aac-256")
            tc.check(refused, "MP4 AAC 256: not refused with a balloon (%d pixels changed)" % changed)
            type_into(d.controls[MP4_AUDIO], "192")
            xdotool("key", "--clearmodifiers", "Return")
        said = d.finish()
        tc.check(said.get("confirmed") == "1", "MP4 192: not confirmed: %s" % said)
        tc.check(said.get("audio") == "0 192", "MP4 192: audio %s" % said.get("audio"))
        tc.check((said.get("video") or "").startswith("0 3000 "), "MP4 3000: video %s" % said.get("video"))

        d = Dialog(2, "changed")
        if tc.check(DEFAULTS in d.controls, "MPEG: no Restore Defaults: %s" % d.controls):
            click(d.controls[DEFAULTS])
            xdotool("key", "--clearmodifiers", "Escape")
        said = d.finish()
        tc.check(said.get("confirmed") == "0", "MPEG Restore Defaults + Escape: confirmed: %s" % said)
        tc.check(said.get("mpeg") == "1150 2520", "MPEG Restore Defaults + Escape: values %s" % said.get("mpeg"))
        tc.check(said.get("stored") == "-1", "MPEG Restore Defaults + Escape: stored %s" % said.get("stored"))

        d = Dialog(11, "changed")
        if tc.check(GIF_LOOPING in d.controls, "GIF: no Looping box: %s" % d.controls):
            click(d.controls[GIF_LOOPING])
            xdotool("key", "--clearmodifiers", "Return")
        said = d.finish()
        tc.check(said.get("confirmed") == "1" and said.get("gif") == "-1", "GIF unticked: %s" % said)

        d = Dialog(14, "changed")
        if tc.check(OUTPUT_WIDTH in d.controls, "Video Output Options: no width: %s" % d.controls):
            type_into(d.controls[OUTPUT_WIDTH], "1920")
            xdotool("key", "--clearmodifiers", "Return")
        said = d.finish()
        tc.check(said.get("confirmed") == "1" and said.get("size") == "1920 1080",
                 "Video Output Options 1920 at 16:9: %s" % said)
    tc.finish("codec dialogs")


main()
