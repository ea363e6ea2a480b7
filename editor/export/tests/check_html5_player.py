"""The HTML5 player in a real browser. The tool writes sites of compositions
built in code (every kind of object the player draws) with the renderer's
frames beside them; node checks the scripts, ffprobe the media, and headless
Chromium (temporary profile, no network) runs each site's player to the
listed times. Its canvas must match the renderer's frame within the stated
tolerances, with no script error or console error.

Called as: check_html5_player.py WINE_RUN TOOL WORKDIR"""
import base64
import glob
import json
import os
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
from png_rows import read_png  # noqa: E402

# Shapes, effects and masks: the mean difference per channel over the frame,
# and the share of pixels further apart than 64 (edges antialiased apart).
MEAN_LIMIT = 1.0
FAR_SHARE_LIMIT = 0.006
# Small objects are compared on their own as well, where a wrong colour would
# vanish in the frame's mean: the mean difference over the object's box.
REGION_MEAN_LIMIT = 6.0
# (name, left, top, width, height) in composition coordinates.
DRAWING_REGIONS = [
    ("black and white", -0.75, -0.42, 0.1, 0.08),
    ("sepia", -0.6, -0.42, 0.1, 0.08),
    ("negative", -0.45, -0.42, 0.1, 0.08),
    ("colour adjustments", -0.3, -0.42, 0.1, 0.08),
    ("feathered mask", 0.1, 0.25, 0.3, 0.25),
    ("nested composition", 0.55 - 0.175, 0.25 - 0.175, 0.35, 0.35),
    ("gradient ellipse", 0.5, -0.25 - 0.15, 0.36, 0.3),
    ("moving box", -0.75, -0.4, 0.7, 0.25),
]
# The exported scene's last second is a full-canvas H.264 video of the
# renderer's frames (an object there blends): compression is allowed for.
VIDEO_FROM_MS = 2000
VIDEO_MEAN_LIMIT = 2.5
# Text: the ink box of the light pixels in the text's area, within a few
# pixels (browsers and GDI draw glyphs differently).
TEXT_BOX_SLACK = 4
# The texts of the drawing scene: one line, and two lines centred (the
# top-left corners of their ink in composition coordinates).
TEXT_ORIGINS = [(-0.3, 0.05), (-0.85, 0.28)]


def rgba_rows(png_bytes):
    width, height, channels, rows = read_png(png_bytes)
    pixels = []
    for row in rows:
        line = []
        for x in range(width):
            p = row[x * channels:(x + 1) * channels]
            if channels == 3:
                p = bytes(p) + b"\xff"
            elif channels == 1:
                p = bytes([p[0]] * 3) + b"\xff"
            line.append(tuple(p))
        pixels.append(line)
    return width, height, pixels


def compare(ours, theirs, skip=None):
    """(mean difference per channel, share of far pixels) outside the boxes."""
    total, far, count = 0, 0, 0
    for y in range(len(ours)):
        for x in range(len(ours[y])):
            if skip and any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in skip):
                continue
            a, b = ours[y][x], theirs[y][x]
            d = [abs(a[c] - b[c]) for c in range(3)]
            total += sum(d)
            far += max(d) > 64
            count += 1
    return total / (3.0 * max(count, 1)), far / float(max(count, 1))


def ink_box(pixels, area, light=200):
    x0, y0, x1, y1 = area
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = pixels[y][x]
            if min(p[0], p[1], p[2]) >= light:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


