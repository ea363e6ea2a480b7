#!/usr/bin/env python3
"""The waveforms of sound rows through the real program on the test display:
a project is made by "kestrova.exe -create" with a stereo WAV made by sox and
a mono MP3 made by lame; both rows are expanded with the mouse and each
shows its waveform block. The columns the program draws (logged with
KESTROVA_LOG_LAYOUT) are compared with the same columns computed with numpy
from the WAV file and from the MP3 decoded by ffmpeg, at the first zoom and
after the wheel zoomed the ruler in twice; and the screenshot shows each
column where the columns put it.

Arguments: wine-run, kestrova.exe, a work folder."""
import atexit
import os
import re
import subprocess
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "..", "bench"))
from waveform_peaks import peaks_of, wav_layout  # noqa: E402
from window_checks import (check, close_editor, end_programs, failures, fresh_start, log_lines,  # noqa: E402
                           main_windows, wait_for, window_title, xdotool)

wine_run, exe, work = sys.argv[1:4]
prefix, work = fresh_start(wine_run, work)

# The sounds: a stereo WAV whose two tones swell and fade, and a mono MP3 of
# a tone that fades in and out.
wav = os.path.join(work, "swell.wav")
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "8", "sine", "220", "sine", "331",
                "tremolo", "0.4", "90", "vol", "0.9"], check=True)
tone = os.path.join(work, "tone.wav")
subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", tone, "synth", "6", "sine", "440", "fade", "t",
                "1.5", "6", "2.5", "vol", "0.7"], check=True)
mp3 = os.path.join(work, "tone.mp3")
subprocess.run(["lame", "--quiet", "-b", "96", tone, mp3], check=True)
# The MP3 decoded by ffmpeg, which cuts the encoder's delay and padding
# that lame's header names, as the program's decoder does.
decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", mp3, "-f", "f32le", "-"], capture_output=True,
                         check=True).stdout


def samples_of(path):
    channels, rate, offset, frames = wav_layout(path)
    data = np.fromfile(path, dtype="<i2", count=frames * channels, offset=offset).reshape(frames, channels)
    return data, channels, rate


references = {"swell": samples_of(wav), "tone": (np.frombuffer(decoded, "<f4").reshape(-1, 1), 1, 22050)}

WAVE = re.compile(r"Timeline waveform: (\w+) at (-?\d+) (-?\d+) (-?\d+) (-?\d+), frames (-?\d+) (-?\d+), rate (\d+), "
                  r"columns (\d+), reversed (\d), marker (-?\d+), peaks ([0-9a-f]*) ([0-9a-f]*)")
ROW = re.compile(r"Timeline row: (\w+) at (-?\d+) (-?\d+) (-?\d+) (-?\d+), bar (-?\d+) (-?\d+), (\w+), .*toggle (-?\d+) "
                 r"(-?\d+)")
LAYOUT = re.compile(r"Timeline layout: ruler (-?\d+) (-?\d+) (-?\d+) (-?\d+), band (\d+)")


def last_of(pattern, mark, key=lambda m: m.group(1)):
    found = {}
    for line in log_lines(prefix)[mark:]:
        m = pattern.search(line)
        if m:
            found[key(m)] = m
    return found


def waves(mark):
    out = {}
    for name, m in last_of(WAVE, mark).items():
        v = [int(x) for x in m.groups()[1:11]]
        out[name] = dict(box=v[0:4], start=v[4], end=v[5], rate=v[6], count=v[7], reversed=v[8], marker=v[9],
                         positive=bytes.fromhex(m.group(12)), negative=bytes.fromhex(m.group(13)))
    return out


started = []


@atexit.register
def leave_no_editor():
    if any(p.poll() is None for p in started):
        for p in started:
            p.kill()
        end_programs()


