#!/usr/bin/env python3
"""Writes the project files of document versions 1 and 2 that the model's
tests read, with Python's standard library alone.

    make_legacy_fixtures.py [--check] [folder]

Without --check the files are (re)written into the folder (default: the data
folder next to this script); with --check the script only compares them with
what it would write and exits non-zero on any difference.

The files are tagged-chunk containers: a 12-byte header ("lsdf", container
version 1, format id, document version), the root chunk (tag 0, group) and
the trailer "lsdf"; every chunk is tag (16 bits), type (16 bits) and size
(64 bits), little-endian, followed by its data. Older documents placed
objects in pixels of the composition's frame (800 x 600 here).
"""
import os
import struct
import sys
from urllib.parse import quote

GROUP, BYTE, INT32, INT64, FLOAT, DOUBLE, TEXT, BLOB = range(8)
PACK = {BYTE: "<B", INT32: "<i", INT64: "<q", FLOAT: "<f", DOUBLE: "<d"}


def chunk(tag, kind, value):
    if kind == GROUP:
        body = b"".join(value)
    elif kind == TEXT:
        body = value.encode("utf-8") + b"\0"
    elif kind == BLOB:
        body = bytes(value)
    else:
        body = struct.pack(PACK[kind], value)
    return struct.pack("<HHQ", tag, kind, len(body)) + body


def group(tag, *children):
    return chunk(tag, GROUP, list(children))


def document(version, *root_children):
    root = chunk(0, GROUP, list(root_children))
    return struct.pack("<4sHiH", b"lsdf", 1, 25, version) + root + b"lsdf"


# Key texts: a parameter string whose values are URL-encoded like the
# program's formatter does (letters, digits and !-._~ stay).
def enc(text):
    return quote(text, safe="!")


def key_text(constant, keys=(), fmt=lambda v: "%f" % v):
    """keys: (time, value, prev handle (t, v), next handle (t, v))."""
    zero = fmt(0) if not isinstance(constant, tuple) else fmt((0,) * len(constant))
    out = "value=" + enc(fmt(constant))
    if keys:
        out += "&keys=%d" % len(keys)
    for i, (t, v, prev, nxt) in enumerate(keys):
        prev = prev or (0, None)
        nxt = nxt or (0, None)
        out += "&position%d=%f&value%d=%s&userdata%d=0" % (i, t, i, enc(fmt(v)), i)
        out += "&prevcpposition%d=%f&prevcpvalue%d=%s" % (i, prev[0], i, enc(fmt(prev[1]) if prev[1] is not None else zero))
        out += "&nextcpposition%d=%f&nextcpvalue%d=%s" % (i, nxt[0], i, enc(fmt(nxt[1]) if nxt[1] is not None else zero))
    return out


def fmt_point(p):
    return "%f %f" % p


def fmt_colour(c):
    return "%f %f %f" % c


def fmt_path(vertices):
    """vertices: (x, y) corners without control offsets."""
    out = "size=%d" % len(vertices)
    for i, (x, y) in enumerate(vertices):
        for name in ("cp", "v", "cn"):
            out += "&%s%d=%s" % (name, i, enc("%f %f" % (x, y)))
    return out


def prop(tag, prop_id, text, minimum=None, maximum=None):
    parts = [chunk(157, INT32, prop_id)]
    if minimum is not None:
        parts += [chunk(154, DOUBLE, minimum), chunk(155, DOUBLE, maximum)]
    parts.append(chunk(128, TEXT, text))
    return group(tag, *parts)


def rectangle(x, y, w, h):
    return [(x, y), (x + w, y), (x + w, y + h), (x, y + h)]


def wrapper(type_code, *body):
    return group(4, chunk(2, INT32, type_code), group(3, *body))


def video_format(width, height):
    return group(10, chunk(12, INT32, 0), chunk(13, INT32, width), chunk(14, INT32, height),
                 chunk(18, DOUBLE, 30.0), chunk(19, INT32, 1), chunk(20, INT32, 1))


def media_image(item_id, name, path, width, height, ref):
    return wrapper(2, chunk(142, INT32, item_id), chunk(8, TEXT, name), chunk(9, INT32, 5000),
                   video_format(width, height), chunk(11, INT64, ref), chunk(21, TEXT, path))


def object_common(object_id, name, transform, ref, *more):
    return [chunk(142, INT32, object_id), chunk(43, TEXT, name), chunk(44, INT32, 0),
            chunk(45, INT32, 0), chunk(46, INT32, 4000), transform, *more,
            chunk(52, INT32, 0), chunk(53, INT64, ref)]


