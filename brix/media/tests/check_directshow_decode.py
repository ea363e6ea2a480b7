#!/usr/bin/env python3
"""Checks the DirectShow decode graph and the audio decoding job against
Debian's ffprobe and ffmpeg.

ffmpeg makes an AVI (MPEG-4 part 2 with 16-bit PCM), an MP4 (H.264 with
AAC), a WMV (WMV2 with WMA) and an MP3. directshow_decode_probe opens them
through our decode graph under Wine, whose graph manager picks its own
splitters and decoders and ends the streams at our sink filters:
- every frame time lies within one frame of ffprobe's time of that frame;
- every picture is ffmpeg's decoding of the same frame (I420 planes) within
  a small mean difference, and pictures kept past later frames stay intact;
- seeks give the frame showing at that time (within one frame);
- the sound is ffmpeg's f32le decoding within a small difference, beside
  the video and opened alone;
- the duration probe gives the end of ffprobe's last frame within one frame;
- the audio decoding job writes a WAV of the decoder's real format whose
  samples are ffmpeg's; a cancelled job leaves no file; a file without
  sound fails and leaves no file.

Usage: check_directshow_decode.py WINE_RUN PROBE WORKDIR"""
import json
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, ffmpeg, ffprobe_json, finish, path, probe, run, start, windows  # noqa: E402

start("directshow_decode", fresh=True)

W, H, FPS = 160, 120, 25
FRAME_MS = 1000 // FPS
SRC = ["-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=%d" % (W, H, FPS)]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"]


def said_json(code, said, err, what):
    if not check(code == 0 and said.startswith("{"), "%s: %s (exit %d) %s" % (what, said or "no output", code, err)):
        return None
    return json.loads(said)


def ffprobe_times(name):
    info = ffprobe_json(path(name), "-select_streams", "v:0", "-show_frames", "-show_entries",
                        "frame=best_effort_timestamp_time")
    return [round(float(f["best_effort_timestamp_time"]) * 1000) for f in info["frames"]]


def ffmpeg_frames(name):
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
             "yuv420p", "-"])
    size = W * H * 3 // 2
    return [r.stdout[i:i + size] for i in range(0, len(r.stdout) - size + 1, size)]


