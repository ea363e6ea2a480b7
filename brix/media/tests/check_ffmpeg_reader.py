#!/usr/bin/env python3
"""Checks the FFmpeg reader against Debian's ffprobe and ffmpeg.

Debian's ffmpeg makes short clips of many kinds: H.264/AAC in MP4, MPEG-2
in a transport stream whose timestamps wrap, VP9/Opus in Matroska, MJPEG
and PCM in AVI, VP8/Vorbis in WebM, a turned MOV, interlaced MPEG-2, 10-bit
H.264, a clip of variable frame rate, one whose sound starts 0.5 s late (and
one 65 s late), one that starts at 3,600 s, one without sound, a sound file
without video and an SWF.
ffmpeg_reader_probe (the reader, under Wine) decodes them:
- every frame time must be ffprobe's best-effort time from the start of
  the file, rounded up to milliseconds (the wrapping stream: times that
  keep increasing by one frame);
- every picture must be ffmpeg's own decoding of that frame, in the same
  pixel format (YUV exactly; pictures we convert to BGRA within a small
  mean difference; interlaced ones with their rows blended);
- seeks (first, key and non-key, last, backwards, the same frame twice,
  between two frames, past the end) must give the picture of the frame
  showing at that time, and one of them also what `ffmpeg -ss` gives;
- the sound must be ffmpeg's f32le decoding, after the silence that aligns
  a late start with the video (also one 65 s late);
- with the sound stream made but not read, every frame must still come and
  the queued sound stay within the limit given;
- truncated and damaged copies must end (opened or refused), never hang.

Usage: check_ffmpeg_reader.py WINE_RUN PROBE WORKDIR"""
import json
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, ffmpeg, ffprobe_json, finish, path, probe, run, start, windows  # noqa: E402

start("reader_tools", fresh=True)

PIXEL_FORMATS = {0: ("bgra", 4), 1: ("bgr24", 3), 2: ("rgb565le", 2), 4: ("rgb555le", 2), 5: ("rgba", 4),
                 6: ("rgb24", 3), 7: ("yuyv422", 2), 8: ("yuv420p", None), 9: ("yuvj420p", None)}

SRC = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25"]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-f", "lavfi", "-i",
        "sine=frequency=660:sample_rate=44100", "-filter_complex", "[1:a][2:a]amerge=inputs=2[s]"]


def make(name, *args):
    ffmpeg(*args, path(name))
    return path(name)


def probe_json(*args, timeout=300):
    code, said, err = probe(*args, timeout=timeout)
    if not check(code == 0 and said.startswith("{"), "ffmpeg_reader_probe %s: %s (exit %d) %s" % (
            " ".join(args), said or "no output", code, err)):
        return None
    return json.loads(said)


def frame_bytes(fmt, width, height):
    name, bpp = PIXEL_FORMATS[fmt]
    if bpp is None:
        return width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    return width * height * bpp


def split(data, size):
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def mean_difference(a, b):
    if len(a) != len(b) or not a:
        return 1e9
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def reference_frames(f, fmt, extra=()):
    out = path(os.path.basename(f) + ".ref.raw")
    ffmpeg("-noautorotate", *extra, "-i", f, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
           PIXEL_FORMATS[fmt][0], out)
    with open(out, "rb") as g:
        return g.read()


def start_us(f):
    info = ffprobe_json(f, "-show_entries", "format=start_time")
    return round(float(info["format"].get("start_time", 0)) * 1e6) if info else 0


def ffprobe_times(f):
    info = ffprobe_json(f, "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time")
    if not info:
        return []
    zero = start_us(f)
    return [math.ceil((round(float(fr["best_effort_timestamp_time"]) * 1e6) - zero) / 1000 - 1e-9)
            for fr in info["frames"]]


def check_pictures(name, ours, reference, fmt, exact):
    """Our pictures against ffmpeg's: exact for YUV, close for conversions."""
    if not check(len(ours) == len(reference), "%s: %d pictures, ffmpeg decoded %d" % (
            name, len(ours), len(reference))):
        return
    for i, (a, b) in enumerate(zip(ours, reference)):
        if exact:
            if not check(a == b, "%s: picture %d differs from ffmpeg's (mean difference %.3f)" % (
                    name, i, mean_difference(a, b))):
                return
        elif not check(mean_difference(a, b) < 3.0, "%s: picture %d differs from ffmpeg's by %.3f on average" % (
                name, i, mean_difference(a, b))):
            return


