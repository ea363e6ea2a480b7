#!/usr/bin/env python3
"""The program finds its install-on-demand components where it is installed,
as a user starts it: tools/kestrova, with no KESTROVA_COMPONENTS_DIR in its
environment, makes a project with "-create" from three files ffmpeg makes
here (an H.264/AAC MP4 of a red picture with a 440 Hz tone, an Ogg Vorbis
file of 660 Hz and an AAC M4A of 880 Hz), which the FFmpeg libraries and the
decoder programs read; the Save Video button exports the composition as an
MP4 through the H.264 and AAC encoder programs, and ffprobe and ffmpeg read
the file: H.264 and AAC, 30 s, the red picture and all three tones.

No error box may come on the way, the log names no file as not added, and
on a built checkout tools/kestrova prints nothing before the program's own
output (no build progress, nor Wine's ALSA and volume-label noise).

Arguments: tools/kestrova, wine-run, a work folder."""
import json
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import check, close_editor, failures, forget_autosaves, keys_to, laid_out, log_lines, main_windows, open_video_export, set_welcome, use_build, wait_for, window_title, wine_prefix, xdotool  # noqa: E402

tools_kestrova, wine_run, work = sys.argv[1:4]
use_build(wine_run)
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = wine_prefix(wine_run)
forget_autosaves(prefix)
set_welcome(wine_run, False)
KEY = r"HKCU\Software\Qorvel Software\Kestrova"
TONES = {"clip.mp4": 440, "tone.ogg": 660, "tone.m4a": 880}


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def path(name):
    return os.path.join(work, name)


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def visible(pattern):
    return xdotool("search", "--onlyvisible", "--name", pattern)


def passed(ok, what):
    """check() that answers whether it passed."""
    check(bool(ok), what)
    return bool(ok)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def tone_level(samples, rate, frequency):
    """The magnitude of one frequency in the samples (Goertzel), per sample."""
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0)) / len(samples)


def sine(frequency):
    return ["-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=44100:duration=2" % frequency]


ffmpeg("-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=2", *sine(TONES["clip.mp4"]), "-ac", "2",
       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path("clip.mp4"))
ffmpeg(*sine(TONES["tone.ogg"]), "-ac", "2", "-c:a", "libvorbis", path("tone.ogg"))
ffmpeg(*sine(TONES["tone.m4a"]), "-ac", "2", "-c:a", "aac", path("tone.m4a"))

reg("add", KEY + r"\ExportDialog", "/v", "DefaultFolder", "/t", "REG_SZ", "/d", windows(work), "/f")
reg("delete", KEY + r"\ExportDialog", "/v", "Computer_FilePath", "/f")
reg("add", KEY + r"\ExportDialog", "/v", "Computer_Preset", "/t", "REG_SZ", "/d", "Widescreen TV", "/f")
reg("add", KEY + r"\VideoOutput", "/v", "SelectedType", "/t", "REG_SZ", "/d", "4", "/f")  # MP4

# As a user starts it: the components are found beside the program.
env = {k: v for k, v in os.environ.items() if k != "KESTROVA_COMPONENTS_DIR"}
env["KESTROVA_LOG_LAYOUT"] = "1"
mark = len(log_lines(prefix))
output = open(path("tools-kestrova.txt"), "w+")
proc = subprocess.Popen([tools_kestrova, "-create", windows(path("t.apj"))] + [windows(path(n)) for n in TONES],
                        stdout=output, stderr=subprocess.STDOUT, env=env)
errors_shown = []


def error_boxes():
    """Error boxes on the screen, each answered (after a screenshot) so that
    the program goes on."""
    boxes = visible("^Error$")
    for box in boxes:
        shot = path("error-%d.png" % len(errors_shown))
        subprocess.run(["import", "-window", "root", shot], timeout=30)
        errors_shown.append(shot)
        xdotool("windowactivate", "--sync", box)
        keys_to(box, "Return")
        wait_for(lambda: box not in visible("^Error$"))
    return boxes


def answered(boxes):
    """Answers the boxes of the kind on the screen; always true."""
    boxes()
    return True