def transform(ref, position, anchor=(0, 0), scale=(1, 1), parent=0, position_keys=()):
    parts = [chunk(54, INT64, ref),
             prop(55, 3, key_text(anchor, fmt=fmt_point)),
             prop(56, 4, key_text(position, position_keys, fmt=fmt_point)),
             prop(57, 5, key_text(scale, fmt=fmt_point)),
             chunk(58, BYTE, 1),
             prop(59, 6, key_text(0.0))]
    if parent:
        parts.append(chunk(61, INT64, parent))
    return group(47, *parts)


def mask(name, corners, feather, expansion):
    body = [prop(64, 16, key_text(None, fmt=lambda _: fmt_path(corners))),
            prop(65, 18, key_text(feather), 0.0, 100.0),
            prop(66, 17, key_text(1.0), 0.0, 1.0),
            prop(67, 19, key_text(expansion), -100.0, 100.0),
            chunk(150, BYTE, 1), chunk(149, TEXT, name)]
    return group(4, *body)


def blur_effect(radius):
    """Effect 16 in the current effect-list form, parameter 40 a radius."""
    param = wrapper(10000, chunk(157, INT32, 40), chunk(154, DOUBLE, 0.0),
                    chunk(155, DOUBLE, 100.0), chunk(156, DOUBLE, 1.0), chunk(138, BYTE, 1),
                    chunk(128, TEXT, key_text(radius)))
    return group(4, chunk(157, INT32, 30), chunk(134, INT32, 16), chunk(135, BYTE, 0),
                 chunk(151, BYTE, 1), group(136, param))


def older_effects():
    """Both older effect-list forms: a chain text (48) and items (133) whose
    parameters are number tracks, a colour as three byte tracks. Effect 1 is
    a one-parameter effect; 16 has a radius and a colour."""
    chain = chunk(62, TEXT, "size=2&type0=16&data0=" + enc("value=30") + "&type1=1&data1=" + enc("value=40"))
    number = group(4, chunk(137, INT32, 22), prop(139, 0, key_text(12.0, [(0, 12.0, None, None), (2000, 80.0, None, None)])))
    radius = group(4, chunk(137, INT32, 40), prop(139, 0, key_text(5.0)))
    colour = group(4, chunk(137, INT32, 41),
                   prop(139, 0, key_text(255.0, [(0, 0.0, None, None), (1000, 255.0, None, None)])),
                   prop(139, 0, key_text(51.0)),
                   prop(139, 0, key_text(102.0, [(500, 102.0, None, None)])))
    return [group(48, chain, chunk(63, INT32, 0)),
            group(133,
                  group(4, chunk(134, INT32, 1), chunk(135, BYTE, 1), group(136, number)),
                  group(4, chunk(134, INT32, 16), group(136, radius, colour)))]


def composition(item_id, name, width, height, ref, objects, extra=()):
    return wrapper(1, chunk(142, INT32, item_id), chunk(8, TEXT, name), chunk(9, INT32, 4000),
                   video_format(width, height), chunk(11, INT64, ref),
                   group(29, *objects), *extra,
                   group(36, chunk(37, DOUBLE, 25.0), chunk(38, DOUBLE, -40.0)),
                   chunk(40, DOUBLE, 2.0), chunk(39, BYTE, 1))


# References (saved addresses) used below.
REF_PHOTO, REF_COMP, REF_NESTED = 0x5000, 0x6000, 0x6100
REF_IMAGE_OBJ, REF_IMAGE_T = 0x7000, 0x7010
REF_SHAPE_OBJ, REF_SHAPE_T = 0x7100, 0x7110
REF_TEXT_OBJ, REF_TEXT_T = 0x7200, 0x7210
REF_DUMMY_OBJ, REF_DUMMY_T = 0x7300, 0x7310
REF_NEST_OBJ, REF_NEST_T = 0x7400, 0x7410


def image_object(object_id):
    """A 640 x 480 image that names its media item by the older reference 74,
    with a mask (feather and expansion), the blur effect and both older
    effect lists."""
    return wrapper(1001, *object_common(
        object_id, "photo", transform(REF_IMAGE_T, (200, 450), anchor=(320, 240), scale=(0.5, 0.5)),
        REF_IMAGE_OBJ,
        group(158, blur_effect(0.6)),
        group(49, mask("Mask 1", rectangle(0, 0, 320, 240), 0.5, 0.3))),
        chunk(42, INT32, 7), *older_effects(), chunk(74, INT64, REF_PHOTO))


