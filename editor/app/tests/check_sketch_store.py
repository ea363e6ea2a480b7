#!/usr/bin/env python3
"""Sketches through the main window (sketch_probe under Wine): a run that
saves its project keeps "Sketch_1.png" and "Sketch_2.png" in the run's own
numbered folder of "SketchFolder", and ImageMagick reads them as PNG files
with our size and pixels; a run that does not save deletes its files (the
folder stays) and takes the next free folder number."""
import os
import shutil
import subprocess
import sys

wine_run, tool, workdir = sys.argv[1:4]
os.makedirs(workdir, exist_ok=True)
failures = []


def wine_output(*args):
    """Runs a program under Wine with its output in a file: a wineserver that
    the run starts keeps a pipe open after the program ended."""
    path = os.path.join(workdir, "sketch-output.txt")
    with open(path, "w") as out:
        code = subprocess.run([wine_run, *args], stdout=out, stderr=subprocess.DEVNULL, timeout=120).returncode
    with open(path, encoding="utf-8", errors="replace") as f:
        return code, f.read()


def run(*args):
    code, text = wine_output(tool, *args)
    if code != 0:
        failures.append("sketch_probe %s: exit %d" % (" ".join(args), code))
    words = {"folder": [], "file": [], "object": []}
    for line in text.splitlines():
        key, _, rest = line.partition(" ")
        words.setdefault(key, []).append(rest)
    return words


def unix_paths(paths):
    """One winepath run for every path (each Wine start costs seconds)."""
    if not paths:
        return []
    return wine_output("winepath", "-u", *paths)[1].splitlines()


def expected_rgba(width, height):
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += bytes((200, (y * 7) & 255, (x * 4) & 255, 255))
    return bytes(out)


project = "Z:" + os.path.join(os.path.abspath(workdir), "sketches.apj").replace("/", "\\")
kept = run("save", project)
folder = kept["folder"][0] if kept["folder"] else ""
names = [f.rsplit("\\", 1)[-1] for f in kept["file"]]
if names != ["Sketch_1.png", "Sketch_2.png"]:
    failures.append("saved run: files %r" % kept["file"])
if not all(f.startswith(folder + "\\") for f in kept["file"]) or "\\SketchFolder\\" not in folder:
    failures.append("saved run: files %r outside the run folder %r" % (kept["file"], folder))
# The second sketch is at the head of the list, selected; both drawn with
# bicubic sampling, scaled by the aspect ratio 16:9, as long as the composition.
objects = [o.split() for o in kept["object"]]
if [o[1:] for o in objects] != [["1", "1", "1.7778", "30000"], ["0", "1", "1.7778", "30000"]]:
    failures.append("saved run: objects %r" % kept["object"])
dropped = run("discard")
local_of = dict(zip(kept["file"] + dropped["folder"] + [folder],
                    unix_paths(kept["file"] + dropped["folder"] + [folder])))
for path, size in zip(kept["file"], [(40, 30), (30, 40)]):
    local = local_of[path]
    if not os.path.exists(local):
        failures.append("kept sketch %s is gone" % path)
        continue
    info = subprocess.run(["identify", "-format", "%m %w %h", local], capture_output=True, text=True)
    if info.returncode != 0 or info.stdout.split() != ["PNG", str(size[0]), str(size[1])]:
        failures.append("identify %s: %r %s" % (local, info.stdout, info.stderr[-200:]))
    pixels = subprocess.run(["convert", local, "-depth", "8", "rgba:-"], capture_output=True).stdout
    if pixels != expected_rgba(*size):
        failures.append("%s: ImageMagick reads other pixels than we drew" % local)

if [f.rsplit("\\", 1)[-1] for f in dropped["file"]] != ["Sketch_1.png", "Sketch_2.png"]:
    failures.append("unsaved run: files %r" % dropped["file"])
if dropped["folder"]:
    other = dropped["folder"][0]
    base, number = folder.rsplit("\\", 1), other.rsplit("\\", 1)
    if base[0] != number[0] or not number[1].isdigit() or int(number[1]) <= int(base[1]):
        failures.append("unsaved run folder %r does not follow %r" % (other, folder))
    local = local_of[other]
    if not os.path.isdir(local) or os.listdir(local):
        failures.append("unsaved run: folder %s should stay, empty (%r)" % (local, os.listdir(local)
                                                                              if os.path.isdir(local) else None))
    shutil.rmtree(local, ignore_errors=True)
if folder:
    shutil.rmtree(local_of[folder], ignore_errors=True)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
