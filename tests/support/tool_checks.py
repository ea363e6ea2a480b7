"""What the tool checks of the modules share: the counted check and its
failures, the work folder and its Wine paths, the probe program run under
Wine, and the outside tools (ffmpeg, ffprobe) they make inputs with and read
our files by.

A check runs as `check_X.py WINE_RUN PROBE WORKDIR`; it calls start() with
the name of its own folder under WORKDIR first and finish() last."""
import json
import os
import shutil
import subprocess
import sys
from fractions import Fraction

wine_run = probe_program = workdir = None
failures = []
checks = 0


def start(folder, fresh=False):
    """Reads WINE_RUN PROBE WORKDIR and makes WORKDIR/folder (emptied first
    when fresh); answers that folder."""
    global wine_run, probe_program, workdir
    wine_run, probe_program, top = sys.argv[1:4]
    workdir = os.path.join(top, folder)
    if fresh:
        shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir, exist_ok=True)
    return workdir


def check(ok, message):
    global checks
    checks += 1
    if not ok:
        failures.append(message)
    return ok


def finish(name):
    """Lists the failures and ends the check with its status."""
    for message in failures:
        print("FAIL:", message)
    print("%s: %d checks, %d failed" % (name, checks, len(failures)))
    sys.exit(1 if failures else 0)


def path(*names):
    return os.path.join(workdir, *names)


def windows(p):
    return "Z:" + os.path.abspath(p).replace("/", "\\")


def run(args, text=False, timeout=None):
    return subprocess.run(args, capture_output=True, text=text, timeout=timeout)


def run_checked(args):
    """Runs a program; a non-zero exit status is recorded as a failure with
    the end of its error output. Answers the finished process."""
    r = run(args)
    if r.returncode != 0:
        failures.append("%s failed: %s" % (" ".join(args[:3]), r.stderr.decode(errors="replace")[-400:]))
    return r


def probe_lines(*args, timeout=None):
    """Runs the probe under Wine: (exit status, every line it printed, the
    end of its error output)."""
    r = run([wine_run, probe_program, *args], timeout=timeout)
    if r.returncode != 0 and not r.stdout.strip() and not r.stderr.strip():
        # A probe that ended without a word, not even Wine's report of a
        # crash, was ended from outside: seen a few times in whole runs of
        # the suite, never alone. It runs once more, and says so.
        print("note: %s %s ended with exit status %d and printed nothing; run again" % (
            os.path.basename(probe_program), " ".join(args[:2]), r.returncode), flush=True)
        r = run([wine_run, probe_program, *args], timeout=timeout)
    out = r.stdout.decode("utf-8", errors="replace").strip()
    return r.returncode, out.splitlines(), r.stderr.decode(errors="replace")[-600:]


def probe(*args, timeout=None):
    """Runs the probe under Wine: (exit status, its last line, the end of its
    error output). The probes say "ok", "ok COUNT" or "failed: REASON"."""
    code, lines, err = probe_lines(*args, timeout=timeout)
    return code, lines[-1] if lines else "", err[-300:]


def probe_ok(*args, timeout=None):
    code, said, err = probe(*args, timeout=timeout)
    return check(code == 0 and said == "ok", "%s %s: %s (exit status %d) %s" % (
        os.path.basename(probe_program), " ".join(args), said or "no output", code, err))


def ffmpeg(*args):
    """Makes an input with ffmpeg; without it the check cannot go on."""
    r = run(["ffmpeg", "-v", "error", "-y", *args])
    if r.returncode != 0:
        sys.exit("ffmpeg failed: %s" % r.stderr.decode(errors="replace"))


def ffprobe_json(p, *options, silent=False):
    """What ffprobe reads from p with the options, or None (a failed check)
    when it cannot read it or, where silent, says anything at all."""
    r = run(["ffprobe", "-v", "error", *options, "-of", "json", p])
    said = r.stderr.decode(errors="replace")
    if not check(r.returncode == 0 and not (silent and said), "%s: ffprobe failed: %s" % (p, said[-300:])):
        return None
    return json.loads(r.stdout)


def decodes_silently(p):
    r = run(["ffmpeg", "-v", "error", "-i", p, "-f", "null", "-"])
    said = (r.stderr + r.stdout).decode(errors="replace")
    return check(r.returncode == 0 and not said, "%s: ffmpeg decoding said: %s" % (p, said[:400]))


def make_h264(name, rate, frames, size="160x120", quality=None, noise=False):
    """An Annex B H.264 stream with B-frames made by ffmpeg. Beside it,
    NAME.h264.pts gives each picture in stream order its frame number in
    showing order (from the packet times of the Matroska it came from), one
    a line, for the probes to time the pictures by."""
    mkv = path(name + ".mkv")
    h264 = path(name + ".h264")
    filters = ["-vf", "noise=alls=60:allf=t"] if noise else []
    crf = ["-crf", str(quality)] if quality is not None else []
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=%s:rate=%s" % (size, rate), *filters, "-frames:v", str(frames),
           "-c:v", "libx264", "-preset", "veryfast", *crf, "-bf", "2", "-g", "12", "-x264-params", "b-adapt=0",
           "-pix_fmt", "yuv420p", mkv)
    ffmpeg("-i", mkv, "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264", h264)
    r = run(["ffprobe", "-v", "error", "-show_entries", "packet=pts", "-of", "csv=p=0", mkv])
    ms = [int(x) for x in r.stdout.split()]
    first = min(ms)
    index = [round(Fraction(m - first, 1000) * Fraction(rate)) for m in ms]
    check(sorted(index) == list(range(frames)), "%s: ffmpeg's frame times did not map to frames" % name)
    with open(h264 + ".pts", "w") as f:
        f.write("\n".join(str(i) for i in index) + "\n")
    return h264


def libreoffice_convert(src, target, outdir, home):
    """Converts a document with LibreOffice Writer, headless, with a profile
    of its own under home (the folder of the check's files)."""
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        sys.exit("soffice is not installed (tools/setup installs libreoffice-writer-nogui)")
    profile = "file://" + os.path.join(home, "profile")
    subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless",
                    "--convert-to", target, "--outdir", outdir, src],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300, env=dict(os.environ, HOME=home))
