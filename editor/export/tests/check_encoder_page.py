"""The encoder settings page met as a user meets it: the tool shows it in a
small host dialog under Wine on a virtual display of its own; xdotool
presses keys in its lists; ImageMagick reads the widescreen-fit preview;
the tool prints the lists, the estimate and the choice the page stored.

- No format chosen: Enter keeps the page open (a balloon at the format
  list); Escape ends it unconfirmed.
- GIF and the remembered size 800 x 600 (10 s at 15 fps): the format list
  holds no Windows Media, the resolution list ends with the remembered size
  and "Custom", the estimate reads 36.88MB, the fit preview shows
  letterbox, crop and zoom, and stretch in turn, and the page stores
  format 11, 800 x 600, 15 fps, stretch; its owner was told ".gif".
- From MP4 to DV: the lists become the two DV systems, the PAL size takes
  the PAL rate with it, and the page stores 720 x 576 at 25 fps.
- "Custom" in the resolution list: the "Custom Resolution" dialog opens at
  640 x 480 with the ratio kept; 1000 typed gives 1000 x 750, which becomes
  the newest remembered size, selected, with its estimate (57.63MB). Where
  the dialog is a stand-in that answers nothing, the previous size stays.
- "Advanced Encoder options" on GIF (its icon button pressed with the space
  bar) opens "GIF Encoding Settings"; "Looping" ticked and OK make the GIF
  loop forever, stored under the preset "Custom". Where the codec dialogs are stand-ins nothing opens and the
  GIF plays once.
- The preset "Widescreen TV" the page opens on, where the catalogues are
  built: Enter stores MP4 at 1024 x 576 under its key. Without catalogues
  no format is chosen and Enter keeps the page open.
- An export three times larger than the free space: Enter asks "Low Disk
  Space Warning!"; Cancel keeps the page open, "Give it a try" accepts.

Called as: check_encoder_page.py WINE_RUN TOOL WORKDIR"""
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import SeenLines, crop_pixels, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT, wait_for  # noqa: E402

TITLE = "Encoder Settings Page Check"
DARK = (0x20, 0x20, 0x20)
LIGHT = (0x9C, 0xC8, 0xF0)


def xdotool(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=20)


def keys(window, names):
    # The display hands the page the keys in the order they were pressed:
    # each is handled before the next, with no pause between them.
    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20, stderr=subprocess.DEVNULL)
    for name in names:
        xdotool("key", "--clearmodifiers", name)


class Tool:
    """The tool's output, read as it comes, and its process."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = SeenLines(proc.stdout)
        self.window = None  # the host's window on the display

    def settled(self):
        """Presses the right Shift key, which nothing on the page heeds, and
        waits until the tool says every key before it was handled (or the
        tool ended); answers the title of the window active then, None when
        the tool ended. The key goes to the program's active window whichever
        of its windows the display's keyboard is with (Wine may hand the focus
        on to a dialog over the host, so it is not waited for on the host)."""
        subprocess.run(["xdotool", "windowfocus", self.window], timeout=20, stderr=subprocess.DEVNULL)
        xdotool("key", "Shift_R")
        got = self.lines.until(lambda line: line.startswith("marker"), timeout=LIMIT)
        return got[-1][len("marker "):] if got else None

    def dialog(self, title):
        """Settles, and answers the display's window of the dialog when it is
        the active one (the keys before opened it), else None."""
        if self.settled() != title:
            return None
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$"],
                               capture_output=True, text=True, timeout=LIMIT).stdout.split()
        return found[0] if found else None


def preview_colours(work, name, rect):
    """The preview's colours at the middle of its top rows, at its centre
    and at the middle of its left edge."""
    x, y, width, height = rect
    shot = os.path.join(work, name + ".png")
    subprocess.run(["import", "-window", "root", shot], check=True, timeout=30)
    pixels = crop_pixels(shot, x, y, width, height)
    return pixels.get((width // 2, 2)), pixels.get((width // 2, height // 2)), pixels.get((2, height // 2))


def scenario(work, args, steps):
    """Runs the tool with args; each step is a list of keys, or a callable
    given the window, the preview's rectangle and the tool; answers the
    tool's output as a dict."""
    errors = open(os.path.join(work, "tool-errors.txt"), "w+")
    proc = subprocess.Popen([tc.wine_run, tc.probe_program, *args], stdout=subprocess.PIPE, stderr=errors, text=True)
    tool = Tool(proc)
    said = {}
    try:
        got = tool.lines.until(lambda line: line.startswith("shown"), timeout=3 * LIMIT)
        line = got[-1].split() if got else []
        if line[:1] != ["shown"]:
            proc.wait(timeout=LIMIT)
            errors.seek(0)
            tc.check(False, "the page was not shown (%s, exit %s): %s" % (line, proc.returncode, errors.read()[-600:]))
            return said
        rect = tuple(int(v) for v in line[1:5])
        said["presets"] = line[5] if len(line) > 5 else "0"
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$"],
                               capture_output=True, text=True, timeout=LIMIT).stdout.split()
        if not tc.check(bool(found), "no window titled %r" % TITLE):
            return said
        window = tool.window = found[0]
        # The page is up with the focus in its first list ("shown"); the
        # display's keyboard goes to its window before each step's keys.
        for step in steps:
            if callable(step):
                step(window, rect, tool)
            else:
                keys(window, step)
        proc.wait(timeout=LIMIT)
        tool.lines.until(lambda line: False, timeout=LIMIT)  # to the end of the output
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        errors.close()
    for line in tool.lines.seen:
        name, _, rest = line.partition(" ")
        said[name] = rest
    return said


