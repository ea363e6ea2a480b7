#!/usr/bin/env python3
"""The text layout computed from the font file itself (fontTools), for the
checks of the program's text outlines and of frames that draw them: glyph
contours from 'glyf', advances from 'hmtx' and kerning from the 'kern' table,
each scaled to the pixel size and rounded to whole pixels as GDI reports
them, line heights from the Windows ascent and descent of 'OS/2'. It follows
the layout's rules (lines, tab stops, the three animations, alignment) for
texts of one font."""
import os
import sys

try:
    from fontTools.ttLib import TTFont
except ImportError:
    # Debian's python3-fonttools belongs to Debian's own Python.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

font = TTFont(FONT)
UPEM = font["head"].unitsPerEm
CMAP = font.getBestCmap()
GLYF = font["glyf"]
KERN = font["kern"].kernTables[0].kernTable
OS2 = font["OS/2"]


def glyph_name(ch):
    return CMAP[ord(ch)]


def advance(ch, size):
    return round(font["hmtx"][glyph_name(ch)][0] * size / UPEM)


def kerning(a, b, size):
    value = KERN.get((glyph_name(a), glyph_name(b)), 0)
    return round(value * size / UPEM)


def line_height(size):
    return round(OS2.usWinAscent * size / UPEM) + round(OS2.usWinDescent * size / UPEM)


def contour_starts(ch, size, x, y, scale=1.0):
    """Where each contour of the glyph starts, its origin on (x, y)."""
    glyph = GLYF[glyph_name(ch)]
    if glyph.numberOfContours == 0:
        return []
    coords, ends, flags = glyph.getCoordinates(GLYF)
    out, first = [], 0
    for end in ends:
        pts = list(range(first, end + 1))
        if flags[first] & 1:
            px, py = coords[first]
        elif flags[end] & 1:
            px, py = coords[end]
        else:
            px = (coords[first][0] + coords[end][0]) / 2
            py = (coords[first][1] + coords[end][1]) / 2
        del pts
        k = size / UPEM * scale
        out.append((x + px * k, y - py * k))
        first = end + 1
    return out


def is_space(ch):
    return ch in "\t\n\r "


def split_lines(text):
    """The lines of the text: CR, LF, CR LF and LF CR each end one line; a
    break at the end starts no line."""
    lines, current, last_break, after_break = [], "", None, False
    for ch in text:
        if ch in "\r\n":
            if after_break and ch != last_break:
                continue
            lines.append(current)
            current, last_break, after_break = "", ch, True
        else:
            current += ch
            after_break = False
    if not after_break and current:
        lines.append(current)
    return lines


def expand_tabs(line):
    out = ""
    for ch in line:
        out += " " * (7 - len(out) % 7) if ch == "\t" else ch
    return out


def pop_in(t, peak):
    c = min(max(t, 0.0), 1.0)
    if c <= 0.7:
        u = c / 0.7
        return peak * u ** 3 * (4 - 3 * u)
    g = (c - 0.7) / 0.3
    return 1 + (peak - 1) * (1 - g * g * (3 - 2 * g))


def underline_y(size):
    return abs(round(font["post"].underlinePosition * size / UPEM))


