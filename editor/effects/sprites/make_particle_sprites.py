#!/usr/bin/env python3
"""Draws the built-in particle sprites as 8-bit RGBA PNG files (Python
standard library only). The sprites are drawn light, mostly white, because
the particle drawing multiplies them by each particle's colour.

  make_particle_sprites.py OUTPUT_FOLDER     writes every sprite
  make_particle_sprites.py --check FOLDER    decodes every sprite of FOLDER
                                              and checks names and sizes
"""
import math
import os
import struct
import sys
import zlib

FLAKE_SIDE = 256
PETAL_SIDE = 256
LARGE_SIDE = 512
FLAME_SIZE = (384, 512)
FLAKE_COLOUR = (0.94, 0.96, 1.0)


def flake_names():
    names = []
    for f in range(1, 12):
        names += ['flake%02d.png' % f, 'flake%02d-dof1.png' % f, 'flake%02d-dof2.png' % f]
    return names


def expected_sizes():
    sizes = {'balloon.png': (LARGE_SIDE, LARGE_SIDE), 'sparkle.png': (LARGE_SIDE, LARGE_SIDE)}
    for name in flake_names():
        sizes[name] = (FLAKE_SIDE, FLAKE_SIDE)
    for i in range(1, 6):
        sizes['petalsprite%d.png' % i] = (PETAL_SIDE, PETAL_SIDE)
    for i in range(1, 8):
        sizes['flame%d.png' % i] = FLAME_SIZE
    return sizes


# ---- PNG

def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, width, height, rgba):
    """rgba: bytearray of width x height x 4 bytes, rows top-down."""
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]
    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + png_chunk(b'IDAT', zlib.compress(bytes(raw), 9)) +
                png_chunk(b'IEND', b''))


