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
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_html5_player import Chromium  # noqa: E402

# The example project (examples/intro.apj): its ball, filled (0.95, 0.45,
# 0.15), crosses from x = -0.808889 at 0 ms to 0.808889 at 4000 ms in
# composition units (height 1, origin at the centre) of the 1024 x 576 canvas.
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples", "intro.apj")
# The canvas is read through a copy made for reading, so that the page's own
# canvas is never read back (the browser warns about repeated read-backs).
BALL_PROBE = ("(function() { var m = document.getElementById('mainCanvas'), c = document.createElement('canvas');"
              " c.width = m.width; c.height = m.height; var x = c.getContext('2d', { willReadFrequently: true });"
              " x.drawImage(m, 0, 0);"
              " var d = x.getImageData(0, 0, c.width, c.height).data, n = 0, sx = 0;"
              " for (var i = 0; i < d.length; i += 4)"
              "   if (Math.abs(d[i] - 242) < 24 && Math.abs(d[i + 1] - 115) < 24 && Math.abs(d[i + 2] - 38) < 24) {"
              "     n++; sx += (i / 4) % c.width; }"
              " return [typeof player == 'object' ? player.time : -1, typeof player == 'object' && player.running,"
              " n, n ? sx / n : -1, document.readyState]; })()")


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
    check_example_plays()
    tc.finish("html5 media")


def ball_x(t):
    """Where the example's ball centre is drawn at t ms, in canvas pixels."""
    t = min(max(t, 0), 4000)
    return 512 + 576 * (-0.808889 + 1.617778 * t / 4000)


def click_to_play(browser, site):
    """Opens the site, waits for its intro, clicks it and waits for the
    player to run; the last probe."""
    browser.call("Page.navigate", url="file://" + os.path.abspath(os.path.join(site, "index.html")))
    deadline = time.time() + 30
    while time.time() < deadline and not browser.evaluate(
            "document.readyState == 'complete' && typeof player == 'object' && !!player.canvas"):
        time.sleep(0.05)
    box = browser.evaluate("(function() { var r = document.getElementById('mainCanvas').getBoundingClientRect();"
                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    for kind in ("mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)
    while time.time() < deadline and not browser.evaluate("player.running"):
        time.sleep(0.05)
    return browser.evaluate(BALL_PROBE)


def check_ball(label, samples):
    """Each probe's ball where the keys put it at the player's time, and the
    ball moved between the first and the last."""
    for t, running, n, x, _ in samples:
        if tc.check(n > 100, "%s: no ball on the canvas at %.0f ms" % (label, t)):
            tc.check(abs(x - ball_x(t)) <= 24, "%s: the ball is at x %.0f at %.0f ms, the keys put it at %.0f" % (
                label, x, t, ball_x(t)))
    if len(samples) >= 2:
        first, last = samples[0], samples[-1]
        tc.check(last[0] - first[0] >= 1500 and last[3] - first[3] >= 0.5 * (ball_x(last[0]) - ball_x(first[0])),
                 "%s: from %.0f ms to %.0f ms the ball went from x %.0f to %.0f" % (
                     label, first[0], last[0], first[3], last[3]))


def check_example_plays():
    """The example's site as it ships, clicked in headless Chromium: the
    player's clock runs with the page's clock, in real time and on virtual
    time, and the ball crosses the canvas as its keys say."""
    site = tc.path("example")
    r = tc.run([tc.wine_run, tc.probe_program, "project", tc.windows(site), tc.windows(os.path.abspath(EXAMPLE))],
               text=True, timeout=240)
    if not tc.check(r.returncode == 0 and "result 0" in r.stdout,
                    "the example's export failed: %s %s" % (r.stdout[-600:], r.stderr[-600:])):
        return
    # Real time: probes once the player has passed 600 ms and 3000 ms.
    with tempfile.TemporaryDirectory() as profile:
        browser = Chromium(profile)
        try:
            state = click_to_play(browser, site)
            if not tc.check(state and state[1], "example: the player did not start on the click: %s" % state):
                return
            samples = []
            for wanted in (600, 3000):
                deadline = time.time() + 30
                while time.time() < deadline and not browser.evaluate(
                        "player.time >= %d && player.time < 4000" % wanted):
                    time.sleep(0.02)
                state = browser.evaluate(BALL_PROBE)
                if tc.check(state and wanted <= state[0] < 4000, "example: the player never reached %d ms: %s" % (
                        wanted, state)):
                    samples.append(state)
            check_ball("example in real time", samples)
            tc.check(not browser.complaints(), "example: the browser's console said: %s" % browser.complaints()[:5])
        finally:
            browser.close()
    # Virtual time: the page's clock moves in steps of 500 ms; after each
    # step the player shows that time.
    with tempfile.TemporaryDirectory() as profile:
        browser = Chromium(profile)
        try:
            state = click_to_play(browser, site)
            if not tc.check(state and state[1], "example on virtual time: the player did not start: %s" % state):
                return
            clock = browser.evaluate("performance.now() - player.startTime")
            samples = []
            for _ in range(6):
                browser.call("Emulation.setVirtualTimePolicy", policy="advance", budget=500)
                deadline = time.time() + 30
                expired = False
                while time.time() < deadline and not expired:
                    expired = any(e.get("method") == "Emulation.virtualTimeBudgetExpired" for e in browser.events)
                    if not expired:
                        browser.evaluate("0")
                        time.sleep(0.02)
                browser.events = [e for e in browser.events if e.get("method") != "Emulation.virtualTimeBudgetExpired"]
                if not tc.check(expired, "example on virtual time: the budget never ran out"):
                    break
                clock = browser.evaluate("performance.now() - player.startTime")
                state = browser.evaluate(BALL_PROBE)
                # Up to the end of the first showing (the site loops).
                if not state or clock >= 4000 or (samples and state[0] < samples[-1][0]):
                    break
                # The last frame drawn is within a frame or two of the clock.
                tc.check(clock - state[0] <= 100, "example on virtual time: the clock is at %.0f ms, the player "
                         "drew %.0f ms" % (clock, state[0]))
                samples.append(state)
            check_ball("example on virtual time", samples)
        finally:
            browser.close()


if __name__ == "__main__":
    main()
