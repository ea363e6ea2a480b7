#!/usr/bin/env python3
"""Waveform peaks of a 16-bit PCM WAV file with numpy, as the timeline
computes them: [start, end) frames split into COLUMNS columns (the fraction
of frames per column carried from column to column), each column's largest
and smallest sample over all channels (both starting at 0), as bytes
trunc(min(255, 255 x peak)) with samples scaled by 1/32767 in single
precision. The file's header is read as `sox --i` reads it.

  waveform_peaks.py FILE COLUMNS [START END]
prints "seconds WALL PROCESSOR", then "positive HEX" and "negative HEX".
Also imported by the window check of the waveform rows."""
import struct
import sys
import time

import numpy as np


def wav_layout(path):
    """(channels, rate, data offset, frames) of a 16-bit PCM WAV file."""
    with open(path, "rb") as f:
        riff, _, wave = struct.unpack("<4sI4s", f.read(12))
        if riff != b"RIFF" or wave != b"WAVE":
            raise ValueError("not a WAV file")
        channels = rate = bits = None
        while True:
            head = f.read(8)
            if len(head) < 8:
                raise ValueError("no data chunk")
            tag, size = struct.unpack("<4sI", head)
            if tag == b"fmt ":
                fmt = f.read(size + (size & 1))
                _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
            elif tag == b"data":
                if bits != 16:
                    raise ValueError("not 16-bit")
                return channels, rate, f.tell(), size // (2 * channels)
            else:
                f.seek(size + (size & 1), 1)


def column_bounds(start, end, columns):
    """The first frame of each column and the end, as the renderer reads them."""
    per = (end - start) / columns
    bounds, at, carry = [start], start, 0.0
    for _ in range(columns):
        total = carry + per
        n = int(total)
        carry = total - n
        at += n
        bounds.append(at)
    return bounds


def peaks_of(samples, channels, start, end, columns):
    """samples: frames x channels from frame 0, int16 (scaled by 1/32767) or
    float32 (full scale 1). Bytes (positive, negative)."""
    bounds = column_bounds(start, end, columns)
    frames = samples.shape[0]
    pos = np.zeros(columns, np.uint8)
    neg = np.zeros(columns, np.uint8)
    scale = np.float32(1.0 / 32767.0) if samples.dtype == np.int16 else np.float32(1.0)
    full = np.float32(255.0)
    # Columns inside the file in one reduceat over the interleaved samples.
    inside = [i for i in range(columns) if bounds[i] < min(bounds[i + 1], frames)]
    if inside:
        flat = samples.reshape(-1)
        idx = np.array([bounds[i] * channels for i in inside], np.int64)
        hi = np.maximum.reduceat(flat, idx)
        lo = np.minimum.reduceat(flat, idx)
        # reduceat runs to the next index; the last inside column to its end.
        for k, i in enumerate(inside):
            stop = min(bounds[i + 1], frames)
            if k + 1 == len(inside) and stop * channels < flat.size:
                block = flat[bounds[i] * channels:stop * channels]
                hi[k], lo[k] = block.max(), block.min()
        top = np.maximum(hi.astype(np.float32) * scale, np.float32(0)) * full
        bottom = np.maximum(-(lo.astype(np.float32) * scale), np.float32(0)) * full
        pos[inside] = np.minimum(top, full).astype(np.uint8)
        neg[inside] = np.minimum(bottom, full).astype(np.uint8)
    return pos, neg


def file_peaks(path, columns, start=None, end=None):
    channels, _, offset, frames = wav_layout(path)
    samples = np.fromfile(path, dtype="<i2", count=frames * channels, offset=offset).reshape(frames, channels)
    return peaks_of(samples, channels, 0 if start is None else start, frames if end is None else end, columns)


def main():
    path, columns = sys.argv[1], int(sys.argv[2])
    start = int(sys.argv[3]) if len(sys.argv) > 4 else None
    end = int(sys.argv[4]) if len(sys.argv) > 4 else None
    wall, processor = time.perf_counter(), time.process_time()
    pos, neg = file_peaks(path, columns, start, end)
    print("seconds %.4f %.4f" % (time.perf_counter() - wall, time.process_time() - processor))
    print("positive " + pos.tobytes().hex())
    print("negative " + neg.tobytes().hex())


if __name__ == "__main__":
    main()
