#!/usr/bin/env python3
"""Checks the project file with Python's struct module alone: reads the
sample project the model writes (tags, their order, saved references and
value encodings) and writes a project by hand that the model must read."""
import os
import struct
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402

wine_run, tool, workdir = sys.argv[1:4]


def windows(path):
    return "Z:" + path.replace("/", "\\")


def tags(chunks):
    return [c[0] for c in chunks]


def layout(chunks):
    """(tag, value type) of each chunk, in order."""
    return [(c[0], c[1]) for c in chunks]


# Value types of the container: group, byte, i32, i64, float, double, text, blob.
G, B, I, L, F, D, T, X = 0, 1, 2, 3, 4, 5, 6, 7


def child(chunks, tag):
    found = [c[2] for c in chunks if c[0] == tag]
    assert len(found) == 1, "tag %d: %d chunks in %s" % (tag, len(found), tags(chunks))
    return found[0]


def wrappers(chunks):
    """(type code, body) of each item wrapper of a node list."""
    out = []
    for tag, kind, value in chunks:
        assert (tag, kind) == (4, 0) and tags(value) == [2, 3], (tag, kind, tags(value))
        out.append((child(value, 2), child(value, 3)))
    return out


# --- the model writes, Python reads -------------------------------------
path = os.path.join(workdir, "sample.apj")
if os.path.exists(path):
    os.remove(path)
subprocess.run([wine_run, tool, "write", windows(path)], check=True)
data = open(path, "rb").read()
magic, container, fmt, version = struct.unpack_from("<4sHiH", data, 0)
assert (magic, container, fmt, version) == (b"lsdf", 1, 25, 4), (magic, container, fmt, version)
root_tag, root_type, root_size = struct.unpack_from("<HHQ", data, 12)
assert (root_tag, root_type) == (0, 0) and len(data) == 24 + root_size + 4
assert data[-4:] == b"lsdf"
root = parse(data, 24, 24 + root_size)
assert layout(root) == [(1, T), (6, G)], layout(root)
assert child(root, 1) == "9.48"
project = child(root, 6)
assert layout(project) == [(26, G), (27, L), (28, I)], layout(project)

items = wrappers(child(project, 26))
assert [t for t, _ in items] == [1, 1, 2, 3, 4], [t for t, _ in items]
ITEM = [(142, I), (8, T), (9, I), (10, G), (11, L)]
COMPOSITION = ITEM + [(144, D), (29, G), (30, L), (31, I), (131, L), (140, I), (159, I), (32, G), (160, G),
                      (36, G), (40, D), (41, D), (179, B)]
MEDIA_FILE = ITEM + [(21, T)]
SOUND = MEDIA_FILE + [(23, I), (24, I), (25, I)]
assert layout(items[0][1]) == COMPOSITION, layout(items[0][1])
assert layout(items[2][1]) == MEDIA_FILE
assert layout(items[3][1]) == MEDIA_FILE + [(22, G)] and layout(child(items[3][1], 22)) == SOUND
assert layout(items[4][1]) == SOUND
main, inner = items[0][1], items[1][1]
assert child(main, 8) == "Main" and child(inner, 8) == "Inner"
assert abs(child(main, 144) - 16 / 9) < 1e-12
assert child(child(main, 10), 18) == 25.0
assert layout(child(main, 10)) == [(t, D if t == 18 else I) for t in range(12, 21)]
assert child(project, 27) == child(main, 11), "active composition"
assert child(main, 140) == 1234
assert [child(child(main, 32), t) for t in (33, 34, 35)] == [0.25, 0.5, 0.75]
assert layout(child(main, 32)) == [(33, D), (34, D), (35, D)] and layout(child(main, 36)) == [(37, D), (38, D)]
GRADIENT = [(161, F), (162, F), (163, F), (164, F), (172, I), (165, G)]
STOP = [(166, F), (167, I)]
assert layout(child(main, 160)) == GRADIENT and all(layout(s[2]) == STOP for s in child(child(main, 160), 165))
assert child(child(main, 160), 172) == 1
assert child(items[4][1], 23) == 44100 and child(items[4][1], 21) == "C:\\media\\song.wav"

COMMON = [(142, I), (43, T), (44, I), (45, I), (46, I), (47, G), (158, G), (49, G), (50, G), (143, I), (152, D),
          (51, B), (52, I), (53, L), (177, G), (178, G), (197, I)]
OWN = {
    1000: [(100, L)],
    1001: [(146, G)],
    1002: [(148, G)],
    1003: [(168, I), (75, G), (169, G), (165, G), (76, G), (77, G)],
    1004: [(141, B), (82, G), (170, I), (83, G), (171, G), (84, G), (88, G), (94, G), (190, G)],
    1005: [(147, G)],
    1006: [],
}
# A value property: id, range, display factor and flag, own reference, key text.
PROPERTY = [(157, I), (154, D), (155, D), (156, D), (138, B), (127, L), (128, T)]
objects = {}
for code, body in wrappers(child(main, 29)):
    assert layout(body) == COMMON + OWN[code], (code, layout(body))
    assert layout(child(body, 50)) == PROPERTY
    objects[child(body, 43)] = (code, body)
assert sorted(objects) == ["Box", "Cat", "Clip", "Inner", "Parent", "Song", "Title"], sorted(objects)

