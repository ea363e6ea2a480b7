"""The mask coverage cases shared by make_mask_images.py (which draws the
expected images) and check_mask_images.py (which renders them with the
program's code and compares).

Images are 80 x 80 pixels; the object's space maps to pixels by 80 per unit
unless a case says otherwise, so object coordinates are pixel positions / 80.
Hard edges of rectangles lie at pixel positions of the form k + 0.75, where
every sampling convention (pixel centres at whole or at half coordinates)
agrees on the pixels covered."""
import math

SIZE = 80
UNIT = [80, 0, 0, 80, 0, 0]          # m0 m1 m4 m5 m12 m13
BOUNDS = [0, 0, 1, 1]                 # the object's bounds in its own space


def px(value):
    """A pixel position in object units."""
    return value / 80.0


def rect(x, y, w, h, feather=0, opacity=1, expansion=0, enabled=1):
    return ("rect", [px(x), px(y), px(w), px(h)], feather, opacity, expansion, enabled)


def ellipse(cx, cy, rx, ry, feather=0, opacity=1, expansion=0, enabled=1):
    return ("ellipse", [px(cx), px(cy), px(rx), px(ry)], feather, opacity, expansion, enabled)


def empty(feather=0, opacity=1, expansion=0, enabled=1):
    return ("empty", [], feather, opacity, expansion, enabled)


def rotation_about_centre(degrees):
    """Object units to pixels at 80 per unit, turned clockwise (y grows
    downward) about the image centre."""
    a = math.radians(degrees)
    c, s = math.cos(a) * 80, math.sin(a) * 80
    # p' = R p + t with the centre (40, 40) fixed: t = centre - R (0.5, 0.5) x 80.
    tx = 40 - (c * 0.5 - s * 0.5)
    ty = 40 - (s * 0.5 + c * 0.5)
    return [c, s, -s, c, tx, ty]


# name: (masks, matrix, bounds, expected outcome, fuzz %, largest pixel count
# allowed to differ beyond the fuzz). Aliased fills round the flattened
# outline's vertices to whole pixels, so a pixel whose centre lies within
# half a pixel of a slanted or curved edge may go either way: the allowances
# are about half such an edge's length in pixels (a shape one pixel too large
# or too small all round differs by its whole perimeter).
CASES = {
    "rect": ([rect(20.75, 16.75, 40, 48)], UNIT, BOUNDS, "ready", 0, 0),
    "ellipse": ([ellipse(40, 40, 24, 16)], UNIT, BOUNDS, "ready", 0, 64),
    "rect_opacity_half": ([rect(20.75, 16.75, 40, 48, opacity=0.5)], UNIT, BOUNDS, "ready", 0, 0),
    "ellipse_opacity": ([ellipse(40, 40, 24, 16, opacity=0.2)], UNIT, BOUNDS, "ready", 0, 64),
    "rect_grown": ([rect(20.75, 16.75, 40, 48, expansion=10)], UNIT, BOUNDS, "ready", 0, 24),
    "rect_shrunk": ([rect(20.75, 16.75, 40, 48, expansion=-10)], UNIT, BOUNDS, "ready", 0, 0),
    "circle_grown": ([ellipse(40, 40, 20, 20, expansion=10)], UNIT, BOUNDS, "ready", 0, 16),
    "circle_shrunk": ([ellipse(40, 40, 20, 20, expansion=-10, opacity=0.5)], UNIT, BOUNDS,
                      "ready", 0, 12),
    "rect_feathered": ([rect(20.75, 16.75, 40, 48, feather=20)], UNIT, BOUNDS, "ready", 3, 0),
    "ellipse_feathered": ([ellipse(40, 40, 24, 16, feather=30, opacity=0.5)], UNIT, BOUNDS,
                          "ready", 5, 0),
    # Bounds 12.5 units wide map to 1000 pixels: sigma 204.8, far wider than the image.
    "huge_feather": ([rect(20.75, 16.75, 40, 48, feather=100)], UNIT, [0, 0, 12.5, 12.5],
                     "ready", 2, 0),
    "two_masks_added": ([rect(10.75, 10.75, 40, 40, opacity=0.5),
                         ellipse(48, 48, 24, 24, opacity=0.6)], UNIT, BOUNDS, "ready", 0, 80),
    "three_masks_one_soft": ([rect(4.75, 4.75, 30, 70, opacity=0.25),
                              rect(40.75, 30.75, 30, 20, feather=15),
                              rect(20.75, 60.75, 50, 12, opacity=0.75)], UNIT, BOUNDS,
                             "ready", 3, 0),
    "disabled_mask_ignored": ([rect(20.75, 16.75, 40, 48),
                               ellipse(40, 40, 30, 30, enabled=0)], UNIT, BOUNDS, "ready", 0, 0),
    "no_enabled_mask": ([ellipse(40, 40, 30, 30, enabled=0), rect(1, 1, 5, 5, enabled=0)], UNIT,
                        BOUNDS, "none", 0, 0),
    "empty_path": ([empty()], UNIT, BOUNDS, "ready", 0, 0),
    "empty_path_grown": ([empty(expansion=50)], UNIT, BOUNDS, "ready", 0, 0),
    "zero_width": ([rect(30.75, 10.75, 0, 50)], UNIT, BOUNDS, "ready", 0, 0),
    # The band around a path that turns back on itself: the renderer under
    # Wine joins the reversals at both ends without the round join, leaving
    # out up to 40 pixels of the two round ends.
    "zero_width_grown": ([rect(30.75, 10.75, 0, 50, expansion=10)], UNIT, BOUNDS, "ready", 0,
                         40),
    "rotated": ([rect(20, 30, 40, 20)], rotation_about_centre(30), BOUNDS, "ready", 0, 60),
}
