#!/usr/bin/env python3
"""The maker's notifications under Wine against a content server of this
check on 127.0.0.1 (the maker's server "ContentHost"): the file is downloaded
into the user's product folder and the attempt noted as "Polled"; within 7
days nothing is asked of the server; after that it is asked again, and a
failed download keeps the last file and leaves no temporary file. The
worker offers the first notification of the file that is due, passing over
one the user viewed, one for another system, one reminded less than 12
hours ago and one whose vital key is unknown, and ends without asking the
server when "Polled" is recent and there is no file. The registry is read
and written with "wine reg"; the settings are put back at the end."""
import glob
import http.server
import os
import re
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

work = tc.start("push_notifications", fresh=True)
FILE_PATH = "/components/notifications/kestrova.txt"


class Content:
    body = b""
    status = 200
    requests = []


class Server(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        Content.requests.append(self.path)
        body = Content.body if self.path == FILE_PATH and Content.status == 200 else b"missing"
        self.send_response(Content.status if self.path == FILE_PATH else 404)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]

PRODUCT = r"HKCU\Software\Qorvel Software\Kestrova"
SOFTWARE = PRODUCT + r"\Software"
PUSH = PRODUCT + r"\PushNotifications"


def reg(*args):
    return tc.run([tc.wine_run, "reg", *args], text=True).stdout


def reg_value(key, name):
    found = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", reg("query", key, "/v", name))
    return found.group(1).strip() if found else None


def set_value(key, name, value):
    reg("add", key, "/v", name, "/t", "REG_SZ", "/d", str(value), "/f")


prefix = os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(tc.wine_run), "wineprefix")
# The content server of the maker's servers; plain HTTP for this check's.
SERVER_SETTINGS = ("ContentHost", "AllowPlainHttp")
saved = {name: reg_value(SOFTWARE, name) for name in SERVER_SETTINGS}


def product_folder():
    found = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming/Qorvel Software/Kestrova"))
    return found[0] if found else None


def stored_file():
    folder = product_folder()
    path = folder and os.path.join(folder, "notifications-en.txt")
    return open(path, "rb").read() if path and os.path.exists(path) else None


def leftovers():
    folder = product_folder()
    return [n for n in os.listdir(folder) if n.endswith(".tmp")] if folder else []


def forget_file():
    folder = product_folder()
    if folder and os.path.exists(os.path.join(folder, "notifications-en.txt")):
        os.remove(os.path.join(folder, "notifications-en.txt"))


try:
    reg("delete", PUSH, "/f")
    set_value(SOFTWARE, "ContentHost", "http://127.0.0.1:%d" % port)
    set_value(SOFTWARE, "AllowPlainHttp", "1")
    set_value(PUSH, "StartDelayMs", 0)
    tc.probe("fetch")  # makes the product folder of a fresh prefix
    forget_file()
    reg("delete", PUSH, "/v", "Polled", "/f")
    del Content.requests[:]

    # --- Downloads, at most once a week --------------------------------------
    Content.body = b"id=first&body=One\r\n"
    before = int(time.time())
    tc.probe_ok("fetch")
    tc.check(Content.requests == [FILE_PATH], "the file is asked for once: %r" % Content.requests)
    tc.check(stored_file() == Content.body, "the download is stored as notifications-en.txt")
    polled = int(reg_value(PUSH, "Polled") or 0)
    tc.check(before - 2 <= polled <= time.time() + 2, "the attempt is noted as Polled: %d" % polled)

    Content.body = b"id=second&body=Two\r\n"
    tc.probe_ok("fetch")
    tc.check(len(Content.requests) == 1, "within 7 days the server is not asked again")
    tc.check(stored_file() == b"id=first&body=One\r\n", "the earlier file serves")

    set_value(PUSH, "Polled", int(time.time()) - 8 * 86400)
    tc.probe_ok("fetch")
    tc.check(len(Content.requests) == 2, "after 7 days the server is asked again")
    tc.check(stored_file() == Content.body, "the new file replaces the old one")

    Content.status = 404
    set_value(PUSH, "Polled", int(time.time()) - 8 * 86400)
    code, said, _ = tc.probe("fetch")
    tc.check(code == 1 and said.startswith("failed"), "a failed download answers false: %s" % said)
    tc.check(stored_file() == b"id=second&body=Two\r\n", "a failed download keeps the last file")
    tc.check(int(reg_value(PUSH, "Polled") or 0) >= before, "a failed attempt is noted too")
    tc.check(not leftovers(), "no temporary file stays: %r" % leftovers())
    Content.status = 200

    # --- Servers that are not to be asked ----------------------------------------
    # No content server, or one over plain HTTP while that is not allowed:
    # nothing is asked, the attempt is not noted and the last file stays.
    for name, what in (("ContentHost", "without a content server"),
                       ("AllowPlainHttp", "with plain HTTP not allowed")):
        reg("delete", SOFTWARE, "/v", name, "/f")
        set_value(PUSH, "Polled", 0)
        requests = len(Content.requests)
        code, said, _ = tc.probe("fetch")
        tc.check(code == 1 and said.startswith("failed"), "%s the fetch answers false: %s" % (what, said))
        tc.check(len(Content.requests) == requests, "%s nothing is asked" % what)
        tc.check(int(reg_value(PUSH, "Polled") or 0) == 0, "%s the attempt is not noted" % what)
        tc.check(stored_file() == b"id=second&body=Two\r\n", "%s the last file stays" % what)
        set_value(SOFTWARE, "ContentHost", "http://127.0.0.1:%d" % port)
        set_value(SOFTWARE, "AllowPlainHttp", "1")

    # --- The worker ------------------------------------------------------------
    now = int(time.time())
    set_value(PUSH + r"\seen", "Viewed", now - 60)
    set_value(PUSH + r"\snoozed", "RemindLater", now - 3600)
    set_value(PUSH + r"\woken", "RemindLater", now - 13 * 3600)
    Content.body = ("id=seen&body=Viewed\n"
                    "id=mac&os=mac&body=Elsewhere\n"
                    "id=snoozed&body=Later&btn1act=later&btn1label=Later\n"
                    "id=future&body=New&shape=round&vital=shape\n"
                    "id=old&appmax=900&body=Old\n"
                    "id=woken&body=Again\n"
                    "id=after&body=After\n").encode()
    set_value(PUSH, "Polled", 0)
    code, said, err = tc.probe("worker")
    tc.check(code == 0 and said == "ok offered woken 1", "the first due notification is offered: %s %s" % (said, err))

    # With "Polled" 3 days old and no file, nothing is downloaded and the
    # worker ends.
    requests = len(Content.requests)
    forget_file()
    set_value(PUSH, "Polled", now - 3 * 86400)
    code, said, _ = tc.probe("worker")
    tc.check(code == 0 and said == "ok none", "no file and a recent Polled: the worker ends: %s" % said)
    tc.check(len(Content.requests) == requests, "and asks nothing of the server")
finally:
    reg("delete", PUSH, "/f")
    for name, value in saved.items():
        if value is None:
            reg("delete", SOFTWARE, "/v", name, "/f")
        else:
            set_value(SOFTWARE, name, value)
    forget_file()
    server.shutdown()

tc.finish("push_notifications")
