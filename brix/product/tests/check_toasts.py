#!/usr/bin/env python3
"""Toast notifications under Wine. First what Wine's Windows Runtime runs:
the runtime's API sets are loaded by name and the toast classes asked for
(printed, so that the note of a run says what this Wine does); the
program's own road loads nothing where the system reports no Windows 8,
and then shows no toast, as on Windows 7. Then the activation server, for
real through Wine's COM: the activator's registration is written and read
back with "wine reg query" (a CLSID made once, the LocalServer32 command
naming the program with "-systemnotifyevent") and removed again; an
activator made through COM from the class object the program registers
starts the program anew when clicked. A client in another process asks COM
for the activator, whose server command is this check's probe serving as
the program does; where this Wine's COM cannot start or reach it, the note
says so."""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
from wait_for import wait_for  # noqa: E402

work = tc.start("toasts", fresh=True)
MACHINE = r"HKLM\Software\Qorvel Software\Kestrova\Settings"


def reg(*args):
    return tc.run([tc.wine_run, "reg", *args], text=True).stdout


def clsid():
    found = re.search(r"ToastActivatorCLSID\s+REG_SZ\s+(\S+)", reg("query", MACHINE, "/v", "ToastActivatorCLSID"))
    return found.group(1) if found else None


# --- What Wine's runtime answers ------------------------------------------------
_, lines, err = tc.probe_lines("winrt")
print("Windows Runtime under this Wine:\n" + "\n".join(lines))
tc.check(lines and lines[-1] == "ok", "the runtime probe ran: %s" % err[-300:])
manager = [l for l in lines if l.startswith("Windows.UI.Notifications.ToastNotificationManager ")]
wine_has_toasts = bool(manager) and manager[0].endswith("0x00000000")
road = [l for l in lines if l.startswith("program road:")]
if wine_has_toasts:
    print("note: this Wine resolves the toast notifier")
else:
    print("note: this Wine has no toast notifier; the program's road shows none")
    tc.check(road == ["program road: loaded 0, shown 0"], "no runtime is loaded, no toast shown: %r" % road)

# --- The activator's registration, read back with "wine reg" -------------------
saved = clsid()
program = r"C:\Program Files\Qorvel Software\Kestrova\kestrova.exe"
try:
    reg("delete", MACHINE, "/v", "ToastActivatorCLSID", "/f")
    tc.probe_ok("register", program)
    made = clsid()
    tc.check(made is not None and re.fullmatch(r"[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}", made or ""),
             "a CLSID is made: %r" % made)
    key = r"HKCU\Software\Classes\CLSID\{%s}\LocalServer32" % made
    out = reg("query", key, "/ve")
    tc.check('"%s" -systemnotifyevent' % program in out, "LocalServer32 runs the program: %r" % out)
    tc.probe_ok("register", r"D:\other\kestrova.exe")
    tc.check(clsid() == made, "the CLSID is made once")

    # A click on the toast: COM makes an activator from the class object this
    # process registered; it starts the program again.
    marker = tc.path("started")
    env = dict(os.environ, PRODUCT_PROBE_MARKER=tc.windows(marker))
    r = subprocess.run([tc.wine_run, tc.probe_program, "activate"], env=env, capture_output=True, text=True,
                       timeout=120)
    said = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
    tc.check(said == "ok", "the activator is made and clicked: %s %s" % (said, r.stderr[-300:]))
    tc.check(wait_for(lambda: os.path.exists(marker), 60), "the click starts the program")

    # Out of process: COM starts the registered server command (this probe
    # serving as the program does) for a client that asks for an activator.
    tc.probe_ok("register", tc.windows(tc.probe_program))
    if os.path.exists(marker):
        os.remove(marker)
    r = subprocess.run([tc.wine_run, tc.probe_program, "server"], env=env, capture_output=True, text=True,
                       timeout=120)
    print(r.stdout)
    said = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else ""
    if "server object 0x80040154" in r.stdout:
        # Windows merges the user's classes into the machine's for COM; this
        # Wine's service looks only at the machine's.
        print("note: this Wine's COM does not find a server registered for the current user only")
    else:
        tc.check(said.startswith("ok served"), "COM starts the activation server: %s %s" % (said, r.stderr[-300:]))
        tc.check("server ended" in r.stdout, "the server ends (after a click, or asked to)")
    if said == "ok served clicked":
        tc.check(wait_for(lambda: os.path.exists(marker), 60), "a click served out of process starts the program")
    elif said == "ok served":
        print("note: this Wine cannot hand the activation interface to another process")

    tc.probe_ok("unregister")
    tc.check("LocalServer32" not in reg("query", key), "uninstall removes the server key")
finally:
    if saved:
        reg("add", MACHINE, "/v", "ToastActivatorCLSID", "/t", "REG_SZ", "/d", saved, "/f")
    else:
        reg("delete", MACHINE, "/v", "ToastActivatorCLSID", "/f")

tc.finish("toasts")
