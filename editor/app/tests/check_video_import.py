#!/usr/bin/env python3
"""A video through the whole program: ffmpeg makes a 2 s H.264/AAC video
whose every frame is one flat colour of its own and whose sound is a 440 Hz
tone; video_project adds it to a new project as the editor does (packet
index and decoded sound into the media cache) and saves a 16:9 composition
showing it; `kestrova.exe -bgproc -render_apng` renders that project under
Wine. Then:

- the import reports the video's size, duration, sound and one index entry
  per frame; a second import of the same file finds everything in the media
  cache and adds no entry;
- the animated PNG holds 50 frames (ffprobe) and the centre of frame k shows
  the colour of the video's frame k (ffmpeg decodes both);
- the WAV holds the tone: at 440 Hz it is strong, at 1 kHz next to nothing;
- a truncated video and a file of garbage are refused with the import's
  "Failed to load the media file." in bounded time;
- with a components folder that holds only the FFmpeg libraries ("ffmpeg23")
  the video is added without a word about the encoders; with one that lacks
  them too the only message is that "ffmpeg23" is not available (neither an
  encoder nor "The file type is not recognized.").

Usage: check_video_import.py WINE_RUN KESTROVA VIDEO_PROJECT WORKDIR"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

wine_run, kestrova, video_project, workdir = sys.argv[1:5]
workdir = os.path.join(workdir, "video_import")
shutil.rmtree(workdir, ignore_errors=True)
os.makedirs(workdir)
failures = []
checks = 0

FRAMES, RATE = 50, 25
W, H = 1280, 720
OUT_W, OUT_H = 320, 180


def check(ok, message):
    global checks
    checks += 1
    if not ok:
        failures.append(message)
    return ok


def path(*names):
    return os.path.join(workdir, *names)


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def run(args, timeout=600, env=None):
    try:
        return subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    except subprocess.TimeoutExpired:
        check(False, "%s did not end within %d s" % (" ".join(args[1:3]), timeout))
        return None


def ffmpeg(*args):
    r = run(["ffmpeg", "-v", "error", "-y", *args])
    if not r or r.returncode != 0:
        sys.exit("ffmpeg failed: %s" % (r.stderr.decode(errors="replace") if r else "time-out"))


def import_video(video, project, timeout=600, env=None):
    r = run([wine_run, video_project, windows(video), windows(project)], timeout, env)
    if not r:
        return None
    lines = [line for line in r.stdout.decode(errors="replace").splitlines() if line.strip()]
    if not check(r.returncode == 0 and lines and lines[-1] == "ok",
                 "video_project %s: exit %d, %s %s" % (os.path.basename(video), r.returncode, lines[-1:],
                                                       r.stderr.decode(errors="replace")[-300:])):
        return None
    return json.loads(lines[-2])


def frame_colours(p, width, height):
    """The centre pixel of every frame ffmpeg decodes from p, as (r, g, b)."""
    r = run(["ffmpeg", "-v", "error", "-i", p, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"])
    data = r.stdout if r else b""
    size = width * height * 3
    centre = ((height // 2) * width + width // 2) * 3
    return [tuple(data[i + centre:i + centre + 3]) for i in range(0, len(data) - size + 1, size)]


def distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def tone_level(samples, rate, frequency):
    """The magnitude of one frequency in the samples (Goertzel), per sample."""
    k = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return math.sqrt(max(s1 * s1 + s2 * s2 - k * s1 * s2, 0)) / len(samples)


# Frame n: red 5n, green 250 - 5n, blue 40n mod 256.
video = path("frames.mp4")
ffmpeg("-f", "lavfi", "-i", "color=c=black:s=%dx%d:r=%d:d=2,geq=r='5*N':g='250-5*N':b='mod(40*N,256)'" % (W, H, RATE),
       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2",
       "-c:v", "libx264", "-pix_fmt", "yuv420p", "-qp", "4", "-c:a", "aac", "-b:a", "128k", "-shortest", video)
source = frame_colours(video, W, H)
check(len(source) == FRAMES, "ffmpeg decoded %d frames of its own video" % len(source))

# The import, and the second import that finds it all in the cache.
first = import_video(video, path("video.apj"))
if first:
    check(first["added"], "the video was not added: %s" % first)
if first and first["added"]:
    check((first["width"], first["height"]) == (W, H), "frame size %s" % first)
    check(abs(first["duration"] - 2000) <= 40, "duration %s" % first)
    # The sound lasts as long as the pictures, a second more at most.
    check(first.get("rate") == 44100 and first.get("channels") == 2 and 88200 - 4096 <= first.get("length", 0) <= 132300,
          "sound track %s" % first)
    check(first["entries"] >= FRAMES, "index entries %s" % first)
    again = import_video(video, path("again.apj"))
    if again:
        check(again["added"] and again["cached"] == first["cached"] and again["entries"] == first["entries"],
              "the second import did not find the cached files: %s then %s" % (first, again))

    # The project rendered by the program.
    out_png, out_wav = path("video.png"), path("video.wav")
    r = run([wine_run, kestrova, "-bgproc", "-render_apng", str(OUT_W), str(OUT_H), str(RATE),
             windows(path("video.apj")), windows(out_png), windows(out_wav)])
    if r and check(r.returncode == 0 and os.path.exists(out_png), "-bgproc exit %d: %s" % (
            r.returncode, r.stderr.decode(errors="replace")[-400:])):
        probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=codec_name,width,height,nb_read_frames", "-of", "json", out_png],
                               capture_output=True, text=True)
        stream = json.loads(probe.stdout)["streams"][0] if probe.returncode == 0 else {}
        check(stream.get("codec_name") == "apng" and (stream.get("width"), stream.get("height")) == (OUT_W, OUT_H)
              and int(stream.get("nb_read_frames", 0)) == FRAMES, "ffprobe of the render: %s" % stream)
        rendered = frame_colours(out_png, OUT_W, OUT_H)
        wrong = []
        for k, colour in enumerate(rendered[:FRAMES]):
            nearest = min(range(len(source)), key=lambda n: distance(colour, source[n])) if source else -1
            if nearest != k or distance(colour, source[k]) > 24:
                wrong.append((k, colour, nearest))
        check(len(rendered) == FRAMES and not wrong,
              "rendered frames that do not show their video frame (frame, colour, nearest): %s" % wrong[:8])

        with wave.open(out_wav) as w:
            rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
            data = w.readframes(w.getnframes())
        check((rate, channels, width) == (44100, 2, 2), "the WAV is %d Hz, %d channels, %d bytes" % (
            rate, channels, width))
        left = [v / 32768.0 for v in struct.unpack("<%dh" % (len(data) // 2), data)[0::2]]
        middle = left[22050:66150]  # 0.5 s to 1.5 s
        if check(len(middle) > 40000, "the WAV holds %d frames" % len(left)):
            at_tone, off_tone = tone_level(middle, rate, 440), tone_level(middle, rate, 1000)
            check(at_tone > 0.02 and off_tone < at_tone / 20,
                  "the mix's tone: %.4f at 440 Hz, %.4f at 1 kHz" % (at_tone, off_tone))

# Damaged files: refused with the import's message, without hanging.
with open(video, "rb") as f:
    whole = f.read()
damaged = {"truncated.mp4": whole[:len(whole) // 2], "garbage.mp4": bytes((i * 131 + 7) & 255 for i in range(65536))}
for name, content in damaged.items():
    with open(path(name), "wb") as f:
        f.write(content)
    got = import_video(path(name), path(name + ".apj"), timeout=180)
    if got:
        check(not got["added"] and got.get("error") == "Failed to load the media file.",
              "%s: %s" % (name, got))

# Components: the FFmpeg libraries alone, then none at all.
components = os.path.join(os.path.dirname(os.path.abspath(wine_run)), "components")
only_ffmpeg, none = path("components-ffmpeg-only"), path("components-none")
os.makedirs(only_ffmpeg)
os.makedirs(none)
os.symlink(os.path.join(components, "ffmpeg23"), os.path.join(only_ffmpeg, "ffmpeg23"))
missing = 'The install-on-demand component "ffmpeg23" is not available.'
for name, folder, added, reported in [("encoders-absent", only_ffmpeg, True, []),
                                      ("ffmpeg-absent", none, False, [missing])]:
    os.makedirs(path(name))
    shutil.copy(video, path(name, "clip.mp4"))
    got = import_video(path(name, "clip.mp4"), path(name, "clip.apj"),
                       env=dict(os.environ, KESTROVA_COMPONENTS_DIR=windows(folder)))
    if got:
        check(got["added"] == added and got.get("reported") == reported, "%s: %s" % (name, got))

for message in failures:
    print("FAIL:", message)
print("check_video_import: %d checks, %d failed" % (checks, len(failures)))
sys.exit(1 if failures else 0)
