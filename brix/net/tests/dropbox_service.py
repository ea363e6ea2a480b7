"""A stand-in for the Dropbox HTTP API, version 2, on 127.0.0.1 over TLS:
the paths, headers, JSON and error answers of the endpoints the program
uses, on one server for the API, content and token hosts. Files live in
memory. Faults to answer next can be queued per endpoint; every request is
logged."""
import base64
import hashlib
import json
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

import test_certificates as ta


def error(status, summary, tag, **more):
    body = {"error_summary": summary, "error": dict({".tag": tag}, **more)}
    return status, {"Content-Type": "application/json"}, json.dumps(body).encode()


class Service:
    def __init__(self, cert, page_size=2):
        self.files = {}      # lower path -> (display path, bytes, rev)
        self.folders = {}    # lower path -> display path
        self.sessions = {}   # id -> bytearray
        self.tokens = set()  # access tokens accepted
        self.refresh = {}    # refresh token -> access token it gives
        self.refused = set()  # access tokens given out but never accepted
        self.client_id = "testclientid001"
        self.deny = False    # the user refuses on the sign-in page
        self.grants = {}     # code -> (challenge, redirect address)
        self.faults = {}     # endpoint -> [(status, headers, body) or "drop"]
        self.log = []        # (time, method, endpoint, headers, arg, body length, status)
        self.page_size = page_size
        self.revision = 0
        self.lock = threading.Lock()
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_POST(self):
                service.handle(self)

            def do_GET(self):
                service.handle(self)

            def log_message(self, *args):
                pass

        self.server = ta.serve_tls(Handler, cert)
        self.port = self.server.server_address[1]
        self.base = "https://localhost:%d" % self.port

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    # --- state helpers for the checks ---------------------------------------------------------------------------

    def add_folder(self, display):
        self.folders[display.lower()] = display

    def add_file(self, display, data):
        self.revision += 1
        self.files[display.lower()] = (display, bytes(data), "%09x" % self.revision)

    def fault(self, endpoint, *answers):
        self.faults.setdefault(endpoint, []).extend(answers)

    def calls(self, endpoint):
        return [entry for entry in self.log if entry[2] == endpoint]

    # --- the service --------------------------------------------------------------------------------------------

    def handle(self, h):
        endpoint = urllib.parse.urlsplit(h.path).path
        length = int(h.headers.get("Content-Length", "0"))
        fault = None
        with self.lock:
            queued = self.faults.get(endpoint)
            if queued:
                fault = queued.pop(0)
        if fault == "drop":
            # Reads part of the body, then the connection breaks.
            h.rfile.read(min(length, 1000))
            h.connection.shutdown(socket.SHUT_RDWR)
            self.log.append((time.monotonic(), h.command, endpoint, dict(h.headers), None, length, 0))
            return
        body = h.rfile.read(length) if length else b""
        raw_arg = h.headers.get("Dropbox-API-Arg")
        arg = None
        if fault:
            status, headers, payload = fault
        else:
            status, headers, payload, arg = self.answer(h, endpoint, body, raw_arg)
        self.log.append((time.monotonic(), h.command, endpoint, dict(h.headers), arg if arg is not None else raw_arg,
                         len(body), status))
        h.send_response(status)
        for name, value in headers.items():
            h.send_header(name, value)
        h.send_header("Content-Length", str(len(payload)))
        h.end_headers()
        h.wfile.write(payload)

    def authorize_page(self, h):
        """The sign-in page, which the user passes at once: a redirect to the
        program's address with a code (or the refusal) and the state."""
        q = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
        one = {k: v[0] for k, v in q.items() if len(v) == 1}
        redirect = one.get("redirect_uri", "")
        if (one.get("client_id") != self.client_id or one.get("response_type") != "code" or
                one.get("code_challenge_method") != "S256" or len(one.get("code_challenge", "")) != 43 or
                redirect != "qorvel.kestrova:dropboxauth"):
            return 400, {"Content-Type": "text/plain"}, b"Invalid authorization request", None
        if self.deny:
            answer = {"error": "access_denied", "error_description": "The user chose not to give your app access",
                      "state": one.get("state", "")}
        else:
            code = "code-%d" % (len(self.grants) + 1)
            self.grants[code] = (one["code_challenge"], redirect)
            answer = {"code": code, "state": one.get("state", "")}
        location = redirect + "?" + urllib.parse.urlencode(answer)
        return 302, {"Location": location}, b"", one

    def code_grant(self, form):
        one = {k: v[0] for k, v in form.items() if len(v) == 1}
        grant = self.grants.pop(one.get("code", ""), None)
        verifier = one.get("code_verifier", "").encode()
        challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
        if (not grant or grant[0] != challenge or grant[1] != one.get("redirect_uri") or
                one.get("client_id") != self.client_id):
            return (400, {"Content-Type": "application/json"},
                    json.dumps({"error": "invalid_grant", "error_description": "code doesn't exist or has expired"})
                    .encode(), None)
        access = "sl.signed-in-%d" % len(self.tokens)
        self.tokens.add(access)
        self.refresh["refresh-signed-in"] = "sl.renewed-after-sign-in"
        return (200, {"Content-Type": "application/json"},
                json.dumps({"access_token": access, "token_type": "bearer", "expires_in": 14400,
                            "refresh_token": "refresh-signed-in", "scope": "files.content.write",
                            "uid": "12345", "account_id": "dbid:AAH4f99"}).encode(), None)

    def answer(self, h, endpoint, body, raw_arg):
        if endpoint == "/ping":
            return 200, {"Content-Type": "text/plain"}, b"pong", None
        if endpoint == "/oauth2/authorize":
            return self.authorize_page(h)
        if endpoint == "/oauth2/token":
            form = urllib.parse.parse_qs(body.decode())
            if form.get("grant_type") == ["authorization_code"]:
                return self.code_grant(form)
            if form.get("grant_type") != ["refresh_token"] or not form.get("client_id"):
                return (400, {"Content-Type": "application/json"},
                        json.dumps({"error": "invalid_request"}).encode(), None)
            given = self.refresh.get(form.get("refresh_token", [""])[0])
            if not given:
                return (400, {"Content-Type": "application/json"},
                        json.dumps({"error": "invalid_grant", "error_description": "refresh token is invalid"})
                        .encode(), None)
            if given not in self.refused:
                self.tokens.add(given)
            return (200, {"Content-Type": "application/json"},
                    json.dumps({"access_token": given, "token_type": "bearer", "expires_in": 14400}).encode(), None)
        auth = h.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in self.tokens:
            return error(401, "expired_access_token/", "expired_access_token") + (None,)
        content = endpoint in ("/2/files/upload", "/2/files/download") or endpoint.startswith(
            "/2/files/upload_session/")
        if content:
            # The argument header must be plain ASCII JSON, as the service
            # asks ("HTTP header safe").
            try:
                raw_arg.encode("ascii")
                arg = json.loads(raw_arg)
            except (AttributeError, UnicodeEncodeError, ValueError):
                return (400, {"Content-Type": "text/plain; charset=utf-8"},
                        b'Error in call to API function "%s": HTTP header "Dropbox-API-Arg": could not decode '
                        b'input as JSON' % endpoint.encode(), None)
            if endpoint != "/2/files/download" and h.headers.get("Content-Type") != "application/octet-stream":
                return (400, {"Content-Type": "text/plain"}, b"Error in call to API function: Bad HTTP "
                        b"\"Content-Type\" header", None)
        else:
            if endpoint == "/2/users/get_current_account":
                arg = None
            else:
                if h.headers.get("Content-Type") != "application/json":
                    return (400, {"Content-Type": "text/plain"}, b"Error in call to API function: Bad HTTP "
                            b"\"Content-Type\" header", None)
                try:
                    arg = json.loads(body)
                except ValueError:
                    return (400, {"Content-Type": "text/plain"}, b"could not decode input as JSON", None)
        with self.lock:
            return self.call(endpoint, arg, body) + (arg,)

    def meta(self, lower):
        if lower in self.folders:
            display = self.folders[lower]
            return {".tag": "folder", "name": display.rsplit("/", 1)[1], "path_lower": lower,
                    "path_display": display, "id": "id:" + hashlib.md5(lower.encode()).hexdigest()[:10]}
        display, data, rev = self.files[lower]
        return {".tag": "file", "name": display.rsplit("/", 1)[1], "path_lower": lower, "path_display": display,
                "id": "id:" + hashlib.md5(lower.encode()).hexdigest()[:10], "rev": rev, "size": len(data),
                "client_modified": "2026-12-18T03:00:00Z", "server_modified": "2026-12-18T03:00:00Z",
                "content_hash": hashlib.sha256(data).hexdigest()}

    def ok(self, value, headers=None):
        return 200, dict({"Content-Type": "application/json"}, **(headers or {})), json.dumps(value).encode()

    def page(self, folder, start):
        children = sorted(p for p in list(self.folders) + list(self.files)
                          if p.rsplit("/", 1)[0] == folder and p != folder)
        chunk = children[start:start + self.page_size]
        more = start + self.page_size < len(children)
        cursor = base64.urlsafe_b64encode(json.dumps([folder, start + self.page_size]).encode()).decode()
        return self.ok({"entries": [self.meta(p) for p in chunk], "cursor": cursor, "has_more": more})

    def commit(self, path, mode, data):
        lower = path.lower()
        tag = mode if isinstance(mode, str) else mode.get(".tag")
        if lower in self.files:
            if tag == "add":
                return error(409, "path/conflict/file/..", "path", reason={".tag": "conflict"})
            if tag == "update" and self.files[lower][2] != mode.get("update"):
                return error(409, "path/conflict/file/..", "path", reason={".tag": "conflict"})
        elif tag == "update":
            return error(409, "path/not_found/..", "path", reason={".tag": "not_found"})
        parts = path.split("/")
        for i in range(2, len(parts)):
            folder = "/".join(parts[:i])
            self.folders.setdefault(folder.lower(), folder)
        self.add_file(path, data)
        return self.ok(self.meta(lower))

    def call(self, endpoint, arg, body):
        if endpoint == "/2/users/get_current_account":
            return self.ok({"account_id": "dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc", "email": "user@example.org",
                            "name": {"display_name": "Test User"}})
        if endpoint == "/2/files/list_folder":
            path = arg.get("path", "")
            if path == "/":
                return (400, {"Content-Type": "text/plain"},
                        b'Error in call to API function "files/list_folder": request body: path: Specify the root '
                        b'folder as an empty string rather than as "/".')
            lower = path.lower()
            if lower and lower not in self.folders:
                return error(409, "path/not_found/..", "path", path={".tag": "not_found"})
            return self.page(lower, 0)
        if endpoint == "/2/files/list_folder/continue":
            try:
                folder, start = json.loads(base64.urlsafe_b64decode(arg["cursor"]))
            except (KeyError, ValueError, TypeError):
                return error(409, "reset/..", "reset")
            return self.page(folder, start)
        if endpoint == "/2/files/get_metadata":
            lower = arg["path"].lower()
            if lower in self.files or lower in self.folders:
                return self.ok(self.meta(lower))
            return error(409, "path/not_found/..", "path", path={".tag": "not_found"})
        if endpoint == "/2/files/delete_v2":
            lower = arg["path"].lower()
            if lower in self.files:
                found = self.meta(lower)
                del self.files[lower]
                return self.ok({"metadata": found})
            if lower in self.folders:
                found = self.meta(lower)
                for p in [p for p in list(self.files) + list(self.folders) if p == lower or
                          p.startswith(lower + "/")]:
                    self.files.pop(p, None)
                    self.folders.pop(p, None)
                return self.ok({"metadata": found})
            return error(409, "path_lookup/not_found/..", "path_lookup", path_lookup={".tag": "not_found"})
        if endpoint == "/2/files/upload":
            return self.commit(arg["path"], arg.get("mode", "add"), body)
        if endpoint == "/2/files/upload_session/start":
            sid = "AAAAAAAAA%04dAAAA" % (len(self.sessions) + 1)
            self.sessions[sid] = bytearray(body)
            return self.ok({"session_id": sid})
        if endpoint in ("/2/files/upload_session/append_v2", "/2/files/upload_session/finish"):
            cursor = arg["cursor"]
            data = self.sessions.get(cursor["session_id"])
            if data is None:
                return error(409, "lookup_failed/not_found/..", "lookup_failed", lookup_failed={".tag": "not_found"})
            if cursor["offset"] != len(data):
                return error(409, "lookup_failed/incorrect_offset/..", "lookup_failed",
                             lookup_failed={".tag": "incorrect_offset", "correct_offset": len(data)})
            data.extend(body)
            if endpoint.endswith("append_v2"):
                return self.ok(None)
            commit = arg["commit"]
            del self.sessions[cursor["session_id"]]
            return self.commit(commit["path"], commit.get("mode", "add"), bytes(data))
        if endpoint == "/2/files/download":
            path = arg["path"]
            lower = path.lower()
            if lower.startswith("rev:"):
                found = [p for p, f in self.files.items() if f[2] == path[4:]]
                lower = found[0] if found else ""
            if lower not in self.files:
                return error(409, "path/not_found/..", "path", path={".tag": "not_found"})
            result = json.dumps(self.meta(lower))
            return 200, {"Content-Type": "application/octet-stream", "Dropbox-API-Result": result}, \
                self.files[lower][1]
        return 404, {"Content-Type": "text/plain"}, b"Unknown API function"
