#!/usr/bin/env python3
"""The example project (examples/intro.apj) authored as a DVD: dvd_example_tool
(under Wine) renders its active composition as the exporter does and the
authoring job makes a PAL 16:9 disc folder of it: VTS_01_1.VOB with
VTS_01_0.IFO and VIDEO_TS.IFO. The VOB must decode with one picture per
25th of a second of the composition and its AC-3 sound, its NAV packs must
agree with the VOBU table, lsdvd must list the title at the composition's
length and dvdunauthor must read the IFOs back.

Called as: check_dvd_example.py WINE_RUN TOOL WORKDIR PROJECT"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "media", "tests"))
from tool_checks import check, finish, path, run, start, windows  # noqa: E402
from check_dvd_tools import check_disc  # noqa: E402

start("dvd-example", fresh=True)
project = os.path.abspath(sys.argv[4])
disc = path("disc")
os.makedirs(disc, exist_ok=True)
r = run([sys.argv[1], sys.argv[2], windows(disc), windows(project)], timeout=900)
lines = r.stdout.decode(errors="replace").strip().splitlines()
if check(r.returncode == 0 and lines and lines[-1] == "ok", "dvd_example_tool: %s %s" % (
        lines[-1:] or "no output", r.stderr.decode(errors="replace")[-300:])):
    duration = next(int(line.split()[1]) for line in lines if line.startswith("duration "))
    check(0 < duration <= 10000, "the example lasts %d ms" % duration)
    check_disc("example", disc, lines, {1: round(duration * 25 / 1000)}, {1: 1}, {1: duration / 1000}, 576, 25.0)
finish("dvd example")
