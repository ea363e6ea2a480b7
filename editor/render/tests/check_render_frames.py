#!/usr/bin/env python3
"""Draws the drawing target's test frames (render_frames under Wine) through
GDI+ (method 2) and OpenGL (method 3) and checks them:

1. against frames computed here from the geometry and colours the tool draws
   (stated a second time below, not read from the program), and
2. against each other.

Where the arithmetic is exact the frames must match exactly: clears, opaque
fills and strokes inside their shapes, the white outside them, clip
rectangles on whole pixels, images drawn opaque with nearest sampling.
Edges of shapes and glyphs are left out (a pixel whose 3 x 3 neighbourhood of
pixel centres is not all inside or all outside): rasterisers may smooth them
or fill whole pixels by their centres. Glyphs are computed from the font file
(text_layout.py); as the outline's box is placed by flattening (within a
quarter pixel) and GDI scales outlines a little differently, a glyph pixel
also needs the half-pixel grid within a pixel of its centre to agree. Stated tolerances, in levels of 255:
- BLEND (2): a colour blended at partial alpha (half-transparent fills and
  images, clears with alpha, erased rims): each side rounds the alpha and the
  product once; OpenGL keeps the frame as colour x alpha and divides again on
  read-back.
- gradients: half a pixel's change of the ramp plus GRADIENT_STEP (1.5):
  GDI+ may sample a gradient at pixel corners rather than centres (seen under
  Wine: half a pixel, 4.25 levels on a 30-pixel ramp from 255 to 0) and
  interpolates in steps of its own.
- BACKENDS (2): GDI+ and OpenGL frames, pixel by pixel, everywhere: OpenGL
  receives every shape as an image rasterised by GDI+, so the two differ only
  by the blending rounding above.
The OpenGL frames are required where a context can be made (the test's
virtual display with Mesa). A second run from a folder without glew32.dll,
where no context can be made, asks for OpenGL: the target must say in the log
that it draws with GDI+ and draw the same frames as GDI+."""
import glob
import math
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_layout import layout_contours  # noqa: E402

W, H = 96, 64
WHITE = (255, 255, 255, 255)
BLEND = 2
GRADIENT_STEP = 1.5
BACKENDS = 2
FRAMES = ["clear", "clear_half", "gradient", "gradient_empty", "image", "shapes", "strokes", "erased",
          "erased_scaled", "clips", "clear_clipped", "text", "text_tabs", "text_wave", "text_typewriter",
          "text_spacing"]


def read_pam(path):
    data = open(path, "rb").read()
    start = data.index(b"ENDHDR\n") + 7
    pixels = data[start:]
    return [[tuple(pixels[(y * W + x) * 4:(y * W + x) * 4 + 4]) for x in range(W)] for y in range(H)]


def over(colour, alpha, below=(255, 255, 255)):
    """A colour at alpha (0..1) over an opaque one."""
    return tuple(c * alpha + b * (1 - alpha) for c, b in zip(colour, below)) + (255,)


# ---------------------------------------------------------------- expected frames
# Each expected frame is a function of the pixel giving (rgba, tolerance) or
# None where the pixel is an edge and not checked.

def inside_rect(x0, y0, x1, y1):
    return lambda px, py: x0 <= px < x1 and y0 <= py < y1


def inside_ellipse(cx, cy, rx, ry):
    return lambda px, py: ((px - cx) / rx) ** 2 + ((py - cy) / ry) ** 2 < 1


