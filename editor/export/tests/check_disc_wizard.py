"""The disc exports met as a user meets them. The tool builds a composition
(2,000 ms at 10 frames per second), shows the export wizard of a disc type
on a virtual display of this check's own, and once "Choose Disc Settings"
has the keyboard, xdotool replaces the disc name and presses Return
("Create"); the tool then runs the disc flow to an image file in the save
folder. Outside readers take the images apart:
- DVD movie: xorriso lists VIDEO_TS and AUDIO_TS, isoinfo names the volume,
  lsdvd reads the image's one title with its two chapters (at 0 and 1 s)
  and its AC-3 sound, and ffprobe decodes the extracted title VOB (MPEG-2,
  720 x 576).
- Blu-ray movie: 7-Zip reads the UDF image's BDMV tree with its clip,
  playlist and backup, and ffprobe the extracted M2TS (H.264, 1920 x 1080,
  Blu-ray LPCM).
- DVD data disc: the image holds the MP4 file named after the disc, which
  ffprobe reads at the composition's length.

Called as: check_disc_wizard.py WINE_RUN TOOL WORKDIR"""
import ast
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, "..", "..", "..")
sys.path.insert(0, os.path.join(root, "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(root, "tests", "support"))
from check_dialog_input import ToolOutput, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
from wait_for import LIMIT  # noqa: E402

QUIET_LIMIT = 5 * LIMIT


def visible_window(name, timeout=3 * LIMIT):
    r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], capture_output=True,
                       text=True, timeout=timeout)
    found = r.stdout.split()
    return found[0] if found else None


def key(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=LIMIT)
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), timeout=LIMIT)


