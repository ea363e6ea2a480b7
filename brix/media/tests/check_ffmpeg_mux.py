#!/usr/bin/env python3
"""Checks the FFmpeg encoder's and the FFmpeg muxer's files with outside tools.

ffmpeg_mux_probe (under Wine) encodes 50 frames of a moving bar and two seconds of
a 440 Hz sine through the encode loop into each container the FFmpeg encoder
writes. Every file must open in ffprobe with the streams, codecs, frame
rate, frame count and sound length asked for (MKV's and MP4's AAC, FLV's
MP3 and 3GP's AMR-NB come from the encoder programs through the worker
thread), and decode with `ffmpeg -v error` without a message; MPEG-4 in MP4
has its index first. MPEG-2 video (program stream and DVD
VOB) is read back frame by frame (`ffprobe -show_frames`): the picture types
must form the groups of pictures asked for (12 for MPEG files, 15 for PAL
DVD), with B pictures. The FFmpeg muxer writes VP8 (made by Debian's ffmpeg
with libvpx) into WebM, and H.264 with AAC into Matroska; Matroska files are
listed by mkvinfo as well. The MPEG-2 encoder's own elementary stream is
read back frame by frame, and LPCM packets (mono and stereo, 48 to 192 kHz)
are decoded from a Blu-ray transport stream to the sine they carry.

Usage: check_ffmpeg_mux.py WINE_RUN PROBE WORKDIR"""
import array
import math
import os
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import (  # noqa: E402
    check, decodes_silently, ffprobe_json, finish, path, probe_ok, run, start, windows)

start("ffmpeg_mux_tools")


def near(value, expected, tolerance):
    return value is not None and abs(float(value) - expected) <= tolerance


# kind: (video codec, frame size, frame rate, audio codec, audio rate,
#        audio channels, audio frame samples, GOP or None)
cases = {
    "mkv": ("mpeg4", (320, 240), "25/1", "aac", 44100, 2, 1024, None),
    "flv": ("flv1", (320, 240), "25/1", "mp3", 44100, 2, 1152, None),
    "mpg": ("mpeg2video", (320, 240), "25/1", "mp2", 48000, 2, 1152, 12),
    "mpg1": ("mpeg1video", (320, 240), "30000/1001", "mp2", 44100, 2, 1152, None),
    "3gp": ("h263", (176, 144), "15/1", "amr_nb", 8000, 1, 160, None),
    "dv": ("dvvideo", (720, 576), "25/1", "pcm_s16le", 48000, 2, None, None),
    "amv": ("amv", (160, 128), "25/1", "adpcm_ima_amv", 22050, 1, 882, None),
    "vob": ("mpeg2video", (720, 576), "25/1", "ac3", 48000, 2, 1536, 15),
    "divx": ("mpeg4", (320, 240), "25/1", "ac3", 44100, 2, 1536, None),
    "mp4": ("mpeg4", (320, 240), "25/1", "aac", 44100, 2, 1024, None),
}

