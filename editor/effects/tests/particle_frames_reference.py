#!/usr/bin/env python3
"""Expected small frames of the particle kinds, drawn on their own from the
particle states of particle_kinds_reference.py and the built-in sprites
(read from the PNG files make_particle_sprites.py writes). Each sprite is
fitted to its side with a prefiltered Catmull-Rom (colours weighted by
alpha), tinted (channel x colour / 255, rounded down; alpha x trunc(opacity
x 255) / 255), placed centred on the particle, scaled and turned about its
point, sampled bilinearly and laid over the frame with straight alpha.

  python3 particle_frames_reference.py SPRITE_FOLDER > ANParticleFramesExpected.h
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'tests', 'support'))
import glow_reference as glow  # noqa: E402
import particle_kinds_reference as ref  # noqa: E402
from png_rows import read_png  # noqa: E402

W, H = ref.W, ref.H
BACKGROUND = (40, 60, 90)  # r, g, b
SPRITE_FIT = 0.2604166666666667

# kind, C++ id, frame time, sprite files, fitted side
KINDS = [
    ('balloons', 'AN_FX_BALLOONS', 2000, ['balloon.png'], int(W * SPRITE_FIT)),
    ('snowflakes', 'AN_FX_SNOWFLAKES', 2000,
     ['flake%02d%s.png' % (f, d) for f in range(1, 12) for d in ('', '-dof1', '-dof2')], int(W / 7.68)),
    ('snow', 'AN_FX_SNOW', 2000, None, 0),
    ('pixie', 'AN_FX_PIXIE_DUST', 2000, ['sparkle.png'], int(W * SPRITE_FIT)),
    ('petals', 'AN_FX_PETALS', 2000, ['petalsprite%d.png' % i for i in range(1, 6)], int(W / 7.68)),
    ('stars', 'AN_FX_STARS', 2000, ['sparkle.png'], int(W * SPRITE_FIT)),
    ('fire', 'AN_FX_FIRE', 2000, ['flame%d.png' % i for i in range(1, 8)], int(W / 3.84)),
]


# ---- sprites: straight RGBA as lists of rows of [r, g, b, a] floats

def catmull_rom(x):
    x = abs(x)
    if x < 1:
        return 1.5 * x ** 3 - 2.5 * x ** 2 + 1
    if x < 2:
        return -0.5 * x ** 3 + 2.5 * x ** 2 - 4 * x + 2
    return 0.0


def mirror(i, n):
    while i < 0 or i >= n:
        i = -i - 1 if i < 0 else 2 * n - 1 - i
    return i


def weights(src, dst):
    ratio = src / dst
    widen = max(ratio, 1.0)
    out = []
    for i in range(dst):
        c = (i + 0.5) * ratio - 0.5
        lo, hi = int(math.floor(c - 2 * widen)), int(math.ceil(c + 2 * widen))
        taps = [(mirror(j, src), catmull_rom((j - c) / widen)) for j in range(lo, hi + 1)]
        total = sum(w for _, w in taps)
        out.append([(j, w / total) for j, w in taps if w != 0])
    return out


def fit(pixels, sw, sh, side):
    """Fits into side x side keeping the aspect (rounded)."""
    s = min(side / sw, side / sh)
    return resize(pixels, sw, sh, int(math.floor(s * sw + 0.5)), int(math.floor(s * sh + 0.5)))


def resize(pixels, sw, sh, dw, dh):
    """Premultiplied during the filter so transparent pixels give no colour."""
    wx, wy = weights(sw, dw), weights(sh, dh)
    pm = [[(p[0] * p[3], p[1] * p[3], p[2] * p[3], p[3]) for p in row] for row in pixels]
    rows = []
    for row in pm:
        rows.append([tuple(sum(row[j][k] * w for j, w in taps) for k in range(4)) for taps in wx])
    out = []
    for taps in wy:
        line = []
        for x in range(dw):
            r, g, b, a = (sum(rows[j][x][k] * w for j, w in taps) for k in range(4))
            a = min(max(a, 0.0), 255.0)
            if a <= 0:
                line.append([0, 0, 0, 0])
                continue
            line.append([min(max(int(c / a + 0.5), 0), 255) for c in (r, g, b)] + [int(a + 0.5)])
        out.append(line)
    return out


def load(folder, name, side):
    w, h, ch, rows = read_png(open(os.path.join(folder, name), 'rb').read())
    assert ch == 4
    pixels = [[list(row[4 * x:4 * x + 4]) for x in range(w)] for row in rows]
    return fit(pixels, w, h, side)


def snow_disc(f):
    r = max(1, int(W * 0.014705882))
    e = 1 - min(max(f, 0), 1)
    out = []
    for j in range(2 * r):
        line = []
        for i in range(2 * r):
            q = ((r - 1 - i) ** 2 + (r - 1 - j) ** 2) / (r * r)
            line.append([255, 255, 255, int((1 - min(q ** e, 1)) * 255)])
        out.append(line)
    return out


# ---- drawing

def tinted(sprite, colour, opacity):
    cr, cg, cb = colour & 255, (colour >> 8) & 255, (colour >> 16) & 255
    a8 = int(ref.f32(ref.f32(opacity) * 255.0)) & 255
    return [[[p[0] * cr // 255, p[1] * cg // 255, p[2] * cb // 255, p[3] * a8 // 255] for p in row]
            for row in sprite]


def sample(sprite, sx, sy):
    """Bilinear and premultiplied at sx, sy (pixel centres at .5); the
    picture's edges are mirrored."""
    h, w = len(sprite), len(sprite[0])
    fx, fy = sx - 0.5, sy - 0.5
    x0, y0 = int(math.floor(fx)), int(math.floor(fy))
    tx, ty = fx - x0, fy - y0
    acc = [0.0, 0.0, 0.0, 0.0]
    for dy, wy in ((0, 1 - ty), (1, ty)):
        for dx, wx in ((0, 1 - tx), (1, tx)):
            wgt = wx * wy
            if wgt == 0:
                continue
            p = sprite[mirror(y0 + dy, h)][mirror(x0 + dx, w)]
            a = p[3] / 255.0
            acc[0] += p[0] * a * wgt
            acc[1] += p[1] * a * wgt
            acc[2] += p[2] * a * wgt
            acc[3] += a * wgt
    return acc