try:
    shown = wait_for(main_windows, 300)
    check(bool(shown), "tools/kestrova shows the main window")
    if shown:
        window = shown[0]
        wait_for(lambda: answered(error_boxes) and window_title(window).startswith("t.apj*"), 180)
        error_boxes()
        check(window_title(window).startswith("t.apj*"), "the three files were added to t.apj (%s)" % window_title(window))
        check(not errors_shown, "no error box came while adding them (screenshots: %s)" % errors_shown)
        not_added = [line for line in log_lines(prefix)[mark:] if "Not added:" in line]
        check(not not_added, "the log names no file as not added: %s" % not_added)

        where = wait_for(lambda: laid_out(prefix, mark, 2060), 20)
        check(where is not None, "the Save Video button was laid out")
        wizard = open_video_export(where, path("no-wizard.png")) if where else []
        check(bool(wizard), "the export wizard opened from the menu")
        if wizard:
            # The wizard takes the keys in order once the display's keyboard is
            # with it: what it posts itself on opening is handled before them.
            xdotool("windowfocus", "--sync", wizard[0])
            xdotool("key", "Return")
            saved = wait_for(lambda: answered(error_boxes) and visible("^Video saved$"), 400)
            check(bool(saved), "\"Video saved\" was shown")
            check(not errors_shown, "no error box came while exporting (screenshots: %s)" % errors_shown)
            # Its last button, "Close", clicked as a user does.
            for box in visible("^Video saved$"):
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", box], capture_output=True,
                                          text=True).stdout
                size = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                xdotool("mousemove", "--window", box, str(int(size["WIDTH"]) // 2), str(int(size["HEIGHT"]) - 18),
                        "click", "1")
            check(wait_for(lambda: not visible("^Video saved$"), 20), "\"Video saved\" closes with its Close button")
        code = close_editor(window, proc, 60)
        if code is None:
            subprocess.run(["import", "-window", "root", path("not-closed.png")], timeout=30)
        check(code == 0, "closing the window ends tools/kestrova with 0 (%s)" % code)
finally:
    if proc.poll() is None:
        proc.kill()

exported = path("t.mp4")
probe = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", exported],
                       capture_output=True, text=True)
if passed(probe.returncode == 0 and not probe.stderr, "ffprobe reads t.mp4 %s" % probe.stderr[-200:]):
    info = json.loads(probe.stdout)
    codecs = sorted((s.get("codec_type"), s.get("codec_name")) for s in info.get("streams", []))
    check(codecs == [("audio", "aac"), ("video", "h264")], "t.mp4 holds H.264 and AAC (%s)" % codecs)
    duration = float(info["format"].get("duration", 0))
    check(29.5 <= duration <= 30.5, "t.mp4 lasts the composition's 30 s (%s)" % duration)
    frame = subprocess.run(["ffmpeg", "-v", "error", "-ss", "1", "-i", exported, "-frames:v", "1", "-vf",
                            "scale=16:9", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True).stdout
    centre = tuple(frame[(4 * 16 + 8) * 3:(4 * 16 + 8) * 3 + 3])
    check(len(centre) == 3 and centre[0] > 150 and centre[1] < 60 and centre[2] < 60,
          "the picture at 1 s is the clip's red (%s)" % (centre,))
    pcm = subprocess.run(["ffmpeg", "-v", "error", "-ss", "0.5", "-t", "1", "-i", exported, "-ac", "1", "-ar", "44100",
                          "-f", "s16le", "-"], capture_output=True).stdout
    samples = [int.from_bytes(pcm[i:i + 2], "little", signed=True) / 32768.0 for i in range(0, len(pcm) - 1, 2)]
    if passed(len(samples) > 40000, "t.mp4's sound holds %d samples from 0.5 s" % len(samples)):
        off = tone_level(samples, 44100, 1234)
        for name, frequency in TONES.items():
            level = tone_level(samples, 44100, frequency)
            check(level > 0.005 and off < level / 10,
                  "the sound of %s: %.4f at %d Hz, %.4f at 1234 Hz" % (name, level, frequency, off))

output.seek(0)
printed = output.read()
check(not printed.strip(), "tools/kestrova printed nothing on a built checkout: %r" % printed[-800:])

print("installed components: %d failed" % len(failures))
sys.exit(1 if failures else 0)