def screenshot(name):
    path = os.path.join(work, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def drawn_columns(shot, box):
    """For each column of the window's box on the screenshot, the topmost and
    lowest pixel of the waveform colour RGB(103, 193, 207) (-1 for none)."""
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    raw = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{left}+{top}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    pixels = np.frombuffer(raw, np.uint8).reshape(h, w, 3)
    mask = np.all(pixels == np.array([103, 193, 207], np.uint8), axis=2)
    tops = np.where(mask.any(axis=0), mask.argmax(axis=0), -1)
    bottoms = np.where(mask.any(axis=0), h - 1 - mask[::-1].argmax(axis=0), -1)
    return tops, bottoms


def compare(name, wave, when):
    """The logged columns beside numpy's, and the screenshot beside both."""
    data, channels, rate = references[name]
    check(wave["rate"] == rate, f"{name} {when}: frames are counted at the file's rate ({wave['rate']}, {rate})")
    pos, neg = peaks_of(data, channels, wave["start"], wave["end"], wave["count"])
    ours_p = np.frombuffer(wave["positive"], np.uint8).astype(int)
    ours_n = np.frombuffer(wave["negative"], np.uint8).astype(int)
    sounding = int(np.count_nonzero(pos)) + int(np.count_nonzero(neg))
    diff = np.concatenate([np.abs(ours_p - pos), np.abs(ours_n - neg)])
    # The WAV's samples are read as they are; the two MP3 decoders may part
    # by a rounding step, which can move a peak across a step of 1/255.
    limit = 0 if name == "swell" else 1
    print(f"{name} {when}: frames {wave['start']}..{wave['end']} in {wave['count']} columns, {sounding} peaks not 0, "
          f"largest difference {int(diff.max())}")
    check(sounding > wave["count"] // 4, f"{name} {when}: the waveform has sound in it ({sounding} peaks)")
    check(int(diff.max()) <= limit, f"{name} {when}: the columns match numpy's within {limit} "
          f"(largest {int(diff.max())}, {int(np.count_nonzero(diff > limit))} beyond)")
    return ours_p, ours_n


def compare_drawn(name, wave, ours_p, ours_n, shot):
    left, top, right, bottom = wave["box"]
    h = bottom - top
    yc, half = h // 2, h // 2
    tops, bottoms = drawn_columns(shot, wave["box"])
    span = (wave["end"] - wave["start"]) / wave["count"]
    marker = int(np.floor((wave["marker"] - wave["start"]) / span + 0.5))
    wrong = []
    for x in range(min(wave["count"], right - left)):
        if abs(x - marker) <= 1:
            continue
        want = (yc - ours_p[x] * half // 255, yc + ours_n[x] * half // 255)
        if (tops[x], bottoms[x]) != want:
            wrong.append((x, (int(tops[x]), int(bottoms[x])), want))
    check(not wrong, f"{name}: every column is drawn where its peaks put it ({len(wrong)} not: {wrong[:5]})")


mark = len(log_lines(prefix))
env = dict(os.environ, KESTROVA_LOG_LAYOUT="1")
project = os.path.join(work, "w.apj")
started.append(subprocess.Popen([wine_run, exe, "-create", "w.apj", "swell.wav", "tone.mp3"], cwd=work, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
editor = started[-1]


shown = wait_for(lambda: [w for w in main_windows() if window_title(w).startswith("w.apj")], 120)
check(bool(shown), "-create opens the editor on the new project")
rows = wait_for(lambda: (lambda r: r if {"swell", "tone"} <= set(r) else None)(last_of(ROW, mark)), 60) or {}
check({"swell", "tone"} <= set(rows), f"both sounds have their rows ({sorted(rows)})")
if not shown or len(rows) < 2:
    if shown:
        close_editor(shown[0], editor)
    sys.exit(1)
window = shown[0]

# Expanded with a click on their toggles, the rows show their waveforms.
for name in ("swell", "tone"):
    row = last_of(ROW, 0)[name]
    if row.group(8) == "collapsed":
        xdotool("mousemove", row.group(9), row.group(10), "click", "1")
        wait_for(lambda: last_of(ROW, 0)[name].group(8) == "expanded", 20)
found = wait_for(lambda: (lambda w: w if {"swell", "tone"} <= set(w) else None)(waves(mark)), 60) or {}
check({"swell", "tone"} <= set(found), f"both expanded rows draw a waveform ({sorted(found)})")


def settled(mark, names):
    """The last columns of each row and a screenshot taken after them, with no
    newer columns logged since the screenshot."""
    for attempt in range(20):
        before = waves(mark)
        if not set(names) <= set(before):
            wait_for(lambda: set(names) <= set(waves(mark)), 30)
            continue
        shot = screenshot(f"waveform-{attempt}.png")
        after = waves(mark)
        if all(after[n] == before[n] for n in names):
            return after, shot
    return waves(mark), None


tables = {}
current, shot = settled(mark, ["swell", "tone"])
for name in ("swell", "tone"):
    if name in current:
        p, n = compare(name, current[name], "at the first zoom")
        tables[(name, "first")] = current[name]
        if shot:
            compare_drawn(name, current[name], p, n, shot)

# The wheel over the ruler zooms in twice about its first quarter: the rows
# draw the narrower range in as many columns.
layout = last_of(LAYOUT, 0, key=lambda m: "ruler")
if layout:
    m = layout["ruler"]
    left, top, right, bottom, band = [int(x) for x in m.groups()]
    mark = len(log_lines(prefix))
    xdotool("mousemove", str(left + (right - left) // 8), str(top + band // 3))
    xdotool("click", "--repeat", "2", "--delay", "80", "4")
    zoomed = wait_for(lambda: (lambda w: w if {"swell", "tone"} <= set(w) and
                               all(w[n]["end"] - w[n]["start"] < tables[(n, "first")]["end"] -
                                   tables[(n, "first")]["start"] for n in w) else None)(waves(mark)), 60) or {}
    check({"swell", "tone"} <= set(zoomed), f"zoomed in, both rows draw a narrower range ({sorted(zoomed)})")
    if zoomed:
        current, shot = settled(mark, ["swell", "tone"])
        for name in ("swell", "tone"):
            p, n = compare(name, current[name], "zoomed in")
            if shot:
                compare_drawn(name, current[name], p, n, shot)
else:
    check(False, "the timeline logs where its ruler lies")

close_editor(window, editor)
sys.exit(1 if failures else 0)