def draw_sprite(frame, sprite, px, py, scale, rotation):
    h, w = len(sprite), len(sprite[0])
    left, top = px - int(w / 2), py - int(h / 2)
    if scale <= 0:
        return
    reach = scale * math.hypot(w, h) / 2 + 2
    ca, sa = math.cos(math.radians(rotation)), math.sin(math.radians(rotation))
    half_w, half_h = px - left, py - top

    def back(dx, dy):  # frame offset from the particle's point to sprite units
        return (dx * ca + dy * sa) / scale, (-dx * sa + dy * ca) / scale

    for y in range(max(0, int(py - reach)), min(H, int(py + reach) + 1)):
        for x in range(max(0, int(px - reach)), min(W, int(px + reach) + 1)):
            # Pixel centres sit on whole coordinates of the frame and of the
            # sprite; a pixel whose centre falls outside the placed
            # rectangle is not drawn.
            ux, uy = back(x - px, y - py)
            if ux < -half_w or uy < -half_h or ux >= w - half_w or uy >= h - half_h:
                continue
            r, g, b, a = sample(sprite, ux + half_w + 0.5, uy + half_h + 0.5)
            if a <= 0:
                continue
            q = frame[y][x]
            frame[y][x] = [r + q[0] * (1 - a), g + q[1] * (1 - a), b + q[2] * (1 - a)]


def turned(sprite, degrees):
    """The sprite turned about its centre into the smallest whole box around
    it; pixel centres on whole coordinates, as the frames are drawn; corners
    transparent."""
    h, w = len(sprite), len(sprite[0])
    c, s = abs(math.cos(math.radians(degrees))), abs(math.sin(math.radians(degrees)))
    bw = int(math.ceil(round((w * c + h * s) * 1e6) / 1e6))
    bh = int(math.ceil(round((w * s + h * c) * 1e6) / 1e6))
    ca, sa = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    out = []
    for y in range(bh):
        line = []
        for x in range(bw):
            dx, dy = x - bw / 2, y - bh / 2
            sx, sy = dx * ca + dy * sa + w / 2 + 0.5, -dx * sa + dy * ca + h / 2 + 0.5
            if sx < 0 or sy < 0 or sx >= w or sy >= h:
                line.append([0, 0, 0, 0])
                continue
            r, g, b, a = sample(sprite, sx, sy)
            line.append([0, 0, 0, 0] if a <= 0 else [min(int(v / a + 0.5), 255) for v in (r, g, b)] +
                        [int(a * 255 + 0.5)])
        out.append(line)
    return out


