"""The benchmarks' picture as a raw 1920x1080 BGRA32 frame: gradients, detail
and a varying (or opaque) alpha, the same picture as bench/BenchFrames.h.

    python3 bench/bench_frames.py OUT [--opaque]
"""
import sys


def write(path, opaque=False, w=1920, h=1080):
    rows = []
    for y in range(h):
        row = bytearray(4 * w)
        for x in range(w):
            alpha = 255 if opaque else 128 + (x + y) % 128
            row[4 * x:4 * x + 4] = bytes((x * 255 // w, y * 255 // h, ((x ^ y) * 3) & 255, alpha))
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"".join(rows))


if __name__ == "__main__":
    write(sys.argv[1], "--opaque" in sys.argv[2:])
