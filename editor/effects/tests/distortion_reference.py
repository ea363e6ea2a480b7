#!/usr/bin/env python3
"""Expected frames of the distortion effects, worked out from their formulas
on their own (no code of the program), written as the C++ table
ANDistortionExpected.h:  python3 distortion_reference.py > ANDistortionExpected.h

Single-precision steps are rounded with f32 after every operation, in the
order the effects evaluate them; sines, cosines and arctangents are taken in
double precision and then rounded."""
import math
import struct

W, H = 40, 24


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(math.trunc(x))


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else math.ceil(x - 0.5)


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def source_frame():
    """Rows of (B, G, R, A) pixels: every byte varies across the frame."""
    return [[((x * 37 + y * 11) & 255, (x * 5 + y * 53 + 17) & 255, (x * x * 3 + y * 7) & 255,
              255 - ((x + 2 * y) & 63)) for x in range(W)] for y in range(H)]


def copy(img):
    return [list(list(p) for p in row) for row in img]


# --- Waves: bilinear sampling of a sine-displaced grid, bytes truncated.
def waves(src, hc, ha, vc, va, speed, t):
    turns = speed * t * 0.0002
    phase = 2 * math.pi * (turns - math.floor(turns))
    kx, ky = hc * 2 * math.pi / W, vc * 2 * math.pi / H
    ax, ay = W * ha * 0.01, H * va * 0.01
    out = []
    for y in range(H):
        row = []
        for x in range(W):
            sx = x + ay * math.sin(ky * y + phase)
            sy = y + ax * math.cos(kx * x + phase)
            if not (0 <= sx < W and 0 <= sy < H):
                row.append((0, 0, 0, 0))
                continue
            x0, y0 = trunc(sx), trunc(sy)
            x1 = x0 if x0 == W - 1 else x0 + 1
            y1 = y0 if y0 == H - 1 else y0 + 1
            fx, fy = sx - x0, sy - y0
            row.append(tuple(trunc((1 - fy) * ((1 - fx) * src[y0][x0][c] + fx * src[y0][x1][c]) +
                                   fy * ((1 - fx) * src[y1][x0][c] + fx * src[y1][x1][c])) for c in range(4)))
        out.append(row)
    return out


# --- Ripple: whole columns and rows shifted by rounded sines.
def ripple_curves(t):
    if t <= 3000:
        cx = 100 * t / 3000
    else:
        d = math.fmod(t, 6000)
        cx = 200 * d / 3000 - 100 if d <= 3000 else 100 - 200 * (d - 3000) / 3000
    if t <= 2000:
        cy = 100 * t / 2000
    else:
        a = math.fmod(t, 8000)
        if a <= 2000:
            cy = 200 - 100 * a / 2000
        elif a <= 4000:
            cy = 100 - 200 * (a - 2000) / 2000
        else:
            cy = 300 * (a - 4000) / 4000 - 100
    return cx / 9000, cy / 9000


def ripple(src, intensity, t):
    cx, cy = ripple_curves(t)
    k = intensity * 0.02
    fx, fy = cx * k, cy * k
    xo = [round_half_away(W * fx * math.sin((j + 0.5) / (W / 4) * 2 * math.pi)) for j in range(W)]
    yo = [round_half_away(H * fy * math.sin((i + 0.5) / (H / 4) * 2 * math.pi)) for i in range(H)]
    return [[tuple(src[clamp(i + yo[i], 0, H - 1)][clamp(j + xo[j], 0, W - 1)]) for j in range(W)]
            for i in range(H)]


# --- Raindrops: rings drawn in place, one drop after another.
def raindrop(img, start, size, dx, dy, t, base):
    w = max(f32(1.0), f32(f32(min(W, H)) / 128.0))
    age = clamp(f32((t - start) * 0.001), 0.0, 1.0)
    h = max(4, trunc(base * size))
    cx, cy = f32(W * dx), f32(H * dy)
    R = f32(h * age)
    if w > R:
        return
    reach = f32(w + R)
    left = clamp(trunc(f32(cx - reach)), 0, W)
    top = clamp(trunc(f32(cy - reach)), 0, H)
    span = 2 * trunc(reach)
    right = clamp(trunc(f32(w + (left + span))), 0, W)
    bottom = clamp(trunc(f32(w + (top + span))), 0, H)
    fade = f32(1.0 - age)
    half_pi = f32(math.pi / 2)
    for y in range(top, bottom):
        for x in range(left, right):
            ex, ey = f32(cx - x), f32(cy - y)
            N = f32(R - f32(math.sqrt(f32(f32(ex * ex) + f32(ey * ey)))))
            if not abs(N) < w:
                continue
            s = 1.0 if N > 0 else -1.0
            px, py = f32(s * f32(x - cx)), f32(s * f32(y - cy))
            length = f32(math.sqrt(f32(f32(px * px) + f32(py * py))))
            if length > 0:
                inv = f32(1.0 / length)
                px, py = f32(px * inv), f32(py * inv)
            Q = f32(math.cos(f32(f32(abs(N) / w) * half_pi)))
            q = f32(Q * Q)
            S = f32(w * f32(1.0 - f32(math.sin(f32(q * half_pi)))))
            row = clamp(y + trunc(f32(f32(fade * py) * S)), 0, H - 1)
            col = clamp(x + trunc(f32(f32(fade * S) * px)), 0, W - 1)
            light = min(255, trunc(f32(f32(f32(fade * q) * f32(abs(f32(py + px)))) * 76.5)))
            b, g, r, a = img[row][col]
            img[y][x] = [min(255, b + light), min(255, g + light), min(255, r + light), a]


