"""The HTML5 player in a real browser. The tool writes sites of compositions
built in code (every kind of object the player draws) with the renderer's
frames beside them; node checks the scripts, ffprobe the media, and headless
Chromium (temporary profile, no network) runs each site's player to the
listed times. Its canvas must match the renderer's frame within the stated
tolerances, with no script error or console error.

Called as: check_html5_player.py WINE_RUN TOOL WORKDIR"""
import base64
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
from png_rows import read_png  # noqa: E402

# Shapes, effects and masks: the mean difference per channel over the frame,
# and the share of pixels further apart than 64 (edges antialiased apart).
MEAN_LIMIT = 4.0
FAR_SHARE_LIMIT = 0.02
# Text: the ink box of the light pixels in the text's area, within a few
# pixels (browsers and GDI draw glyphs differently).
TEXT_BOX_SLACK = 4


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


def ink_box(pixels, area, light=160):
    x0, y0, x1, y1 = area
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = pixels[y][x]
            if min(p[0], p[1], p[2]) >= light:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def run_chromium(site, times, profile):
    url = "file://" + os.path.abspath(os.path.join(site, "index.html")) + "#times=" + ",".join(str(t) for t in times)
    args = ["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--allow-file-access-from-files",
            "--user-data-dir=" + profile, "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--host-resolver-rules=MAP * ~NOTFOUND", "--no-proxy-server",
            "--autoplay-policy=no-user-gesture-required", "--mute-audio", "--enable-logging=stderr", "--v=0",
            "--virtual-time-budget=20000", "--dump-dom", url]
    r = subprocess.run(args, capture_output=True, text=True, timeout=90)
    return r.stdout, r.stderr


def frames_from_dom(dom, count):
    frames = []
    for i in range(count):
        m = re.search(r'<pre id="anFrame%d">data:image/png;base64,([A-Za-z0-9+/=]+)</pre>' % i, dom)
        frames.append(base64.b64decode(m.group(1)) if m else None)
    return frames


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
        with open(os.path.join(site, "script.js"), encoding="utf-8") as f:
            script = f.read()
        tc.check("anDrawFrame" in script and "function anStartPlayer" in script,
                 "%s: script.js lacks the core or the frame loop" % name)
        tc.check("location.hash" not in script, "%s: the checks' stepper was written into script.js" % name)

    with tempfile.TemporaryDirectory() as profile:
        for name, (width, height, times) in scenes.items():
            dom, log = run_chromium(tc.path(name), times, profile)
            errors = re.findall(r'<pre class="anError">([^<]*)</pre>', dom)
            tc.check(not errors, "%s: script errors: %s" % (name, errors))
            console = [l for l in log.splitlines() if "CONSOLE" in l or "Uncaught" in l]
            tc.check(not console, "%s: console said: %s" % (name, console[:5]))
            tc.check('id="anDone"' in dom, "%s: the player did not reach the last time" % name)
            frames = frames_from_dom(dom, len(times))
            for t, png in zip(times, frames):
                if not tc.check(png is not None, "%s at %d ms: no canvas" % (name, t)):
                    continue
                with open(tc.path("%s-player-%d.png" % (name, t)), "wb") as f:
                    f.write(png)
                _, _, ours = rgba_rows(png)
                with open(os.path.join(tc.path(name), "frame-%d.png" % t), "rb") as f:
                    _, _, theirs = rgba_rows(f.read())
                check_frame(name, t, ours, theirs, width, height)
    tc.finish("html5 player")


def check_frame(name, t, ours, theirs, width, height):
    if name == "drawing":
        # The text's area: compared by ink boxes, and left out of the rest.
        tx, ty = canvas_px(-0.3, 0.05, width, height)
        text_area = (tx - 10, ty - 10, min(width, tx + 110), min(height, ty + 40))
        mean, far = compare(ours, theirs, skip=[text_area])
        tc.check(mean <= MEAN_LIMIT and far <= FAR_SHARE_LIMIT,
                 "drawing at %d ms: mean difference %.2f (limit %.1f), far pixels %.3f (limit %.2f)" % (
                     t, mean, MEAN_LIMIT, far, FAR_SHARE_LIMIT))
        a, b = ink_box(ours, text_area), ink_box(theirs, text_area)
        tc.check(a is not None and b is not None and all(abs(p - q) <= TEXT_BOX_SLACK for p, q in zip(a, b)),
                 "drawing at %d ms: text ink box %s, renderer's %s" % (t, a, b))
        return
    # Media: the stacked video shows its colour where its lower half is white.
    cx, cy = canvas_px(0.3, 0.25, width, height)
    if t < 2000:
        p = ours[cy][cx]
        tc.check(p[0] > 200 and p[1] < 60 and p[2] < 60, "media at %d ms: stacked video centre %s, not red" % (t, p))
        corner = ours[cy - 25][cx - 25]
        tc.check(all(abs(corner[c] - 60) < 16 for c in range(3)),
                 "media at %d ms: stacked video corner %s, not see-through" % (t, corner))
        mean, far = compare(ours, theirs, skip=[(cx - 45, cy - 75, cx + 45, cy + 75)])
        tc.check(mean <= MEAN_LIMIT * 2 and far <= FAR_SHARE_LIMIT * 2,
                 "media at %d ms: mean difference %.2f (limit %.1f), far pixels %.3f (limit %.2f)" % (
                     t, mean, MEAN_LIMIT * 2, far, FAR_SHARE_LIMIT * 2))
    else:
        # The full-canvas video covers everything, the shape after it too.
        mx, my = canvas_px(0, 0, width, height)
        p = ours[my][mx]
        tc.check(not (p[0] > 200 and p[1] < 60 and p[2] > 200), "media at %d ms: the hidden shape shows" % t)
        background = sum(1 for row in ours for q in row if all(abs(q[c] - 60) < 4 for c in range(3)))
        tc.check(background < width * height // 50, "media at %d ms: the full-canvas video leaves background" % t)


main()
