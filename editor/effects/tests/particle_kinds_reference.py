#!/usr/bin/env python3
"""Independent reference of the particle kinds: the seeded generator, each
kind's draws in order, the particle set-up and the getters, written from the
description of the kinds (not from the C++). Writes ANParticleKindsExpected.h:
for each case and time the particles alive then, in list order.

Frame 192 x 108; the file sprites are replaced by the test with sprite i of
(20 + 2i) x (30 + i) pixels; the Snow disc keeps its drawn size.
Run: python3 particle_kinds_reference.py > ANParticleKindsExpected.h
"""
import math
import struct

W, H = 192, 108
DURATION = 1000000
DEFAULT_SEED, SNOW_SEED = 357212312, 2424432


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def trunc(x):
    return int(x)  # toward zero


def half(n):
    return int(n / 2)  # integer halves round toward zero


class Rng:
    def __init__(self, seed):
        self.state = seed

    def n(self):
        self.state = (self.state * 214013 + 2531011) & 0x7FFFFFFF
        return self.state >> 16

    def u(self):
        return f32(f32(self.n()) * f32(3.0518509e-05))

    def ud(self):
        return self.n() * (1.0 / 32767.0)


def sprite_size(i):
    return 20 + 2 * i, 30 + i


def visible(cx, cy, s, w, h):
    sw, sh = trunc(f32(s * w)), trunc(f32(s * h))
    left, top = cx - half(sw), cy - half(sh)
    return max(left, 0) < min(left + sw, W) and max(top, 0) < min(top + sh, H)


DEFAULTS = {
    'balloons': dict(pf=5, lt=3000, scale=1, opacity=0.9, smin=0, smax=1, rgb=(255, 0, 0), udc=1, rs=0,
                     colours=[0x0000FF] * 6, wa=4, wf=1, ftb=0),
    'snowflakes': dict(pf=5, lt=3000, scale=1, opacity=1, sf=1.7, sa=10, ss=0.2, ssv=0.2, dv=0.25),
    'snow': dict(pf=25, lt=2300, scale=0.5, opacity=1, dv=0.25, f=0),
    'pixie': dict(pf=20, lt=3000, scale=0.8, opacity=0.9, smin=0, smax=1, rgb=(242, 212, 111), udc=1, rs=0,
                  colours=[0xFFFFFF] * 6, speed=0.8, x=0.5, y=0.5, pi=0, pc=10),
    'fireworks': dict(pf=3, lt=2000, scale=0.2, opacity=0.9, smin=0.2, smax=1, rgb=(255, 0, 0), udc=0, rs=1,
                      colours=[0xFAB6F4, 0xFAB6CE, 0xFAD8B6, 0xECFAB5, 0x9CCBF7, 0x9C9DF7], fssize=0.25,
                      grav=100, trwid=3, trlen=500),
    'petals': dict(pf=5, lt=5000, scale=0.5, opacity=0.9, smin=0, smax=1, rgb=(255, 255, 255), udc=1, rs=0,
                   colours=[0xFFFFFF] * 6),
    'stars': dict(pf=2, lt=10000, scale=0.1, opacity=0.75, smin=0.05, smax=0.3, rgb=(255, 255, 255), udc=1, rs=0,
                  colours=[0xFFFFFF] * 6, spin=0.5, posx=0, posy=0, sizex=10, sizey=10),
    'fire': dict(pf=250, lt=650, scale=0.9, opacity=1, smin=0, smax=1, rs=0, cstren=0.9, posx=0.5, posy=0.85,
                 hoffset=0.2, vvelocity=0.5),
}

SHAPE = [(f32(round(math.cos(math.radians(k * 22.5)) * 1e4) / 1e4),
          f32(round(math.sin(math.radians(k * 22.5)) * 1e4) / 1e4)) for k in range(16)]
FLAME = [(0xFF1CA8FF, 0.0), (0xFFFFD900, 0.4), (0xFFFF8352, 0.52), (0xFFF73D0A, 0.65), (0xFF020303, 1.0)]


def colour_rule(rng, s):
    r, g, b = s['rgb']
    rgb = trunc(r) | (trunc(g) << 8) | (trunc(b) << 16)
    q = rng.n() % 6
    return rgb if s['udc'] else s['colours'][q]


def rand_size(s, u):
    return f32(s['smin'] + (s['smax'] - s['smin']) * u) if s['rs'] else f32(s['scale'])


