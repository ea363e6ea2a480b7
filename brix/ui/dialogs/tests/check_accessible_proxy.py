"""The accessibility proxy read as a screen reader reads it: one program
shows a dialog whose custom-drawn "LPC" window carries the proxy, and a
second process asks oleacc's AccessibleObjectFromWindow for the window's
client object and reads its name, a child's name, its role and its location
(the one question forwarded to the standard object); once with a name and
once without, when the standard object's name is heard.

Called as: check_accessible_proxy.py wine-run accessible_proxy_probe.exe work-folder
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "window", "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tests", "support"))
from check_dialog_input import private_display  # noqa: E402
import tool_checks as tc  # noqa: E402

TITLE = "Kestrova accessibility check"


def serve_and_query(name):
    server = subprocess.Popen([tc.wine_run, tc.probe_program, "serve", name], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        window = None
        for _ in range(4):
            words = server.stdout.readline().split()
            if not words:
                break
            if words[0] == "window":
                window = words[1:6]
            if words[0] == "ready":
                break
        if not tc.check(window is not None, f"{name!r}: the dialog did not report its window"):
            return None, None
        done = subprocess.run([tc.wine_run, tc.probe_program, "query", window[0]], capture_output=True, text=True,
                              timeout=120)
        answers = {}
        for line in done.stdout.splitlines():
            key, _, value = line.partition(" ")
            answers[key] = value.strip()
        return window, answers
    finally:
        found = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True,
                               timeout=20).stdout.split()
        if found:
            subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], timeout=20)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], timeout=20)
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def main():
    tc.start("accessible_proxy")
    with private_display() as display:
        os.environ["DISPLAY"] = display
        window, named = serve_and_query("Kestrova timeline")
        if named is not None:
            print("named:", named)
            tc.check(named.get("name") == "Kestrova timeline", f"the name heard is {named.get('name')!r} ({named})")
            tc.check(named.get("child-name") == "Kestrova timeline", f"a child's name is {named.get('child-name')!r}")
            tc.check(named.get("role") == "10", f"the role is {named.get('role')!r}, not client (10)")
            tc.check(named.get("location") == " ".join(window[1:5]),
                     f"the forwarded location {named.get('location')!r} is not the window's {window[1:5]}")
        window, unnamed = serve_and_query("")
        if unnamed is not None:
            print("unnamed:", unnamed)
            tc.check(bool(unnamed.get("standard-name")), f"no standard name to compare with ({unnamed})")
            tc.check(unnamed.get("child-name") == "", f"a child's name is {unnamed.get('child-name')!r}, not empty")
            tc.check(unnamed.get("name") == unnamed.get("standard-name"),
                     f"without a name {unnamed.get('name')!r} is heard, not the standard "
                     f"{unnamed.get('standard-name')!r}")
            tc.check(unnamed.get("role") == "10", f"the role is {unnamed.get('role')!r}, not client (10)")
    tc.finish("accessibility proxy")


if __name__ == "__main__":
    main()
