#!/usr/bin/env python3
"""Opens every output format id through LEncodeJob::OpenOutput and checks
what it writes with outside tools.

open_probe (under Wine) encodes synthetic frames (a moving bar, 160 x 120,
25 fps, 2 s) and a 440 Hz sine through OpenOutput and the encode loop. Each
file must be read by `ffprobe -count_frames` with the streams, sizes, rates,
frame counts and durations asked, and decoded by `ffmpeg -v error` without a
message; Matroska is also listed by mkvinfo, GIF by gifsicle and animated
PNG by pngcheck. Formats whose back end is not built must fail with their
back end's "not available" message, the refused ones with theirs.

Usage: check_open_output.py WINE_RUN PROBE WORKDIR"""
import os
import sys
from fractions import Fraction

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, decodes_silently, ffprobe_json, finish, path, probe, run, start, windows  # noqa: E402

start("open_output")


def open_output(fmt, out, *args):
    if os.path.exists(out):
        os.remove(out)
    _, said, err = probe(str(fmt), windows(out), *args)
    return said, err


def rate_of(text):
    try:
        return float(Fraction(text))
    except (ValueError, ZeroDivisionError):
        return 0.0


# name, format id, probe arguments, expected video (codec, width, height,
# fps, frames), expected audio (codec, rate, channels) or None, extension.
SIXTEEN_NINE = ("h264", 320, 180, 25, 50)
cases = [
    ("mp4", 4, [], ("h264", 160, 120, 25, 50), ("aac", 44100, 2), ".mp4"),
    ("mp4-no-sound", 4, ["RATE=0"], ("h264", 160, 120, 25, 50), None, ".mp4"),
    ("mp4-psp-silent-track", 4, ["RATE=0", "psp=1"], ("h264", 160, 120, 25, 50), ("aac", 24000, 2), ".mp4"),
    ("mp4-mono-48k-to-stereo", 4, ["RATE=48000", "CHANNELS=1", "channelCount=2"], ("h264", 160, 120, 25, 50),
     ("aac", 48000, 2), ".mp4"),
    ("mp4-5.1-to-stereo", 4, ["CHANNELS=6", "channelCount=2"], ("h264", 160, 120, 25, 50), ("aac", 44100, 2),
     ".mp4"),
    ("mp4-resized-16-9", 4, ["resizeWidth=320", "resizeHeight=180"], SIXTEEN_NINE, ("aac", 44100, 2), ".mp4"),
    ("mp4-12.5-fps", 4, ["frameRate=12.5"], ("h264", 160, 120, 12.5, 25), ("aac", 44100, 2), ".mp4"),
    ("m4v", 18, [], ("h264", 160, 120, 25, 50), ("aac", 44100, 2), ".m4v"),
    ("avi-h264-mp3", 0, ["RATE=22050"], ("h264", 160, 120, 25, 50), ("mp3", 44100, 2), ".avi"),
    ("mkv", 15, [], ("h264", 160, 120, 25, 50), ("aac", 44100, 2), ".mkv"),
    ("mov", 5, [], ("h264", 160, 120, 25, 50), ("aac", 44100, 2), ".mov"),
    ("flv", 6, [], ("h264", 160, 120, 25, 50), ("aac", 44100, 2), ".flv"),
    ("mpg", 2, [], ("mpeg2video", 160, 120, 25, 50), ("mp2", 48000, 2), ".mpg"),
    ("dv-pal", 12, ["dvPal=1"], ("dvvideo", 720, 576, 25, 50), ("pcm_s16le", 48000, 2), ".dv"),
    # A 25 fps source laid onto NTSC DV's 30000/1001 grid: still two seconds.
    ("dv-ntsc", 12, ["dvPal=0"], ("dvvideo", 720, 480, 29.97, 60), ("pcm_s16le", 48000, 2), ".dv"),
    ("3gp", 3, [], ("h263", 704, 576, 25, 50), ("amr_nb", 8000, 1), ".3gp"),
    ("swf", 9, [], ("flv1", 160, 120, 25, 50), ("mp3", 44100, 2), ".swf"),
    ("rm", 10, [], ("rv20", 160, 120, 25, 50), ("ac3", 44100, 2), ".rm"),
    ("m2ts", 13, [], ("h264", 1920, 1080, 25, 50), ("pcm_bluray", 96000, 2), ".m2ts"),
    ("amv-25", 21, ["amvFrameRate=25"], ("amv", 128, 128, 25, 50), ("adpcm_ima_amv", 22050, 1), ".amv"),
    # AMV's default of 16 fps goes onto the nearest rate its muxer takes (a
    # whole block of 22,050 Hz sound per picture): 15.
    ("amv-default", 21, [], ("amv", 128, 128, 15, 30), ("adpcm_ima_amv", 22050, 1), ".amv"),
    ("vob-pal-wide", 7, ["vobPal=1", "vobWide=1"], ("mpeg2video", 720, 576, 25, 50), ("ac3", 48000, 2), ".vob"),
    ("divx", 19, [], ("mpeg4", 160, 120, 25, 50), ("ac3", 44100, 2), ".divx"),
    ("xvid", 20, [], ("mpeg4", 160, 120, 25, 50), ("ac3", 44100, 2), ".xvid"),
    ("gif", 11, ["gifLoop=0", "FRAMES=10"], ("gif", 160, 120, 25, 10), None, ".gif"),
    ("apng", 22, ["FRAMES=10"], ("apng", 160, 120, 25, 10), None, ".png"),
]

