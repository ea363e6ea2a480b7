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
assert [(t, k) for t, k, _ in root] == [(1, 6), (6, 0)], [(t, k) for t, k, _ in root]
assert child(root, 1) == "9.48"
project = child(root, 6)
assert tags(project) == [26, 27, 28], tags(project)
assert [k for _, k, _ in project] == [0, 3, 2]

items = wrappers(child(project, 26))
assert [t for t, _ in items] == [1, 1, 2, 3, 4], [t for t, _ in items]
ITEM = [142, 8, 9, 10, 11]
COMPOSITION = ITEM + [144, 29, 30, 31, 131, 140, 159, 32, 160, 36, 40, 41, 179]
assert tags(items[0][1]) == COMPOSITION, tags(items[0][1])
assert tags(items[2][1]) == ITEM + [21]
assert tags(items[3][1]) == ITEM + [21, 22]
assert tags(items[4][1]) == ITEM + [21, 23, 24, 25]
main, inner = items[0][1], items[1][1]
assert child(main, 8) == "Main" and child(inner, 8) == "Inner"
assert abs(child(main, 144) - 16 / 9) < 1e-12
assert child(child(main, 10), 18) == 25.0
assert tags(child(main, 10)) == list(range(12, 21))
assert child(project, 27) == child(main, 11), "active composition"
assert child(main, 140) == 1234
assert [child(child(main, 32), t) for t in (33, 34, 35)] == [0.25, 0.5, 0.75]
assert tags(child(main, 160)) == [161, 162, 163, 164, 172, 165]
assert child(child(main, 160), 172) == 1
assert child(items[4][1], 23) == 44100 and child(items[4][1], 21) == "C:\\media\\song.wav"

COMMON = [142, 43, 44, 45, 46, 47, 158, 49, 50, 143, 152, 51, 52, 53, 177, 178, 197]
OWN = {
    1000: [100],
    1001: [146],
    1002: [148],
    1003: [168, 75, 169, 165, 76, 77],
    1004: [141, 82, 170, 83, 171, 84, 88, 94, 190],
    1005: [147],
    1006: [],
}
objects = {}
for code, body in wrappers(child(main, 29)):
    assert tags(body) == COMMON + OWN[code], (code, tags(body))
    objects[child(body, 43)] = (code, body)
assert sorted(objects) == ["Box", "Cat", "Clip", "Inner", "Parent", "Song", "Title"], sorted(objects)

box = objects["Box"][1]
transform = child(box, 47)
assert tags(transform) == [54, 55, 56, 57, 58, 59, 60, 61], tags(transform)
assert child(transform, 61) == child(child(objects["Parent"][1], 47), 54), "parent link"
assert child(child(objects["Parent"][1], 47), 61) == 0
assert child(main, 30) == child(box, 53), "edit target"
path_group = child(box, 76)
assert child(main, 131) == child(path_group, 127), "bound property"
assert child(objects["Inner"][1], 100) == child(inner, 11), "nested composition"
assert child(box, 197) == 2 and child(box, 52) == 8 | 16
assert [c[2] for c in child(box, 178)] == [struct.unpack("<f", struct.pack("<f", r * 0.002))[0] for r in (5, 7)]
assert tags(child(box, 177)) == [4, 4] and child(child(box, 177)[1][2], 38) == 0.04
stops = child(box, 165)
assert [child(s[2], 167) for s in stops] == [0x000000, 0xFFFFFF, 0xFF0000], "colours are 0xRRGGBB"
assert [child(s[2], 166) for s in stops] == [0.0, 1.0, 0.25]
position = child(child(transform, 56), 128)
assert "keys=2" in position and "position1=1000.000000" in position and "," not in position, position
mask = child(box, 49)
assert tags(mask) == [4] and tags(mask[0][2]) == [64, 65, 66, 67, 68, 150, 149]
assert child(mask[0][2], 149) == "Mask 1"

cat = objects["Cat"][1]
effects = child(cat, 158)
assert tags(effects) == [4]
effect = effects[0][2]
assert tags(effect) == [157, 134, 135, 151, 136] and child(effect, 134) == 16 and child(effect, 151) == 0
params = wrappers(child(effect, 136))
assert [t for t, _ in params] == [10000, 10002] and child(params[0][1], 157) == 40
assert tags(child(cat, 146)) == ITEM + [21]
assert child(cat, 152) == 1.5 and child(cat, 44) == 100

title = objects["Title"][1]
text = child(title, 82)
assert tags(text)[-2:] == [158, 128] and "rtf" in child(text, 158), tags(text)
assert urllib.parse.parse_qs(child(text, 128))["value"] == ["Hello, world"], child(text, 128)
assert child(child(title, 84), 86) == 36.0
animation = child(title, 190)
assert tags(animation) == [191, 192, 195, 196] and child(animation, 191) == 3, tags(animation)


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
