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
- Blu-ray data disc: the page shows the encoder settings over the Blu-ray
  data-disc presets; the user clicks the preset list, types "a" and
  Return ("Animated GIF"): the image holds a 320 x 240 GIF named after the
  disc.
- DVD movie burned: the tool's machine has the burning engine's simulated
  recorder with a blank DVD-R, and the user asked for two copies; on the
  disc page the user moves to "Burner:" and picks the recorder (Tab, Home)
  and ticks the menu check box before "Create". The flow authors the disc and burns it, then asks for
  the next disc ("Burn Another Disc"), which the user declines (Escape):
  the export ends well after one disc. The recorder's disc is closed and
  was read back by the verify pass, no image file is written, and the
  medium the recorder kept passes the DVD readers above (xorriso, isoinfo,
  lsdvd, ffprobe, dvdunauthor).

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
# The disc page's menu check box and the data disc's preset list.
MENU_BOX = 11326
NAME_FIELD = 11305
PRESET_LIST = 11010


def visible_window(name, timeout=3 * LIMIT):
    r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], capture_output=True,
                       text=True, timeout=timeout)
    found = r.stdout.split()
    return found[0] if found else None


def key(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=LIMIT)
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), timeout=LIMIT)


def export(folder, type_, name, template=None, recorder=None, burner_keys=(), clicks=(), answers=()):
    """Runs the tool, types the disc name on the disc page, presses the
    burner keys, clicks the page's controls, presses Return, answers the
    flow's questions (window name, keys) and answers the tool's lines by
    their first word. A click is (control id, steps): each step is the keys
    pressed (none for the click itself) and a test of the control's state
    the tool then reports, which is waited for. recorder: (MMC profile,
    medium file) of a simulated recorder."""
    extra = [] if template is None else [str(template)] if isinstance(template, int) else [tc.windows(template)]
    if recorder:
        extra += ["--recorder", recorder[0], tc.windows(recorder[1])]
    args = [tc.wine_run, tc.probe_program, tc.windows(folder), str(type_)] + extra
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

    def state_becomes(control, wanted):
        word = "state-%d" % control
        while not wanted(lines.get(word, [])):
            if not take(word):
                return False
        return True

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
        if name is not None:
            key(window, "End", "shift+Home")
            subprocess.run(["xdotool", "type", "--delay", "30", name], timeout=LIMIT)
        if burner_keys:
            key(window, *burner_keys)
        for control, steps in clicks:
            at = lines.get("control-%d" % control)
            if not tc.check(at is not None and len(at) == 2, "type %d: the page shows no control %d: %s" %
                            (type_, control, sorted(lines))):
                return lines
            for keys, wanted in steps:
                if keys:
                    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), timeout=LIMIT)
                else:
                    subprocess.run(["xdotool", "mousemove", "--sync", at[0], at[1], "click", "1"], timeout=LIMIT)
                if not tc.check(state_becomes(control, wanted), "type %d: control %d after %s: %s" %
                                (type_, control, keys or "the click", lines.get("state-%d" % control))):
                    return lines
        key(window, "Return")
        for title, keys in answers:
            asked = None
            try:
                asked = visible_window(title, timeout=QUIET_LIMIT)
            except subprocess.TimeoutExpired:
                pass
            if not tc.check(asked is not None, "type %d: the question %s was not asked" % (type_, title)):
                break
            key(asked, *keys)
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


def check_dvd(folder, image, ntsc, volume="MYMOVIE1"):
    files = listing(image)
    for name in ("VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB", "AUDIO_TS"):
        tc.check(name in files, "DVD image: %s is not listed by xorriso: %s" % (name, files[-400:]))
    d = subprocess.run(["isoinfo", "-d", "-i", image], capture_output=True).stdout.decode("utf-8", "replace")
    # ISO 9660 volume names keep d-characters only.
    tc.check("Volume id: %s\n" % volume in d, "DVD image: isoinfo -d volume id: %s" % d[:300])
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
    check_menu(folder, image, ntsc)


