"""Real exports of a small composition (2,000 ms, 10 frames per second, a
red box on blue, a 440 Hz tone) through presets, ApplyExportType and
RunExport in the export task's progress window. ffprobe reads the videos:
size, frame count or length, codecs and the sound; ImageMagick reads the
image sequences, whose sound is a WAV file beside them, and the colours of a
frame.

Called as: check_export_run.py WINE_RUN TOOL WORKDIR"""
import math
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
    return r.stdout.strip()


def main():
    tc.start("export-run", fresh=True)
    tone = tc.path("tone.wav")
    write_tone(tone)
    out_folder = tc.path("out")
    os.makedirs(out_folder)
    r = tc.run([tc.wine_run, tc.probe_program, tc.windows(out_folder), tc.windows(tone)], text=True, timeout=280)
    lines = {line.split()[1]: line.split(None, 4)[2:] for line in r.stdout.splitlines() if line.startswith("export ")}
    for name in ("mp4", "mkv", "webm", "gif", "png", "jpg"):
        got = lines.get(name)
        tc.check(got is not None and got[0] == "0", "%s export: %s (%s)" % (name, got, r.stderr[-400:]))

    videos = [("clip.mp4", "h264", "aac"), ("clip.mkv", None, None), ("clip.webm", "vp8", "vorbis"),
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

    # A 4:3 composition in a 4:3 frame: the box is red in the middle, the
    # background blue at the corner.
    middle = tc.path("middle.png")
    tc.ffmpeg("-y", "-v", "error", "-i", os.path.join(out_folder, "clip.mp4"), "-frames:v", "1", middle)
    red, blue = pixel(middle, 160, 120), pixel(middle, 5, 5)
    tc.check(red.startswith("srgb(2") and ",0,0" not in blue, "mp4 frame colours: middle %s corner %s" % (red, blue))

    for folder, ext in (("frames", "png"), ("photos", "jpg")):
        base = os.path.join(out_folder, folder)
        names = sorted(f for f in os.listdir(base) if f.endswith("." + ext)) if os.path.isdir(base) else []
        tc.check(names == ["%06d.%s" % (i, ext) for i in range(20)], "%s: %s" % (folder, names[:3] + names[-2:]))
        if names:
            r = subprocess.run(["identify", "-format", "%w %h %m", os.path.join(base, names[0])], capture_output=True,
                               text=True)
            tc.check(r.stdout.strip() == "320 240 %s" % ("PNG" if ext == "png" else "JPEG"),
                     "%s first image: %s" % (folder, r.stdout.strip()))
            centre = pixel(os.path.join(base, names[10]), 160, 120)
            tc.check(centre.startswith("srgb(2") or centre.startswith("srgba(2"), "%s centre %s" % (folder, centre))
        info = tc.ffprobe_json(os.path.join(base, "sound.wav"), "-show_streams", "-show_format", silent=True)
        a = streams(info, "audio")
        if tc.check(len(a) == 1, "%s: no sound.wav" % folder):
            tc.check(abs(float(info["format"]["duration"]) - 2.0) <= 0.05,
                     "%s sound lasts %s s" % (folder, info["format"]["duration"]))
    tc.finish("export run")


if __name__ == "__main__":
    main()