for kind, (vcodec, size, rate, acodec, arate, channels, aframe, gop) in cases.items():
    name = "out." + kind
    if not probe_ok("encode", kind, windows(path(name))):
        continue
    info = ffprobe_json(path(name), "-count_frames", "-show_streams", "-show_format")
    if info is None:
        continue
    streams = [s for s in info["streams"] if s["codec_type"] in ("video", "audio")]
    video = [s for s in streams if s["codec_type"] == "video"]
    audio = [s for s in streams if s["codec_type"] == "audio"]
    if not check(len(video) == 1 and len(audio) == 1, "%s: streams %s" % (kind, [s["codec_name"] for s in streams])):
        continue
    v, a = video[0], audio[0]
    check(v["codec_name"] == vcodec, "%s: video codec %s, wanted %s" % (kind, v["codec_name"], vcodec))
    check((v["width"], v["height"]) == size, "%s: size %sx%s" % (kind, v["width"], v["height"]))
    check(v["r_frame_rate"] == rate, "%s: frame rate %s, wanted %s" % (kind, v["r_frame_rate"], rate))
    check(int(v.get("nb_read_frames", 0)) == 50, "%s: %s video frames, wanted 50" % (kind, v.get("nb_read_frames")))
    check(a["codec_name"] == acodec, "%s: audio codec %s, wanted %s" % (kind, a["codec_name"], acodec))
    check(int(a["sample_rate"]) == arate, "%s: audio rate %s, wanted %d" % (kind, a["sample_rate"], arate))
    check(int(a["channels"]) == channels, "%s: %s channels, wanted %d" % (kind, a["channels"], channels))
    # Two seconds of sound: whole codec frames, the last one padded.
    if aframe:
        seconds = int(a.get("nb_read_frames", 0)) * aframe / arate
        check(2.0 <= seconds <= 2.0 + 2 * aframe / arate + 0.001,
              "%s: %.3f s of sound in %s frames" % (kind, seconds, a.get("nb_read_frames")))
    else:
        check(near(a.get("duration"), 2.0, 0.05), "%s: sound lasts %s s" % (kind, a.get("duration")))
    video_seconds = 50 / (30000 / 1001 if rate == "30000/1001" else float(rate.split("/")[0]))
    format_duration = info["format"].get("duration")
    if kind != "amv":  # the AMV header keeps no duration
        check(near(format_duration, max(video_seconds, 2.0), 0.1),
              "%s: file lasts %s s, wanted about %.2f" % (kind, format_duration, max(video_seconds, 2.0)))
    decodes_silently(path(name))
    if kind == "mp4":
        with open(path(name), "rb") as f:
            head = f.read()
        check(0 <= head.find(b"moov") < head.find(b"mdat"), "mp4: the index does not come first (faststart)")
    if kind == "divx":
        check(v.get("codec_tag_string") == "DIVX", "divx: video tag %s" % v.get("codec_tag_string"))
    if gop:
        frames = ffprobe_json(path(name), "-select_streams", "v", "-show_frames", "-show_entries", "frame=pict_type")
        types = "".join(f["pict_type"] for f in frames["frames"]) if frames else ""
        intra = [i for i, t in enumerate(types) if t == "I"]
        check(len(types) == 50 and intra and intra[0] == 0, "%s: picture types %s" % (kind, types))
        check(all(b - a == gop for a, b in zip(intra, intra[1:])) and len(intra) == (50 + gop - 1) // gop,
              "%s: I pictures at %s, wanted every %d" % (kind, intra, gop))
        check("B" in types and "P" in types, "%s: no B or P pictures in %s" % (kind, types))
    if kind == "mkv":
        r = run(["mkvinfo", path(name)])
        text = r.stdout.decode(errors="replace")
        check(r.returncode == 0 and "Codec ID: V_MPEG4/ISO/ASP" in text and "Codec ID: A_AAC" in text,
              "mkv: mkvinfo says %s" % text[-400:])

# The MPEG-2 encoder alone: its elementary stream read back frame by frame,
# the picture types its packets were flagged with matching the stream's.
for kind, gop, rate in (("dvd", 15, "25/1"), ("plain", 12, "30000/1001")):
    name = "mpeg2_%s.m2v" % kind
    if not probe_ok("mpeg2", kind, windows(path(name))):
        continue
    frames = ffprobe_json(path(name), "-show_frames", "-show_entries",
                          "frame=pict_type:stream=r_frame_rate,width,height", "-show_streams")
    types = "".join(f["pict_type"] for f in frames["frames"]) if frames else ""
    intra = [i for i, t in enumerate(types) if t == "I"]
    check(len(types) == 50, "mpeg2 %s: %d pictures" % (kind, len(types)))
    check(intra == list(range(0, 50, gop)), "mpeg2 %s: I pictures at %s, wanted every %d" % (kind, intra, gop))
    check("B" in types, "mpeg2 %s: no B pictures in %s" % (kind, types))
    stream = frames["streams"][0] if frames and frames.get("streams") else {}
    check(stream.get("r_frame_rate") == rate, "mpeg2 %s: rate %s" % (kind, stream.get("r_frame_rate")))
    with open(path(name) + ".flags") as f:
        flags = [int(line) for line in f if line.strip()]
    check(len(flags) == 50 and flags[0] & 1, "mpeg2 %s: packet flags %s" % (kind, flags[:5]))
    check(sum(1 for x in flags if x & 4) == types.count("B") and sum(1 for x in flags if x & 2) == types.count("P")
          and sum(1 for x in flags if x & 1) == types.count("I"),
          "mpeg2 %s: flags %s against types %s" % (kind, flags, types))
    decodes_silently(path(name))

