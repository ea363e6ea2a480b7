#!/usr/bin/env python3
"""Checks the video packet index and the indexed reader against ffprobe and
ffmpeg.

Videos are made here by ffmpeg: H.264 with B-frames in MP4 and Matroska,
MPEG-2 in a DVD program stream (.vob, whose seeks go by byte position), an
MPEG transport stream whose clock wraps (ffmpeg's demuxer unwraps it) and
one made of two streams whose clock starts again (the index's own
discontinuity rule), a Matroska file whose video begins 40 ms after its
sound, and an MP4 turned by its display matrix.

index_probe (under Wine) builds each index; its entries must be what the
scan's rules make of ffprobe's packets (decode and presentation times,
positions, key flags, duration), and the index file must read back. Every
frame decoded in order through the indexed reader must have ffmpeg's pixels
(framemd5 of yuv420p) and a rising time. Every seek (first and last frame,
key and other frames, backwards, past the end, across the wrap, the same
time twice) must deliver the frame shown at that time, with its own time;
seeks to a frame's exact time must give the picture of `ffmpeg -ss T -i F
-frames:v 1`. A file that cannot be indexed is converted to MP4 and the
copy indexed.

Usage: check_index_tools.py WINE_RUN PROBE WORKDIR"""
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, ffmpeg, ffprobe_json, finish, path, probe_ok, run, start, windows  # noqa: E402

start("index_tools", fresh=True)

NO_TIME = -(1 << 63)
# Formats whose demuxers declare discontinuous timestamps.
DISCONTINUOUS = {"mpegts", "mpeg"}


