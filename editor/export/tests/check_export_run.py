"""Real exports of a small composition (2,000 ms, 10 frames per second, a
red box on blue, a 440 Hz tone) through presets, ApplyExportType and
RunExport in the export task's progress window. ffprobe reads the videos:
size, frame count or length, codecs and the sound; ImageMagick reads the
image sequences, whose sound is a WAV file beside them, and the colours of a
frame.

Called as: check_export_run.py WINE_RUN TOOL WORKDIR"""
import math
import re
import os
import subprocess
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402


def write_tone(path):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(int(12000 * math.sin(2 * math.pi * 440 * i / 44100)).to_bytes(2, "little", signed=True)
                               for i in range(44100 * 2)))


def streams(info, kind):
    return [s for s in (info or {}).get("streams", []) if s.get("codec_type") == kind]


def pixel(path, x, y):
    r = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"], capture_output=True,
                       text=True)
    return tuple(int(float(v)) for v in re.findall(r"[\d.]+", r.stdout.strip())[:3])


def is_red(c):
    return len(c) == 3 and c[0] > 200 and c[1] < 60 and c[2] < 60


def is_blue(c):
    return len(c) == 3 and c[2] > 200 and c[0] < 60


def main():
    tc.start("export-run", fresh=True)
    tone = tc.path("tone.wav")
    write_tone(tone)
    out_folder = tc.path("out")
    os.makedirs(out_folder)
    r = tc.run([tc.wine_run, tc.probe_program, tc.windows(out_folder), tc.windows(tone)], text=True, timeout=280)
    lines = {line.split()[1]: line.split(None, 4)[2:] for line in r.stdout.splitlines() if line.startswith("export ")}
    for name in ("mp4", "mkv", "avi", "gif", "png", "jpg"):
        got = lines.get(name)
        tc.check(got is not None and got[0] == "0", "%s export: %s (%s)" % (name, got, r.stderr[-400:]))

    videos = [("clip.mp4", "h264", "aac"), ("clip.mkv", None, None), ("clip.avi", None, None),
              ("clip.gif", "gif", None)]
    for name, vcodec, acodec in videos:
        p = os.path.join(out_folder, name)
        info = tc.ffprobe_json(p, "-show_streams", "-show_format", "-count_frames", silent=True)
        v = streams(info, "video")
        if not tc.check(len(v) == 1, "%s: no video stream ffprobe accepts" % name):
            continue
        v = v[0]
        tc.check((v["width"], v["height"]) == (320, 240), "%s is %sx%s, not 320x240" % (name, v["width"], v["height"]))
        if vcodec:
            tc.check(v["codec_name"] == vcodec, "%s video codec %s, not %s" % (name, v["codec_name"], vcodec))
        frames = int(v.get("nb_read_frames", 0))
        tc.check(18 <= frames <= 22, "%s has %d frames, not about 20" % (name, frames))
        duration = float(info["format"].get("duration", 0))
        tc.check(1.8 <= duration <= 2.3, "%s lasts %.3f s, not 2" % (name, duration))
        a = streams(info, "audio")
        if name.endswith(".gif"):
            tc.check(not a, "the GIF has sound")
        else:
            if tc.check(len(a) == 1, "%s: no sound stream" % name) and acodec:
                tc.check(a[0]["codec_name"] == acodec, "%s sound codec %s" % (name, a[0]["codec_name"]))
        tc.check(tc.decodes_silently(p), "%s does not decode cleanly" % name)

    # A 4:3 composition in a 4:3 frame: the box (its corner at the centre)
    # is red, the background blue at the corner.
    middle = tc.path("middle.png")
    tc.ffmpeg("-y", "-v", "error", "-i", os.path.join(out_folder, "clip.mp4"), "-frames:v", "1", middle)
    red, blue = pixel(middle, 208, 168), pixel(middle, 5, 5)
    tc.check(is_red(red) and is_blue(blue), "mp4 frame colours: middle %s corner %s" % (red, blue))

    for folder, ext in (("frames", "png"), ("photos", "jpg")):
        base = os.path.join(out_folder, folder)
        names = sorted(f for f in os.listdir(base) if f.endswith("." + ext)) if os.path.isdir(base) else []
        tc.check(names == ["%06d.%s" % (i, ext) for i in range(20)], "%s: %s" % (folder, names[:3] + names[-2:]))
        if names:
            r = subprocess.run(["identify", "-format", "%w %h %m", os.path.join(base, names[0])], capture_output=True,
                               text=True)
            tc.check(r.stdout.strip() == "320 240 %s" % ("PNG" if ext == "png" else "JPEG"),
                     "%s first image: %s" % (folder, r.stdout.strip()))
            centre = pixel(os.path.join(base, names[10]), 208, 168)
            tc.check(is_red(centre), "%s box colour %s" % (folder, centre))
        info = tc.ffprobe_json(os.path.join(base, "sound.wav"), "-show_streams", "-show_format", silent=True)
        a = streams(info, "audio")
        if tc.check(len(a) == 1, "%s: no sound.wav" % folder):
            tc.check(abs(float(info["format"]["duration"]) - 2.0) <= 0.05,
                     "%s sound lasts %s s" % (folder, info["format"]["duration"]))
    check_presets()
    tc.finish("export run")