def check_menu(folder, image, ntsc):
    """The menu of template 0: its VOB's first picture is the drawn menu
    (the template's dark blue, the disc name and three button texts in
    light colours), and dvdunauthor reads the title set's root menu with a
    button that plays the title and one a chapter."""
    disc = os.path.join(folder, "disc")
    os.makedirs(disc, exist_ok=True)
    if not tc.check(extract(image, "/VIDEO_TS", os.path.join(disc, "VIDEO_TS")), "VIDEO_TS could not be extracted"):
        return
    vob = os.path.join(disc, "VIDEO_TS", "VTS_01_0.VOB")
    if not tc.check(os.path.isfile(vob), "the disc has no menu VOB: %s" % os.listdir(os.path.join(disc, "VIDEO_TS"))):
        return
    video, _, _ = video_stream(vob)
    height = 480 if ntsc else 576
    tc.check((video.get("codec_name"), video.get("width"), video.get("height")) == ("mpeg2video", 720, height),
             "the menu VOB's video: %s" % video)
    frame = os.path.join(folder, "menu.ppm")
    r = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", vob, "-frames:v", "1", frame], capture_output=True)
    if tc.check(r.returncode == 0 and os.path.isfile(frame), "ffmpeg: the menu's first picture: %s" % r.stderr[-300:]):
        with open(frame, "rb") as f:
            data = f.read()
        # Binary PPM: "P6\nW H\n255\n" then RGB rows.
        parts = data.split(b"\n", 3)
        width, rows = (int(v) for v in parts[1].split())
        pixels = parts[3]

        def rgb(x, y):
            at = (y * width + x) * 3
            return tuple(pixels[at:at + 3])
        corner = rgb(10, 10)
        tc.check(all(abs(a - b) <= 24 for a, b in zip(corner, (0x10, 0x20, 0x50))),
                 "the menu's background is %s, not the template's dark blue" % (corner,))
        # The texts: light pixels in the upper half (the name) and in the
        # button column (the buttons), none at the far sides.
        light = [(x, y) for y in range(0, rows, 2) for x in range(0, width, 2) if sum(rgb(x, y)) > 500]
        tc.check(any(y < rows * 0.25 for _, y in light), "no disc name drawn at the top of the menu")
        tc.check(sum(1 for _, y in light if y > rows * 0.3) > 100, "no button texts drawn on the menu")
        tc.check(not any(x < width * 0.08 or x > width * 0.92 for x, _ in light),
                 "menu text outside the title-safe area")
    unauthor = os.path.join(folder, "unauthor")
    os.makedirs(unauthor, exist_ok=True)
    r = subprocess.run(["dvdunauthor", os.path.abspath(disc)], cwd=unauthor, capture_output=True)
    xml_path = os.path.join(unauthor, "dvdauthor.xml")
    if tc.check(r.returncode == 0 and os.path.exists(xml_path), "dvdunauthor: %s" % r.stderr[-400:]):
        with open(xml_path, encoding="utf-8", errors="replace") as f:
            xml = f.read()
        titleset = xml.split("<titleset>", 1)[1] if "<titleset>" in xml else ""
        menus = titleset.split("<menus", 1)[1].split("</menus>", 1)[0] if "<menus" in titleset else ""
        tc.check("jump titleset 1 menu entry root" in xml, "the disc does not start at the menu: %s" % xml[:400])
        tc.check('entry="root"' in menus, "dvdunauthor finds no root menu: %s" % xml[:600])
        buttons = [b.split(">", 1)[1].split("<", 1)[0].strip() for b in menus.split("<button ")[1:]]
        tc.check(buttons == ["jump title 1 chapter 1;", "jump title 1 chapter 1;", "jump title 1 chapter 2;"],
                 "the menu's buttons: %s" % buttons)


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


def check_data(folder, image, ntsc, name="DataDisc.mp4", codec="h264", size=None):
    files = listing(image)
    tc.check(name in files, "data image: %s is not listed: %s" % (name, files[-400:]))
    movie = os.path.join(folder, name)
    if tc.check(extract(image, "/" + name, movie), "%s could not be extracted" % name):
        video, audio, duration = video_stream(movie)
        tc.check(video.get("codec_name") == codec, "the data disc's video: %s" % video.get("codec_name"))
        if size:
            tc.check((video.get("width"), video.get("height")) == size,
                     "the data disc's picture is %sx%s" % (video.get("width"), video.get("height")))
        tc.check(1.8 <= duration <= 2.3, "the data disc's video lasts %.3f s" % duration)