def read_frames(name, f):
    """Runs the frames command: (result, list of pictures) or (None, [])."""
    raw = path(name + ".raw")
    result = probe_json("frames", windows(f), windows(raw))
    if not result:
        return None, []
    with open(raw, "rb") as g:
        pictures = split(g.read(), frame_bytes(result["format"], result["width"], result["height"]))
    check(len(pictures) == len(result["times"]), "%s: %d times for %d pictures" % (
        name, len(result["times"]), len(pictures)))
    return result, pictures


def check_seeks(name, f, result, pictures):
    times = result["times"]
    n = len(times)
    if n < 8:
        return
    # (asked time, index of the picture showing then, the time delivered)
    cases = [(times[0], 0), (times[n // 2], n // 2), (times[n // 2 + 3], n // 2 + 3), (times[n - 1], n - 1),
             (times[n // 4], n // 4), (times[n // 4], n // 4), (times[5] + 1, 5), (times[n - 1] + 5000, n - 1),
             (times[1], 1)]
    asked = ",".join(str(t) for t, _ in cases)
    raw = path(name + ".seek.raw")
    got = probe_json("seek", windows(f), windows(raw), asked)
    if not got:
        return
    with open(raw, "rb") as g:
        seen = split(g.read(), frame_bytes(result["format"], result["width"], result["height"]))
    if not check(got["ok"] == [1] * len(cases) and len(seen) == len(cases), "%s: seeks to %s answered %s" % (
            name, asked, got["ok"])):
        return
    for (t, k), time, picture in zip(cases, got["times"], seen):
        check(time == t, "%s: the seek to %d ms delivered time %d" % (name, t, time))
        check(picture == pictures[k], "%s: the seek to %d ms did not give the picture of frame %d (%d ms)" % (
            name, t, k, times[k]))


def check_video(name, f, exact=True, expect_times=None, seeks=True):
    result, pictures = read_frames(name, f)
    if not result:
        return None
    times = result["times"]
    reference_times = ffprobe_times(f) if expect_times is None else expect_times
    if check(len(times) == len(reference_times), "%s: %d frames, ffprobe shows %d" % (
            name, len(times), len(reference_times))):
        bad = [(i, a, b) for i, (a, b) in enumerate(zip(times, reference_times)) if abs(a - b) > 1]
        check(not bad, "%s: frame times differ from ffprobe's (frame, ours, ffprobe): %s" % (name, bad[:5]))
    check_pictures(name, pictures, split(reference_frames(f, result["format"]), len(pictures[0]) if pictures else 1),
                   result["format"], exact)
    if seeks:
        check_seeks(name, f, result, pictures)
    return result


def read_f32(p):
    with open(p, "rb") as g:
        data = g.read()
    return struct.unpack("<%df" % (len(data) // 4), data)


def first_sound_ms(f):
    """Where the first decoded sound lies from the start of the file."""
    info = ffprobe_json(f, "-select_streams", "a:0", "-read_intervals", "%+#1", "-show_entries",
                        "frame=best_effort_timestamp_time")
    if not info or not info.get("frames"):
        return 0.0
    return (float(info["frames"][0]["best_effort_timestamp_time"]) * 1e6 - start_us(f)) / 1000


def check_sound(name, f, lead_ms=None, program=None):
    """Our sound against ffmpeg's f32le decoding, after the silence up to
    where the sound starts (lead_ms, when given, is what that must be);
    with program, decoded by that decoder program instead of FFmpeg."""
    ours_path = path(name + ".f32")
    got = probe_json("audio", windows(f), windows(ours_path), *(["0", "programs"] if program else []))
    if not got:
        return
    if program and not check(got["program"] == program, "%s: decoded by %r, not %s" % (
            name, got["program"], program)):
        return
    rate, channels = got["rate"], got["channels"]
    ref_path = path(name + ".ref.f32")
    ffmpeg("-i", f, "-map", "0:a:0", "-f", "f32le", "-ac", str(channels), "-ar", str(rate), ref_path)
    ours, ref = read_f32(ours_path), read_f32(ref_path)
    first = first_sound_ms(f)
    if lead_ms is not None:
        check(abs(first - lead_ms) < 1, "%s: ffprobe puts the sound at %.3f ms, not %d" % (name, first, lead_ms))
    lead = max(0, round(first * rate / 1000))
    # Where the first block of a codec with a priming packet (Vorbis) lies
    # is the codec's business: the start may lie up to 5 ms either way.
    window = rate // 200
    best = None
    for shift in range(-window, window + 1):
        at = max(0, lead + shift) * channels
        n = min(len(ours) - at, len(ref), 2000 * channels)
        if n <= 0:
            continue
        worst = max(abs(a - b) for a, b in zip(ours[at:at + n], ref[:n]))
        if best is None or worst < best[0]:
            best = (worst, at)
    if not check(best is not None, "%s: no sound after the lead of %d frames" % (name, lead)):
        return
    at = best[1]
    n = min(len(ours) - at, len(ref))
    worst = max(abs(a - b) for a, b in zip(ours[at:at + n], ref[:n]))
    check(all(abs(x) < 1e-6 for x in ours[:at]), "%s: the first %.1f ms are not silence" % (name, first))
    check(abs((len(ours) - at) - len(ref)) <= 4096 * channels, "%s: %d samples after the lead, ffmpeg gives %d" % (
        name, len(ours) - at, len(ref)))
    # 16-bit sources are scaled by 1/32767 here and 1/32768 by ffmpeg.
    check(worst < 1e-3, "%s: the sound differs from ffmpeg's by up to %g" % (name, worst))


# The clips.
mp4 = make("h264_aac.mp4", *SRC, *TONE, "-map", "0:v", "-map", "[s]", "-t", "3", "-c:v", "libx264", "-g", "25",
           "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k")
ts = make("wrap.ts", *SRC, "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "3", "-c:v", "mpeg2video", "-g",
          "12", "-c:a", "mp2", "-output_ts_offset", "95442")
mkv = make("vp9_opus.mkv", *SRC, "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2", "-c:v", "libvpx-vp9",
           "-g", "20", "-deadline", "realtime", "-c:a", "libopus")
avi = make("mjpeg_pcm.avi", *SRC, "-f", "lavfi", "-i", "sine=sample_rate=22050", "-t", "2", "-c:v", "mjpeg",
           "-c:a", "pcm_s16le")
webm = make("vp8.webm", *SRC, "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2", "-c:v", "libvpx", "-g",
            "15", "-c:a", "libvorbis")
vfr = make("vfr.mkv", *SRC, "-t", "2", "-vf", "setpts='N*0.04/TB+if(gte(N,20),0.5/TB,0)+if(gte(N,35),0.1/TB,0)'",
           "-fps_mode", "vfr", "-c:v", "libx264", "-pix_fmt", "yuv420p")
late = make("late_sound.mkv", *SRC, "-itsoffset", "0.5", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t", "2",
            "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le")
hour = make("hour.mkv", *SRC, "-t", "1", "-output_ts_offset", "3600", "-c:v", "libx264", "-pix_fmt", "yuv420p")
mute = make("mute.mp4", *SRC, "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p")
# The muxer writes the turn into the track's matrix when the stream is copied.
mov = make("rotated.mov", "-i", mute, "-c", "copy", "-metadata:s:v", "rotate=90")
sound = make("sound_only.m4a", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2", "-c:a", "aac")
swf = make("anim.swf", *SRC, "-t", "1", "-c:v", "flv1", "-f", "swf")

check_video("h264_aac.mp4", mp4)
check_sound("h264_aac.mp4", mp4)
check_video("vp9_opus.mkv", mkv)
check_sound("vp9_opus.mkv", mkv)
check_video("mjpeg_pcm.avi", avi, exact=False)
check_sound("mjpeg_pcm.avi", avi)
check_video("vp8.webm", webm)
check_sound("vp8.webm", webm)
check_video("vfr.mkv", vfr)
check_sound("late_sound.mkv", late, lead_ms=500)
check_video("late_sound.mkv", late)
check_video("mute.mp4", mute)
check_sound("sound_only.m4a", sound)

# The decoder programs, as on a build whose FFmpeg lacks those decoders:
# AAC and AC-3 come out as FFmpeg decodes them (in 16 bits, in stereo).
ac3 = make("ac3.mkv", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2", "-ac", "2", "-c:a", "ac3")
check_sound("ac3.mkv by a52dec3", ac3, program="a52dec3")
check_sound("h264_aac.mp4 by aacdec3", mp4, program="aacdec3")

# Sound that starts 65 s into the video: the whole gap is silence, not a
# minute cut short.
gap = make("late_by_65s.mkv", "-f", "lavfi", "-i", "testsrc2=size=32x24:rate=1", "-itsoffset", "65", "-f", "lavfi",
           "-i", "sine=sample_rate=8000:duration=1", "-t", "67", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4",
           "-c:a", "pcm_s16le")
check_sound("late_by_65s.mkv", gap, lead_ms=65000)

# An interlaced MPEG-2 stream: every picture is ffmpeg's decoding with its
# rows blended (1, 2, 1) / 4 in each plane, the edge rows repeated.
def blend_rows(plane, width, rows):
    out = bytearray(len(plane))
    for y in range(rows):
        above = plane[max(y - 1, 0) * width:(max(y - 1, 0) + 1) * width]
        here = plane[y * width:(y + 1) * width]
        below = plane[min(y + 1, rows - 1) * width:(min(y + 1, rows - 1) + 1) * width]
        out[y * width:(y + 1) * width] = bytes((a + 2 * b + c + 2) >> 2 for a, b, c in zip(above, here, below))
    return bytes(out)


interlaced = make("interlaced.mpg", *SRC, "-t", "0.4", "-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1",
                  "-g", "5")
result, pictures = read_frames("interlaced.mpg", interlaced)
if result and check(result["format"] == 8, "interlaced.mpg: format %s, not I420" % (result and result["format"])):
    reference = split(reference_frames(interlaced, 8), 160 * 120 * 3 // 2)
    blended = [blend_rows(r[:19200], 160, 120) + blend_rows(r[19200:24000], 80, 60) +
               blend_rows(r[24000:], 80, 60) for r in reference]
    check(len(pictures) == len(blended) and len(pictures) > 0 and all(a == b for a, b in zip(pictures, blended)),
          "interlaced.mpg: the pictures are not ffmpeg's with their fields blended")

# Pixels that are not square keep their aspect.
wide = make("anamorphic.mp4", *SRC, "-t", "0.2", "-vf", "setsar=4/3", "-c:v", "libx264", "-pix_fmt", "yuv420p")
wide_result = read_frames("anamorphic.mp4", wide)[0]
check(wide_result is not None and wide_result["aspect"] == [4, 3], "anamorphic.mp4: pixel aspect %s, not 4:3" % (
    wide_result and wide_result["aspect"]))

# 10-bit H.264 has no format of ours: BGRA, close to ffmpeg's conversion.
ten = make("ten_bit.mp4", *SRC, "-t", "0.4", "-c:v", "libx264", "-pix_fmt", "yuv420p10le")
ten_result = check_video("ten_bit.mp4", ten, exact=False, seeks=False)
check(ten_result is not None and ten_result["format"] == 0, "ten_bit.mp4: format %s, not BGRA" % (
    ten_result and ten_result["format"]))

# One seek against `ffmpeg -ss` itself: the frame at 1.48 s (not a key frame).
r = probe_json("seek", windows(mp4), windows(path("ss.raw")), "1480")
if r and check(r["ok"] == [1], "h264_aac.mp4: the seek to 1480 ms failed"):
    with open(path("ss.raw"), "rb") as g:
        check(g.read() == reference_frames(mp4, 8, ("-ss", "1.48"))[:160 * 120 * 3 // 2],
              "h264_aac.mp4: the seek to 1480 ms differs from ffmpeg -ss 1.48")

# The timestamps wrap past 2^33 ticks of 90 kHz inside the clip: the times
# keep increasing by one frame, and seeks across the wrap work.
wrap = check_video("wrap.ts", ts)
if wrap:
    steps = [b - a for a, b in zip(wrap["times"], wrap["times"][1:])]
    check(len(steps) == 74 and all(s == 40 for s in steps), "wrap.ts: frame steps %s" % sorted(set(steps)))
check_sound("wrap.ts", ts)

# A file that starts at 3,600 s starts at 0.
hour_result = check_video("hour.mkv", hour)
check(hour_result is not None and hour_result["times"][:2] == [0, 40], "hour.mkv: the frames do not start at 0")

# The turn is reported, clockwise (ffprobe gives the display matrix's
# counter-clockwise angle); the frames keep their stored size.
rotated = check_video("rotated.mov", mov, seeks=False)
matrix = ffprobe_json(mov, "-select_streams", "v:0", "-show_entries", "stream_side_data=rotation")
angle = -int(matrix["streams"][0]["side_data_list"][0]["rotation"]) % 360 if matrix else None
check(angle in (90, 270), "rotated.mov: ffprobe finds the turn %s" % angle)
check(rotated is not None and rotated["rotation"] == angle, "rotated.mov: rotation %s, not %s" % (
    rotated and rotated["rotation"], angle))

# The SWF: its length from the header, frames as ffmpeg decodes them, no
# seeking.
swf_result = check_video("anim.swf", swf, exact=True, seeks=False)
if swf_result:
    check(swf_result["length"] == 1000, "anim.swf: length %d ms, not 1000" % swf_result["length"])
    r = probe_json("seek", windows(swf), windows(path("swf.seek.raw")), "400")
    check(r is not None and r["ok"] == [0], "anim.swf: a seek was not refused")

# No sound: the frames command says so; a clip of sound alone has no video.
mute_result = read_frames("mute.mp4.again", mute)[0]
check(mute_result is not None and mute_result["audio"] == 0, "mute.mp4: a sound stream was made")
code, said, _ = probe("frames", windows(sound), windows(path("sound_only.raw")))
check(said.startswith("failed"), "sound_only.m4a: opened as a video: %s" % said)

# The sound stream exists but nobody reads it: every frame still comes and
# the queued sound stays within the limit (16 KB here); the sound read after
# a seek back is whole, the dropped part as silence.
long_clip = make("long_pcm.avi", *SRC, "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "6", "-ac", "2",
                 "-c:v", "mpeg4", "-c:a", "pcm_s16le")
r = probe_json("videoonly", windows(long_clip), "16384", windows(path("long_pcm.f32")))
if r:
    check(r["frames"] == 150, "long_pcm.avi: %d frames while the sound was not read, not 150" % r["frames"])
    check(r["maxQueued"] <= 16384 + 48000 * 4, "long_pcm.avi: %d bytes of sound queued" % r["maxQueued"])
    check(abs(r["audioFrames"] - 6 * 48000) <= 4800, "long_pcm.avi: %d frames of sound after the seek back" %
          r["audioFrames"])

# Truncated and damaged copies end, opened or refused, within the time out.
with open(mkv, "rb") as g:
    good = g.read()
copies = {"cut_header.mkv": good[:200], "cut_half.mkv": good[:len(good) // 2]}
for at in (300, len(good) // 3, len(good) // 2, 2 * len(good) // 3):
    damaged = bytearray(good)
    for i in range(at, min(at + 64, len(good))):
        damaged[i] ^= 0x5A
    copies["flipped_%d.mkv" % at] = bytes(damaged)
for name, data in copies.items():
    with open(path(name), "wb") as g:
        g.write(data)
    try:
        code, said, err = probe("frames", windows(path(name)), windows(path(name + ".raw")), timeout=120)
        check(code in (0, 1) and (said.startswith("{") or said.startswith("failed")),
              "%s: the reader ended with status %d: %s %s" % (name, code, said, err))
    except Exception as e:  # the time out
        check(False, "%s: the reader did not end: %s" % (name, e))

finish("reader_tools")
