#!/usr/bin/env python3
"""Runs gl_render_mode (under Wine) twice: once alone, where no OpenGL
context with framebuffer objects can be made because glew32.dll is not
beside it, and once with glew32.dll beside it on the test's virtual display
(Mesa's software OpenGL). The first must fall back to mode 2 and say so in
its log; the second must keep mode 3 and log no fallback."""
import glob
import os
import shutil
import subprocess
import sys

wine_run, tool, workdir, glew = sys.argv[1:5]
workdir = os.path.join(workdir, "gl-render-mode")
shutil.rmtree(workdir, ignore_errors=True)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run(folder, with_glew):
    os.makedirs(os.path.join(folder, "log"))
    exe = os.path.join(folder, os.path.basename(tool))
    shutil.copy(tool, exe)
    if with_glew:
        shutil.copy(glew, folder)
    done = subprocess.run([wine_run, exe, windows_path(os.path.join(folder, "log"))],
                          capture_output=True, text=True, timeout=120)
    log = ""
    for name in glob.glob(os.path.join(folder, "log", "*.txt")):
        with open(name, encoding="utf-8", errors="replace") as f:
            log += f.read()
    return done.returncode, done.stdout.strip(), log


failures = []
rc, out, log = run(os.path.join(workdir, "without-glew"), False)
if rc != 0 or out != "mode 2":
    failures.append("without GLEW: rc %d, output %r (expected 'mode 2')" % (rc, out))
if "drawn with GDI+" not in log:
    failures.append("without GLEW: no fallback line in the log: %r" % log)
rc, out, log = run(os.path.join(workdir, "with-glew"), True)
if rc != 0 or out != "mode 3":
    failures.append("with GLEW: rc %d, output %r (expected 'mode 3')" % (rc, out))
if "GDI+" in log:
    failures.append("with GLEW: a fallback was logged: %r" % log)
for f in failures:
    print(f)
sys.exit(1 if failures else 0)