def edge(test, x, y):
    """Whether the 3 x 3 pixel centres around the pixel disagree."""
    seen = {test(x + dx + 0.5, y + dy + 0.5) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    return len(seen) > 1


def dab_alpha(fraction):
    """The eraser dab's alpha at a fraction of its radius from the centre:
    the eleven stops of the dab gradient, from the rim (position 0) in."""
    stops = []
    for i in range(11):
        t = i * 0.1
        c = min(max(t, 0.0), 1.0)
        d = 2 * (1 - c)
        k = 0.0 if abs(d) < 2 ** -23 else 1 - c / d
        v = 0.0 if abs(k) < 2 ** -23 else 1 / k
        stops.append((1 - t, 0 if i == 10 else int(min(max(v, 0.0), 1.0) * 255)))
    stops.sort()
    position = 1 - fraction  # 0 at the rim, 1 at the centre
    if position <= 0:
        return 0
    for (p0, a0), (p1, a1) in zip(stops, stops[1:]):
        if p0 <= position <= p1:
            return a0 + (a1 - a0) * (position - p0) / (p1 - p0) if p1 > p0 else a1
    return stops[-1][1]


def expect_clear(colour):
    return lambda x, y: (colour, 0)


def ramp_tolerance(length):
    """Half a pixel of a full ramp over length pixels, and GRADIENT_STEP."""
    return 255 / length / 2 + GRADIENT_STEP


def expect_gradient(x, y):
    v = 255 * (x + 0.5) / W
    return ((v, v, v, 255), ramp_tolerance(W))


PICTURE = [[(200 - 30 * x, 60 * y, 40 * x, 128 if y == 3 else 255) for x in range(6)] for y in range(4)]


def expect_image(x, y):
    if 8 <= x < 32 and 12 <= y < 28:
        r, g, b, a = PICTURE[(y - 12) // 4][(x - 8) // 4]
        return (over((r, g, b), a / 255), 0 if a == 255 else BLEND)
    if 60 <= x < 66 and 40 <= y < 44:
        r, g, b, a = PICTURE[y - 40][x - 60]
        return (over((r, g, b), a / 255 * 0.5), BLEND)
    return (WHITE, 0)


def expect_shapes(x, y):
    cx, cy = x + 0.5, y + 0.5
    rect = inside_rect(8, 8, 38, 28)
    ellipse = inside_ellipse(66, 40, 16, 12)
    grad = inside_rect(8, 36, 38, 56)
    for test in (rect, ellipse, grad):
        if edge(test, x, y):
            return None
    if rect(cx, cy):
        return ((200, 0, 0, 255), 0)
    if ellipse(cx, cy):
        return (over((0, 0, 255), 128 / 255), BLEND)
    if grad(cx, cy):
        t = (cx - 8) / 30
        return ((255 * (1 - t), 0, 255 * t, 255), ramp_tolerance(30))
    return (WHITE, 0)


def band(x0, y0, x1, y1, half):
    """Within half a pen width of the rectangle's outline (square corners)."""
    outer = inside_rect(x0 - half, y0 - half, x1 + half, y1 + half)
    inner = inside_rect(x0 + half, y0 + half, x1 - half, y1 - half)
    return lambda px, py: outer(px, py) and not inner(px, py)


def expect_strokes(x, y):
    cx, cy = x + 0.5, y + 0.5
    big_stroke = band(10, 10, 50, 40, 2)
    big_fill = inside_rect(10, 10, 50, 40)
    inner = inside_rect(60, 30, 80, 40)
    inner_stroke = band(60, 30, 80, 40, 3)
    for test in (big_stroke, big_fill, inner, inner_stroke):
        if edge(test, x, y):
            return None
    if big_stroke(cx, cy):
        return ((0, 0, 0, 255), 0)
    if big_fill(cx, cy):
        return ((0, 160, 0, 255), 0)
    if inner_stroke(cx, cy):
        # The stroke kept outside the rectangle covers the outer half.
        return ((255, 0, 255, 255) if inner(cx, cy) else (0, 0, 255, 255), 0)
    return (WHITE, 0)


def expect_erased(colour):
    def f(x, y):
        cx, cy = x + 0.5, y + 0.5
        rect = inside_rect(10, 10, 86, 54)
        if edge(rect, x, y):
            return None
        if not rect(cx, cy):
            return (WHITE, 0)
        kept = 1.0
        for (dx, dy, r) in ((48, 32, 15), (80, 14, 0.1)):
            kept *= 1 - dab_alpha(math.hypot(cx - dx, cy - dy) / r) / 255
        return (over(colour, kept), BLEND)
    return f


def expect_clips(x, y):
    cx, cy = x + 0.5, y + 0.5
    in_a = inside_rect(10, 8, 70, 50)(cx, cy)
    in_b = inside_rect(40, 20, 88, 60)(cx, cy)
    if in_a and in_b:
        return (over((0, 200, 0), 128 / 255, (0, 0, 200)), BLEND)
    if in_a:
        return (over((0, 200, 0), 128 / 255), BLEND)
    return (WHITE, 0)


def inside_grid(polys, step):
    """Whether each point of a grid of the given step (from -1 to the frame's
    far side + 1 in both directions) lies inside the polygons, by the
    non-zero rule: crossings are found once per grid row."""
    columns = int((W + 2) / step) + 1
    rows = int((H + 2) / step) + 1
    edges = []
    for poly in polys:
        for i in range(len(poly)):
            (ax, ay), (bx, by) = poly[i], poly[(i + 1) % len(poly)]
            if ay != by:
                edges.append((ax, ay, bx, by))
    grid = []
    for r in range(rows):
        py = -1 + r * step
        crossings = []
        for ax, ay, bx, by in edges:
            if (ay <= py) != (by <= py):
                crossings.append((ax + (py - ay) / (by - ay) * (bx - ax), 1 if by > ay else -1))
        crossings.sort()
        row, k, wind = [], 0, 0
        for c in range(columns):
            px = -1 + c * step
            # Winding of the crossings left of the point, counted from the
            # right: the total of all crossings is 0.
            while k < len(crossings) and crossings[k][0] <= px:
                wind += crossings[k][1]
                k += 1
            row.append(wind != 0)
        grid.append(row)
    return grid


def expect_text(text, anim, v1, v2, v3):
    polys = [[(px + 4, py + 6) for px, py in poly] for poly in layout_contours(text, 24, 0, 0, anim, v1, v2, v3)]
    grid = inside_grid(polys, 0.5)

    def at(px, py):
        return grid[int(round((py + 1) * 2))][int(round((px + 1) * 2))]

    def f(x, y):
        # Glyph edges run at every angle: a pixel counts only when the
        # half-pixel grid within a pixel of its centre agrees.
        centre = at(x + 0.5, y + 0.5)
        if any(at(x + 0.5 + dx, y + 0.5 + dy) != centre
               for dx in (-1, -0.5, 0, 0.5, 1) for dy in (-1, -0.5, 0, 0.5, 1)):
            return None
        return (((0, 0, 0, 255) if centre else WHITE), 0)
    return f


EXPECTED = {
    "clear": expect_clear((10, 200, 30, 255)),
    "clear_half": lambda x, y: ((200, 100, 40, 128), BLEND),
    "gradient": expect_gradient,
    "gradient_empty": expect_clear((0, 0, 0, 255)),
    "image": expect_image,
    "shapes": expect_shapes,
    "strokes": expect_strokes,
    "erased": expect_erased((220, 0, 0)),
    "erased_scaled": expect_erased((0, 128, 0)),
    "clips": expect_clips,
    "clear_clipped": lambda x, y: ((30, 60, 90, 255) if 10 <= x < 70 and 8 <= y < 50 else WHITE, 0),
    "text": lambda: expect_text("AVATAR", 0, -1000, -1000, -1000),
    "text_tabs": lambda: expect_text("a\tb\nab\tc", 0, -1000, -1000, -1000),
    "text_wave": lambda: expect_text("wave", 3, 0.45, 1, 1.5),
    "text_typewriter": lambda: expect_text("ty pe", 2, 0.75, -1000, -1000),
    "text_spacing": lambda: expect_text("spa", 1, 6, -1000, -1000),
}

# ---------------------------------------------------------------- run and compare

wine_run, tool, workdir = sys.argv[1:4]
workdir = os.path.join(workdir, "render-frames")
os.makedirs(workdir, exist_ok=True)
shutil.rmtree(workdir, ignore_errors=True)
os.makedirs(workdir)
out = subprocess.run([wine_run, tool, "Z:" + workdir.replace("/", "\\"), "2", "3"], capture_output=True, text=True)
used = {}
for line in out.stdout.splitlines():
    words = line.split()
    if words and words[0] == "method":
        used[int(words[1])] = int(words[2])
failures = []
if out.returncode != 0 or used.get(2) != 2 or 3 not in used:
    sys.exit("render_frames failed (%d): %s %s" % (out.returncode, out.stdout[-2000:], out.stderr[-2000:]))
if used[3] != 3:
    failures.append("OpenGL was not used where a context can be made (method %d)" % used[3])
methods = [2, 3] if used[3] == 3 else [2]

frames = {}
for method in methods:
    for name in FRAMES:
        path = os.path.join(workdir, "%d-%s.pam" % (method, name))
        if not os.path.exists(path):
            failures.append("%d %s: no frame" % (method, name))
            continue
        frames[(method, name)] = read_pam(path)

expected = {}
for (method, name), frame in sorted(frames.items()):
    if name not in expected:
        expect = EXPECTED[name]
        if name.startswith("text"):
            expect = expect()  # the glyph grid is made once, when needed
        expected[name] = [[expect(x, y) for x in range(W)] for y in range(H)]
    bad, worst = 0, None
    for y in range(H):
        for x in range(W):
            e = expected[name][y][x]
            if e is None:
                continue
            want, tolerance = e
            got = frame[y][x]
            diff = max(abs(g - w) for g, w in zip(got, want))
            if diff > tolerance:
                bad += 1
                if worst is None or diff > worst[0]:
                    worst = (diff, x, y, got, tuple(round(v, 1) for v in want))
    if bad:
        failures.append("%d %s: %d pixels off; worst %s at (%d, %d): %s, expected %s"
                        % (method, name, bad, worst[0], worst[1], worst[2], worst[3], worst[4]))

if 3 in methods:
    for name in FRAMES:
        a, b = frames.get((2, name)), frames.get((3, name))
        if not a or not b:
            continue
        bad = [(x, y) for y in range(H) for x in range(W)
               if max(abs(p - q) for p, q in zip(a[y][x], b[y][x])) > BACKENDS]
        if bad:
            x, y = bad[0]
            failures.append("%s: GDI+ and OpenGL differ in %d pixels, first (%d, %d): %s and %s"
                            % (name, len(bad), x, y, a[y][x], b[y][x]))

# Without GLEW beside the program no context can be made: the target asked for
# OpenGL draws with GDI+ and says so.
alone = os.path.join(workdir, "without-glew")
os.makedirs(os.path.join(alone, "log"))
shutil.copy(tool, alone)
done = subprocess.run([wine_run, os.path.join(alone, os.path.basename(tool)), "Z:" + alone.replace("/", "\\"),
                       "--log", "Z:" + os.path.join(alone, "log").replace("/", "\\"), "3"],
                      capture_output=True, text=True)
log = ""
for name in glob.glob(os.path.join(alone, "log", "*.txt")):
    with open(name, encoding="utf-8", errors="replace") as f:
        log += f.read()
if done.returncode != 0 or "method 3 2" not in done.stdout:
    failures.append("without GLEW: %d %r (expected method 3 drawn as 2)" % (done.returncode, done.stdout[-500:]))
if "GDI+" not in log:
    failures.append("without GLEW: no line in the log says that GDI+ draws: %r" % log[-500:])
for name in FRAMES:
    path = os.path.join(alone, "3-%s.pam" % name)
    if (2, name) in frames and (not os.path.exists(path) or read_pam(path) != frames[(2, name)]):
        failures.append("without GLEW: frame %s differs from the GDI+ frame" % name)

for f in failures:
    print("FAIL", f)
print("%d frames through %s, %d failures" % (len(FRAMES), " and ".join(map(str, methods)), len(failures)))
sys.exit(1 if failures else 0)
