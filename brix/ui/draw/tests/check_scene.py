#!/usr/bin/env python3
"""Draws the toolkit's test scene with draw_scene (an off-screen surface over a
BGRA32 image, under Wine) and checks every element against its exact geometry,
computed here independently: shapes, strokes and paths become polygons
(curves and ellipses finely flattened), glyphs come from the font file's own
outlines (fontTools), and each polygon's coverage of every pixel is integrated
exactly along 16 sample lines per pixel row.

Rasterisers differ only at edges (GDI+ smooths them, Wine's GDI+ fills whole
pixels by their centres, and either may put pixel centres at whole or half
coordinates), so each element is checked in three parts:
- interior: every pixel whose 3 x 3 neighbourhood is fully covered must have
  the element's colour (solid fills within 1 level; gradients and the image
  within the stated levels of the colour at the pixel's centre);
- exterior: every pixel of the element's box whose 3 x 3 neighbourhood is
  uncovered must be the white background, exactly; together with the
  interior this says that no edge lies more than a pixel away from where the
  geometry puts it;
- edge: the ink (each pixel's position between background and colour, 0 to 1)
  summed over the box equals the exact area within AREA_PER_EDGE_PIXEL times
  the perimeter plus AREA_SLACK pixels, and its centroid lies within
  CENTROID_PIXELS of the exact one. A smoothing rasteriser matches the area
  closely; a whole-pixel one that samples pixels at whole coordinates and
  leaves out right and bottom edges (the GDI region rule, through which
  Wine's GDI+ fills) loses up to half a pixel along every edge that is not
  on the grid (seen: 0.43 px on the ellipse). A shape one pixel too large or
  too small all round misses the area by its whole perimeter, twice the
  allowance, and one shifted by a pixel misses the centroid.
Gradients are compared with the colour at the pixel's centre: half a pixel
of offset moves the linear one by about 1 level; the radial one changes by
up to 6.4 levels a pixel near its rim, and a rasteriser may shade it over
triangles between the centre and the flattened rim, so it gets 6 levels.
The picture's quadrants are drawn with nearest-neighbour sampling at three
times their size, so a pixel a whole pixel inside a quadrant samples it; the
opacity of 0.5 over white gives (colour + 255) / 2, within 2 levels for the
rounding of either side.
The exact geometry is stated here a second time (not read from the program),
so that a wrong coordinate in either shows."""
import math
import os
import subprocess
import sys

try:
    from fontTools.ttLib import TTFont
    from fontTools.pens.recordingPen import DecomposingRecordingPen
except ImportError:
    # Debian's python3-fonttools belongs to Debian's own Python.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

W, H = 420, 300
WHITE = (255, 255, 255)
SUB = 16
AREA_PER_EDGE_PIXEL = 0.5
AREA_SLACK = 4.0
CENTROID_PIXELS = 0.75
TEXT_EDGE_PIXELS = 2.5
TEXT_AREA = 0.15
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

failures = []


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


# ---------------------------------------------------------------- geometry

def ellipse(cx, cy, rx, ry, n=720, start=0.0, sweep=360.0):
    pts = []
    steps = n if sweep == 360.0 else max(2, int(n * abs(sweep) / 360.0))
    last = steps if sweep != 360.0 else steps - 1
    for i in range(last + 1):
        a = math.radians(start + sweep * i / steps)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def bezier(p0, p1, p2, p3, n=200):
    pts = []
    for i in range(n + 1):
        t = i / n
        u = 1 - t
        pts.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return pts


