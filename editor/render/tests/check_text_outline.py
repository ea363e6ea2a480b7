#!/usr/bin/env python3
"""Lays out texts with the program's text layout (text_outline under Wine) and
checks where every figure of the outline starts against a layout computed
here from the font file itself (fontTools): glyph contours from 'glyf',
advances from 'hmtx' and kerning from the 'kern' table, each scaled to the
pixel size and rounded to whole pixels as GDI reports them, line heights from
the Windows ascent and descent of 'OS/2'.

Points are compared relative to the first figure's start (the layout moves its
box to the origin, which flattening puts within a fraction of a pixel of the
glyph data), within TOLERANCE pixels: GDI scales the unhinted outlines a
little differently from the plain em ratio (seen: 0.35 %, 0.014 px over a
4 px distance in a 40 px glyph), while a wrong advance, kerning amount, tab
stop, line or alignment offset moves a glyph by a whole pixel or more. The
box must start at (0, 0) within BOX_TOLERANCE (flattening to 0.25 px)."""
import os
import subprocess
import sys

try:
    from fontTools.ttLib import TTFont
except ImportError:
    # Debian's python3-fonttools belongs to Debian's own Python.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FACE = "DejaVu_Sans"
TOLERANCE = 0.25
BOX_TOLERANCE = 0.3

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


def layout(text, size, style, align, anim, v1, v2, v3):
    """Figure starts of the whole outline, in path order."""
    total = sum(1 for ch in text if not is_space(ch))
    height = line_height(size)
    shown = 0
    laid = []
    for line in split_lines(text):
        run = expand_tabs(line)
        figures, pen = [], 0.0
        if anim == 0:
            for i, ch in enumerate(run):
                figures += contour_starts(ch, size, pen, 0)
                nxt = run[i + 1] if i + 1 < len(run) else None
                pen += advance(ch, size) + (kerning(ch, nxt, size) if nxt else 0)
            if style & 4 and run:
                # The bar under the run starts at its left end.
                figures.append((0, underline_y(size)))
        elif anim == 1:
            for ch in run:
                figures += contour_starts(ch, size, pen, 0)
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
                    figures += contour_starts(ch, size, pen, 0)
                    nxt = run[i + 1] if i + 1 < n else None
                    pen += advance(ch, size) + (kerning(ch, nxt, size) if nxt else 0)
                shown += letters
        elif anim == 3:
            w1 = advance(run[0], size)
            figures.append(((0.5 - 0.5 * v3) * w1, -height * v3))
            spread = total / (2 * v2)
            n = 1 if total <= 1 else total - 1
            for ch in run:
                t = (n - shown * spread) / n + (spread + 1) * v1 - 1
                if not is_space(ch):
                    shown += 1
                s = pop_in(t, v3)
                w = advance(ch, size)
                if s > 1 / 65536:
                    figures += contour_starts(ch, size, pen + (0.5 - 0.5 * s) * w, 0, s)
                pen += w
        laid.append((figures, pen))
    widest = max((pen for _, pen in laid), default=0)
    out, y = [], 0
    for figures, pen in laid:
        x = (widest - pen) / 2 if align == 1 else (widest - pen if align == 2 else 0)
        y += height
        out += [(fx + x, fy + y) for fx, fy in figures]
    return out