class Chromium:
    """Headless Chromium driven over the DevTools protocol on a pipe (file
    descriptors 3 and 4, messages ended by NUL): no port, no network."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = ["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--allow-file-access-from-files",
                "--user-data-dir=" + profile, "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--host-resolver-rules=MAP * ~NOTFOUND", "--no-proxy-server",
                "--autoplay-policy=no-user-gesture-required", "--mute-audio", "--remote-debugging-pipe",
                "about:blank"]

        def plumb():
            # Out of the way first: the pipes may themselves be 3 and 4.
            read_end, write_end = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(read_end, 3)
            os.dup2(write_end, 4)
            os.set_inheritable(3, True)
            os.set_inheritable(4, True)

        self.process = subprocess.Popen(args, preexec_fn=plumb,
                                        close_fds=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = [t for t in targets if t["type"] == "page"][0]
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Runtime.enable")
        self.call("Log.enable")
        self.call("Page.enable")

    def read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                raise TimeoutError("no answer from the browser")
            ready, _, _ = select.select([self.from_browser], [], [], 1.0)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise EOFError("the browser ended")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, timeout=30, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            answer = self.read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def evaluate(self, expression):
        return self.call("Runtime.evaluate", expression=expression, returnByValue=True)["result"].get("value")

    def close(self):
        try:
            self.session = None
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def complaints(self):
        """Console errors, uncaught exceptions and error log entries."""
        said = []
        for e in self.events:
            method, params = e.get("method"), e.get("params", {})
            if method == "Runtime.exceptionThrown":
                said.append(json.dumps(params.get("exceptionDetails", {}))[:300])
            elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning", "assert"):
                said.append(json.dumps(params.get("args", []))[:300])
            elif method == "Log.entryAdded" and params.get("entry", {}).get("level") in ("error", "warning"):
                said.append(params["entry"].get("text", "")[:300])
        return said


def run_player(site, times, profile):
    """(frames as PNG bytes or None, the page's error texts, the browser's
    complaints, whether the stepper finished)."""
    url = "file://" + os.path.abspath(os.path.join(site, "index.html")) + "#times=" + ",".join(str(t) for t in times)
    browser = Chromium(profile)
    try:
        browser.call("Page.navigate", url=url)
        deadline = time.time() + 60
        done = False
        while time.time() < deadline and not done:
            done = bool(browser.evaluate("!!document.getElementById('anDone')"))
            if not done:
                time.sleep(0.2)
        texts = browser.evaluate("Array.from(document.querySelectorAll('pre')).map(p => [p.id, p.className, p.textContent])") or []
        frames = []
        for i in range(len(times)):
            data = [t for (pid, _, t) in texts if pid == "anFrame%d" % i]
            prefix = "data:image/png;base64,"
            frames.append(base64.b64decode(data[0][len(prefix):]) if data and data[0].startswith(prefix) else None)
        errors = [t for (_, cls, t) in texts if cls == "anError"]
        return frames, errors, browser.complaints(), done
    finally:
        browser.close()


def check_real_time_play(site, profile):
    """The site as it ships (intro, media cueing, frame loop) in real time:
    the intro waits for a click, then video and sound play with the player,
    and after one loop (the loop count set to 1) everything stops."""
    with open(os.path.join(site, "index.html"), encoding="utf-8", newline="") as f:
        page = f.read()
    page = page.replace('<script src="testloop.js"></script>\r\n', "").replace("loadMedia();", "displayIntro();")
    with open(os.path.join(site, "play.html"), "w", encoding="utf-8", newline="") as f:
        f.write(page)
    with open(os.path.join(site, "data.js"), encoding="utf-8", newline="") as f:
        data = f.read()
    tc.check("   loops: 0\r\n" in data, "media: data.js does not end with the loop count")
    with open(os.path.join(site, "data.js"), "w", encoding="utf-8", newline="") as f:
        f.write(data.replace("   loops: 0\r\n", "   loops: 1\r\n"))
    browser = Chromium(profile)
    try:
        browser.call("Page.navigate", url="file://" + os.path.abspath(os.path.join(site, "play.html")))
        # The intro is drawn when the page has loaded (the player then has
        # its canvas): its text on black, read once.
        deadline = time.time() + 30
        while time.time() < deadline and not browser.evaluate(
                "document.readyState == 'complete' && typeof player == 'object' && !!player.canvas"):
            time.sleep(0.05)
        intro = browser.evaluate("(function() { var c = document.getElementById('mainCanvas').getContext('2d');"
                                 " var d = c.getImageData(0, 0, c.canvas.width, c.canvas.height).data, white = 0;"
                                 " for (var i = 0; i < d.length; i += 4) if (d[i] > 200) white++;"
                                 " return [d[0], d[1], d[2], white, player.running]; })()")
        tc.check(intro and intro[:3] == [0, 0, 0] and intro[3] > 50 and not intro[4],
                 "media: the intro is not shown, or the player runs before the click: %s" % intro)
        box = browser.evaluate("(function() { var r = document.getElementById('mainCanvas').getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        for kind in ("mousePressed", "mouseReleased"):
            browser.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)
        # Every medium plays in its time (the clip and the cut-out in the
        # first two seconds, the full-canvas video in the last, the sound
        # throughout), and after one loop the player stops.
        deadline = time.time() + 10
        seen, started, state = set(), False, None
        while time.time() < deadline:
            state = browser.evaluate("[player.running, player.loopsDone,"
                                     " Array.from(document.querySelectorAll('video, audio')).every(e => e.paused),"
                                     " Array.from(document.querySelectorAll('video, audio'))"
                                     ".filter(e => !e.paused && e.currentTime > 0).map(e => e.id)]")
            if not state:
                break
            started = started or state[0]
            seen.update(state[3])
            if started and not state[0]:
                break
            time.sleep(0.1)
        tc.check(started, "media: the player did not start on the click")
        media = browser.evaluate("Array.from(document.querySelectorAll('video, audio')).map(e => e.id)") or []
        tc.check(media and seen == set(media), "media: of %s only %s played" % (media, sorted(seen)))
        state = state[:3] if state else state
        tc.check(state == [False, 1, True], "media: after one loop the player and its media did not stop: %s" % state)
        tc.check(not browser.complaints(), "media: the browser's console said: %s" % browser.complaints()[:5])
    finally:
        browser.close()


def canvas_px(x, y, width, height):
    """Composition coordinates (height 1, origin at the centre) to canvas pixels."""
    return int(width / 2 + x * height), int(height / 2 + y * height)


def main():
    work = tc.start("html5-player", fresh=True)
    tc.run(["convert", "-size", "64x48", "xc:none", "-fill", "rgba(255,128,0,1)", "-draw", "circle 32,24 32,4",
            "-fill", "rgba(0,90,255,1)", "-draw", "rectangle 0,0 20,12", tc.path("picture.png")])
    tc.ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=3", "-c:v", "libx264", "-preset",
              "veryfast", "-pix_fmt", "yuv420p", tc.path("clip.mp4"))
    tc.run(["convert", "-size", "80x80", "xc:red", "(", "-size", "80x80", "xc:black", "-fill", "white", "-draw",
            "circle 40,40 40,10", ")", "-append", tc.path("stacked.png")])
    tc.ffmpeg("-loop", "1", "-i", tc.path("stacked.png"), "-t", "3", "-r", "25", "-c:v", "libx264", "-preset",
              "veryfast", "-pix_fmt", "yuv420p", tc.path("stacked.mp4"))
    tc.ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libmp3lame", tc.path("tone.mp3"))

    r = tc.run([tc.wine_run, tc.probe_program, tc.windows(work), tc.windows(tc.path("picture.png")),
                tc.windows(tc.path("clip.mp4")), tc.windows(tc.path("stacked.mp4")), tc.windows(tc.path("tone.mp3"))],
               timeout=240)
    if not tc.check(r.returncode == 0, "the site tool failed: %s" % r.stderr.decode(errors="replace")[-500:]):
        tc.finish("html5 player")
    for line in r.stderr.decode(errors="replace").splitlines():
        if line.startswith("report:"):
            print(line)

    scenes = {}
    with open(tc.path("scenes.txt")) as f:
        for line in f:
            name, width, height, times = line.split()
            scenes[name] = (int(width), int(height), [int(t) for t in times.split(",")])

    for name in scenes:
        site = tc.path(name)
        for script in ("data.js", "script.js", "testloop.js"):
            r = tc.run(["node", "--check", os.path.join(site, script)], text=True)
            tc.check(r.returncode == 0, "%s/%s: node --check: %s" % (name, script, r.stderr[-400:]))
        for media in glob.glob(os.path.join(site, "*.mp4")) + glob.glob(os.path.join(site, "*.mp3")):
            tc.ffprobe_json(media, "-show_streams", silent=True)
        with open(os.path.join(site, "script.js"), encoding="utf-8", newline="") as f:
            script = f.read()
        tc.check("anDrawFrame" in script and "function anStartPlayer" in script,
                 "%s: script.js lacks the core or the frame loop" % name)
        tc.check("location.hash" not in script, "%s: the checks' stepper was written into script.js" % name)

    with open(os.path.join(tc.path("exported"), "data.js"), encoding="utf-8", newline="") as f:
        tc.check("isFullscreen: true," in f.read() and glob.glob(os.path.join(tc.path("exported"), "*.mp4")),
                 "exported: the blending second did not become a full-canvas video")
    # The exported site starts its player from its own page; the stepper is
    # put after its script and started without the intro.
    index = os.path.join(tc.path("exported"), "index.html")
    with open(index, encoding="utf-8", newline="") as f:
        page = f.read()
    tc.check('<script src="script.js"></script>' in page, "exported: index.html does not load script.js")
    page = page.replace('<script src="script.js"></script>',
                        '<script src="script.js"></script>\r\n<script src="testloop.js"></script>')
    page = page.replace("displayIntro();", "loadMedia();")
    with open(index, "w", encoding="utf-8", newline="") as f:
        f.write(page)

    for name, (width, height, times) in scenes.items():
        with tempfile.TemporaryDirectory() as profile:
            frames, errors, complaints, done = run_player(tc.path(name), times, profile)
            tc.check(not errors, "%s: script errors: %s" % (name, errors))
            tc.check(not complaints, "%s: the browser's console said: %s" % (name, complaints[:5]))
            tc.check(done, "%s: the player did not reach the last time" % name)
            for t, png in zip(times, frames):
                if not tc.check(png is not None, "%s at %d ms: no canvas" % (name, t)):
                    continue
                with open(tc.path("%s-player-%d.png" % (name, t)), "wb") as f:
                    f.write(png)
                _, _, ours = rgba_rows(png)
                with open(os.path.join(tc.path(name), "frame-%d.png" % t), "rb") as f:
                    _, _, theirs = rgba_rows(f.read())
                check_frame(name, t, ours, theirs, width, height)
    with tempfile.TemporaryDirectory() as profile:
        check_real_time_play(tc.path("media"), profile)
    tc.finish("html5 player")


def check_frame(name, t, ours, theirs, width, height):
    if name in ("drawing", "exported"):
        # The texts' areas: compared by ink boxes, and left out of the rest.
        text_areas = []
        for x, y in TEXT_ORIGINS:
            tx, ty = canvas_px(x, y, width, height)
            text_areas.append((max(0, tx - 10), max(0, ty - 10), min(width, tx + 110), min(height, ty + 40)))
        mean, far = compare(ours, theirs, skip=text_areas)
        print("%s at %d ms: mean difference %.3f, far pixels %.4f" % (name, t, mean, far))
        limit = VIDEO_MEAN_LIMIT if name == "exported" and t >= VIDEO_FROM_MS else MEAN_LIMIT
        tc.check(mean <= limit and far <= FAR_SHARE_LIMIT,
                 "%s at %d ms: mean difference %.2f (limit %.1f), far pixels %.3f (limit %.3f)" % (
                     name, t, mean, limit, far, FAR_SHARE_LIMIT))
        for label, x, y, w, h in DRAWING_REGIONS:
            x0, y0 = canvas_px(x, y, width, height)
            x1, y1 = canvas_px(x + w, y + h, width, height)
            region = [row[x0:x1] for row in ours[y0:y1]]
            theirs_region = [row[x0:x1] for row in theirs[y0:y1]]
            mean, _ = compare(region, theirs_region)
            tc.check(mean <= REGION_MEAN_LIMIT, "%s at %d ms: %s differs by %.2f on average (limit %.1f)" % (
                name, t, label, mean, REGION_MEAN_LIMIT))
        for area in text_areas:
            a, b = ink_box(ours, area), ink_box(theirs, area)
            tc.check(a is not None and b is not None and all(abs(p - q) <= TEXT_BOX_SLACK for p, q in zip(a, b)),
                     "%s at %d ms: text ink box %s, renderer's %s" % (name, t, a, b))
        return
    # Media: the stacked video shows its colour where its lower half is white.
    cx, cy = canvas_px(0.3, 0.25, width, height)
    if t < 2000:
        p = ours[cy][cx]
        tc.check(p[0] > 200 and p[1] < 60 and p[2] < 60, "media at %d ms: stacked video centre %s, not red" % (t, p))
        corner = ours[cy + 25][cx + 25]
        tc.check(all(abs(corner[c] - 60) < 16 for c in range(3)),
                 "media at %d ms: stacked video corner %s, not see-through" % (t, corner))
        # The renderer's frames leave the stacked video out.
        mean, far = compare(ours, theirs, skip=[(cx - 32, cy - 32, cx + 32, cy + 32)])
        print("media at %d ms: mean difference %.3f, far pixels %.4f" % (t, mean, far))
        tc.check(mean <= MEAN_LIMIT * 1.5 and far <= FAR_SHARE_LIMIT * 1.5,
                 "media at %d ms: mean difference %.2f (limit %.1f), far pixels %.3f (limit %.2f)" % (
                     t, mean, MEAN_LIMIT * 1.5, far, FAR_SHARE_LIMIT * 1.5))
    else:
        # The full-canvas video covers everything, the shape after it too.
        mx, my = canvas_px(0, 0, width, height)
        p = ours[my][mx]
        tc.check(not (p[0] > 200 and p[1] < 60 and p[2] > 200), "media at %d ms: the hidden shape shows" % t)
        background = sum(1 for row in ours for q in row if all(abs(q[c] - 60) < 4 for c in range(3)))
        tc.check(background < width * height // 50, "media at %d ms: the full-canvas video leaves background" % t)


if __name__ == "__main__":
    main()
