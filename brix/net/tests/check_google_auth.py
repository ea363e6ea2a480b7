#!/usr/bin/env python3
"""The Google token cache under Wine against a token endpoint written in
Python and served over TLS on 127.0.0.1 (the run's own certificate
authority): the authorisation code exchange and the access token refresh,
the form fields the endpoint receives in their order, what the cache keeps
(expiry from the clock of the probe, a Julian year when the refresh gives
no lifetime), and that nothing in the cache changes on a reply that lacks
a token or the requested scopes."""
import http.server
import json
import os
import ssl
import sys
import threading
from urllib.parse import parse_qsl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import test_certificates as certs  # noqa: E402
import tool_checks as tc  # noqa: E402

work = tc.start("google_auth", fresh=True)
SCOPE = "https://x.example/auth/youtube.upload"
forms, replies = [], []


class Endpoint(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        forms.append((self.path, self.headers.get("Content-Type"), parse_qsl(body, keep_blank_values=True)))
        data = json.dumps(replies.pop(0)).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


ca = certs.authority("Kestrova Google Test Authority")
ca_der = certs.write_authority(ca, os.path.join(work, "authority.der"))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(*certs.leaf(ca, ["localhost"], certs.now - certs.day, certs.now + 10 * certs.day, work))
server = http.server.HTTPServer(("127.0.0.1", 0), Endpoint)
server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
host = "localhost:%d" % server.server_address[1]


def run(reply, **fields):
    replies.append(reply)
    job = tc.path("job.txt")
    with open(job, "w", encoding="utf-8") as f:
        f.write("".join("%s=%s\n" % kv for kv in dict(host=host, section="GoogleCheckCache", **fields).items()))
    code, said, err = tc.probe("google", tc.windows(job), timeout=120)
    return said or "no output: " + err


tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    said = run({"access_token": "A1", "expires_in": 3599, "refresh_token": "R1", "token_type": "Bearer"},
               action="exchange", code="4/abc&def")
    tc.check(said == "ok A1 1700003599 R1", "exchange: %s" % said)
    if tc.check(len(forms) == 1, "exchange: %d posts" % len(forms)):
        path, kind, form = forms[-1]
        tc.check(path == "/o/oauth2/token" and kind == "application/x-www-form-urlencoded", "exchange: %s %s" % (
            path, kind))
        tc.check(form == [("code", "4/abc&def"), ("client_id", "kestrova-test-client"),
                          ("redirect_uri", "qorvel.kestrova:googleauth"), ("grant_type", "authorization_code")],
                 "exchange form: %r" % form)

    # A reply without a refresh token: refused, the cache as it was.
    said = run({"access_token": "A9", "expires_in": 60}, action="exchange", code="x")
    tc.check(said == "failed: 2 Tokens were not valid | A1 1700003599 R1", "incomplete exchange: %s" % said)

    # A refresh granted through the general scope that prefixes the upload
    # scope, without a lifetime: a Julian year; the refresh token stays.
    said = run({"access_token": "A2", "scope": "https://x.example/auth/youtube https://x.example/auth/other"},
               action="refresh", record=SCOPE, scopes=SCOPE)
    tc.check(said == "ok A2 %d R1" % (1700000000 + 31557600), "refresh: %s" % said)
    tc.check(forms[-1][2] == [("refresh_token", "R1"), ("client_id", "kestrova-test-client"),
                              ("grant_type", "refresh_token")], "refresh form: %r" % (forms[-1][2],))

    # A refresh reply that grants no scope fails and stores nothing.
    said = run({"access_token": "A3", "expires_in": 3600}, action="refresh", record=SCOPE, scopes=SCOPE)
    tc.check(said == "failed: 2  | A2 %d R1" % (1700000000 + 31557600), "refresh without scope: %s" % said)
finally:
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    server.shutdown()
    for key in (r"HKCU\Software\Qorvel Software\Kestrova\GoogleCheckCache",
                r"HKLM\Software\Qorvel Software\Kestrova\GoogleCheckCache",
                r"HKCU\Software\Qorvel Software\Kestrova\Google"):
        tc.run([tc.wine_run, "reg", "delete", key, "/f"])
certs.remove_keys(work)
tc.finish("google_auth")