def layout(text, size, style, align, anim, v1, v2, v3, placed=None):
    """Figure starts of the whole outline, in path order; placed, when given,
    gets (character, x, baseline y, scale) of every glyph drawn."""
    total = sum(1 for ch in text if not is_space(ch))
    height = line_height(size)
    shown = 0
    laid = []
    for line in split_lines(text):
        run = expand_tabs(line)
        figures, pen, glyphs = [], 0.0, []

        def put(ch, x, scale=1.0):
            figures.extend(contour_starts(ch, size, x, 0, scale))
            glyphs.append((ch, x, scale))

        if anim == 0:
            for i, ch in enumerate(run):
                put(ch, pen)
                nxt = run[i + 1] if i + 1 < len(run) else None
                pen += advance(ch, size) + (kerning(ch, nxt, size) if nxt else 0)
            if style & 4 and run:
                # The bar under the run starts at its left end.
                figures.append((0, underline_y(size)))
        elif anim == 1:
            for ch in run:
                put(ch, pen)
                pen += advance(ch, size) + v1
        elif anim == 2:
            letters = sum(1 for ch in run if not is_space(ch))
            want = int(total * v1) - shown
            if want != 0:
                n = len(run)
                if 0 < want < len(run):
                    n, got = 0, 0
                    while n < len(run) and got < want:
                        if not is_space(run[n]):
                            got += 1
                        n += 1
                    letters = got
                for i, ch in enumerate(run[:n]):
                    put(ch, pen)
                    nxt = run[i + 1] if i + 1 < n else None
                    pen += advance(ch, size) + (kerning(ch, nxt, size) if nxt else 0)
                shown += letters
        elif anim == 3:
            w1 = advance(run[0], size)
            figures.append(((0.5 - 0.5 * v3) * w1, -height * v3))
            glyphs.append((None, (0.5 - 0.5 * v3) * w1, v3))
            spread = total / (2 * v2)
            n = 1 if total <= 1 else total - 1
            for ch in run:
                t = (n - shown * spread) / n + (spread + 1) * v1 - 1
                if not is_space(ch):
                    shown += 1
                s = pop_in(t, v3)
                w = advance(ch, size)
                if s > 1 / 65536:
                    put(ch, pen + (0.5 - 0.5 * s) * w, s)
                pen += w
        laid.append((figures, pen, glyphs))
    widest = max((pen for _, pen, _ in laid), default=0)
    out, y = [], 0
    for figures, pen, glyphs in laid:
        x = (widest - pen) / 2 if align == 1 else (widest - pen if align == 2 else 0)
        y += height
        out += [(fx + x, fy + y) for fx, fy in figures]
        if placed is not None:
            placed += [(ch, gx + x, y, scale) for ch, gx, scale in glyphs]
    return out




def glyph_contours(ch, size, x, y, scale=1.0, steps=8):
    """The glyph's contours as polygons (quadratic pieces in steps), its
    origin on (x, y), y down."""
    glyph = GLYF[glyph_name(ch)]
    if glyph.numberOfContours <= 0:
        return []
    coords, ends, flags = glyph.getCoordinates(GLYF)
    k = size / UPEM * scale
    out, first = [], 0
    for end in ends:
        pts = [(coords[i][0], coords[i][1], flags[i] & 1) for i in range(first, end + 1)]
        first = end + 1
        # Start on an on-curve point (or a midpoint between two off-curve ones).
        start = next((i for i, p in enumerate(pts) if p[2]), None)
        if start is None:
            mid = ((pts[0][0] + pts[-1][0]) / 2, (pts[0][1] + pts[-1][1]) / 2, 1)
            pts = [mid] + pts
            start = 0
        pts = pts[start:] + pts[:start]
        poly, prev, control = [], pts[0], None
        for p in pts[1:] + [pts[0]]:
            if p[2]:
                if control is None:
                    poly.append(p)
                else:
                    for t in range(1, steps + 1):
                        u = t / steps
                        poly.append(((1 - u) ** 2 * prev[0] + 2 * (1 - u) * u * control[0] + u * u * p[0],
                                     (1 - u) ** 2 * prev[1] + 2 * (1 - u) * u * control[1] + u * u * p[1], 1))
                    control = None
                prev = p
            else:
                if control is not None:
                    mid = ((control[0] + p[0]) / 2, (control[1] + p[1]) / 2, 1)
                    for t in range(1, steps + 1):
                        u = t / steps
                        poly.append(((1 - u) ** 2 * prev[0] + 2 * (1 - u) * u * control[0] + u * u * mid[0],
                                     (1 - u) ** 2 * prev[1] + 2 * (1 - u) * u * control[1] + u * u * mid[1], 1))
                    prev = mid
                control = p
        out.append([(x + px * k, y - py * k) for px, py, _ in poly])
    return out


def layout_contours(text, size, style, align, anim, v1, v2, v3):
    """The outline's glyph polygons (no bars), moved so that their box starts
    at the origin."""
    placed = []
    layout(text, size, style, align, anim, v1, v2, v3, placed)
    polys = [poly for ch, px, py, s in placed if ch for poly in glyph_contours(ch, size, px, py, s)]
    if not polys:
        return []
    # The wave's line as tall as the tallest letter counts for the box.
    reserved = [p for ch, px, py, s in placed if ch is None
                for p in ((px, py - line_height(size) * s), (px, py))]
    left = min([x for poly in polys for x, _ in poly] + [x for x, _ in reserved])
    top = min([y for poly in polys for _, y in poly] + [y for _, y in reserved])
    return [[(x - left, y - top) for x, y in poly] for poly in polys]