box = objects["Box"][1]
transform = child(box, 47)
assert layout(transform) == [(54, L), (55, G), (56, G), (57, G), (58, B), (59, G), (60, G), (61, L)]
assert all(layout(child(transform, t)) == PROPERTY for t in (55, 56, 57, 59, 60))
assert child(transform, 61) == child(child(objects["Parent"][1], 47), 54), "parent link"
assert child(child(objects["Parent"][1], 47), 61) == 0
assert child(main, 30) == child(box, 53), "edit target"
path_group = child(box, 76)
assert child(main, 131) == child(path_group, 127), "bound property"
assert child(objects["Inner"][1], 100) == child(inner, 11), "nested composition"
assert child(box, 197) == 2 and child(box, 52) == 8 | 16
assert [c[2] for c in child(box, 178)] == [struct.unpack("<f", struct.pack("<f", r * 0.002))[0] for r in (5, 7)]
assert layout(child(box, 178)) == [(4, F), (4, F)] and layout(child(box, 177)) == [(4, G), (4, G)]
assert all(layout(p[2]) == [(37, D), (38, D)] for p in child(box, 177)) and child(child(box, 177)[1][2], 38) == 0.04
stops = child(box, 165)
assert [child(s[2], 167) for s in stops] == [0x000000, 0xFFFFFF, 0xFF0000], "colours are 0xRRGGBB"
assert [child(s[2], 166) for s in stops] == [0.0, 1.0, 0.25] and all(layout(s[2]) == STOP for s in stops)
assert layout(child(box, 75)) == PROPERTY and layout(child(box, 169)) == PROPERTY
assert layout(child(box, 77)) == [(79, G), (80, G)] and layout(child(box, 76))[:7] == PROPERTY
position = child(child(transform, 56), 128)
assert "keys=2" in position and "position1=1000.000000" in position and "," not in position, position
mask = child(box, 49)
assert tags(mask) == [4] and layout(mask[0][2]) == [(64, G), (65, G), (66, G), (67, G), (68, B), (150, B), (149, T)]
assert all(layout(child(mask[0][2], t)) == PROPERTY for t in (65, 66, 67))
assert child(mask[0][2], 149) == "Mask 1"

cat = objects["Cat"][1]
effects = child(cat, 158)
assert tags(effects) == [4]
effect = effects[0][2]
assert layout(effect) == [(157, I), (134, I), (135, B), (151, B), (136, G)]
assert child(effect, 134) == 16 and child(effect, 151) == 0
params = wrappers(child(effect, 136))
assert [t for t, _ in params] == [10000, 10002] and child(params[0][1], 157) == 40
assert all(layout(body) == PROPERTY for _, body in params)
assert layout(child(cat, 146)) == MEDIA_FILE
assert child(cat, 152) == 1.5 and child(cat, 44) == 100

title = objects["Title"][1]
text = child(title, 82)
assert layout(text) == PROPERTY[:6] + [(158, T), (128, T)] and "rtf" in child(text, 158), layout(text)
assert urllib.parse.parse_qs(child(text, 128))["value"] == ["Hello, world"], child(text, 128)
assert child(child(title, 84), 86) == 36.0 and layout(child(title, 84)) == [(85, T), (86, F), (87, I)]
assert layout(child(title, 88)) == [(89, I), (90, I), (91, I), (92, I), (93, B)]
assert layout(child(title, 94)) == [(96, G), (97, G)]
animation = child(title, 190)
assert layout(animation) == [(191, I), (192, G), (195, G), (196, G)] and child(animation, 191) == 3, tags(animation)


# --- Python writes, the model reads -------------------------------------
def chunk(tag, kind, payload):
    return struct.pack("<HHQ", tag, kind, len(payload)) + payload


def group(tag, *children):
    return chunk(tag, 0, b"".join(children))


def text(tag, value):
    return chunk(tag, 6, value.encode("utf-8") + b"\0")


def i32(tag, value):
    return chunk(tag, 2, struct.pack("<i", value))


def i64(tag, value):
    return chunk(tag, 3, struct.pack("<q", value))


def wrapper(code, *body):
    return group(4, i32(2, code), group(3, *body))


KEYS = ("value=0.000000 0.000000&userdata=2&keys=2&position0=0.000000&value0=0.250000 0.500000&userdata0=0&"
        "prevcpposition0=0.000000&prevcpvalue0=0.000000 0.000000&nextcpposition0=0.000000&"
        "nextcpvalue0=0.000000 0.000000&position1=1000.000000&value1=-0.500000 1.000000&userdata1=0&"
        "prevcpposition1=0.000000&prevcpvalue1=0.000000 0.000000&nextcpposition1=0.000000&"
        "nextcpvalue1=0.000000 0.000000")
anchor = wrapper(1006, text(43, "Anchor"), group(47, i64(54, 0x1111), i64(61, 0)), i64(53, 0x2222))
mover = wrapper(1003, text(43, "Mover"), group(47, i64(54, 0x3333), group(56, text(128, KEYS.replace(" ", "%20"))), i64(61, 0x1111)),
                i32(168, 1))
stage = wrapper(1, i32(142, 7), text(8, "Stage"), chunk(144, 5, struct.pack("<d", 4 / 3)), group(29, anchor, mover),
                i64(11, 0x4444))
body = text(1, "9.48") + group(6, group(26, stage), i64(27, 0x4444), i32(28, 50))
root = chunk(0, 0, body)
handmade = os.path.join(workdir, "handmade.apj")
with open(handmade, "wb") as f:
    f.write(struct.pack("<4sHiH", b"lsdf", 1, 25, 4) + root + b"lsdf")
out = subprocess.run([wine_run, tool, "read", windows(handmade)], check=True, capture_output=True, text=True).stdout
lines = [line.strip() for line in out.splitlines() if line.strip()]
expected = [
    "composition Stage 4:3 active",
    "object Dummy Anchor parent=- position=0.000,0.000..0.000,0.000",
    "object Shape Mover parent=Anchor position=0.250,0.500..-0.500,1.000",
]
assert lines == expected, lines
print("project file checked both ways")