# The formats that fail, with the words of their refusal.
refusals = [
    ("windows-media", 1, [], "Windows Media output is not available."),
    # No compressor chosen; Wine has no DV encoder (check_ds_encode.py writes
    # AVI files through the graph itself).
    ("avi-directshow", 0, ["aviType=1"], "The chosen video compressor is not installed."),
    ("avi-dv-graph", 0, ["aviType=2"], "The DV encoder is not available."),
    ("dpg", 8, [], "This output format cannot be written."),
    ("hls", 14, [], "This output format cannot be written."),
    # The FFmpeg libraries the setup builds carry no VP8 or Theora encoder.
    ("webm", 17, [], "The video component has no encoder for the video codec."),
    ("ogv", 16, [], "The video component has no encoder for the video codec."),
]

opened = {}
for name, fmt, args, video, audio, ext in cases:
    out = path(name + ext)
    said, err = open_output(fmt, out, *args)
    opened[fmt] = opened.get(fmt, False) or said == "ok"
    if not check(said == "ok", "%s (format %d): %s %s" % (name, fmt, said, err)):
        continue
    info = ffprobe_json(out, "-count_frames", "-show_streams", "-show_format")
    if not info:
        continue
    decodes_silently(out)
    streams = info["streams"]
    vs = [s for s in streams if s["codec_type"] == "video"]
    aus = [s for s in streams if s["codec_type"] == "audio"]
    if check(len(vs) == 1, "%s: %d video streams" % (name, len(vs))):
        v = vs[0]
        codec, w, h, fps, frames = video
        check(v["codec_name"] == codec, "%s: video codec %s, not %s" % (name, v["codec_name"], codec))
        check((v["width"], v["height"]) == (w, h), "%s: size %dx%d, not %dx%d" % (name, v["width"], v["height"], w, h))
        got_fps = rate_of(v.get("avg_frame_rate", "0/0")) or rate_of(v.get("r_frame_rate", "0/0"))
        check(abs(got_fps - fps) < 0.05 * fps, "%s: %.3f frames per second, not %s" % (name, got_fps, fps))
        n = int(v.get("nb_read_frames", "0") or 0)
        check(abs(n - frames) <= 1, "%s: %d frames, not %d" % (name, n, frames))
    duration = float(info["format"].get("duration", "0") or 0)
    want = video[4] / video[3]
    # ffprobe tells no duration of an animated PNG; its frames are counted.
    if ext != ".png" and "duration" in info["format"]:
        check(abs(duration - want) < 0.25, "%s: lasts %.3f s, not %.3f" % (name, duration, want))
    if audio is None:
        check(not aus or name.startswith("mp4-psp"), "%s: an audio stream nobody asked for" % name)
    elif check(len(aus) == 1, "%s: %d audio streams" % (name, len(aus))):
        a = aus[0]
        codec, rate, channels = audio
        check(a["codec_name"] == codec, "%s: audio codec %s, not %s" % (name, a["codec_name"], codec))
        check(int(a["sample_rate"]) == rate, "%s: %s Hz, not %d" % (name, a["sample_rate"], rate))
        check(int(a["channels"]) == channels, "%s: %s channels, not %d" % (name, a["channels"], channels))
    if name == "mp4-psp-silent-track" and aus:
        n = int(aus[0].get("nb_read_frames", "0") or 0)
        # 8,192 frames of silence at 24,000 Hz: eight AAC frames and the
        # encoder's priming.
        check(8 <= n <= 10, "%s: %d AAC frames in the silent track" % (name, n))
    if name == "vob-pal-wide" and vs:
        check(vs[0].get("sample_aspect_ratio") == "64:45",
              "%s: pixel aspect %s, not 64:45" % (name, vs[0].get("sample_aspect_ratio")))
    if ext == ".mkv":
        r = run(["mkvinfo", out])
        check(r.returncode == 0 and b"Video track" in r.stdout or b"Track type: video" in r.stdout,
              "%s: mkvinfo: %s" % (name, r.stdout[-300:]))
    if ext == ".gif":
        r = run(["gifsicle", "--info", out])
        check(r.returncode == 0 and b"10 images" in r.stdout and b"loop forever" in r.stdout,
              "%s: gifsicle: %s" % (name, r.stdout[:300]))
    if ext == ".png":
        r = run(["pngcheck", "-v", out])
        check(r.returncode == 0 and b"acTL" in r.stdout, "%s: pngcheck: %s" % (name, r.stdout[-300:]))

extensions = {17: ".webm", 16: ".ogv", 1: ".wmv"}
for name, fmt, args, words in refusals:
    out = path(name + extensions.get(fmt, ".avi"))
    said, err = open_output(fmt, out, *args)
    check(said.startswith("failed:") and words in said, "%s (format %d): %s, not %r" % (name, fmt, said, words))
    check(not os.path.exists(out), "%s: a file was left" % name)

# The table over every format id: each one either wrote a file above or was
# refused with its reason.
covered = set(opened) | {fmt for _, fmt, _, _ in refusals}
for fmt in range(23):
    check(fmt in covered, "format %d is not checked" % fmt)

finish("open output")