def ease(p):
    return 1 - min(-0.3 * math.log(p), 1) if p > 0 else 0.0


def fire_table():
    stops = [(c, f32(p)) for c, p in FLAME]
    prev, nxt = 0, 1 if len(stops) > 1 else 0
    table = []
    for i in range(101):
        pos = i * 0.0099009899
        if pos > stops[nxt][1] and nxt + 1 < len(stops):
            prev, nxt = nxt, nxt + 1
        span = stops[nxt][1] - stops[prev][1]
        f = (pos - stops[prev][1]) / span if span > 0 else 0
        f = max(f, 0)
        out = 0
        for k, shift in enumerate((16, 8, 0)):
            a, b = (stops[prev][0] >> shift) & 255, (stops[nxt][0] >> shift) & 255
            v = a * (1 - f) + b * f
            v = math.floor(v + 0.5)
            out |= min(max(int(v), 0), 255) << (8 * k)
        table.append(out)
    return table


def step(kind, s, t):
    """The living particles at t: dicts with the centre, getters and sprite."""
    rng = Rng(SNOW_SEED if kind == 'snowflakes' else DEFAULT_SEED)
    out, trails = [], []
    pf, lt = s['pf'], s['lt']
    k = 0
    while True:
        birth = trunc(1000.0 / pf * k)
        if birth > t or birth >= DURATION:
            break
        k += 1
        age = t - birth
        if kind == 'balloons':
            ux = rng.u()
            w, h = sprite_size(0)
            x = trunc(f32(W * ux))
            y0 = -half(h) if s['ftb'] else H + half(h)
            r1 = rng.n()
            A = f32(s['wa'] * math.sin(r1))
            u = rng.ud()
            c = colour_rule(rng, s)
            size = rand_size(s, u)
            if birth + lt <= t:
                continue
            v = (H + h) / lt
            y = trunc(y0 + v * age) if s['ftb'] else trunc(y0 - v * age)
            rot = s['wa'] * math.sin(age * 0.001 * s['wf'] * 6.2831855 + A)
            out.append(dict(x=x, y=y, scale=size, rot=rot, op=s['opacity'], colour=c, sprite=0, w=w, h=h))
        elif kind == 'snowflakes':
            sc, d = s['scale'], s['dv']
            hi, lo = sc + d, max(sc - d, 0)
            size = lo + rng.u() * (hi - lo)
            depth = min(max(trunc(math.floor((1 - size / hi) * 3)), 0), 2)
            flake = rng.n() % 11
            index = depth + 3 * flake
            w, h = sprite_size(index)
            hs = trunc(h * size)
            life = lt if d == 0 else trunc(lt / size)
            x = trunc(f32(rng.u() * W))
            y0 = -half(hs)
            r0 = f32(math.sin(rng.n()))
            inc = rng.n() % 2 == 0
            v = f32(rng.u() * f32(s['ssv']))
            if rng.n() % 2 == 0:
                v = -v
            if birth + life <= t:
                continue
            spin = f32(f32(s['ss']) + v)
            px = trunc(math.sin(age * f32(s['sf']) * 0.001 + x) * f32(s['sa']) + x)
            py = trunc(y0 + (H + trunc(f32(size) * h)) / life * age)
            turn = age * spin * 0.2
            rot = r0 + turn if inc else r0 - turn
            out.append(dict(x=px, y=py, scale=size, rot=rot, op=s['opacity'], colour=0xFAFAFF, sprite=index, w=w, h=h))
        elif kind == 'snow':
            r1 = rng.n()
            u = f32(f32(r1) * f32(3.0518509e-05))
            delta = s['dv'] * u
            if r1 % 2 == 0:
                delta = -delta
            size = max(s['scale'] + delta, 0)
            r = max(1, trunc(W * 0.014705882))
            w = h = 2 * r
            hs = trunc(h * size)
            life = lt if delta == 0 else trunc(lt / size)
            x = trunc(f32(rng.u() * W))
            rng.n()
            y0 = -half(hs)
            if birth + life <= t:
                continue
            py = trunc(y0 + (H + trunc(f32(size) * h)) / life * age)
            out.append(dict(x=x, y=py, scale=size, rot=0, op=s['opacity'], colour=0xFFFFFF, sprite=0, w=w, h=h))
        elif kind == 'pixie':
            w, h = sprite_size(0)
            ey, ex = trunc(s['y'] * H), trunc(s['x'] * W)
            a0 = rng.n() % 360
            u = rng.ud()
            c = colour_rule(rng, s)
            dx = 2.0 * rng.n() / 32767 - 1
            dy = 2.0 * rng.n() / 32767 - 1
            spin = f32(rng.u() * 2.5 - 0.5)
            if birth + lt <= t:
                continue
            size = rand_size(s, u)
            travel = age * f32(s['speed']) * 0.1
            p = age / lt
            sc = ((1 - p) + (1 - p) * math.cos(p * s['pc'] * 6.2831855) * s['pi']) * 0.5 * size
            rot = age * 0.001 * spin * 360 + (dy + dx) * 180
            out.append(dict(x=trunc(ex + dx * travel), y=trunc(ey + dy * travel), scale=sc, rot=rot, op=s['opacity'],
                            colour=c, sprite=0, w=w, h=h))
        elif kind == 'fireworks':
            w, h = sprite_size(0)
            ex, ey = trunc(f32(rng.u() * W)), trunc(f32(rng.u() * H))
            rot = f32(rng.u() * 360)
            c = colour_rule(rng, s)
            u = rng.ud()
            size = s['smin'] + (s['smax'] - s['smin']) * u
            if birth + lt + 500 <= t:
                continue
            R = max(W, H) * 0.5
            fs = size if s['rs'] else s['fssize']
            if birth + 500 > t:
                p = age / 500
                out.append(dict(x=ex, y=trunc(H + ease(p) * (ey - H)), scale=s['scale'], rot=rot, op=s['opacity'],
                                colour=c, sprite=0, w=w, h=h))
                trails.append((500, birth, (ex, H), (ex, ey), 500, 0))
                continue
            sb = birth + 500
            for px, py in SHAPE:
                tx, ty = trunc(px * fs * R) + ex, trunc(py * fs * R) + ey
                a = t - sb
                p = a / lt
                e = ease(p)
                out.append(dict(x=trunc(e * (tx - ex) + ex), y=trunc(p * p * f32(s['grav'])) + trunc(e * (ty - ey) + ey),
                                scale=(1 - p) * s['scale'], rot=rot, op=s['opacity'], colour=c, sprite=0, w=w, h=h))
                trails.append((s['trlen'], sb, (ex, ey), (tx, ty), lt, f32(s['grav'])))
        elif kind == 'petals':
            r0 = f32(math.sin(rng.n()))
            spin = f32((rng.u() - 0.5) * 0.5)
            index = rng.n() % 5
            w, h = sprite_size(index)
            x = trunc(f32(rng.u() * W))
            y0 = -half(h)
            u = rng.ud()
            c = colour_rule(rng, s)
            if birth + lt <= t:
                continue
            out.append(dict(x=x, y=trunc((H + h) / lt * age + y0), scale=rand_size(s, u), rot=age * spin,
                            op=s['opacity'], colour=c, sprite=index, w=w, h=h))
        elif kind == 'stars':
            ra, rb = rng.n(), rng.n()
            u = rng.ud()
            r0 = f32(math.sin(rng.n()))
            spin = f32(f32(s['spin']) * (rng.u() - 0.5) * 0.2)
            w, h = sprite_size(0)
            c = colour_rule(rng, s)
            if birth + lt <= t:
                continue
            rw = max(1, trunc(s['sizex'] * 0.02 * W))
            rh = max(1, trunc(0.02 * s['sizey'] * H))
            cx = trunc((s['posx'] * 0.005 + 0.5) * W)
            cy = trunc((s['posy'] * 0.005 + 0.5) * H)
            p = age / lt
            out.append(dict(x=cx - half(rw) + ra % rw, y=cy - half(rh) + rb % rh, scale=rand_size(s, u), rot=age * spin,
                            op=math.sin(p * 3.1415927), colour=c, sprite=0, w=w, h=h))
        elif kind == 'fire':
            D = max(W, H) * 0.001
            ho, vv = s['hoffset'], s['vvelocity']
            dx = 2 * rng.u() * ho - ho
            vy = min(-rng.u() * vv, -0.2)
            u = rng.ud()
            index = rng.n() % 7
            rot = f32(rng.u() * 360)
            w = sprite_size(0)[0]
            if birth + lt <= t:
                continue
            ex, ey = trunc(s['posx'] * W), trunc(s['posy'] * H)
            p = age / lt
            size = rand_size(s, u)
            px = trunc((1 - min(s['cstren'] * p, 1)) * age * dx * D + ex)
            py = trunc(age * vy * D + ey)
            table = fire_table()
            out.append(dict(x=px, y=py, scale=max(p * size, 0.1), rot=rot, op=min(1.25 - p, 1) * s['opacity'],
                            colour=table[int(math.floor(p * 100 + 0.5))], sprite=index, w=w, h=w))
    for o in out:
        o['visible'] = visible(o['x'], o['y'], o['scale'], o['w'], o['h'])
    trail_points = []
    for length, birth, start, end, life, grav in trails:
        points = []
        for i in range(10):
            ti = t - trunc(i * (length / 9))
            ti = ti if ti > 0 else 0
            ai = max(0, ti - birth)
            p = ai / life
            e = ease(p)
            points.append((start[0] + e * (end[0] - start[0]), start[1] + e * (end[1] - start[1]) + grav * p * p))
        trail_points.append(points)
    return out, trail_points


