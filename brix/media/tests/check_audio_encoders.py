#!/usr/bin/env python3
"""Checks every stream the encoder programs and the AC-3 encoder make.

audio_encoder_probe (under Wine) encodes two seconds of a 440 Hz tone
through "aacenc3" (raw frames, given ADTS headers from the encoder's own
AudioSpecificConfig), "amrenc2", "mp3el2", FFmpeg's AC-3 encoder and the MP3
file sink over "mp3el" (into a file whose name holds spaces and pieces that
look like options). Every stream must show in `ffprobe -count_frames` with
the codec, rate and channels asked for and exactly the frames the encoder
handed out, last about two seconds, and decode with `ffmpeg -v error`
without a single message.

Usage: check_audio_encoders.py WINE_RUN PROBE WORKDIR"""
import os
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import check, decodes_silently, ffprobe_json, finish, path, probe, start, windows  # noqa: E402

start("audio_encoders")


def encode(*args):
    code, said, err = probe(*args)
    if not check(code == 0 and said.startswith("ok "), "%s: %s %s" % (" ".join(args), said, err)):
        return None
    return int(said.split()[1])


# (name, probe arguments before OUT, codec, profile, rate, channels, file name)
cases = [
    ("aac 44.1 kHz stereo", ["aac", "44100", "2", "128"], "aac", "LC", 44100, 2, "aac44s.aac"),
    ("aac 48 kHz mono", ["aac", "48000", "1", "64"], "aac", "LC", 48000, 1, "aac48m.aac"),
    ("aac 22.05 kHz 5.1", ["aac", "22050", "6", "192"], "aac", "LC", 22050, 6, "aac22x6.aac"),
    ("amr 12.2 kbit/s", ["amr", "12200"], "amr_nb", None, 8000, 1, "amr122.amr"),
    ("amr 4.75 kbit/s", ["amr", "4750"], "amr_nb", None, 8000, 1, "amr475.amr"),
    ("mp3 44.1 kHz stereo", ["mp3", "44100", "2", "128"], "mp3", None, 44100, 2, "mp3s.mp3"),
    ("mp3 22.05 kHz mono", ["mp3", "22050", "1", "64"], "mp3", None, 22050, 1, "mp3m.mp3"),
    ("ac3 48 kHz stereo", ["ac3", "48000", "2", "192"], "ac3", None, 48000, 2, "ac3s.ac3"),
    ("ac3 44.1 kHz mono", ["ac3", "44100", "1", "96"], "ac3", None, 44100, 1, "ac3m.ac3"),
    ("mp3 file", ["mp3file", "44100", "2", "160"], "mp3", None, 44100, 2, "a -x b -b 8 tone.mp3"),
    ("mp3 file mono", ["mp3file", "32000", "1", "96"], "mp3", None, 32000, 1, "mono file.mp3"),
]
for name, args, codec, profile, rate, channels, file_name in cases:
    out = path(file_name)
    if os.path.exists(out):
        os.remove(out)
    packets = encode(*args, windows(out))
    if packets is None:
        continue
    info = ffprobe_json(out, "-count_frames", "-show_streams", "-show_format")
    if not info or not check(len(info.get("streams", [])) == 1, "%s: %d streams" % (name, len(info["streams"]))):
        continue
    s = info["streams"][0]
    check(s["codec_name"] == codec, "%s: codec %s" % (name, s["codec_name"]))
    check(profile is None or s.get("profile") == profile, "%s: profile %s" % (name, s.get("profile")))
    check(int(s["sample_rate"]) == rate, "%s: rate %s" % (name, s["sample_rate"]))
    check(int(s["channels"]) == channels, "%s: channels %s" % (name, s["channels"]))
    frames = int(s.get("nb_read_frames", 0))
    if packets > 0:
        check(frames == packets, "%s: ffprobe reads %d frames, the encoder gave %d" % (name, frames, packets))
    duration = float(info["format"].get("duration", 0))
    # Encoders add their priming and pad the last frame: a little over two seconds.
    check(1.99 <= duration <= 2.25, "%s: %.3f s" % (name, duration))
    decodes_silently(out)

finish("audio encoders")