def check_gif_data(folder, image, ntsc):
    # The preset the user picked: "Animated GIF" of the Blu-ray data-disc
    # catalogue, 320 x 240.
    check_data(folder, image, ntsc, name="BluData.gif", codec="gif", size=(320, 240))


def main():
    tc.start("disc-wizard", fresh=True)
    template = tc.path("bdmv")
    subprocess.run([sys.executable, os.path.join(root, "tools", "make-bdmv-template.py"), template], check=True)
    # The Blu-ray data disc: the user opens the data disc's preset list,
    # types "a" for "Animated GIF" and closes it with Return.
    # Then the name field is clicked, and Return there is "Create".
    gif = [(PRESET_LIST, [(None, lambda s: s[:1] == ["1"]),
                          (["a", "Return"], lambda s: s == ["0", "Animated", "GIF"])]),
           (NAME_FIELD, [(None, lambda s: s == ["1"])])]
    cases = [
        (0, "MyMovie 1", check_dvd, 0, ()),
        (10, "BluDisc", check_bluray, template, ()),
        (1, "DataDisc", check_data, None, ()),
        (11, "BluData", check_gif_data, None, gif),
    ]
    with private_display() as display:
        os.environ["DISPLAY"] = display
        for n, (type_, name, checker, bdmv, clicks) in enumerate(cases):
            folder = tc.path("case%d" % n)
            os.makedirs(folder)
            said = export(folder, type_, name, bdmv, clicks=clicks)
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
        # The page's own offer, twice into one folder: the second image goes
        # beside the first, which stays as it was.
        folder = tc.path("again")
        os.makedirs(folder)
        first = os.path.join(folder, "DiscName.iso")
        stamp = None
        for offered in ("DiscName", "DiscName 1"):
            said = export(folder, 0, None)
            chosen = said.get("settings", [])
            tc.check(" ".join(chosen[4:]) == offered, "again: the page offered %s, not %s" % (chosen[4:], offered))
            image = os.path.join(folder, offered + ".iso")
            tc.check(said.get("disc", [])[:1] == ["0"] and os.path.isfile(image),
                     "again: no image %s: %s %s" % (offered, said.get("disc"), os.listdir(folder)))
            if stamp is None and os.path.isfile(first):
                stamp = (os.path.getsize(first), os.stat(first).st_mtime_ns)
        tc.check(stamp is not None and (os.path.getsize(first), os.stat(first).st_mtime_ns) == stamp,
                 "again: the first image was changed")
        check_burn()
    tc.finish("disc wizard")


def check_burn():
    """A DVD movie burned onto the simulated recorder the user picked; the
    user also ticks the menu check box, so the burned disc starts at the
    menu of template 0."""
    folder = tc.path("burn")
    os.makedirs(folder)
    medium = os.path.join(folder, "recorder.medium")
    said = export(folder, 0, "Burned 2", recorder=("0x11", medium), burner_keys=("Tab", "Home"),
                  clicks=[(MENU_BOX, [(None, lambda s: s == ["1"])])], answers=[("^Burn Another Disc$", ["Escape"])])
    if not tc.check(said.get("wizard") == ["1"], "burn: the wizard did not finish: %s" % said):
        return
    chosen = said.get("settings", [])
    tc.check(chosen[:2] == ["0", "0"] and " ".join(chosen[4:]) == "Burned 2",
             "burn: the page did not store the recorder as the burner: %s" % chosen)
    result = said.get("disc", [])
    if not tc.check(result[:1] == ["0"], "burn: the disc export answered %s" % result):
        return
    tc.check(not [f for f in os.listdir(folder) if f.endswith(".iso")],
             "burn: an image file was written beside the burn: %s" % os.listdir(folder))
    state = said.get("recorder", [])
    tc.check(len(state) == 4 and state[0] == "2" and int(state[1]) > 0 and int(state[2]) > 0,
             "burn: the recorder's disc (status, writes, reads, closes): %s" % state)
    # A DVD-R's burn ends by closing the track and the session.
    tc.check(state[3:] == ["1,2"], "burn: the recorder's close functions: %s" % state[3:])
    if tc.check(os.path.isfile(medium) and os.path.getsize(medium) > 0, "burn: the recorder kept no medium"):
        check_dvd(folder, medium, chosen[2:3] == ["1"], volume="BURNED2")


if __name__ == "__main__":
    main()