CASES = [
    ('balloons', 'AN_FX_BALLOONS', {}, [0, 1700, 2950, 7000]),
    ('balloons', 'AN_FX_BALLOONS', dict(ftb=1, udc=0, colours=[0x10, 0x20, 0x30, 0x40, 0x50, 0x60], wa=9), [2950]),
    ('snowflakes', 'AN_FX_SNOWFLAKES', {}, [0, 1700, 6000]),
    ('snowflakes', 'AN_FX_SNOWFLAKES', dict(dv=0), [2950]),
    ('snow', 'AN_FX_SNOW', {}, [0, 1000, 5000]),
    ('snow', 'AN_FX_SNOW', dict(dv=0), [1000]),
    ('pixie', 'AN_FX_PIXIE_DUST', {}, [0, 1000, 3500]),
    ('pixie', 'AN_FX_PIXIE_DUST', dict(rs=1, pi=0.5, speed=0), [1000]),
    ('fireworks', 'AN_FX_FIREWORKS', {}, [0, 1400, 1500, 2950]),
    ('petals', 'AN_FX_PETALS', {}, [0, 3000, 9000]),
    ('petals', 'AN_FX_PETALS', dict(udc=0, rs=1, colours=[1, 2, 3, 4, 5, 6]), [3000]),
    ('stars', 'AN_FX_STARS', {}, [0, 4000, 12500]),
    ('stars', 'AN_FX_STARS', dict(posx=-40, posy=60, sizex=0, sizey=0, rs=1), [4000]),
    ('fire', 'AN_FX_FIRE', {}, [0, 300, 2000]),
]

