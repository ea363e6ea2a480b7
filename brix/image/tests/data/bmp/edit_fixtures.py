#!/usr/bin/env python3
"""Fixtures ImageMagick does not write itself, made by editing its files:
rle4.bmp (pal4.bmp's indexes as 4-bit runs), topdown24.bmp (v3-rgb24.bmp with
a negative height and its rows reversed), v4-rgb24.bmp (v5-rgb24.bmp with the
header cut to the 108-byte version 4 layout)."""
import struct

def fields(b):
    off = struct.unpack('<I', b[10:14])[0]
    hs, w, h, planes, bits = struct.unpack('<IiiHH', b[14:30])
    return off, hs, w, h, bits

# RLE4 from the 4-bit rows: runs where neighbours repeat, absolute runs otherwise.
b = open('pal4.bmp', 'rb').read()
off, hs, w, h, bits = fields(b)
stride = ((w * 4 + 31) // 32) * 4
rows = []
for y in range(h):
    r = b[off + y * stride: off + (y + 1) * stride]
    rows.append([(r[x // 2] >> 4) if x % 2 == 0 else (r[x // 2] & 15) for x in range(w)])
out = bytearray()
for y, idx in enumerate(rows):
    x = 0
    while x < w:
        n = 1
        while x + n < w and n < 255 and idx[x + n] == idx[x]:
            n += 1
        if n >= 3 or w - x < 3:
            out += bytes((n, (idx[x] << 4) | idx[x]))
            x += n
            continue
        # absolute run up to the next repeat of three
        m = 0
        while x + m < w and m < 255 and not (x + m + 2 < w and idx[x + m] == idx[x + m + 1] == idx[x + m + 2]):
            m += 1
        if m < 3:
            out += bytes((m, (idx[x] << 4) | (idx[x + 1] if m > 1 else 0)))
            x += m
            continue
        data = bytearray()
        for i in range(0, m, 2):
            hi = idx[x + i]
            lo = idx[x + i + 1] if i + 1 < m else 0
            data.append((hi << 4) | lo)
        if len(data) % 2:
            data.append(0)
        out += bytes((0, m)) + data
        x += m
    out += bytes((0, 0)) if y < h - 1 else bytes((0, 1))
head = bytearray(b[:off])
struct.pack_into('<I', head, 30, 2)          # BI_RLE4
struct.pack_into('<I', head, 34, len(out))   # image size
struct.pack_into('<I', head, 2, len(head) + len(out))
open('rle4.bmp', 'wb').write(bytes(head) + bytes(out))

# Top-down 24-bit.
b = open('v3-rgb24.bmp', 'rb').read()
off, hs, w, h, bits = fields(b)
stride = ((w * 24 + 31) // 32) * 4
rows = [b[off + y * stride: off + (y + 1) * stride] for y in range(h)]
head = bytearray(b[:off])
struct.pack_into('<i', head, 22, -h)
open('topdown24.bmp', 'wb').write(bytes(head) + b''.join(reversed(rows)))

# Version 4 header: the first 108 bytes of the version 5 one.
b = open('v5-rgb24.bmp', 'rb').read()
off, hs, w, h, bits = fields(b)
head = bytearray(b[:14 + 108])
struct.pack_into('<I', head, 14, 108)
struct.pack_into('<I', head, 10, off - 16)
struct.pack_into('<I', head, 2, len(b) - 16)
open('v4-rgb24.bmp', 'wb').write(bytes(head) + b[off:])
