#!/usr/bin/env python3
"""The referral text setup fetches once, under Wine against a referral
service of this check on 127.0.0.1 (the maker's server "ReferralHost"): the
query carries the installation id URL-encoded; the answer's "refdata=" is
URL-decoded ("+" a blank, %XX bytes as UTF-8) into "RefData" and its
"country=" kept as "InstCountry". An answer other than 200 fails and
changes nothing; without the service nothing is asked. Read back with
"wine reg"; the settings are put back at the end."""
import http.server
import os
import re
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

tc.start("referral", fresh=True)


class Service:
    status = 200
    body = b""
    requests = []


class Server(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        Service.requests.append(self.path)
        self.send_response(Service.status)
        self.send_header("Content-Length", str(len(Service.body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(Service.body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]
SOFTWARE = r"HKCU\Software\Qorvel Software\Kestrova\Software"


def reg(*args):
    return tc.run([tc.wine_run, "reg", *args]).stdout


def reg_value(name):
    """The value as the registry holds it: read from an export of the key
    (UTF-16), which, unlike the console's output, keeps every character."""
    exported = tc.path("software.reg")
    if os.path.exists(exported):
        os.remove(exported)
    reg("export", SOFTWARE, tc.windows(exported), "/y")
    if not os.path.exists(exported):
        return None
    with open(exported, "rb") as f:
        text = f.read().decode("utf-16")
    found = re.search(r'^"' + re.escape(name) + r'"="((?:[^"\\]|\\.)*)"', text, re.M)
    return re.sub(r"\\(.)", r"\1", found.group(1)) if found else None


def set_value(name, value):
    if value is None:
        reg("delete", SOFTWARE, "/v", name, "/f")
    else:
        reg("add", SOFTWARE, "/v", name, "/t", "REG_SZ", "/d", value, "/f")


NAMES = ("ReferralHost", "AllowPlainHttp", "IID", "RefData", "InstCountry")
saved = {name: reg_value(name) for name in NAMES}
try:
    for name in NAMES:
        set_value(name, None)
    code, said, _ = tc.probe("refdata")
    tc.check(said == "ok 2", "without a referral service the fetch fails: %s" % said)
    tc.check(not Service.requests, "and asks nothing")

    set_value("ReferralHost", "http://127.0.0.1:%d" % port)
    set_value("AllowPlainHttp", "1")
    set_value("IID", "a b&c")
    Service.body = "x=1&refdata=spring+sale%26more%20%C3%A9t%C3%A9&country=DE&y=2".encode()
    code, said, _ = tc.probe("refdata")
    tc.check(said == "ok 0", "the fetch succeeds: %s" % said)
    asked = Service.requests[-1] if Service.requests else ""
    query = urllib.parse.urlsplit(asked)
    tc.check(query.path == "/cgi-bin/getrefdata.exe", "the service's path: %s" % asked)
    params = urllib.parse.parse_qs(query.query, keep_blank_values=True)
    tc.check(params.get("software") == ["Kestrova"] and params.get("lang") == ["EN"] and
             params.get("platform") == ["Win"], "the product's parameters: %s" % asked)
    tc.check("&iid=a%20b%26c" in asked and params.get("iid") == ["a b&c"], "the id URL-encoded: %s" % asked)
    tc.check(reg_value("RefData") == "spring sale&more \u00e9t\u00e9", "the text is decoded: %r" % reg_value("RefData"))
    tc.check(reg_value("InstCountry") == "DE", "the country is kept: %r" % reg_value("InstCountry"))

    Service.status = 404
    Service.body = b"refdata=other&country=FR"
    code, said, _ = tc.probe("refdata")
    tc.check(said == "ok 2", "an answer other than 200 fails: %s" % said)
    tc.check(reg_value("RefData") == "spring sale&more \u00e9t\u00e9", "and keeps the text")
    tc.check(reg_value("InstCountry") == "DE", "and the country")
finally:
    for name, value in saved.items():
        set_value(name, value)
    server.shutdown()

tc.finish("referral")
