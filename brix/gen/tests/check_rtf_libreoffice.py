#!/usr/bin/env python3
"""RTF exchange with LibreOffice Writer: our RTF must open there with the
same text, and the RTF that Writer saves from it must read back with the
same text and styles."""
import os
import shutil
import subprocess
import sys

wine_run, sample, workdir = sys.argv[1:4]
work = os.path.join(workdir, "rtf-libreoffice")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
ours = os.path.join(work, "sample.rtf")
expected = os.path.join(work, "expected.txt")


def win(path):
    return "Z:" + path.replace("/", "\\")


subprocess.run([wine_run, sample, "write", win(ours), win(expected)], check=True)

soffice = shutil.which("soffice") or shutil.which("libreoffice")
if not soffice:
    sys.exit("soffice is not installed (tools/setup installs libreoffice-writer-nogui)")
profile = "file://" + os.path.join(work, "profile")


def convert(src, target, outdir):
    subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless",
                    "--convert-to", target, "--outdir", outdir, src],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300, env=dict(os.environ, HOME=work))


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