def raindrops(src, drops, t):
    img = copy(src)
    base = trunc(min(W, H) * 0.1)
    for start, size, dx, dy in drops:
        raindrop(img, start, size, dx, dy, t, base)
    return img


# --- Mirror and flip.
def mirror(src, direction):
    img = copy(src)
    d = trunc((W + 1) * 0.5)
    if direction == 0:
        for y in range(H):
            for k in range(d):
                if d + k < W:
                    img[y][d + k] = list(src[y][d - 1 - k])
    elif direction == 1:
        for y in range(H):
            for k in range(d):
                if 2 * d - 1 - k < W:
                    img[y][k] = list(src[y][2 * d - 1 - k])
    elif direction == 2:
        for i in range(H // 2):
            img[H - 1 - i] = copy([src[i]])[0]
    else:
        for i in range(H // 2):
            img[i] = copy([src[H - 1 - i]])[0]
    return img


def flip(src, horizontal, vertical):
    rows = src[::-1] if vertical else src
    return [row[::-1] if horizontal else list(row) for row in rows]


# --- Pixelate: block means, truncated, per channel.
def pixelate(src, intensity):
    block = max(1, trunc(intensity * 0.01 * min(W, H)))
    out = copy(src)
    for by in range(0, H, block):
        for bx in range(0, W, block):
            cells = [src[y][x] for y in range(by, min(H, by + block)) for x in range(bx, min(W, bx + block))]
            mean = [sum(p[c] for p in cells) // len(cells) for c in range(4)]
            for y in range(by, min(H, by + block)):
                for x in range(bx, min(W, bx + block)):
                    out[y][x] = mean
    return out


# --- Fisheye: the arctangent warp, bilinear with rounded channels; the
# effect passes strength -v(strength) and zoom 1 / v(scale).
def fisheye(src, strength_param, scale_param):
    s = f32(-strength_param)
    z = f32(1.0 / scale_param)
    out = [[[0, 0, 0, 0] for _ in range(W)] for _ in range(H)]
    cx, cy = W // 2, H // 2
    f = f32(s / f32(math.sqrt(f32(f32(W * W) + f32(H * H)))))
    t = f32(f * f32(math.sqrt(f32(f32(cx * cx) + f32(cy * cy)))))
    for y in range(H):
        for x in range(W):
            dx, dy = f32(x - cx), f32(y - cy)
            r = f32(f32(math.sqrt(f32(f32(f32(dx * dx) + f32(dy * dy)) / 2.0))) * f)
            if s < 0:
                under = f32(f32(t * t) - f32(r * r))
                r = f32(abs(r) + f32(f32(t - f32(math.sqrt(max(under, 0.0)))) / 2.0))
            k = 1.0 if r == 0 else f32(f32(math.atan(r)) / r)
            sx = f32(cx + f32(f32(k * dx) * z))
            sy = f32(cy + f32(f32(k * dy) * z))
            x0, y0, x1, y1 = math.floor(sx), math.floor(sy), math.ceil(sx), math.ceil(sy)
            if x0 < 0 or y0 < 0 or x1 > W - 1 or y1 > H - 1:
                continue
            wx1 = 0.5 if x0 == x1 else f32(sx - x0)
            wx0 = 0.5 if x0 == x1 else f32(x1 - sx)
            wy1 = 0.5 if y0 == y1 else f32(sy - y0)
            wy0 = 0.5 if y0 == y1 else f32(y1 - sy)
            px = []
            for c in range(4):
                top = f32(f32(wx0 * src[y0][x0][c]) + f32(wx1 * src[y0][x1][c]))
                bottom = f32(f32(wx0 * src[y1][x0][c]) + f32(wx1 * src[y1][x1][c]))
                v = f32(f32(wy0 * top) + f32(wy1 * bottom))
                px.append(clamp(math.floor(f32(v + 0.5)), 0, 255))
            out[y][x] = px
    return out


# --- View in 360: nearest panorama pixel along each turned ray.
def view360(src, yaw_deg, pitch_deg):
    half_h = f32(math.tan(f32(0.7853982)))
    half_w = f32(half_h / f32(f32(W) / f32(H)))
    pitch = f32(f32(pitch_deg) * f32(0.017453292))
    yaw = f32(f32(yaw_deg) * f32(0.017453292))
    cp, sp = f32(math.cos(pitch)), f32(math.sin(pitch))
    cy, sy = f32(math.cos(yaw)), f32(math.sin(yaw))
    out = []
    for j in range(H):
        row = []
        for i in range(W):
            x = f32(f32(f32(f32(2.0 * i) / W) - 1.0) / half_w)
            y = f32(f32(f32(f32(2.0 * j) / H) - 1.0) / half_h)
            z = 1.0
            length = f32(math.sqrt(f32(f32(f32(x * x) + f32(y * y)) + f32(z * z))))
            dx, dy, dz = f32(x / length), f32(y / length), f32(z / length)
            rx = f32(f32(f32(cy * dx) + f32(f32(sy * sp) * dy)) + f32(f32(sy * cp) * dz))
            ry = f32(f32(cp * dy) - f32(sp * dz))
            rz = f32(f32(f32(f32(-sy) * dx) + f32(f32(cy * sp) * dy)) + f32(f32(cy * cp) * dz))
            ry = clamp(ry, -1.0, 1.0)
            u = f32(f32(f32(math.atan2(rx, rz)) * f32(0.15915494)) + 0.5)
            v = f32(f32(f32(math.asin(ry)) * f32(0.31830987)) + 0.5)
            col = clamp(math.floor(f32(math.fmod(u, 1.0) * W)), 0, W - 1)
            line = clamp(math.floor(f32(math.fmod(v, 1.0) * H)), 0, H - 1)
            row.append(tuple(src[line][col]))
        out.append(row)
    return out


# Raindrops drawn at t = 500 ms: (start ms, size, x, y).
DROPS = [(0, 1.0, 0.5, 0.5), (200, 0.3, 0.25, 0.7), (-300, 0.8, 0.8, 0.3), (100, 0.6, 0.05, 0.05)]

CASES = [
    ('kWavesDefault', lambda s: waves(s, 1, 0, 1, 15, 1, 1234)),
    ('kWavesBoth', lambda s: waves(s, 2, 10, 3, 5, -2, 700)),
    ('kRipple1000', lambda s: ripple(s, 50, 1000)),
    ('kRipple4500', lambda s: ripple(s, 50, 4500)),
    ('kRipple7000Strong', lambda s: ripple(s, 100, 7000)),
    ('kRaindrops500', lambda s: raindrops(s, DROPS, 500)),
    ('kMirror0', lambda s: mirror(s, 0)),
    ('kMirror1', lambda s: mirror(s, 1)),
    ('kMirror2', lambda s: mirror(s, 2)),
    ('kMirror3', lambda s: mirror(s, 3)),
    ('kFlipBoth', lambda s: flip(s, True, True)),
    ('kPixelate20', lambda s: pixelate(s, 20)),
    ('kFisheyeDefault', lambda s: fisheye(s, 5, 0.8)),
    ('kFisheyePinch', lambda s: fisheye(s, -4, 1.0)),
    ('kView360Turned', lambda s: view360(s, 30, -20)),
    ('kView360Behind', lambda s: view360(s, 180, 0)),
    ('kView360Up', lambda s: view360(s, -75, 60)),
]


def emit(name, img):
    flat = [b for row in img for p in row for b in p]
    print('constexpr uint8_t %s[%d] = {' % (name, len(flat)))
    for i in range(0, len(flat), 24):
        print('    ' + ', '.join(str(b) for b in flat[i:i + 24]) + ',')
    print('};')


def main():
    src = source_frame()
    print('// Made by distortion_reference.py from the effects\' formulas; do not edit.')
    print('#pragma once\n\n#include <cstdint>\n\nnamespace distortion_reference {\n')
    print('constexpr int kWidth = %d, kHeight = %d;\n' % (W, H))
    emit('kSource', src)
    for name, make in CASES:
        emit(name, make(src))
    print('\n}  // namespace distortion_reference')


if __name__ == '__main__':
    main()