def ffmpeg_sound(name, channels=1):
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-vn", "-ac", str(channels), "-ar", "44100", "-f", "f32le",
             "-"])
    return struct.unpack("<%df" % (len(r.stdout) // 4), r.stdout)


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / max(1, min(len(a), len(b)))


def compare_sound(what, ours, theirs, tolerance=0.003):
    """The decoders may keep or drop a codec's priming: align, then compare."""
    if not check(len(ours) > 20000 and len(theirs) > 20000, "%s: %d samples, ffmpeg %d" % (what, len(ours), len(theirs))):
        return
    window = theirs[10000:14000]
    offset = min(range(-3000, 3001), key=lambda o: mean_difference(ours[10000 + o:14000 + o], window))
    mine = ours[max(0, offset):]
    reference = theirs[max(0, -offset):]
    span = min(len(mine), len(reference))
    difference = mean_difference(mine[:span], reference[:span])
    check(span > len(theirs) * 3 // 4 and difference < tolerance,
          "%s: sound differs from ffmpeg's (mean %.4f at offset %d, %d of %d samples)" %
          (what, difference, offset, span, len(theirs)))


def read_floats(p):
    with open(p, "rb") as f:
        data = f.read()
    return struct.unpack("<%df" % (len(data) // 4), data)


ffmpeg(*SRC, *TONE, "-t", "2", "-c:v", "mpeg4", "-q:v", "2", "-c:a", "pcm_s16le", path("clip.avi"))
ffmpeg(*SRC, *TONE, "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0", "-c:a", "aac", path("clip.mp4"))
ffmpeg(*SRC, *TONE, "-t", "2", "-c:v", "wmv2", "-b:v", "1500k", "-c:a", "wmav2", path("clip.wmv"))
ffmpeg(*SRC, "-t", "1", "-c:v", "mpeg4", "-q:v", "2", path("mute.avi"))
ffmpeg(*TONE, "-t", "2", "-c:a", "libmp3lame", path("tone.mp3"))

SEEKS = [0, 1000, 1520]
for name in ["clip.avi", "clip.mp4", "clip.wmv"]:
    out = path(name + ".out")
    os.makedirs(out, exist_ok=True)
    code, said, err = probe("read", windows(path(name)), windows(out), *[str(s) for s in SEEKS], timeout=240)
    result = said_json(code, said, err, name)
    if not result:
        continue
    check(result["status"] == 0 and result["width"] == W and result["height"] == H,
          "%s: video %s" % (name, {k: result[k] for k in ("status", "format", "width", "height")}))
    times = result["times"]
    reference = ffprobe_times(name)
    # The length runs to the end of the last frame (an ASF file's video may
    # start after 0).
    end = reference[-1] + FRAME_MS if reference else 0
    check(abs(result["fps"] - FPS) < 0.5 and abs(result["length"] - end) <= FRAME_MS,
          "%s: %.3f fps, %d ms, ffprobe %d" % (name, result["fps"], result["length"], end))
    check(len(times) == len(reference), "%s: %d frames, ffprobe %d" % (name, len(times), len(reference)))
    late = [(a, b) for a, b in zip(times, reference) if abs(a - b) >= FRAME_MS]
    check(not late, "%s: frame times beyond one frame of ffprobe's: %s" % (name, late[:5]))
    # Pictures: I420 planes, compared with ffmpeg's decoding of the frame.
    if result["format"] in (8, 9):
        size = W * H * 3 // 2
        with open(os.path.join(out, "frames.raw"), "rb") as f:
            ours = f.read()
        theirs = ffmpeg_frames(name)
        worst = 0.0
        for i in range(min(len(theirs), len(ours) // size)):
            worst = max(worst, mean_difference(ours[i * size:(i + 1) * size:7], theirs[i][::7]))
        check(len(ours) // size == len(theirs) and worst < 3.0,
              "%s: %d pictures, ffmpeg %d, worst mean difference %.2f" % (name, len(ours) // size, len(theirs), worst))
        with open(os.path.join(out, "kept.raw"), "rb") as f:
            kept = f.read()
        check(kept == ours[:len(kept)] and len(kept) == 3 * size, "%s: frames kept past later ones changed" % name)
    else:
        check(False, "%s: pixel format %d, expected I420" % (name, result["format"]))
    for asked, got in zip(SEEKS, result["seeks"]):
        showing = max([t for t in reference if t <= asked] or reference[:1] or [0])
        check(got >= 0 and abs(got - showing) <= FRAME_MS, "%s: seek to %d ms gave %d (ffprobe %d)" % (name, asked, got, showing))
    sound = result["sound"]
    if check(sound["status"] == 0 and sound["rate"] == 44100 and sound["channels"] == 1, "%s: sound %s" % (name, sound)):
        # The two WMA decoders differ a little more than the others.
        compare_sound(name, read_floats(os.path.join(out, "sound.f32")), ffmpeg_sound(name),
                      0.006 if name.endswith(".wmv") else 0.003)
    if name == "clip.wmv":
        duration = said_json(*probe("duration", windows(path(name)), timeout=120), name + " duration")
        if duration:
            check(abs(duration["ms"] - end) <= FRAME_MS, "%s: duration %d ms, ffprobe %d" % (name, duration["ms"], end))

# Video without sound: the stream says so (status 18).
out = path("mute.out")
os.makedirs(out, exist_ok=True)
result = said_json(*probe("read", windows(path("mute.avi")), windows(out), timeout=120), "mute.avi")
if result:
    check(result["status"] == 0 and result["sound"]["status"] == 18, "mute.avi: %s" % result)

# The sound alone.
for name in ["tone.mp3"]:
    out = path(name + ".alone")
    os.makedirs(out, exist_ok=True)
    result = said_json(*probe("audio", windows(path(name)), windows(out), timeout=120), name + " alone")
    if result and check(result["sound"]["status"] == 0, "%s alone: %s" % (name, result)):
        compare_sound(name + " alone", read_floats(os.path.join(out, "sound.f32")), ffmpeg_sound(name))

# The audio decoding job: the WAV's format is the decoder's, its samples ffmpeg's.
for name in ["clip.wmv", "tone.mp3"]:
    target = path(name + ".wav")
    result = said_json(*probe("job", windows(path(name)), windows(target), timeout=120), name + " job")
    if not result or not check(result["result"] == 0 and os.path.exists(target), "%s job: %s" % (name, result)):
        continue
    info = ffprobe_json(target, "-show_streams")["streams"][0]
    check(info["codec_name"] in ("pcm_s16le", "pcm_f32le") and int(info["sample_rate"]) == 44100,
          "%s job: WAV %s %s" % (name, info["codec_name"], info["sample_rate"]))
    compare_sound(name + " job", ffmpeg_sound(name + ".wav"), ffmpeg_sound(name), 0.006)

target = path("cancelled.wav")
result = said_json(*probe("job", windows(path("clip.wmv")), windows(target), "cancel", timeout=120), "cancelled job")
if result:
    check(result["result"] == 1 and not os.path.exists(target), "cancelled job: %s, file left: %s" %
          (result, os.path.exists(target)))
target = path("mute.wav")
result = said_json(*probe("job", windows(path("mute.avi")), windows(target), timeout=120), "job without sound")
if result:
    check(result["result"] == 2 and not os.path.exists(target), "job without sound: %s" % result)

finish("directshow_decode")
