#!/usr/bin/env python3
"""RTF exchange between the system's rich edit control and LibreOffice
Writer: the RTF the control streams out of a document of ours opens in
Writer with the same text, and the RTF Writer saves from it streams back
into the control with the same text and bold run."""
import os
import shutil
import subprocess
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "support"))
from tool_checks import libreoffice_convert  # noqa: E402

wine_run, probe, workdir = sys.argv[1:4]
work = os.path.join(workdir, "richedit-libreoffice")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
control = os.path.join(work, "control.rtf")
expected = os.path.join(work, "expected.txt")


def win(path):
    return "Z:" + path.replace("/", "\\")


subprocess.run([wine_run, probe, "write", win(control), win(expected)], check=True)


def convert(src, target, outdir):
    libreoffice_convert(src, target, outdir, work)


convert(control, "txt:Text (encoded):UTF8,LF,,,", os.path.join(work, "txt"))
text = open(os.path.join(work, "txt", "control.txt"), encoding="utf-8-sig").read()
want = open(expected, encoding="utf-8").read()
if text.rstrip("\n") != want:
    sys.exit("Writer read %r from the control's RTF, expected %r" % (text, want))

convert(control, "rtf", os.path.join(work, "rtf"))
subprocess.run([wine_run, probe, "check", win(os.path.join(work, "rtf", "control.rtf")), win(expected)],
               check=True)
print("rich edit and LibreOffice exchange ok")
