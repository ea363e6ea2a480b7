#!/usr/bin/env python3
"""Renders the cases of mask_cases.py with the program's mask code
(mask_coverage under Wine) and compares every coverage image with the
independently drawn one in data/masks by ImageMagick's compare -metric AE:
the number of pixels that differ by more than the case's fuzz must not pass
the case's allowance (pixels whose centre lies on a curved edge may go
either way)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mask_cases import CASES, SIZE  # noqa: E402

wine_run, tool, workdir, data = sys.argv[1:5]
workdir = os.path.join(workdir, "mask-images")
os.makedirs(workdir, exist_ok=True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


lines = []
for name, (masks, matrix, bounds, _, _, _) in CASES.items():
    words = [name, str(SIZE), str(SIZE)] + ["%.17g" % v for v in matrix + bounds]
    for kind, box, feather, opacity, expansion, enabled in masks:
        words += [kind] + ["%.17g" % v for v in box + [feather, opacity, expansion]]
        words.append(str(enabled))
    lines.append(" ".join(words))
case_file = os.path.join(workdir, "cases.txt")
with open(case_file, "w") as f:
    f.write("\n".join(lines) + "\n")
for old in os.listdir(workdir):
    if old.endswith(".pgm"):
        os.remove(os.path.join(workdir, old))

run = subprocess.run([wine_run, tool, windows_path(case_file), windows_path(workdir)],
                     capture_output=True, text=True)
if run.returncode != 0:
    sys.exit("mask_coverage failed (%d): %s" % (run.returncode, run.stderr))
outcomes = dict(line.split() for line in run.stdout.splitlines() if line.strip())

failures = []
for name, (_, _, _, expected, fuzz, allowance) in CASES.items():
    got = outcomes.get(name)
    if got != expected:
        failures.append("%s: %s, expected %s" % (name, got, expected))
        continue
    if expected != "ready":
        continue
    compare = subprocess.run(["compare", "-metric", "AE", "-fuzz", "%g%%" % fuzz,
                              os.path.join(workdir, name + ".pgm"),
                              os.path.join(data, "masks", name + ".pgm"), "null:"],
                             capture_output=True, text=True)
    try:
        differing = float(compare.stderr.split()[0])
    except (IndexError, ValueError):
        failures.append("%s: compare failed: %s" % (name, compare.stderr.strip()))
        continue
    status = "ok" if differing <= allowance else "FAILED"
    print("%-24s %6g pixels differ beyond %g%% (allowed %d) %s" %
          (name, differing, fuzz, allowance, status))
    if differing > allowance:
        failures.append("%s: %g pixels differ" % (name, differing))

if failures:
    sys.exit("\n".join(failures))
