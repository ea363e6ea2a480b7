"""The HTML5 export of a composition whose objects become media files. The
tool writes the site through the whole export; ffprobe reads what it made:
a rotating, masked composition object as an H.264 video at most 1276 x 716
(alpha stacked under the colours: at most 1276 x 358 of picture), the sound
as MP3, and the two overlapping blending-mode objects ([0, 3000] and
[2000, 5000]) as one full-canvas video "i0000.mp4" of 5000 ms. index.html
holds their media elements and starts with the "Press to play" intro.

Called as: check_html5_media.py WINE_RUN TOOL WORKDIR"""
import os
import re
import sys
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402


def write_tone(path):
    import math
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = bytearray()
        for i in range(44100 * 6):
            v = int(12000 * math.sin(2 * math.pi * 440 * i / 44100))
            frames += v.to_bytes(2, "little", signed=True)
        w.writeframes(bytes(frames))


def video_stream(info):
    return next((s for s in (info or {}).get("streams", []) if s.get("codec_type") == "video"), None)


def main():
    work = tc.start("html5-media", fresh=True)
    tone = tc.path("tone.wav")
    write_tone(tone)
    site = tc.path("site")
    r = tc.run([tc.wine_run, tc.probe_program, "media", tc.windows(site), tc.windows(tone)], text=True, timeout=240)
    out = r.stdout
    if not tc.check(r.returncode == 0 and "result 0" in out, "the export failed: %s %s" % (out[-600:], r.stderr[-600:])):
        tc.finish("html5 media")
    objects = [line.split() for line in out.splitlines() if line.startswith("object ")]
    by_type = {}
    for _, kind, oid, flags, cached in objects:
        by_type.setdefault(int(kind), []).append((oid, int(flags), cached))
    files = sorted(os.listdir(site))

    # The full-canvas video: named for its start, 5000 ms of the whole canvas.
    fullscreen = [o for o in by_type.get(1002, []) if o[1] & 0x100]
    if tc.check(len(fullscreen) == 1, "one full-canvas video expected: %s" % objects):
        oid, _, cached = fullscreen[0]
        tc.check(cached == "i0000.mp4", "the full-canvas video was made as %s" % cached)
        info = tc.ffprobe_json(os.path.join(site, oid + ".mp4"), "-show_streams", "-show_format", silent=True)
        v = video_stream(info)
        if tc.check(v is not None, "full-canvas video: no video stream"):
            tc.check((v["width"], v["height"]) == (1280, 720), "full-canvas video is %sx%s" % (v["width"], v["height"]))
            tc.check(abs(float(info["format"]["duration"]) - 5.0) <= 0.15,
                     "full-canvas video lasts %s s, not 5" % info["format"]["duration"])

    # The spinner: a cached video with its alpha stacked under the colours.
    stacked = [o for o in by_type.get(1002, []) if o[1] & 0x1]
    if tc.check(len(stacked) == 1, "one alpha-stacked video expected: %s" % objects):
        oid, _, cached = stacked[0]
        tc.check(re.fullmatch(r"\d+\.mp4", cached) is not None, "the spinner's cache is named %s" % cached)
        v = video_stream(tc.ffprobe_json(os.path.join(site, oid + ".mp4"), "-show_streams", silent=True))
        if tc.check(v is not None, "spinner video: no video stream"):
            tc.check(v["codec_name"] == "h264", "spinner video codec %s" % v["codec_name"])
            tc.check(v["width"] <= 1276 and v["height"] <= 716 and v["height"] >= 700,
                     "spinner video is %sx%s, not fitted to 1276 x 358 stacked" % (v["width"], v["height"]))

    # The sound: MP3 made from the source's id.
    sounds = by_type.get(1005, [])
    if tc.check(len(sounds) == 1, "one sound expected: %s" % objects):
        oid, _, cached = sounds[0]
        tc.check(re.fullmatch(r"\d+\.mp3", cached) is not None, "the sound was made as %s" % cached)
        info = tc.ffprobe_json(os.path.join(site, oid + ".mp3"), "-show_streams", silent=True)
        a = (info or {}).get("streams", [{}])[0]
        tc.check(a.get("codec_name") == "mp3", "the sound is %s, not MP3" % a.get("codec_name"))

    # index.html: the media elements of every file, and the intro.
    with open(os.path.join(site, "index.html"), "rb") as f:
        index = f.read().decode()
    for oid, _, _ in by_type.get(1002, []):
        tc.check('<video id="%s" width="0" height="0" >\r\n   <source src="%s.mp4" type=\'video/mp4\'>\r\n</video>\r\n'
                 % (oid, oid) in index, "index.html lacks the video element of %s" % oid)
    for oid, _, _ in sounds:
        tc.check('<audio id="%s" width="0" height="0" >\r\n   <source src="%s.mp3" type=\'audio/mpeg\'>\r\n</audio>\r\n'
                 % (oid, oid) in index, "index.html lacks the audio element of %s" % oid)
    tc.check("   window.onload = function() { displayIntro(); }\r\n" in index, "no intro for a site with media")
    expected = sorted(["index.html", "data.js", "script.js"] + ["%s.mp4" % o[0] for o in by_type.get(1002, [])] +
                      ["%s.mp3" % o[0] for o in sounds])
    tc.check(files == expected, "the site holds %s, not %s" % (files, expected))
    tc.finish("html5 media")


main()
