"""The whole export met as a user meets it. The tool builds a composition
(2,000 ms at 10 frames per second, a red box on blue), stores the output
format a user chose before, and runs the export wizard of a type and then
the export task, on a virtual display of this check's own. xdotool accepts
the wizard's pages with the keyboard ("Create" on the settings page), and
what the export wrote is read back: ffprobe for the video files (MP4, MKV,
GIF), ImageMagick for the image sequence. The full wizard (type 21) is
walked through its choice pages by Next to the video file's settings.

Called as: check_export_wizard_run.py WINE_RUN TOOL WORKDIR"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT  # noqa: E402

# The export counts as hung once it has shown no progress for three minutes:
# it reports each new position of its bar, however slowly a loaded machine
# moves it (the GIF case writes 60 full-HD frames).
QUIET_LIMIT = 3 * LIMIT


def visible_window(name, timeout=3 * LIMIT):
    r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], capture_output=True,
                       text=True, timeout=timeout)
    found = r.stdout.split()
    return found[0] if found else None


def press(window, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], timeout=20)


def export(folder, type_, format_, presses, preset=None):
    """Runs the tool; presses Return on the wizard the given number of times
    (one a page, each once the tool says the page is shown and has the
    keyboard) and answers the tool's lines as {"wizard": [...], "export":
    [...]}."""
    proc = subprocess.Popen([tc.wine_run, tc.probe_program, tc.windows(folder), str(type_), str(format_)] +
                            ([preset] if preset else []),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = ToolOutput()
    out.read_lines(proc.stdout, words=False)
    lines = {}

    def take(until=None):
        """Takes the tool's lines into `lines` up to one whose first word is
        until (true), or to the end (false)."""
        while (line := out.next_line(LIMIT if until else QUIET_LIMIT)) is not None:
            words = line.split(None, 4)
            if words and words[0] != "progress":
                lines[words[0]] = words[1:]
                if words[0] == until:
                    return True
        return False

    try:
        window = None
        try:
            window = visible_window("^Kestrova Animation Software$|^Export Video$")
        except subprocess.TimeoutExpired:
            pass
        if not tc.check(window is not None, "type %d: the export wizard was not shown" % type_):
            return lines
        for n in range(presses):
            subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=LIMIT)
            if not tc.check(take("wizard-page"), "type %d: page %d of the wizard never took keys" % (type_, n + 1)):
                return lines
            press(window, "Return")
        take()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return lines


def check_video(path, container, codec, with_sound):
    info = tc.ffprobe_json(path, "-show_streams", "-show_format", "-count_frames", silent=True)
    tc.check(container in (info or {}).get("format", {}).get("format_name", ""),
             "%s: container %s" % (path, (info or {}).get("format", {}).get("format_name")))
    video = [s for s in (info or {}).get("streams", []) if s.get("codec_type") == "video"]
    name = os.path.basename(path)
    if not tc.check(len(video) == 1, "%s: no video stream ffprobe accepts" % name):
        return
    v = video[0]
    tc.check(v["codec_name"] == codec, "%s: video codec %s, not %s" % (name, v["codec_name"], codec))
    tc.check(v["width"] >= 320 and v["height"] >= 180, "%s: %sx%s" % (name, v["width"], v["height"]))
    duration = float(info["format"].get("duration", 0))
    tc.check(1.8 <= duration <= 2.3, "%s lasts %.3f s, not 2" % (name, duration))
    audio = [s for s in info.get("streams", []) if s.get("codec_type") == "audio"]
    tc.check(bool(audio) == with_sound, "%s: sound streams %d" % (name, len(audio)))
    tc.check(tc.decodes_silently(path), "%s does not decode cleanly" % name)


def check_page_choice(path, page):
    """The file has the size the encoder settings page showed and stored, and
    its rate when the page showed a constant one."""
    name = os.path.basename(path)
    if not tc.check(len(page) == 4, "%s: the tool did not print the page's choice: %s" % (name, page)):
        return
    width, height, rate, fixed = int(page[0]), int(page[1]), float(page[2]), page[3] == "1"
    info = tc.ffprobe_json(path, "-show_streams", silent=True)
    v = next((s for s in (info or {}).get("streams", []) if s.get("codec_type") == "video"), None)
    if not tc.check(v is not None, "%s: no video stream" % name):
        return
    tc.check((v["width"], v["height"]) == (width, height),
             "%s is %sx%s, the page showed %dx%d" % (name, v["width"], v["height"], width, height))
    if fixed and not name.endswith(".gif"):
        num, _, den = v.get("r_frame_rate", "0/1").partition("/")
        got = float(num) / float(den) if float(den) else 0
        tc.check(abs(got - rate) < 0.02, "%s runs at %s, the page showed constant %.3f fps" % (
            name, v.get("r_frame_rate"), rate))


def main():
    tc.start("export-wizard-run", fresh=True)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        cases = [
            # type, stored format, preset, presses, file, container, codec, sound
            (2, 4, None, 1, "Walk.mp4", "mp4", "h264", True),
            (2, 15, "Custom", 1, "Walk.mkv", "matroska", None, True),
            (2, 11, "Animated GIF", 1, "Walk.gif", "gif", "gif", False),
            (21, 4, None, 3, "Walk.mp4", "mp4", "h264", True),
        ]
        for n, (type_, format_, preset, presses, name, container, codec, sound) in enumerate(cases):
            folder = tc.path("case%d" % n)
            os.makedirs(folder)
            said = export(folder, type_, format_, presses, preset)
            tc.check(said.get("wizard") == ["1"], "type %d format %d: the wizard did not finish: %s" %
                     (type_, format_, said))
            result = said.get("export", [])
            if not tc.check(result[:1] == ["0"], "type %d format %d: export %s" % (type_, format_, result)):
                continue
            path = os.path.join(folder, name)
            tc.check(result[2:3] == [tc.windows(path)], "the export went to %s, not %s" % (result[2:3], name))
            info = tc.ffprobe_json(path, "-show_streams", silent=True)
            codec = codec or next((s["codec_name"] for s in (info or {}).get("streams", [])
                                   if s.get("codec_type") == "video"), "")
            check_video(path, container, codec, sound)
            check_page_choice(path, said.get("page", []))

        # The image sequence: the folder named for the project, numbered
        # images of the composition's size class and the sound beside them.
        folder = tc.path("sequence")
        os.makedirs(folder)
        said = export(folder, 4, 4, 1)
        result = said.get("export", [])
        if tc.check(result[:1] == ["0"], "image sequence: export %s" % result):
            frames = os.path.join(folder, "Walk")
            names = sorted(os.listdir(frames)) if os.path.isdir(frames) else []
            images = [f for f in names if f[:6].isdigit()]
            tc.check(len(images) >= 19 and images[0].startswith("000000."), "image sequence files: %s" % names[:4])
            if images:
                r = subprocess.run(["identify", "-format", "%w %h", os.path.join(frames, images[0])],
                                   capture_output=True, text=True)
                tc.check(r.returncode == 0 and len(r.stdout.split()) == 2, "ImageMagick: %s" % r.stderr[-200:])
            tc.check("sound.wav" in names, "no sound.wav beside the images: %s" % names[-3:])
    tc.finish("export wizard run")


if __name__ == "__main__":
    main()