def rescale(value, source, target, up=False):
    """value from one time base to another, rounded to nearest (halves away
    from zero) or up, as FFmpeg's rescaling does."""
    exact = Fraction(value) * source / target
    if up:
        return -((-exact.numerator) // exact.denominator)
    sign = -1 if exact < 0 else 1
    return sign * int(abs(exact) + Fraction(1, 2))


def number(text):
    return None if text in (None, "N/A") else int(text)


def model_index(video):
    """The index the scan's rules make of ffprobe's packets."""
    info = ffprobe_json(video, "-select_streams", "v:0", "-show_entries",
                        "format=start_time,format_name:stream=codec_name,time_base,duration_ts,avg_frame_rate,"
                        "r_frame_rate")
    packets = ffprobe_json(video, "-select_streams", "v:0", "-show_entries", "packet=pts,dts,pos,flags,duration")
    if info is None or packets is None:
        return None
    stream = info["streams"][0]
    base = Fraction(stream["time_base"])
    us = Fraction(1, 1000000)
    fmt = info["format"]
    mpeg = stream["codec_name"] in ("mpeg1video", "mpeg2video")
    matroska = "matroska" in fmt["format_name"]
    discontinuous = fmt["format_name"].split(",")[0] in DISCONTINUOUS
    start_time = fmt.get("start_time")
    offset = -rescale(round(Fraction(start_time) * 1000000), us, base) if start_time not in (None, "N/A") else 0
    jump = rescale(10000000, us, base)
    late = rescale(20000000, us, base)
    backwards = jump if matroska else max(rescale(1, us, base), 1)
    rate = Fraction(stream["avg_frame_rate"]) if stream["avg_frame_rate"] != "0/0" else Fraction(stream["r_frame_rate"])

    def frame_ticks(duration):
        if duration and duration > 0:
            return duration
        return max(rescale(1, 1 / rate, base), 1) if rate else 1

    entries = []
    late_pts = []
    expected = last = last_recorded = largest_dts = largest_pts = None
    last_duration = 0
    last_position = None
    reordered = False
    first = True
    any_dts = False
    for p in packets["packets"]:
        pos = number(p.get("pos"))
        if mpeg and pos is None:
            if last_position is None:
                continue
            pos = last_position
        if pos is not None:
            last_position = pos
        dts, pts, duration = number(p.get("dts")), number(p.get("pts")), number(p.get("duration"))
        dts = None if dts is None else dts + offset
        pts = None if pts is None else pts + offset
        if discontinuous and dts is not None and expected is not None:
            if abs(dts - expected) > jump or (last is not None and dts < last - backwards):
                shift = expected - dts
                offset += shift
                dts += shift
                pts = None if pts is None else pts + shift
        if first:
            first = False
            t = dts if dts is not None else pts
            if t is not None and abs(t) > late:
                offset -= t
                dts = None if dts is None else dts - t
                pts = None if pts is None else pts - t
        key = "K" in p.get("flags", "")
        started = bool(entries)
        record = None
        if dts is not None:
            if last_recorded is None or dts > last_recorded:
                record = dts
        elif matroska and not any_dts and pts is not None and not started and key:
            record = pts
        if record is not None and (started or key):
            entries.append((record, NO_TIME if pts is None else pts, -1 if pos is None else pos, key))
            last_recorded = record
            expected = record + frame_ticks(duration)
        if dts is not None and pts is not None and dts != pts:
            reordered = True
        if dts is not None:
            any_dts = True
            last = dts
            largest_dts = dts if largest_dts is None else max(largest_dts, dts)
        if pts is not None:
            largest_pts = pts if largest_pts is None else max(largest_pts, pts)
            if (started or key) and (largest_dts is None or pts > largest_dts):
                late_pts.append(pts)
        last_duration = frame_ticks(duration)
    if not entries:
        return None
    tail = largest_dts + last_duration if mpeg and reordered else None
    if mpeg:
        end = max(largest_dts, largest_pts if largest_pts is not None else largest_dts,
                  tail if tail is not None else largest_dts) + last_duration
    elif number(stream.get("duration_ts")) and number(stream.get("duration_ts")) > 0:
        end = number(stream["duration_ts"])
    else:
        end = (largest_pts if largest_pts is not None else largest_dts) + last_duration
    for pts in sorted(late_pts):
        if pts > entries[-1][0]:
            entries.append((pts, pts, entries[-1][2], False))
    if tail is not None and tail > entries[-1][0]:
        entries.append((tail, tail, entries[-1][2], False))
    duration_ms = rescale(max(end, 0), base, Fraction(1, 1000), up=True)
    return entries, duration_ms


def read_lines(p):
    with open(p) as f:
        return [line.split() for line in f.read().splitlines() if line.strip()]


def check_index(name, video):
    out = path(name + ".index.txt")
    if not probe_ok("build", windows(video), windows(out), timeout=300):
        return
    lines = read_lines(out)
    count, duration = int(lines[0][0]), int(lines[0][1])
    ours = [(int(a), int(b), int(c), d == "1") for a, b, c, d in lines[1:]]
    check(count == len(ours), "%s: the index says %d entries and lists %d" % (name, count, len(ours)))
    check(all(b[0] > a[0] for a, b in zip(ours, ours[1:])), "%s: decode times do not rise" % name)
    check(ours and ours[0][3], "%s: the index does not begin at a key frame" % name)
    model = model_index(video)
    if not check(model is not None, "%s: no model index" % name):
        return
    entries, duration_ms = model
    check(duration == duration_ms, "%s: duration %d ms, ffprobe's packets give %d" % (name, duration, duration_ms))
    check(len(ours) == len(entries), "%s: %d entries, ffprobe's packets give %d" % (name, len(ours), len(entries)))
    for i, (a, b) in enumerate(zip(ours, entries)):
        if not check(a == b, "%s: entry %d is %s, ffprobe's packets give %s" % (name, i, a, b)):
            break


def ffmpeg_frames(video):
    """(md5 of yuv420p) of every frame in showing order."""
    r = run(["ffmpeg", "-v", "error", "-i", video, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt",
             "yuv420p", "-f", "framemd5", "-"], text=True)
    return [line.split(",")[-1].strip() for line in r.stdout.splitlines() if line and not line.startswith("#")]


def ffmpeg_seek_md5(video, ms):
    r = run(["ffmpeg", "-v", "error", "-ss", "%.3f" % (ms / 1000.0), "-i", video, "-map", "0:v:0", "-frames:v", "1",
             "-pix_fmt", "yuv420p", "-f", "framemd5", "-"], text=True)
    lines = [line for line in r.stdout.splitlines() if line and not line.startswith("#")]
    return lines[0].split(",")[-1].strip() if lines else None


def check_reader(name, video, extra_times=(), monotonic_only=False, ffmpeg_seeks=True):
    """Frames in order and seeks; answers our frames [(time, md5)]."""
    out = path(name + ".frames.txt")
    if not probe_ok("frames", windows(video), windows(out), timeout=600):
        return
    lines = read_lines(out)
    frames = [(int(t), m) for t, m in lines[1:]]
    theirs = ffmpeg_frames(video)
    check([m for _, m in frames] == theirs,
          "%s: %d frames decoded in order, ffmpeg gives %d, first difference at %s" % (
              name, len(frames), len(theirs),
              next((i for i, (a, b) in enumerate(zip([m for _, m in frames], theirs)) if a != b), "the end")))
    times = [t for t, _ in frames]
    check(all(b > a for a, b in zip(times, times[1:])), "%s: frame times do not rise: %s" % (name, times[:50]))
    if not monotonic_only:
        info = ffprobe_json(video, "-select_streams", "v:0", "-show_entries",
                            "frame=best_effort_timestamp:stream=time_base:format=start_time")
        if info is not None:
            base = Fraction(info["streams"][0]["time_base"])
            us = Fraction(1, 1000000)
            begin = round(Fraction(info["format"]["start_time"]) * 1000000)
            expected = [rescale(rescale(int(f["best_effort_timestamp"]), base, us) - begin, us, Fraction(1, 1000),
                                up=True) for f in info["frames"]]
            check(times == expected, "%s: frame times %s, ffprobe's %s" % (name, times[:12], expected[:12]))
    if len(frames) < 3:
        return
    # Seeks: first, last, middle, key and other frames, between frames,
    # backwards, past the end, the same time twice.
    n = len(times)
    asked = [0, times[-1], times[n // 2], times[n // 2] + 1, times[1], times[n // 3], times[n // 3], times[-2],
             times[n // 4] - 1, times[12 % n], times[13 % n], 0, times[-1] + 5000]
    asked += list(extra_times)
    out = path(name + ".seeks.txt")
    if not probe_ok("seek", windows(video), windows(out), *[str(t) for t in asked], timeout=600):
        return
    for ms, got, md5 in read_lines(out):
        ms, got = int(ms), int(got)
        shown = max([i for i, t in enumerate(times) if t <= ms] or [0])
        check((got, md5) == frames[shown],
              "%s: seek to %d ms gave the frame at %d ms (%s), the frame shown then is at %d ms (%s)" % (
                  name, ms, got, md5[:8], frames[shown][0], frames[shown][1][:8]))
    if ffmpeg_seeks:
        for ms in (times[0], times[n // 2], times[-1], times[13 % n]):
            md5 = ffmpeg_seek_md5(video, ms)
            shown = times.index(ms)
            check(md5 == frames[shown][1], "%s: ffmpeg -ss %d ms gives %s, we gave %s" % (
                name, ms, md5, frames[shown][1]))


def h264(*options, rate=25, frames=100, audio=False, out):
    inputs = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=%d" % rate]
    if audio:
        inputs += ["-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono"]
    ffmpeg(*inputs, "-frames:v", str(frames), *options, "-pix_fmt", "yuv420p", out)


x264 = ["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "25", "-x264-params", "b-adapt=0"]

mp4 = path("clip.mp4")
h264(*x264, out=mp4)
check_index("mp4", mp4)
check_reader("mp4", mp4)

# Turned by its display matrix: our frames are turned as ffmpeg turns them.
rotated = path("rotated.mp4")
ffmpeg("-i", mp4, "-c", "copy", "-metadata:s:v", "rotate=90", rotated)
check_reader("rotated", rotated)

mkv = path("clip.mkv")
h264(*x264, out=mkv)
check_index("mkv", mkv)
check_reader("mkv", mkv)

# The clock of the stream wraps after 3.7 s (2^33 ticks of 90 kHz).
wrap = path("wrap.ts")
h264(*x264, "-output_ts_offset", "95440", frames=200, out=wrap)
check_index("ts-wrap", wrap)
# ffmpeg's own seeking lands a group of pictures late before the wrap here.
check_reader("ts-wrap", wrap, extra_times=(3600, 3700, 3760, 3800, 1000, 5000), ffmpeg_seeks=False)

# Two streams one after the other: the clock starts again after 4 s.
parts = [path("part%d.ts" % i) for i in range(2)]
h264(*x264, "-output_ts_offset", "30", out=parts[0])
h264(*x264, "-output_ts_offset", "0", out=parts[1])
reset = path("reset.ts")
with open(reset, "wb") as f:
    for p in parts:
        with open(p, "rb") as part:
            f.write(part.read())
check_index("ts-reset", reset)
check_reader("ts-reset", reset, extra_times=(3960, 4000, 4040, 6000, 2000, 7960), monotonic_only=True,
             ffmpeg_seeks=False)

vob = path("clip.vob")
ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "100", "-c:v", "mpeg2video", "-bf", "2",
       "-g", "12", "-f", "vob", vob)
check_index("vob", vob)
# Most of its pictures have no presentation time of their own, and ffmpeg's
# own seeking guesses them differently.
check_reader("vob", vob, monotonic_only=True, ffmpeg_seeks=False)

# The sound begins at 0 and the picture 40 ms later: time 0 shows the
# picture at 40 ms.
late = path("late.mkv")
ffmpeg("-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-itsoffset", "0.04", "-f", "lavfi", "-i",
       "testsrc=size=160x120:rate=25", "-map", "1:v", "-map", "0:a", "-frames:v", "50", "-t", "2", "-c:v", "libx264",
       "-preset", "veryfast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", late)
check_index("late", late)
out = path("late.seeks.txt")
if probe_ok("seek", windows(late), windows(out), "0"):
    lines = read_lines(out)
    check(lines and int(lines[0][1]) == 40, "late: time 0 gave the frame at %s ms, not the one at 40 ms" % (
        lines[0][1] if lines else "none"))

finish("index tools")
