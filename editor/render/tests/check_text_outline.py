#!/usr/bin/env python3
"""Lays out texts with the program's text layout (text_outline under Wine) and
checks where every figure of the outline starts against the layout computed
from the font file itself (text_layout.py).

Points are compared relative to the first figure's start (the layout moves its
box to the origin, which flattening puts within a fraction of a pixel of the
glyph data), within TOLERANCE pixels: GDI scales the unhinted outlines a
little differently from the plain em ratio (seen: 0.35 %, 0.014 px over a
4 px distance in a 40 px glyph), while a wrong advance, kerning amount, tab
stop, line or alignment offset moves a glyph by a whole pixel or more. The
box must start at (0, 0)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from text_layout import layout  # noqa: E402

FACE = "DejaVu_Sans"
TOLERANCE = 0.25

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