def render_glow(parts, sprites):
    """The additive glow: scaled and turned sprites added up with the glow
    arithmetic of glow_reference.py, then blended over the frame."""
    frame = [[[BACKGROUND[2], BACKGROUND[1], BACKGROUND[0], 255] for _ in range(W)] for _ in range(H)]
    acc = [[[0, 0, 0, 0] for _ in range(W)] for _ in range(H)]
    changed = None
    drawn = 0
    for p in parts:
        if not p['visible']:
            continue
        a = int(ref.f32(ref.f32(p['op']) * 255.0) + 0.5)
        if a == 0:
            continue
        sprite = sprites[p['sprite']]
        scale = ref.f32(p['scale'])
        if abs(scale - 1) > 1.1920929e-07:
            sw, sh = int(ref.f32(len(sprite[0]) * scale)), int(ref.f32(len(sprite) * scale))
            if sw <= 0 or sh <= 0:
                continue
            sprite = resize(sprite, len(sprite[0]), len(sprite), sw, sh)
        rot = ref.f32(p['rot'])
        if abs(rot) > 1.1920929e-07 and abs(rot - 360) > 1.1920929e-07:
            turns = rot / 360.0
            sprite = turned(sprite, (turns - math.floor(turns)) * 360.0)
        h, w = len(sprite), len(sprite[0])
        left, top = p['x'] - int(w / 2), p['y'] - int(h / 2)
        l, t, r, b = max(left, 0), max(top, 0), min(left + w, W), min(top + h, H)
        if l >= r or t >= b:
            continue
        changed = (l, t, r, b) if changed is None else (min(changed[0], l), min(changed[1], t),
                                                        max(changed[2], r), max(changed[3], b))
        drawn += 1
        colour = p['colour']
        cr, cg, cb = colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF
        for y in range(t, b):
            for x in range(l, r):
                sr, sg, sb, sa = sprite[y - top][x - left]
                q = [sb, sg, sr, sa]  # BGRA, as the glow works
                if colour != 0xFFFFFF:
                    q = [glow.m(sb, cb), glow.m(sg, cg), glow.m(sr, cr), sa]
                e = glow.m(sa, a)
                if e:
                    acc[y][x] = glow.add(q, acc[y][x], e)
    if changed:
        for y in range(changed[1], changed[3]):
            for x in range(changed[0], changed[2]):
                frame[y][x] = glow.blend(acc[y][x], frame[y][x])
    return [[[px[2], px[1], px[0]] for px in row] for row in frame], drawn


def render(kind, sprites, time, changes=None):
    s = dict(ref.DEFAULTS[kind])
    s.update(changes or {})
    parts, _ = ref.step(kind, s, time)
    if kind == 'fire':
        return render_glow(parts, sprites)
    frame = [[list(BACKGROUND) for _ in range(W)] for _ in range(H)]
    drawn = 0
    for p in parts:
        if not p['visible']:
            continue
        sprite = sprites[p['sprite']]
        if not (p['colour'] == 0xFFFFFF and abs(p['op'] - 1) <= 1.1920929e-07):
            sprite = tinted(sprite, p['colour'], p['op'])
        draw_sprite(frame, sprite, p['x'], p['y'], p['scale'], p['rot'])
        drawn += 1
    return frame, drawn


def runs(frame):
    """(count, r, g, b) runs of equal pixels, row after row."""
    out = []
    for row in frame:
        for px in row:
            rgb = tuple(min(max(int(c + 0.5), 0), 255) for c in px)
            if out and out[-1][1:] == rgb and out[-1][0] < 65535:
                out[-1] = (out[-1][0] + 1,) + rgb
            else:
                out.append((1,) + rgb)
    return out


def main(argv):
    folder = argv[1]
    print('// Generated by particle_frames_reference.py; do not edit.')
    print('#pragma once\n\n#include <cstdint>\n\n#include "effects/ANEffectCatalogue.h"\n\nnamespace kexpected {\n')
    print('constexpr int kFrameWidth = %d, kFrameHeight = %d;' % (W, H))
    print('constexpr uint32_t kFrameBackground = 0xFF%02X%02X%02Xu;  // BGRA bytes in a uint32_t\n' % BACKGROUND)
    print('// Runs of equal pixels, row after row.')
    print('struct KRun {\n  uint16_t count;\n  uint8_t r, g, b;\n};\n')
    table = []
    for kind, cid, time, names, side in KINDS:
        if names is None:
            sprites = [snow_disc(ref.DEFAULTS['snow']['f'])]
        else:
            sprites = [load(folder, n, side) for n in names]
            # The states follow the fitted sizes of the sprites.
            sizes = [(len(sp[0]), len(sp)) for sp in sprites]
            ref.sprite_size = lambda i, sizes=sizes: sizes[i]
        frame, drawn = render(kind, sprites, time)
        name = 'k%sRuns' % kind.capitalize()
        print('const KRun %s[] = {' % name)
        items = ['{%d, %d, %d, %d}' % r for r in runs(frame)]
        for i in range(0, len(items), 8):
            print('    ' + ', '.join(items[i:i + 8]) + ',')
        print('};\n')
        table.append('    {%s, %d, %d, %s, sizeof(%s) / sizeof(%s[0])},' % (cid, time, drawn, name, name, name))
        sys.stderr.write('%s: %d drawn\n' % (kind, drawn))
    print('struct KKindFrame {\n  int32_t id;\n  int32_t time;\n  int drawn;  // particles drawn\n'
          '  const KRun* runs;\n  int runCount;\n};\n')
    print('const KKindFrame kKindFrames[] = {')
    print('\n'.join(table))
    print('};\n\n}  // namespace kexpected')


if __name__ == '__main__':
    main(sys.argv)