def read_png_size(path):
    """(width, height) of an 8-bit RGBA PNG whose chunks and pixel data are
    whole; raises ValueError otherwise."""
    data = open(path, 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG')
    pos, idat, size = 8, b'', None
    while pos < len(data):
        length, = struct.unpack('>I', data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        crc, = struct.unpack('>I', data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError('bad CRC')
        if kind == b'IHDR':
            w, h, depth, colour = struct.unpack('>IIBB', body[:10])
            if (depth, colour) != (8, 6):
                raise ValueError('not 8-bit RGBA')
            size = (w, h)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    if size is None or len(zlib.decompress(idat)) != size[1] * (size[0] * 4 + 1):
        raise ValueError('pixel data does not fit the size')
    return size


# ---- drawing helpers

def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def smooth_edge(distance, width):
    """1 inside (distance <= 0), falling to 0 over width pixels outside."""
    return clamp01(0.5 - distance / width)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) floats 0..1, sampled at pixel centres."""
    out = bytearray(width * height * 4)
    i = 0
    for y in range(height):
        for x in range(width):
            r, g, b, a = shade(x + 0.5, y + 0.5)
            out[i] = int(clamp01(r) * 255 + 0.5)
            out[i + 1] = int(clamp01(g) * 255 + 0.5)
            out[i + 2] = int(clamp01(b) * 255 + 0.5)
            out[i + 3] = int(clamp01(a) * 255 + 0.5)
            i += 4
    return out


def box_blur_alpha(rgba, width, height, radius, colour, passes=2):
    """The sprite's alpha blurred by box passes on each axis (close to a
    Gaussian), under one even colour: a flake is nearly one colour, so its
    blurred versions need nothing more."""
    plane = [rgba[i * 4 + 3] / 255.0 for i in range(width * height)]
    span = 2 * radius + 1
    for _ in range(passes):
        for y in range(height):
            row = plane[y * width:(y + 1) * width]
            acc = sum(row[0:radius + 1]) + row[0] * radius
            out = []
            for x in range(width):
                out.append(acc / span)
                acc += row[min(x + radius + 1, width - 1)] - row[max(x - radius, 0)]
            plane[y * width:(y + 1) * width] = out
        for x in range(width):
            col = plane[x::width]
            acc = sum(col[0:radius + 1]) + col[0] * radius
            for y in range(height):
                plane[y * width + x] = acc / span
                acc += col[min(y + radius + 1, height - 1)] - col[max(y - radius, 0)]
    rgb = bytes(int(clamp01(c) * 255 + 0.5) for c in colour)
    out = bytearray(width * height * 4)
    for i in range(width * height):
        out[i * 4:i * 4 + 3] = rgb
        out[i * 4 + 3] = int(clamp01(plane[i]) * 255 + 0.5)
    return out


# ---- the sprites

def balloon():
    s = LARGE_SIDE
    cx, cy, rx, ry = s * 0.5, s * 0.4, s * 0.3, s * 0.36

    def shade(x, y):
        nx, ny = (x - cx) / rx, (y - cy) / ry
        d = (math.hypot(nx, ny) - 1) * min(rx, ry)
        body = smooth_edge(d, 2.0)
        # Light from the upper left: a soft highlight, a darker lower rim.
        light = clamp01(1 - math.hypot(nx + 0.35, ny + 0.45) / 0.5)
        tone = 0.78 + 0.22 * light - 0.18 * clamp01(math.hypot(nx, ny) - 0.6)
        knot_y = cy + ry
        knot = smooth_edge(segment_distance(x, y, cx, knot_y - 4, cx, knot_y + s * 0.03) - s * 0.018, 2.0)
        string_x = cx + math.sin((y - knot_y) / (s * 0.05)) * s * 0.012
        string = smooth_edge(abs(x - string_x) - 1.2, 1.5) if knot_y < y < s * 0.99 else 0.0
        a = max(body, knot, string * 0.8)
        t = tone if body >= max(knot, string) else 0.75
        return (t, t, t, a)
    return render(s, s, shade)


def sparkle():
    s = LARGE_SIDE
    c = s * 0.5

    def shade(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        r = math.hypot(dx, dy)
        core = clamp01(1 - r / 0.22) ** 1.5
        halo = clamp01(1 - r) ** 3 * 0.45
        rays = (clamp01(1 - abs(dx) / 0.035) * clamp01(1 - abs(dy)) ** 2 +
                clamp01(1 - abs(dy) / 0.035) * clamp01(1 - abs(dx)) ** 2)
        u, v = (dx + dy) * 0.7071, (dx - dy) * 0.7071
        diagonal = 0.5 * (clamp01(1 - abs(u) / 0.025) * clamp01(1 - abs(v) / 0.6) ** 2 +
                          clamp01(1 - abs(v) / 0.025) * clamp01(1 - abs(u) / 0.6) ** 2)
        return (1, 1, 1, max(core, halo, rays, diagonal))
    return render(s, s, shade)


def flake_segments(f):
    """One arm of flake f along +x, with its side branches on the upper side
    (the drawing mirrors them): segments in units of the flake's radius."""
    segments = [(0.0, 0.0, 0.95, 0.0)]
    branch_count = 1 + f % 3
    for k in range(branch_count):
        at = 0.3 + 0.55 * (k + 1) / (branch_count + 1) + 0.04 * (f % 2)
        length = (0.38 - 0.09 * k) * (0.7 + 0.06 * (f % 5))
        angle = math.radians(40 + 8 * ((f + k) % 4))
        segments.append((at, 0.0, at + length * math.cos(angle), length * math.sin(angle)))
    if f % 4 == 0:
        segments.append((0.22, 0.0, 0.22 + 0.1, 0.16))  # an inner ring of short spurs
    return segments


def flake(f):
    s = FLAKE_SIDE
    c, radius = s * 0.5, s * 0.46
    segments = flake_segments(f)
    thickness = (0.028 + 0.006 * (f % 3)) * radius
    hexagon = 0.12 + 0.03 * (f % 4)  # the solid centre's size

    def shade(x, y):
        dx, dy = (x - c) / radius, (y - c) / radius
        angle = math.atan2(dy, dx) % (math.pi / 3)
        if angle > math.pi / 6:
            angle = math.pi / 3 - angle  # fold onto a twelfth of the turn
        r = math.hypot(dx, dy)
        px, py = r * math.cos(angle), r * math.sin(angle)
        d = min(segment_distance(px, py, *seg) for seg in segments) * radius - thickness
        d = min(d, (r - hexagon) * radius)
        a = smooth_edge(d, 1.5)
        return FLAKE_COLOUR + (a,)
    return render(s, s, shade)


def petal(i):
    s = PETAL_SIDE
    c = s * 0.5
    length, width = 0.9 - 0.05 * i, 0.45 + 0.08 * (i % 3)
    notch = 0.08 if i % 2 else 0.0
    tilt = math.radians(15 * (i - 2))

    def shade(x, y):
        dx, dy = (x - c) / c, (y - c) / c
        u = dx * math.cos(tilt) + dy * math.sin(tilt)
        v = -dx * math.sin(tilt) + dy * math.cos(tilt)
        # A teardrop along v: wide near the top, pointed at the stem.
        t = (v + length) / (2 * length)
        half = width * math.sin(math.pi * clamp01(t) ** 0.8) * 0.9
        inside = abs(u) - half
        if notch and t > 0.9:
            inside = max(inside, notch * 2 - abs(u) * 3)
        d = max(inside, -t, t - 1) * c
        a = smooth_edge(d, 1.5) * (0.85 + 0.15 * clamp01(1 - t))
        vein = clamp01(1 - abs(u) / 0.02) * 0.08
        return (1.0, 0.84 + 0.1 * t - vein, 0.9 + 0.05 * t - vein, a)
    return render(s, s, shade)


def flame(i):
    w, h = FLAME_SIZE
    lean = 0.06 * (i - 3)
    height = 0.8 + 0.025 * (i % 4)
    girth = 0.5 + 0.06 * (i % 3)

    def shade(x, y):
        u, v = x / w * 2 - 1, 1 - y / h  # v = 0 at the bottom
        base = 0.15
        t = (v - base) / height
        if t < 0:
            r = math.hypot(u / girth, t * height / 0.12)  # the rounded bottom
        else:
            radius = girth * (1 - clamp01(t)) ** 0.55
            centre = lean * t * t + 0.04 * math.sin(t * (6 + i))
            r = abs(u - centre) / radius if radius > 1e-6 else 9.0
        a = clamp01(1 - r) ** 0.9
        return (1.0, 1.0, 1.0, a)
    return render(w, h, shade)


def make_all(folder):
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, 'balloon.png'), LARGE_SIDE, LARGE_SIDE, balloon())
    write_png(os.path.join(folder, 'sparkle.png'), LARGE_SIDE, LARGE_SIDE, sparkle())
    for f in range(1, 12):
        sharp = flake(f)
        write_png(os.path.join(folder, 'flake%02d.png' % f), FLAKE_SIDE, FLAKE_SIDE, sharp)
        # Depth of field: two progressively blurred versions.
        for level, radius in ((1, 3), (2, 7)):
            write_png(os.path.join(folder, 'flake%02d-dof%d.png' % (f, level)), FLAKE_SIDE, FLAKE_SIDE,
                      box_blur_alpha(sharp, FLAKE_SIDE, FLAKE_SIDE, radius, FLAKE_COLOUR))
    for i in range(1, 6):
        write_png(os.path.join(folder, 'petalsprite%d.png' % i), PETAL_SIDE, PETAL_SIDE, petal(i))
    for i in range(1, 8):
        write_png(os.path.join(folder, 'flame%d.png' % i), FLAME_SIZE[0], FLAME_SIZE[1], flame(i))


def check(folder):
    sizes = expected_sizes()
    present = sorted(n for n in os.listdir(folder) if n.endswith('.png'))
    if present != sorted(sizes):
        print('sprite names differ: %s' % sorted(set(present) ^ set(sizes)))
        return 1
    for name, size in sorted(sizes.items()):
        try:
            got = read_png_size(os.path.join(folder, name))
        except ValueError as error:
            print('%s: %s' % (name, error))
            return 1
        if got != size:
            print('%s: %s, expected %s' % (name, got, size))
            return 1
    print('%d sprites checked' % len(sizes))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == '--check':
        return check(argv[2])
    if len(argv) == 2:
        make_all(argv[1])
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