MAX_PARTICLES = 24


def main():
    print('// Generated by particle_kinds_reference.py; do not edit.')
    print('#pragma once\n\n#include <cstdint>\n\nnamespace kexpected {\n')
    print('struct KParticle {\n  int32_t x, y;\n  double scale, rotation, opacity;\n  uint32_t colour, sprite;\n'
          '  bool visible;\n};\n')
    print('struct KTrail {\n  float x[10], y[10];\n};\n')
    print('struct KStep {\n  int caseIndex;\n  int32_t time;\n  int count;  // living particles\n'
          '  int trailCount;\n  KParticle first[%d];\n  KTrail trails[3];\n};\n' % MAX_PARTICLES)
    print('constexpr int kParticleLimit = %d;\n' % MAX_PARTICLES)
    print('const KStep kSteps[] = {')
    for index, (kind, _, changes, times) in enumerate(CASES):
        s = dict(DEFAULTS[kind])
        s.update(changes)
        for t in times:
            parts, trails = step(kind, s, t)
            body = ', '.join('{%d, %d, %.9g, %.9g, %.9g, 0x%06Xu, %du, %s}' % (
                o['x'], o['y'], o['scale'], o['rot'], o['op'], o['colour'], o['sprite'],
                'true' if o['visible'] else 'false') for o in parts[:MAX_PARTICLES])
            tr = ', '.join('{{%s}, {%s}}' % (', '.join('%.6ff' % p[0] for p in pts),
                                             ', '.join('%.6ff' % p[1] for p in pts)) for pts in trails[:3])
            print('    {%d, %d, %d, %d, {%s}, {%s}},' % (index, t, len(parts), len(trails), body, tr))
    print('};\n\n}  // namespace kexpected')


if __name__ == '__main__':
    main()
