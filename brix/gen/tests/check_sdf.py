#!/usr/bin/env python3
"""Reads a tagged-chunk container written by the sample program with
Python's struct module alone and checks every header, size and value."""
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from sdf_chunks import parse  # noqa: E402

wine_run, sample, workdir = sys.argv[1:4]
path = os.path.join(workdir, "sample.sdf")
if os.path.exists(path):
    os.remove(path)
subprocess.run([wine_run, sample, "Z:" + path.replace("/", "\\")], check=True)
data = open(path, "rb").read()


magic, container, fmt, version = struct.unpack_from("<4sHiH", data, 0)
assert (magic, container, fmt, version) == (b"lsdf", 1, 25, 4), (magic, container, fmt, version)
root_tag, root_type, root_size = struct.unpack_from("<HHQ", data, 12)
assert (root_tag, root_type) == (0, 0)
assert len(data) == 24 + root_size + 4, "file size %d, root %d" % (len(data), root_size)
assert data[-4:] == b"lsdf", data[-4:]

blob = bytes(i % 251 for i in range(10000))
expected = [
    (1, 6, "9.48"),
    (2, 0, [
        (3, 2, -7),
        (4, 3, -5000000000),
        (5, 5, 3.25),
        (6, 4, -0.5),
        (7, 1, 1),
        (8, 0, []),
        (9, 0, [(10, 6, "Gr\u00fc\u00dfe \u20ac"), (11, 7, blob)]),
    ]),
    (12, 6, ""),
    (13, 7, b""),
]
found = parse(data, 24, 24 + root_size)
assert found == expected, found
os.remove(path)
print("sample container read by the independent reader: %d bytes" % len(data))