def shape_object(object_id, stroke_on):
    """A rectangle whose parent is the image; the stroke switch is the
    older byte 78."""
    return wrapper(1003, *object_common(
        object_id, "box", transform(REF_SHAPE_T, (320, 240), parent=REF_IMAGE_T), REF_SHAPE_OBJ),
        chunk(168, INT32, 0),
        prop(76, 10, key_text(None, fmt=lambda _: fmt_path(rectangle(400, 300, 80, 60)))),
        group(77, prop(79, 12, key_text((1.0, 0.0, 0.0), fmt=fmt_colour)),
              prop(80, 13, key_text(6.0, [(0, 6.0, None, None), (1000, 12.0, None, None)]), 0.0, 10000.0),
              chunk(78, BYTE, 1 if stroke_on else 0)))


def text_object(object_id):
    return wrapper(1004, *object_common(
        object_id, "title", transform(REF_TEXT_T, (400, 100), anchor=(50, 20)), REF_TEXT_OBJ),
        group(82, chunk(157, INT32, 9), chunk(128, TEXT, "value=Hello")),
        group(94, prop(96, 12, key_text((0.0, 0.0, 1.0), fmt=fmt_colour)),
              prop(97, 13, key_text(4.0, [(0, 4.0, None, None)])),
              chunk(95, BYTE, 0)))


def dummy_object(object_id, parent=0, position=(60, 30)):
    return wrapper(1006, *object_common(
        object_id, "Parent", transform(REF_DUMMY_T, position, parent=parent), REF_DUMMY_OBJ))


def nested_object(object_id):
    return wrapper(1000, *object_common(
        object_id, "inner", transform(REF_NEST_T, (400, 300), anchor=(200, 100)), REF_NEST_OBJ),
        chunk(100, INT64, REF_NESTED))


def version_1():
    """An image object by reference into the older media list 7, its child
    shape (stroke kept) and a dummy, in an 800 x 600 composition."""
    project = group(6,
                    group(7, media_image(1, "photo", "C:\\media\\photo.png", 640, 480, REF_PHOTO)),
                    group(26, composition(2, "Scene", 800, 600, REF_COMP,
                                          [shape_object(11, True), image_object(10), dummy_object(12)])),
                    chunk(27, INT64, REF_COMP), chunk(28, INT32, 40))
    return document(1, chunk(1, TEXT, "1.0"), project)


def version_2():
    """Version 1's content with the stroke switched off, a text object, and a
    nested 400 x 200 composition shown by a composition object."""
    inner = composition(3, "Inner", 400, 200, REF_NESTED, [])
    scene = composition(2, "Scene", 800, 600, REF_COMP,
                        [text_object(13), shape_object(11, False), image_object(10),
                         dummy_object(12), nested_object(14)])
    project = group(6,
                    group(7, media_image(1, "photo", "C:\\media\\photo.png", 640, 480, REF_PHOTO)),
                    group(26, inner, scene),
                    chunk(27, INT64, REF_COMP), chunk(28, INT32, 50))
    return document(2, chunk(1, TEXT, "2.0"), project)


def parent_loop():
    """Two objects that name each other as parent."""
    a = wrapper(1006, *object_common(20, "a", transform(0x8010, (100, 100), parent=0x8110), 0x8000))
    b = wrapper(1006, *object_common(21, "b", transform(0x8110, (200, 200), parent=0x8010), 0x8100))
    project = group(6, group(26, composition(2, "Loop", 800, 600, REF_COMP, [a, b])),
                    chunk(27, INT64, REF_COMP))
    return document(2, chunk(1, TEXT, "2.0"), project)


def damaged_effects_and_references():
    """Older effect lists and media references that do not add up: a chain
    whose size is far beyond its entries and whose selected index names no
    effect; items whose parameter list comes before the effect id, that hold
    more parameter items than the effect has parameters (one a bare key
    text), name an unknown effect or are not items at all; references to a
    composition and to nothing."""
    chain = group(48, chunk(62, TEXT, "size=2000000000&type0=1"), chunk(63, INT32, 5))
    items = group(133,
                  group(4, group(136, group(4, prop(139, 0, key_text(3.0)))), chunk(134, INT32, 1)),
                  group(4, chunk(134, INT32, 1),
                        group(136, group(4, chunk(139, TEXT, key_text(7.0))),
                              group(4, prop(139, 0, key_text(8.0))),
                              group(4, prop(139, 0, key_text(9.0))))),
                  group(4, chunk(134, INT32, 9999), group(136, group(4, prop(139, 0, key_text(1.0))))),
                  group(5, chunk(134, INT32, 1)))
    first = wrapper(1001, *object_common(30, "first", transform(0x9010, (400, 300)), 0x9000),
                    chain, items, chunk(74, INT64, REF_COMP))
    second = wrapper(1001, *object_common(31, "second", transform(0x9110, (400, 300)), 0x9100),
                     chunk(74, INT64, 0x1234))
    project = group(6, group(26, composition(2, "Scene", 800, 600, REF_COMP, [first, second])),
                    chunk(27, INT64, REF_COMP))
    return document(1, chunk(1, TEXT, "1.0"), project)


