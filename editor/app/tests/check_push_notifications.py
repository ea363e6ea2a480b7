#!/usr/bin/env python3
"""The maker's notification as a user meets it: the editor, on a run after
the first, fetches the notifications file from a content server of this
check on 127.0.0.1 (the maker's server "ContentHost"), and shows the due line in the info bar
of its main window. A click on its web-page button opens the address (a
stand-in browser on PATH notes it) and marks the notification viewed in the
registry, read back with "wine reg"; the next start shows it no more (the
log says nothing is shown), while a "later" click on a second one marks it
reminded.

Arguments: wine-run, kestrova.exe, a work folder."""
import http.server
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (check, close_editor, failures, fresh_start, log_lines, main_windows,  # noqa: E402
                           opened_pages, stand_in_browser, start_editor, wait_for, xdotool)

wine_run, exe, work = sys.argv[1:4]
prefix, work = fresh_start(wine_run, work)

LINES = ("id=kt-web&body=A%20new%20tutorial%20is%20out&btn1act=webpage&btn1label=Watch%20it&"
         "btn1data=http%3A%2F%2F127.0.0.1%3A{port}%2Ftutorial&btn2act=later&btn2label=Later\n"
         "id=kt-later&body=Try%20the%20sound%20editor&btn1act=later&btn1label=Remind%20me%20later\n")
served = []


class Server(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        served.append(self.path)
        body = LINES.format(port=self.server.server_address[1]).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]

env, opened = stand_in_browser(work)
env["KESTROVA_LOG_LAYOUT"] = "1"

PRODUCT = r"HKCU\Software\Qorvel Software\Kestrova"
PUSH = PRODUCT + r"\PushNotifications"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def reg_value(key, name):
    found = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", reg("query", key, "/v", name))
    return found.group(1).strip() if found else None


def set_value(key, name, value):
    reg("add", key, "/v", name, "/t", "REG_SZ", "/d", str(value), "/f")


def item_place(mark, item):
    """The centre of the info bar's item (0 and 1 the buttons, 3 the cross) as
    last logged after mark, or None."""
    found = None
    for line in log_lines(prefix)[mark:]:
        m = re.search(r"Layout: info bar item %d at (-?\d+) (-?\d+) size (\d+) (\d+)" % item, line)
        if m:
            x, y, w, h = (int(v) for v in m.groups())
            found = (x + w // 2, y + h // 2)
    return found


def shown(mark, identifier):
    return any('Notifications: showing "%s"' % identifier in line for line in log_lines(prefix)[mark:])


def pages():
    return opened_pages(opened)


# The content server of the maker's servers; plain HTTP for this check's.
SERVER_SETTINGS = ("ContentHost", "AllowPlainHttp")
saved = {name: reg_value(PRODUCT + r"\Software", name) for name in SERVER_SETTINGS}
saved_runs = reg_value(PRODUCT + r"\Settings", "Runs")
try:
    reg("delete", PUSH, "/f")
    set_value(PRODUCT + r"\Software", "ContentHost", "http://127.0.0.1:%d" % port)
    set_value(PRODUCT + r"\Software", "AllowPlainHttp", "1")
    # The worker offers a notification only to the foreground main window
    # and otherwise asks again a minute later: the first offer comes once
    # the check has brought the window forward.
    set_value(PUSH, "StartDelayMs", 5000)
    # A run well after the first: the start prompts of the first runs keep
    # the info bar for themselves.
    set_value(PRODUCT + r"\Settings", "Runs", 20)

    def run(identifier, item, then):
        """Starts the editor, waits for the notification in the info bar,
        clicks the item and waits for then(); closes the editor."""
        mark = len(log_lines(prefix))
        editor = start_editor(wine_run, exe, env=env)
        check(wait_for(lambda: main_windows(), 120), "the main window opens")
        windows = main_windows()
        if windows:
            xdotool("windowactivate", "--sync", windows[0])
        check(wait_for(lambda: shown(mark, identifier), 90), "the info bar shows %s" % identifier)
        place = wait_for(lambda: item_place(mark, item), 30)
        check(place is not None, "the info bar's item %d is placed" % item)
        if place:
            xdotool("mousemove", "--sync", str(place[0]), str(place[1]), "click", "1")
        check(wait_for(then, 30), "the click on item %d of %s acts" % (item, identifier))
        if windows:
            check(close_editor(windows[0], editor) == 0, "the editor closes")
        return mark

    run("kt-web", 0, lambda: "http://127.0.0.1:%d/tutorial" % port in pages())
    check(served == ["/components/notifications/kestrova.txt"], "the file is fetched once: %r" % served)
    viewed = int(reg_value(PUSH + r"\kt-web", "Viewed") or 0)
    check(abs(viewed - time.time()) < 600, "the notification is marked viewed: %d" % viewed)

    # The next start uses the stored file, passes the viewed one over and
    # offers the second; its "later" button hides it for 12 hours.
    mark = run("kt-later", 0, lambda: reg_value(PUSH + r"\kt-later", "RemindLater") is not None)
    check(len(served) == 1, "within the week the server is not asked again")
    check(not shown(mark, "kt-web"), "a viewed notification is not shown again")
finally:
    reg("delete", PUSH, "/f")
    for name, value in saved.items():
        if value is None:
            reg("delete", PRODUCT + r"\Software", "/v", name, "/f")
        else:
            set_value(PRODUCT + r"\Software", name, value)
    if saved_runs is not None:
        set_value(PRODUCT + r"\Settings", "Runs", saved_runs)
    server.shutdown()

print("push notifications: %d failed" % len(failures))
sys.exit(1 if failures else 0)