# Blu-ray LPCM packets in a transport stream: the channels the header
# declares, two seconds of the sine at a quarter of full scale.
for rate, channels in ((48000, 2), (96000, 1), (192000, 2)):
    name = "lpcm_%d_%d.m2ts" % (rate, channels)
    if not probe_ok("lpcm", str(rate), str(channels), windows(path(name))):
        continue
    info = ffprobe_json(path(name), "-show_streams")
    a = info["streams"][0] if info and info.get("streams") else {}
    check(a.get("codec_name") == "pcm_bluray" and int(a.get("sample_rate", 0)) == rate and
          int(a.get("channels", 0)) == channels, "%s: stream %s" % (name, a))
    r = run(["ffmpeg", "-v", "error", "-i", path(name), "-f", "s32le", "-c:a", "pcm_s32le", "-"])
    pcm = array.array("i", r.stdout[:len(r.stdout) // 4 * 4])
    if sys.byteorder != "little":
        pcm.byteswap()
    frames = len(pcm) // channels
    check(r.returncode == 0 and 2 * rate <= frames < 2 * rate + 960, "%s: %d frames decoded" % (name, frames))
    if frames:
        scale = 1.0 / 2147483648.0
        peak = max(abs(v) for v in pcm[:2 * rate * channels]) * scale
        check(abs(peak - 0.25) < 0.001, "%s: peak %.5f, wanted 0.25" % (name, peak))
        worst = max(abs(pcm[i * channels] * scale - 0.25 * math.sin(2 * math.pi * 440 * i / rate))
                    for i in range(2 * rate))
        check(worst < 1e-5, "%s: the sine differs by %.6f" % (name, worst))

# The FFmpeg muxer: VP8 into WebM, H.264 and AAC into Matroska.
r = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
         "-c:v", "libvpx", "-b:v", "300k", "-threads", "1", path("vp8.ivf")])
if check(r.returncode == 0, "libvpx: %s" % r.stderr.decode(errors="replace")):
    if probe_ok("mux-webm", windows(path("vp8.ivf")), windows(path("mux.webm"))):
        info = ffprobe_json(path("mux.webm"), "-count_frames", "-show_streams", "-show_format")
        v = info["streams"][0] if info and info["streams"] else {}
        check(info is not None and info["format"]["format_name"].startswith("matroska,webm"), "webm: format")
        check(v.get("codec_name") == "vp8" and v.get("r_frame_rate") == "25/1" and int(v.get("nb_read_frames", 0)) == 50,
              "webm: stream %s" % {k: v.get(k) for k in ("codec_name", "r_frame_rate", "nb_read_frames")})
        check(near(info["format"].get("duration") if info else None, 2.0, 0.1), "webm: duration")
        decodes_silently(path("mux.webm"))
        r = run(["mkvinfo", path("mux.webm")])
        check(r.returncode == 0 and b"V_VP8" in r.stdout, "webm: mkvinfo %s" % r.stdout[-300:])

r1 = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
          "-c:v", "libx264", "-bf", "0", "-g", "25", "-threads", "1", "-f", "h264", path("in.h264")])
r2 = run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
          "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts", path("in.aac")])
if check(r1.returncode == 0 and r2.returncode == 0, "inputs for Matroska"):
    if probe_ok("mux-mkv", windows(path("in.h264")), windows(path("in.aac")), windows(path("mux.mkv"))):
        info = ffprobe_json(path("mux.mkv"), "-count_frames", "-show_streams", "-show_format")
        streams = {s["codec_type"]: s for s in info["streams"]} if info else {}
        v, a = streams.get("video", {}), streams.get("audio", {})
        check(v.get("codec_name") == "h264" and v.get("r_frame_rate") == "25/1" and int(v.get("nb_read_frames", 0)) == 50,
              "mkv mux: video %s" % {k: v.get(k) for k in ("codec_name", "r_frame_rate", "nb_read_frames")})
        check(a.get("codec_name") == "aac" and int(a.get("sample_rate", 0)) == 44100 and int(a.get("channels", 0)) == 2,
              "mkv mux: audio %s" % {k: a.get(k) for k in ("codec_name", "sample_rate", "channels")})
        check(near(info["format"].get("duration") if info else None, 2.0, 0.1), "mkv mux: duration")
        decodes_silently(path("mux.mkv"))
        r = run(["mkvinfo", path("mux.mkv")])
        check(r.returncode == 0 and b"V_MPEG4/ISO/AVC" in r.stdout and b"A_AAC" in r.stdout,
              "mkv mux: mkvinfo %s" % r.stdout[-300:])

finish("ffmpeg mux tools")
