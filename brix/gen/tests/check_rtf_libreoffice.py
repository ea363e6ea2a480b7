#!/usr/bin/env python3
"""RTF exchange with LibreOffice Writer: our RTF must open there with the
same text, and the RTF that Writer saves from it must read back with the
same text and styles."""
import os
import shutil
import subprocess
import sys

# The tool checks' shared helpers are in tests/support.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from tool_checks import libreoffice_convert  # noqa: E402

wine_run, sample, workdir = sys.argv[1:4]
work = os.path.join(workdir, "rtf-libreoffice")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
ours = os.path.join(work, "sample.rtf")
expected = os.path.join(work, "expected.txt")


def win(path):
    return "Z:" + path.replace("/", "\\")


subprocess.run([wine_run, sample, "write", win(ours), win(expected)], check=True)


def convert(src, target, outdir):
    libreoffice_convert(src, target, outdir, work)


# Writer's plain text of our RTF.
convert(ours, "txt:Text (encoded):UTF8,LF,,,", os.path.join(work, "txt"))
text = open(os.path.join(work, "txt", "sample.txt"), encoding="utf-8-sig").read()
want = open(expected, encoding="utf-8").read().replace("\r\n", "\n")
if text.rstrip("\n") != want:
    sys.exit("Writer read %r, expected %r" % (text, want))

# Writer's RTF of our RTF, read back by our reader.
convert(ours, "rtf", os.path.join(work, "rtf"))
subprocess.run([wine_run, sample, "check", win(os.path.join(work, "rtf", "sample.rtf"))],
               check=True)
print("LibreOffice round trip ok")