def end_if_open(window, rect, tool):
    if tool.settled() is not None and tool.proc.poll() is None:
        keys(window, ["Escape"])


def main():
    work = tc.start("encoder-page", fresh=True)
    folder = tc.windows(work)
    with private_display() as display:
        os.environ["DISPLAY"] = display

        def stays_open(window, rect, tool):
            tc.check(tool.settled() == TITLE and tool.proc.poll() is None, "Enter without a format closed the page")

        said = scenario(work, [folder, "10000"], [["Return"], stays_open, ["Escape"]])
        tc.check(said.get("confirmed") == "0", "no format: %s" % said)

        colours = {}
        fits = {"letterbox": (DARK, LIGHT, LIGHT), "crop": (LIGHT, LIGHT, DARK), "stretch": (LIGHT, LIGHT, LIGHT)}

        def probe(name):
            def step(window, rect, tool):
                # The keys before are handled; the preview is drawn a little
                # later.
                tool.settled()

                def drawn():
                    colours[name] = preview_colours(work, name, rect)
                    return colours[name] == fits[name]
                wait_for(drawn, interval=0.2)
            return step

        said = scenario(work, [folder, "10000"], [
            ["Tab"] + ["Down"] * 5,            # the format list: .3gp .avi .dv .flv .gif
            ["Tab"] + ["Down"] * 14,           # from the first size to the remembered 800 x 600
            probe("letterbox"),
            ["Tab", "Tab", "Down"],            # the fit list: Crop and Zoom
            probe("crop"),
            ["End"],                           # Stretch
            probe("stretch"),
            ["Return"],
        ])
        tc.check(said.get("confirmed") == "1", "GIF: not confirmed: %s" % said)
        formats = said.get("formats", "").split("|")
        tc.check(".gif" in formats and ".wmv" not in formats and ".asf" not in formats,
                 "the format list: %s" % formats)
        tc.check(said.get("resolutions", "").endswith("|3840 x 1920 - 360 Degree 1920p|800 x 600|Custom"),
                 "the remembered size before Custom: %s" % said.get("resolutions"))
        tc.check(said.get("resolution") == "800 x 600", "GIF: resolution %s" % said.get("resolution"))
        tc.check(said.get("framerate") == "Constant 15fps", "GIF: frame rate %s" % said.get("framerate"))
        tc.check(said.get("estimate") == "36.88MB", "GIF: estimate %s" % said.get("estimate"))
        tc.check(said.get("link") == "GIF Encoding Settings", "GIF: link %s" % said.get("link"))
        tc.check(said.get("extension") == ".gif", "GIF: the owner heard %s" % said.get("extension"))
        tc.check(said.get("output") == "11 800 600 15.000 2", "GIF: stored %s" % said.get("output"))
        tc.check(re.fullmatch(r"\d+(MB|\.\dGB) free on Z:\\", said.get("free", "")) is not None,
                 "free space: %s" % said.get("free"))
        for fit, expected in fits.items():
            tc.check(colours.get(fit) == expected, "%s preview: %s" % (fit, colours.get(fit)))

        said = scenario(work, [folder, "10000", "4"], [
            ["Tab"] + ["Up"] * 6,              # from .mp4 up to .dv
            ["Tab", "Down"],                   # the PAL system
            ["Return"],
        ])
        tc.check(said.get("confirmed") == "1", "DV: not confirmed: %s" % said)
        tc.check(said.get("resolutions") == "720 x 480 NTSC - DV|720 x 576 PAL - DV", "DV: sizes %s" %
                 said.get("resolutions"))
        tc.check(said.get("framerate") == "25.00 PAL - DV", "DV: the rate did not follow: %s" % said.get("framerate"))
        tc.check(said.get("output", "").startswith("12 720 576 25.000"), "DV: stored %s" % said.get("output"))

        def answer_low_disk(key):
            def step(window, rect, tool):
                found = tool.dialog("Low Disk Space Warning!")
                if not tc.check(bool(found), "no low-disk question"):
                    return
                subprocess.run(["xdotool", "windowfocus", "--sync", found], timeout=20, stderr=subprocess.DEVNULL)
                xdotool("key", "--clearmodifiers", key)
                if key != "Return":
                    tc.check(tool.settled() == TITLE and tool.proc.poll() is None,
                             "the page closed after %s on the question" % key)
            return step

        dialog = {}

        def custom_size(window, rect, tool):
            found = tool.dialog("Custom Resolution")  # the dialog's stand-in shows nothing
            dialog["shown"] = bool(found)
            if not found:
                return
            subprocess.run(["xdotool", "windowfocus", "--sync", found], timeout=20, stderr=subprocess.DEVNULL)
            xdotool("key", "--clearmodifiers", "ctrl+a")
            xdotool("type", "--delay", "80", "1000")
            xdotool("key", "--clearmodifiers", "Return")
            tc.check(tool.settled() == TITLE, "the Custom Resolution dialog stayed after Return")

        said = scenario(work, [folder, "10000"], [
            ["Tab"] + ["Down"] * 5,            # .gif
            ["Tab", "End"],                    # "Custom"
            custom_size,
            ["Return"],
        ])
        tc.check(said.get("confirmed") == "1", "custom size: not confirmed: %s" % said)
        if dialog.get("shown"):
            tc.check(said.get("resolution") == "1000 x 750", "custom size: selected %s" % said.get("resolution"))
            tc.check(said.get("resolutions", "").endswith("|1000 x 750|800 x 600|Custom"),
                     "custom size: the newest first: %s" % said.get("resolutions"))
            tc.check(said.get("estimate") == "57.63MB", "custom size: estimate %s" % said.get("estimate"))
            tc.check(said.get("output") == "11 1000 750 15.000 0", "custom size: stored %s" % said.get("output"))
        else:
            tc.check(said.get("resolution") == "320 x 240 - Low resolution",
                     "no size dialog: the previous size did not stay: %s" % said.get("resolution"))

        codec = {}

        def gif_looping(window, rect, tool):
            found = tool.dialog("GIF Encoding Settings")  # the codec dialogs' stand-in shows nothing
            codec["shown"] = bool(found)
            if not found:
                return
            subprocess.run(["xdotool", "windowfocus", "--sync", found], timeout=20, stderr=subprocess.DEVNULL)
            xdotool("key", "--clearmodifiers", "space")
            xdotool("key", "--clearmodifiers", "Return")
            tc.check(tool.settled() == TITLE, "the GIF Encoding Settings dialog stayed after Return")

        said = scenario(work, [folder, "10000"], [
            ["Tab"] + ["Down"] * 5,            # .gif
            ["Tab", "Tab", "Tab", "Tab", "space"],  # past the size, rate and fit lists to the settings icon
            gif_looping,
            ["Return"],
        ])
        tc.check(said.get("confirmed") == "1", "advanced: not confirmed: %s" % said)
        tc.check(said.get("loop") == ("0" if codec.get("shown") else "-1"),
                 "advanced: GIF loop %s (dialog shown: %s)" % (said.get("loop"), codec.get("shown")))
        tc.check(said.get("preset") == "Custom", "advanced: preset %s" % said.get("preset"))

        said = scenario(work, [folder, "10000", "-1", "presets"], [["Return"], end_if_open])
        if said.get("presets", "0") != "0":
            tc.check(said.get("confirmed") == "1", "preset: not confirmed: %s" % said)
            tc.check(said.get("preset") == "Widescreen TV", "preset: %s" % said.get("preset"))
            tc.check(said.get("output", "").startswith("4 1024 576 "), "preset: stored %s" % said.get("output"))
            tc.check(said.get("extension") == ".mp4", "preset: the owner heard %s" % said.get("extension"))
        else:
            tc.check(said.get("confirmed") == "0", "no catalogue: confirmed without a format: %s" % said)

        # MP4 at its default quality is 5,000 kbps: 10^11 ms is about 58 TB.
        said = scenario(work, [folder, "100000000000", "4"], [
            ["Return"], answer_low_disk("Escape"),
            ["Return"], answer_low_disk("Return"),
        ])
        tc.check(said.get("confirmed") == "1", "low disk: not confirmed after Give it a try: %s" % said)
        tc.check(said.get("output", "").startswith("4 "), "low disk: stored %s" % said.get("output"))
    print("custom size dialog %s, codec dialog %s, presets %s" % (
        "shown" if dialog.get("shown") else "a stand-in", "shown" if codec.get("shown") else "a stand-in",
        said.get("presets")))
    tc.finish("encoder settings page")


main()