def rect(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def rounded_rect(x, y, w, h, r):
    pts = []
    for cx, cy, a in ((x + w - r, y + r, -90), (x + w - r, y + h - r, 0), (x + r, y + h - r, 90), (x + r, y + r, 180)):
        pts += ellipse(cx, cy, r, r, 360, a, 90)
    return pts


def line_stroke(x1, y1, x2, y2, width, cap):
    """The outline of a straight stroke with flat, square or round caps."""
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    nx, ny = -uy * width / 2, ux * width / 2
    if cap == "square":
        x1, y1, x2, y2 = x1 - ux * width / 2, y1 - uy * width / 2, x2 + ux * width / 2, y2 + uy * width / 2
    if cap == "round":
        a = math.degrees(math.atan2(ny, nx))
        return ellipse(x2, y2, width / 2, width / 2, 720, a + 180, 180) + ellipse(x1, y1, width / 2, width / 2, 720, a, 180)
    return [(x1 + nx, y1 + ny), (x2 + nx, y2 + ny), (x2 - nx, y2 - ny), (x1 - nx, y1 - ny)]


def transform(points, m):
    m11, m12, m21, m22, dx, dy = m
    return [(x * m11 + y * m21 + dx, x * m12 + y * m22 + dy) for x, y in points]


def glyph_contours(font, char, x, y, em):
    """The glyph's outline contours in pixels, its origin on (x, y)."""
    scale = em / font["head"].unitsPerEm
    glyph_set = font.getGlyphSet()
    pen = DecomposingRecordingPen(glyph_set)
    glyph_set[font.getBestCmap()[ord(char)]].draw(pen)
    contours, current = [], []

    def put(px, py):
        current.append((x + px * scale, y - py * scale))

    for op, args in pen.value:
        if op == "moveTo":
            current = []
            put(*args[0])
        elif op == "lineTo":
            put(*args[0])
        elif op == "qCurveTo":
            # TrueType quadratic splines: implied on-curve points between
            # consecutive off-curve points.
            start = (current[-1][0], current[-1][1])
            pts = [((px * scale + x), (y - py * scale)) for px, py in args]
            segments = []
            p0 = start
            for i in range(len(pts) - 1):
                c = pts[i]
                end = pts[i + 1] if i == len(pts) - 2 else ((pts[i][0] + pts[i + 1][0]) / 2, (pts[i][1] + pts[i + 1][1]) / 2)
                segments.append((p0, c, end))
                p0 = end
            for a, c, b in segments:
                for k in range(1, 17):
                    t = k / 16
                    u = 1 - t
                    current.append((u * u * a[0] + 2 * u * t * c[0] + t * t * b[0], u * u * a[1] + 2 * u * t * c[1] + t * t * b[1]))
        elif op in ("closePath", "endPath"):
            contours.append(current)
            current = []
    return contours


# ---------------------------------------------------------------- coverage

def coverage(contours, box, clip=None, rule="evenodd"):
    """Exact horizontal coverage on SUB lines per pixel row, per pixel of box
    (x0, y0, x1, y1), optionally only inside the clip rectangle."""
    x0, y0, x1, y1 = box
    cov = [[0.0] * (x1 - x0) for _ in range(y1 - y0)]
    edges = []
    for c in contours:
        for i in range(len(c)):
            (ax, ay), (bx, by) = c[i], c[(i + 1) % len(c)]
            if ay == by:
                continue
            d = 1 if by > ay else -1
            if ay > by:
                ax, ay, bx, by = bx, by, ax, ay
            edges.append((ay, by, ax, (bx - ax) / (by - ay), d))
    for row in range(y1 - y0):
        line = cov[row]
        for s in range(SUB):
            y = y0 + row + (s + 0.5) / SUB
            if clip and not (clip[1] <= y < clip[3]):
                continue
            xs = sorted((xa + (y - ya) * k, d) for ya, yb, xa, k, d in edges if ya <= y < yb)
            wind = 0
            for i in range(len(xs) - 1):
                wind += xs[i][1]
                inside = wind != 0 if rule == "nonzero" else wind % 2 != 0
                if not inside:
                    continue
                a, b = xs[i][0], xs[i + 1][0]
                if clip:
                    a, b = max(a, clip[0]), min(b, clip[2])
                a, b = max(a, x0), min(b, x1)
                if b <= a:
                    continue
                for px in range(int(math.floor(a)), int(math.ceil(b))):
                    part = min(b, px + 1) - max(a, px)
                    if part > 0:
                        line[px - x0] += part / SUB
    return cov


def perimeter(contours):
    return sum(math.hypot(c[i][0] - c[i - 1][0], c[i][1] - c[i - 1][1]) for c in contours for i in range(len(c)))


def bounds(contours, margin=4):
    xs = [p[0] for c in contours for p in c]
    ys = [p[1] for c in contours for p in c]
    return (max(0, int(math.floor(min(xs))) - margin), max(0, int(math.floor(min(ys))) - margin),
            min(W, int(math.ceil(max(xs))) + margin), min(H, int(math.ceil(max(ys))) + margin))


def neighbourhood(cov, r, c, pick):
    vals = [cov[rr][cc] for rr in range(r - 1, r + 2) for cc in range(c - 1, c + 2)
            if 0 <= rr < len(cov) and 0 <= cc < len(cov[0])]
    return pick(vals)


class Scene:
    def __init__(self, data):
        self.data = data

    def at(self, x, y):
        o = (y * W + x) * 4
        b, g, r, _ = self.data[o:o + 4]
        return (r, g, b)


def ink(pixel, colour):
    """How far the pixel lies from white toward the colour, 0 to 1."""
    d = [colour[i] - WHITE[i] for i in range(3)]
    n = sum(v * v for v in d)
    t = sum((pixel[i] - WHITE[i]) * d[i] for i in range(3)) / n
    return min(1.0, max(0.0, t))


def check_element(scene, name, contours, colour_at, levels=1, clip=None, area=True, outside=True):
    box = bounds(contours)
    if clip:
        box = (max(box[0], int(clip[0]) - 4), max(box[1], int(clip[1]) - 4),
               min(box[2], int(math.ceil(clip[2])) + 4), min(box[3], int(math.ceil(clip[3])) + 4))
    cov = coverage(contours, box, clip)
    x0, y0, x1, y1 = box
    wrong_in, wrong_out, worst = 0, 0, 0
    ink_sum = exact = 0.0
    ink_x = ink_y = exact_x = exact_y = 0.0
    for r in range(y1 - y0):
        for c in range(x1 - x0):
            x, y = x0 + c, y0 + r
            p = scene.at(x, y)
            want = colour_at(x + 0.5, y + 0.5)
            if neighbourhood(cov, r, c, min) > 1 - 1e-9:
                diff = max(abs(p[i] - want[i]) for i in range(3))
                worst = max(worst, diff)
                if diff > levels:
                    wrong_in += 1
            elif outside and neighbourhood(cov, r, c, max) < 1e-9:
                if p != WHITE:
                    wrong_out += 1
            a = ink(p, want)
            ink_sum += a
            ink_x += a * (x + 0.5)
            ink_y += a * (y + 0.5)
            exact += cov[r][c]
            exact_x += cov[r][c] * (x + 0.5)
            exact_y += cov[r][c] * (y + 0.5)
    report = "%s: interior off by up to %d levels, %d pixels past %d" % (name, worst, wrong_in, levels)
    if wrong_in:
        failures.append(report)
    if wrong_out:
        failures.append("%s: %d pixels painted where nothing is" % (name, wrong_out))
    if area and exact > 0:
        allowed = AREA_PER_EDGE_PIXEL * (perimeter(contours) if not clip else 2 * (x1 - x0 + y1 - y0)) + AREA_SLACK
        if abs(ink_sum - exact) > allowed:
            failures.append("%s: ink %.1f px, exact area %.1f px (allowed %.1f)" % (name, ink_sum, exact, allowed))
        if ink_sum > 0:
            cx, cy = ink_x / ink_sum - exact_x / exact, ink_y / ink_sum - exact_y / exact
            if abs(cx) > CENTROID_PIXELS or abs(cy) > CENTROID_PIXELS:
                failures.append("%s: ink centroid off by (%.2f, %.2f) px" % (name, cx, cy))
        print("%s: area %.1f of %.1f px, %s" % (name, ink_sum, exact, report.split(": ", 1)[1]))
    else:
        print(report)


def text_contours(font, text, x, top, size):
    """The text's glyph outlines laid out with the font's own advances (no
    kerning) on the baseline one ascent below top."""
    scale = size / font["head"].unitsPerEm
    baseline = top + font["hhea"].ascent * scale
    cmap, metrics = font.getBestCmap(), font["hmtx"]
    contours = []
    for ch in text:
        contours += glyph_contours(font, ch, x, baseline, size)
        x += metrics[cmap[ord(ch)]][0] * scale
    return contours


def check_text(scene, name, contours, colour, lead=0.0):
    """Text is drawn through the font's hinted glyphs, placed on whole pixels,
    so it is compared with the exact outlines by its ink: the box of the
    pixels with at least half ink within TEXT_EDGE_PIXELS of the outlines' box
    on every side (hinting moves edges by up to a pixel, and the advances of
    eight glyphs rounded to whole pixels may add up to a couple more; a layout
    that is not typographic may also lead the text by up to lead pixels), and the
    ink summed over the box within TEXT_AREA of the outlines' area (hinting
    thickens or thins stems by up to half a pixel each side). Its strongest
    pixels must reach the colour."""
    box = bounds(contours, 8)
    cov = coverage(contours, box)
    x0, y0, x1, y1 = box
    ink_sum = sum(ink(scene.at(x, y), colour) for y in range(y0, y1) for x in range(x0, x1))
    exact = sum(sum(row) for row in cov)
    inked = [(x, y) for y in range(y0, y1) for x in range(x0, x1) if ink(scene.at(x, y), colour) >= 0.5]
    if not inked:
        failures.append("%s: no ink" % name)
        return
    xs = [p[0] for c in contours for p in c]
    ys = [p[1] for c in contours for p in c]
    want = (min(xs), min(ys), max(xs), max(ys))
    got = (min(p[0] for p in inked), min(p[1] for p in inked), max(p[0] for p in inked) + 1,
           max(p[1] for p in inked) + 1)
    shift = min(max(got[0] - want[0], 0.0), lead)
    got_shifted = (got[0] - shift, got[1], got[2] - shift, got[3])
    off = max(abs(got_shifted[i] - want[i]) for i in range(4))
    strongest = max(ink(scene.at(x, y), colour) for x, y in inked)
    print("%s: ink box (%d, %d, %d, %d), outlines (%.1f, %.1f, %.1f, %.1f); ink %.1f of %.1f px" %
          ((name,) + got + want + (ink_sum, exact)))
    if off > TEXT_EDGE_PIXELS:
        failures.append("%s: ink box off by %.1f px" % (name, off))
    if abs(ink_sum - exact) > TEXT_AREA * exact:
        failures.append("%s: ink %.1f px against %.1f px of outline" % (name, ink_sum, exact))
    if strongest < 0.95:
        failures.append("%s: the ink never reaches the colour (%.2f)" % (name, strongest))


def solid(colour):
    return lambda x, y: colour


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def main():
    wine_run, tool, workdir = sys.argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    out = os.path.join(workdir, "scene.bgra")
    run = subprocess.run([wine_run, tool, windows_path(out)], capture_output=True, text=True)
    if run.returncode != 0:
        print("draw_scene failed (%d): %s" % (run.returncode, run.stderr.strip()))
        return 1
    with open(out, "rb") as f:
        data = f.read()
    if len(data) != W * H * 4:
        print("draw_scene wrote %d bytes, not %d" % (len(data), W * H * 4))
        return 1
    scene = Scene(data)

    # Shapes.
    check_element(scene, "rectangle", [rect(12, 12, 60, 40)], solid((220, 30, 30)))
    check_element(scene, "ellipse", [ellipse(125, 34, 35, 22)], solid((30, 60, 200)))
    check_element(scene, "rounded rectangle", [rounded_rect(176, 12, 72, 44, 12)], solid((20, 140, 60)))
    check_element(scene, "triangle", [[(264, 56), (304, 12), (344, 56)]], solid((140, 40, 160)))
    check_element(scene, "concave polygon", [[(360, 12), (404, 12), (404, 56), (382, 36), (360, 56)]],
                  solid((200, 120, 0)))
    # Strokes: width 8 with flat, square and round caps, width 6 slanted, and
    # a rectangle outline of width 4 (mitred corners: an outer and an inner
    # rectangle).
    black = solid((0, 0, 0))
    check_element(scene, "flat-capped line", [line_stroke(20, 80, 100, 80, 8, "flat")], black)
    check_element(scene, "square-capped line", [line_stroke(20, 100, 100, 100, 8, "square")], black)
    check_element(scene, "round-capped line", [line_stroke(20, 120, 100, 120, 8, "round")], black)
    check_element(scene, "slanted round-capped line", [line_stroke(116, 78, 150, 122, 6, "round")], black)
    check_element(scene, "rectangle outline", [rect(168, 78, 64, 44), rect(172, 82, 56, 36)], solid((0, 90, 160)))
    # Gradients: half a pixel of offset moves a colour by slope / 2 levels.
    check_element(scene, "linear gradient", [rect(250, 76, 140, 48)],
                  lambda x, y: mix((255, 0, 0), (0, 0, 255), (x - 250) / 140), levels=3)
    check_element(scene, "radial gradient", [ellipse(60, 190, 40, 40)],
                  lambda x, y: mix((255, 255, 255), (0, 100, 0), math.hypot(x - 60, y - 190) / 40), levels=6,
                  area=False)
    # Path: a Bezier, the lower half of an ellipse, closed.
    check_element(scene, "Bezier and arc path",
                  [bezier((120, 230), (130, 150), (170, 150), (180, 200)) + ellipse(190, 210, 30, 20, 720, 0, 180)],
                  solid((0, 150, 150)))
    # Glyphs from the font's own outlines, unhinted, em 48 px.
    font = TTFont(FONT)
    glyphs = glyph_contours(font, "A", 240, 215, 48) + glyph_contours(font, "g", 290, 215, 48)
    check_element(scene, "glyph outlines", glyphs, solid((60, 60, 60)))
    # The picture: four 8 x 8 quadrants of a 16 x 16 image, scaled by 3, turned
    # 30 degrees about its centre at (380, 195), at opacity 0.5 over white.
    t = math.radians(30)
    m = (3 * math.cos(t), 3 * math.sin(t), -3 * math.sin(t), 3 * math.cos(t), 380, 195)
    colours = {(0, 0): (255, 0, 0), (1, 0): (0, 200, 0), (0, 1): (0, 0, 255), (1, 1): (0, 0, 0)}
    for (qx, qy), colour in colours.items():
        half = tuple((c + 255) / 2 for c in colour)
        quad = transform(rect(-8 + 8 * qx, -8 + 8 * qy, 8, 8), m)
        check_element(scene, "picture quadrant %d,%d" % (qx, qy), [quad], solid(half), levels=2, area=False,
                      outside=False)
    check_element(scene, "picture", [transform(rect(-8, -8, 16, 16), m)], solid((128, 128, 128)), levels=255,
                  area=False)
    # A circle through a rectangular clip.
    check_element(scene, "clipped circle", [ellipse(40, 270, 30, 30)], solid((200, 0, 120)), clip=(20, 250, 80, 280))

    # Text: a run and outlined glyphs.
    check_text(scene, "text run", text_contours(font, "Kestrova", 120, 250, 24), (0, 0, 0))
    check_text(scene, "outlined text", text_contours(font, "Ag", 260, 248, 36), (120, 0, 0))
    # The path's string uses a plain (not typographic) layout, which may lead
    # the text by a sixth of the em.
    check_text(scene, "path text", text_contours(font, "Ag", 330, 250, 30), (0, 0, 120), lead=30 / 6.0)

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