def rate_of(text):
    num, _, den = (text or "0/1").partition("/")
    return float(num) / float(den or 1) if float(den or 1) else 0.0


# Presets whose export fails for a reason outside the presets, found by this
# table: the check expects exactly that failure, so that the entry is taken
# out once the output works.
PRESET_FAULTS = {}


def check_presets():
    """Every preset of the computer and portable lists, exported the way the
    wizard leaves it: ffprobe finds the preset's size, and its frame rate:
    the rate itself for a constant rate; for a variable rate (frames at the
    composition's 30 fps times) no more than the preset's maximum, GIF's
    delays being whole hundredths of a second."""
    folder = tc.path("presets")
    os.makedirs(folder)
    r = tc.run([tc.wine_run, tc.probe_program, "presets", tc.windows(folder)], text=True, timeout=900)
    rows = [line[len("preset "):].split("\t") for line in r.stdout.splitlines() if line.startswith("preset ")]
    tc.check(len(rows) >= 25, "presets: %d exports (%s)" % (len(rows), r.stderr[-400:]))
    table = []
    for key, rest in rows:
        result, path, width, height, rate, fixed, error = rest.split(" ", 6)
        if key in PRESET_FAULTS:
            tc.check(result == "2" and error.strip() == PRESET_FAULTS[key],
                     "preset %s: expected the known failure \"%s\", got %s %s" % (key, PRESET_FAULTS[key], result, error))
            table.append("%-48s known fault: %s" % (key, error.strip()))
            continue
        if not tc.check(result == "0", "preset %s: export %s %s" % (key, result, error)):
            continue
        local = os.path.join(folder, path.replace("\\", "/").split("/")[-1])
        info = tc.ffprobe_json(local, "-show_streams", "-show_format", silent=True)
        v = streams(info, "video")
        if not tc.check(len(v) == 1, "preset %s: no video stream ffprobe accepts" % key):
            continue
        v = v[0]
        size = (v["width"], v["height"])
        want = (int(width), int(height))
        got = rate_of(v.get("r_frame_rate"))
        table.append("%-48s %5dx%-5d %8.3f fps %s  file %5dx%-5d %8.3f fps" % (
            key, want[0], want[1], float(rate), "constant" if fixed == "1" else "variable", size[0], size[1], got))
        tc.check(size == want, "preset %s: the file is %dx%d, the preset %dx%d" % (key, size[0], size[1], *want))
        if fixed == "1":
            tc.check(abs(got - float(rate)) < 0.02, "preset %s: the file runs at %s, the preset at constant %s" % (
                key, v.get("r_frame_rate"), rate))
        else:
            # NTSC maxima (30000/1001) hold whole-rate frame times.
            slack = 2.0 if local.endswith(".gif") else 0.1
            tc.check(got <= float(rate) + slack, "preset %s: the file runs at %s, above the preset's %s" % (
                key, v.get("r_frame_rate"), rate))
    print("\n".join(table))


if __name__ == "__main__":
    main()