S = 40
CASES = [
    # name, text, size, style, align, animation, v1, v2, v3
    ("kern_AV", "AV", S, 0, 0, 0, 0, 0, 0),
    ("kern_pairs", "WAVE To LTAY", S, 0, 0, 0, 0, 0, 0),
    ("kern_lowercase", "xox", S, 0, 0, 0, 0, 0, 0),
    ("underline", "WAVE", S, 4, 0, 0, 0, 0, 0),
    ("underline_two_lines", "ab\nWW", S, 4, 1, 0, 0, 0, 0),
    ("crlf_one_break", "ab\r\nc", S, 0, 0, 0, 0, 0, 0),
    ("lfcr_one_break", "ab\n\rc", S, 0, 0, 0, 0, 0, 0),
    ("cr_cr_empty_line", "ab\r\rc", S, 0, 0, 0, 0, 0, 0),
    ("lf_lf_empty_line", "a\n\nb\nc", S, 0, 0, 0, 0, 0, 0),
    ("leading_break", "\r\nab", S, 0, 0, 0, 0, 0, 0),
    ("trailing_break", "ab\r\n", S, 0, 0, 0, 0, 0, 0),
    ("align_left", "iiiiiiii\nWW\nm", S, 0, 0, 0, 0, 0, 0),
    ("align_centre", "iiiiiiii\nWW\nm", S, 0, 1, 0, 0, 0, 0),
    ("align_right", "iiiiiiii\nWW\nm", S, 0, 2, 0, 0, 0, 0),
    ("tab_at_start", "\tx", S, 0, 0, 0, 0, 0, 0),
    ("tab_after_three", "abc\tx", S, 0, 0, 0, 0, 0, 0),
    ("tabs_in_a_row", "a\t\tb\tc", S, 0, 0, 0, 0, 0, 0),
    # Longer than the run buffer once the tabs are spaces: 40 tabs are 280
    # spaces, and the letter after them keeps its place.
    ("tabs_past_buffer", "\t" * 40 + "x", 12, 0, 0, 0, 0, 0, 0),
    ("letters_past_buffer", "o" * 300 + "\tx", 12, 0, 0, 0, 0, 0, 0),
    ("spacing_5", "abc d", S, 0, 0, 1, 5, -1000, -1000),
    ("spacing_neg", "abc d", S, 0, 0, 1, -3.5, -1000, -1000),
    ("typewriter_0", "ab cd", S, 0, 0, 2, 0, -1000, -1000),
    ("typewriter_half", "ab cd", S, 0, 0, 2, 0.5, -1000, -1000),
    ("typewriter_three_quarters", "ab cd", S, 0, 0, 2, 0.75, -1000, -1000),
    ("typewriter_all", "ab\ncd", S, 0, 0, 2, 1, -1000, -1000),
    ("typewriter_second_line", "ab\ncd", S, 0, 0, 2, 0.75, -1000, -1000),
    ("wave_one_peak", "x", S, 0, 0, 3, 0.35, 0.5, 1.5),
    ("wave_one_settled", "x", S, 0, 0, 3, 0.5, 0.5, 1.5),
    ("wave_one_growing", "x", S, 0, 0, 3, 0.2, 0.5, 1.5),
    ("wave_text_start", "abc d", S, 0, 0, 3, 0.1, 1, 2),
    ("wave_text_middle", "abc d", S, 0, 0, 3, 0.4, 1, 2),
    ("wave_text_end", "abc d", S, 0, 0, 3, 0.9, 1, 2),
]

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)
case_file = os.path.join(workdir, "text-outline-cases.txt")
with open(case_file, "w") as f:
    for name, text, size, style, align, anim, v1, v2, v3 in CASES:
        units = ",".join("%x" % ord(ch) for ch in text)
        f.write("%s %s %g %d %d %d %.17g %.17g %.17g %s\n" % (name, FACE, size, style, align, anim, v1, v2, v3, units))

out = subprocess.run([wine_run, tool, "Z:" + case_file.replace("/", "\\")], capture_output=True, text=True)
if out.returncode != 0:
    sys.exit("text_outline failed (%d): %s" % (out.returncode, out.stderr[-2000:]))

results, current = {}, None
for line in out.stdout.splitlines():
    words = line.split()
    if not words:
        continue
    if words[0] == "case":
        current = results[words[1]] = {"made": words[2] == "made", "starts": []}
    elif words[0] == "box":
        current["box"] = [float(w) for w in words[1:5]]
    elif words[0] == "start":
        current["starts"].append((float(words[1]), float(words[2])))

failures = []
for name, text, size, style, align, anim, v1, v2, v3 in CASES:
    got = results.get(name)
    if got is None:
        failures.append("%s: no result" % name)
        continue
    want = layout(text, size, style, align, anim, v1, v2, v3)
    if not want:
        if got["made"] or got["starts"]:
            failures.append("%s: an outline was made where none should be" % name)
        continue
    if not got["made"]:
        failures.append("%s: no outline" % name)
        continue
    if abs(got["box"][0]) > 1e-3 or abs(got["box"][1]) > 1e-3:
        failures.append("%s: box starts at (%g, %g)" % (name, got["box"][0], got["box"][1]))
    if len(got["starts"]) != len(want):
        failures.append("%s: %d figures, expected %d" % (name, len(got["starts"]), len(want)))
        continue
    gx, gy = got["starts"][0]
    wx, wy = want[0]
    for i, ((ax, ay), (bx, by)) in enumerate(zip(got["starts"], want)):
        if abs((ax - gx) - (bx - wx)) > TOLERANCE or abs((ay - gy) - (by - wy)) > TOLERANCE:
            failures.append("%s: figure %d starts at (%.3f, %.3f) from the first, expected (%.3f, %.3f)"
                            % (name, i, ax - gx, ay - gy, bx - wx, by - wy))
            break

for f in failures:
    print("FAIL", f)
print("%d cases, %d failures" % (len(CASES), len(failures)))
sys.exit(1 if failures else 0)