def export(folder, type_, name, template=None):
    """Runs the tool, types the disc name on the disc page, presses Return,
    and answers the tool's lines by their first word."""
    args = [tc.wine_run, tc.probe_program, tc.windows(folder), str(type_)] + ([tc.windows(template)] if template
                                                                               else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = ToolOutput()
    out.read_lines(proc.stdout, words=False)
    lines = {}

    def take(until=None):
        while (line := out.next_line(LIMIT if until else QUIET_LIMIT)) is not None:
            words = line.split(None, 5)
            if words:
                lines[words[0]] = words[1:]
                if words[0] == until:
                    return True
        return False

    try:
        window = None
        try:
            window = visible_window("^Export Video$")
        except subprocess.TimeoutExpired:
            pass
        if not tc.check(window is not None, "type %d: the export wizard was not shown" % type_):
            return lines
        if not tc.check(take("wizard-page"), "type %d: the disc page never took keys" % type_):
            return lines
        key(window, "End", "shift+Home")
        subprocess.run(["xdotool", "type", "--delay", "30", name], timeout=LIMIT)
        key(window, "Return")
        take()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    return lines


def extract(image, inside, target):
    r = subprocess.run(["xorriso", "-osirrox", "on", "-indev", image, "-extract", inside, target],
                       capture_output=True)
    return r.returncode == 0 and os.path.exists(target)


def listing(image):
    r = subprocess.run(["xorriso", "-indev", image, "-find", "/", "-exec", "lsdl", "--"], capture_output=True)
    return r.stdout.decode("utf-8", "replace")


def video_stream(path):
    info = tc.ffprobe_json(path, "-show_streams", "-show_format", silent=True) or {}
    streams = info.get("streams", [])
    video = next((s for s in streams if s.get("codec_type") == "video"), {})
    audio = [s.get("codec_name") for s in streams if s.get("codec_type") == "audio"]
    return video, audio, float(info.get("format", {}).get("duration", 0) or 0)


def check_dvd(folder, image, ntsc):
    files = listing(image)
    for name in ("VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB", "AUDIO_TS"):
        tc.check(name in files, "DVD image: %s is not listed by xorriso: %s" % (name, files[-400:]))
    d = subprocess.run(["isoinfo", "-d", "-i", image], capture_output=True).stdout.decode("utf-8", "replace")
    # ISO 9660 volume names keep d-characters only.
    tc.check("Volume id: MYMOVIE1" in d, "DVD image: isoinfo -d volume id: %s" % d[:300])
    r = subprocess.run(["lsdvd", "-x", "-Oy", image], capture_output=True)
    text = r.stdout.decode("utf-8", "replace")
    if tc.check(r.returncode == 0 and "lsdvd = " in text, "lsdvd on the image: %s" % r.stderr[-300:]):
        titles = ast.literal_eval(text.split("lsdvd = ", 1)[1])["track"]
        tc.check(len(titles) == 1, "lsdvd lists %d titles" % len(titles))
        if titles:
            t = titles[0]
            tc.check(1.8 <= float(t["length"]) <= 2.3, "the title lasts %s s" % t["length"])
            tc.check(len(t.get("chapter", [])) == 2, "the title has chapters %s" % t.get("chapter"))
            tc.check([a.get("format") for a in t.get("audio", [])] == ["ac3"], "title audio %s" % t.get("audio"))
    vob = os.path.join(folder, "VTS_01_1.VOB")
    if tc.check(extract(image, "/VIDEO_TS/VTS_01_1.VOB", vob), "the title VOB could not be extracted"):
        video, audio, _ = video_stream(vob)
        height = 480 if ntsc else 576
        tc.check(video.get("codec_name") == "mpeg2video" and (video.get("width"), video.get("height")) == (720, height),
                 "the VOB's video: %s %sx%s" % (video.get("codec_name"), video.get("width"), video.get("height")))
        tc.check(audio == ["ac3"], "the VOB's sound: %s" % audio)


def check_bluray(folder, image, ntsc):
    # A Blu-ray image is UDF only: 7-Zip reads it.
    r = subprocess.run(["7z", "l", "-slt", image], capture_output=True)
    files = r.stdout.decode("utf-8", "replace")
    for name in ("BDMV/index.bdmv", "BDMV/MovieObject.bdmv", "BDMV/PLAYLIST/00000.mpls", "BDMV/CLIPINF/00001.clpi",
                 "BDMV/STREAM/00001.m2ts", "BDMV/BACKUP/index.bdmv", "CERTIFICATE"):
        tc.check("Path = %s\n" % name in files, "Blu-ray image: 7z does not list %s: %s" % (name, r.stderr[-300:]))
    out = os.path.join(folder, "disc")
    subprocess.run(["7z", "x", "-y", "-o" + out, image], capture_output=True)
    clip = os.path.join(out, "BDMV", "STREAM", "00001.m2ts")
    if tc.check(os.path.isfile(clip), "the clip could not be extracted"):
        video, audio, duration = video_stream(clip)
        tc.check(video.get("codec_name") == "h264" and (video.get("width"), video.get("height")) == (1920, 1080),
                 "the clip's video: %s %sx%s" % (video.get("codec_name"), video.get("width"), video.get("height")))
        tc.check(audio == ["pcm_bluray"], "the clip's sound: %s" % audio)
        tc.check(1.5 <= duration <= 2.6, "the clip lasts %.3f s" % duration)


def check_data(folder, image, ntsc):
    files = listing(image)
    tc.check("DataDisc.mp4" in files, "data image: the MP4 is not listed: %s" % files[-400:])
    movie = os.path.join(folder, "DataDisc.mp4")
    if tc.check(extract(image, "/DataDisc.mp4", movie), "the MP4 could not be extracted"):
        video, audio, duration = video_stream(movie)
        tc.check(video.get("codec_name") == "h264", "the data disc's video: %s" % video.get("codec_name"))
        tc.check(1.8 <= duration <= 2.3, "the data disc's video lasts %.3f s" % duration)


def main():
    tc.start("disc-wizard", fresh=True)
    template = tc.path("bdmv")
    subprocess.run([sys.executable, os.path.join(root, "tools", "make-bdmv-template.py"), template], check=True)
    cases = [
        (0, "MyMovie 1", check_dvd, None),
        (10, "BluDisc", check_bluray, template),
        (1, "DataDisc", check_data, None),
    ]
    with private_display() as display:
        os.environ["DISPLAY"] = display
        for n, (type_, name, checker, bdmv) in enumerate(cases):
            folder = tc.path("case%d" % n)
            os.makedirs(folder)
            said = export(folder, type_, name, bdmv)
            if not tc.check(said.get("wizard") == ["1"], "type %d: the wizard did not finish: %s" % (type_, said)):
                continue
            chosen = said.get("settings", [])
            tc.check(chosen[:2] == [str(type_), "255"] and " ".join(chosen[4:]) == name,
                     "type %d: the page stored %s" % (type_, chosen))
            result = said.get("disc", [])
            if not tc.check(result[:1] == ["0"], "type %d: the disc export answered %s" % (type_, result)):
                continue
            image = os.path.join(folder, name + ".iso")
            if tc.check(os.path.isfile(image), "type %d: no image %s in %s" % (type_, name, os.listdir(folder))):
                checker(folder, image, chosen[2:3] == ["1"])
    tc.finish("disc wizard")


if __name__ == "__main__":
    main()