def fmt_circle(cx, cy, r):
    """A closed path of four curves through the circle's extremes; the
    control points sit at the usual 0.5523 r along the tangents."""
    k = 0.5523 * r
    corners = [((cx + r, cy), (0, -k), (0, k)), ((cx, cy + r), (k, 0), (-k, 0)),
               ((cx - r, cy), (0, k), (0, -k)), ((cx, cy - r), (-k, 0), (k, 0))]
    out = "size=4"
    for i, ((x, y), cp, cn) in enumerate(corners):
        for name, (dx, dy) in (("cp", cp), ("v", (0, 0)), ("cn", cn)):
            out += "&%s%d=%s" % (name, i, enc("%f %f" % (x + dx, y + dy)))
    return out


def huge_mask():
    """A mask with the numbers of a damaged project: a circle around the
    frame a hundred million frames wide, an expansion and a feather far past
    their ranges. Drawing it took seconds and hundreds of megabytes when the
    work followed these numbers instead of the picture."""
    body = group(4, prop(64, 16, key_text(None, fmt=lambda _: fmt_circle(400.0, 300.0, 1e11))),
                 prop(65, 18, key_text(1e300), 0.0, 100.0),
                 prop(66, 17, key_text(1.0), 0.0, 1.0),
                 prop(67, 19, key_text(1e300), -100.0, 100.0),
                 chunk(150, BYTE, 1), chunk(149, TEXT, "Huge"))
    masked = wrapper(1006, *object_common(40, "masked", transform(0xA010, (400, 300)), 0xA000, group(49, body)))
    project = group(6, group(26, composition(2, "Scene", 800, 600, REF_COMP, [masked])),
                    chunk(27, INT64, REF_COMP))
    return document(2, chunk(1, TEXT, "2.0"), project)


def older_effect_items():
    """A red box (no outline) whose older effect list (133) is written the
    way the older program wrote its effect nodes: each item with the node's
    own header (157, before the effect id), the effect id, selected and
    enabled bytes, then the older parameter list, each parameter item with
    its id (137) and its number track as a whole property group (157, range,
    factor, display flag, own address, key text). Black and White at 100,
    selected, then Sepia at 30, switched off."""
    def parameter(param_id, ref, text, maximum=100.0):
        track = group(139, chunk(157, INT32, param_id), chunk(154, DOUBLE, 0.0), chunk(155, DOUBLE, maximum),
                      chunk(156, DOUBLE, 1.0), chunk(138, BYTE, 1), chunk(127, INT64, ref),
                      chunk(128, TEXT, text))
        return group(4, chunk(137, INT32, param_id), track)

    def item(node_id, effect_id, selected, enabled, *parameters):
        return group(4, chunk(157, INT32, node_id), chunk(134, INT32, effect_id), chunk(135, BYTE, selected),
                     chunk(151, BYTE, enabled), group(136, *parameters))

    effects = group(133,
                    item(21, 1, 1, 1, parameter(22, 0xB100, key_text(100.0))),
                    item(23, 2, 0, 0, parameter(24, 0xB200, key_text(30.0))))
    box = wrapper(1003, *object_common(
        41, "box", transform(0xB010, (400, 300), anchor=(400, 300)), 0xB000, effects),
        chunk(168, INT32, 0),
        prop(76, 10, key_text(None, fmt=lambda _: fmt_path(rectangle(200, 150, 400, 300)))),
        prop(75, 11, key_text((1.0, 0.0, 0.0), fmt=fmt_colour)),
        group(77, prop(79, 12, key_text((0.0, 0.0, 0.0), fmt=fmt_colour)),
              prop(80, 13, key_text(0.0)), chunk(78, BYTE, 0)))
    project = group(6, group(26, composition(2, "Scene", 800, 600, REF_COMP, [box])),
                    chunk(27, INT64, REF_COMP))
    return document(2, chunk(1, TEXT, "2.0"), project)


FIXTURES = {
    "legacy-huge-mask.apj": huge_mask,
    "legacy-damaged-lists.apj": damaged_effects_and_references,
    "legacy-v1.apj": version_1,
    "legacy-v2.apj": version_2,
    "legacy-parent-loop.apj": parent_loop,
    "legacy-effect-items.apj": older_effect_items,
}


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if a != "--check"]
    folder = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
    stale = []
    for name, make in FIXTURES.items():
        path = os.path.join(folder, name)
        data = make()
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            os.makedirs(folder, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("fixtures differ from what the script writes: " + ", ".join(stale))
        return 1
    print("%s %d fixtures" % ("checked" if check else "wrote", len(FIXTURES)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
