"""A stand-in for the Vimeo API and its tus upload server on 127.0.0.1 over
TLS: the authorisation page (which the user passes at once), the token
exchange with the application's basic credentials, the token check, the
creation of a video with the approach "tus", and the tus 1.0.0 core
protocol on the upload link: PATCH with "Upload-Offset" (409 when it is not
where the upload stands), HEAD with the offset and length. HTTP/1.1
connections stay open. Faults to answer next can be queued per kind of
request; every request is logged with the connection it came on."""
import base64
import itertools
import json
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

import test_certificates as ta

CLIENT_ID = "9c02d7e4f1a8b3560de9c7a2f41b08d6e3c5a917"
CLIENT_SECRET = "Xa7Kp2Qe9Lm4Tz8Rv3Nc6Hb1Wd5Gs0Yf+Uj7Ok2Ei9Bq4Pl8Ct3Mn6Ar1Vx5Dh0Zg/Sw7Iy2Fo9Ju4Ke8Lb3Nd6Pe1Qf5Rg0Sh" \
    "+Ti7Uj2Vk9Wl4Xm8Yn3Zo6Ap1Bq5Cr"
REDIRECT = "qorvel.kestrova://vimeoauth"
ACCEPT = "application/vnd.vimeo.*+json;version=3.4"


class Upload:
    def __init__(self, size, metadata):
        self.size = size
        self.metadata = metadata
        self.data = bytearray()


class Service:
    def __init__(self, cert):
        self.tokens = set()     # access tokens accepted
        self.grants = {}        # code -> state it was given with
        self.uploads = {}       # video number -> Upload
        self.link_form = None   # a format for the upload link instead of the usual one
        self.faults = {}        # kind -> [fault]: (status, headers, body), ("drop", n), ("huge",), ("nooffset",),
        #                         ("lie", n), ("state", text)
        self.log = []           # (time, method, kind, path, headers, body length, status, Upload-Offset, connection)
        self.lock = threading.Lock()
        self.connections = itertools.count(1)
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def setup(self):
                super().setup()
                self.number = next(service.connections)

            def do_POST(self):
                service.handle(self)

            def do_GET(self):
                service.handle(self)

            def do_PATCH(self):
                service.handle(self)

            def do_HEAD(self):
                service.handle(self)

            def log_message(self, *args):
                pass

        self.server = ta.serve_tls(Handler, cert, daemon_threads=True)
        self.port = self.server.server_address[1]
        self.host = "localhost:%d" % self.port

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def fault(self, kind, *answers):
        self.faults.setdefault(kind, []).extend(answers)

    def calls(self, kind, since=0):
        return [entry for entry in self.log[since:] if entry[2] == kind]

    @staticmethod
    def kind_of(method, path):
        split = urllib.parse.urlsplit(path).path
        if split.startswith("/files/"):
            return {"PATCH": "patch", "HEAD": "head"}.get(method, "unknown")
        return {"/oauth/authorize": "authorize", "/oauth/access_token": "token", "/oauth/verify": "verify",
                "/me/videos": "create", "/ping": "ping"}.get(split, "unknown")

    def upload_of(self, path):
        number = urllib.parse.urlsplit(path).path[len("/files/"):]
        return self.uploads.get(number)

    def handle(self, h):
        kind = self.kind_of(h.command, h.path)
        length = int(h.headers.get("Content-Length", "0") or "0")
        fault = None
        with self.lock:
            queued = self.faults.get(kind)
            if queued:
                fault = queued.pop(0)
        entry = [time.monotonic(), h.command, kind, h.path, dict(h.headers), length, 0,
                 h.headers.get("Upload-Offset"), h.number]
        self.log.append(entry)
        if fault and fault[0] == "drop":
            # Keeps the first bytes of the PATCH, as a tus server keeps what
            # reached it, then the connection breaks.
            got = h.rfile.read(min(length, fault[1]))
            with self.lock:
                upload = self.upload_of(h.path)
                if upload is not None and h.headers.get("Upload-Offset") == str(len(upload.data)):
                    upload.data.extend(got)
            h.close_connection = True
            h.connection.shutdown(socket.SHUT_RDWR)
            return
        body = h.rfile.read(length) if length else b""
        if fault and fault[0] not in ("huge", "nooffset", "state", "lie"):
            status, headers, payload = fault
        else:
            with self.lock:
                status, headers, payload = self.answer(h, kind, body, fault)
        entry[6] = status
        h.send_response(status)
        for name, value in headers.items():
            h.send_header(name, value)
        if fault and fault[0] == "huge":
            # An answer that says it brings ten megabytes and then stops.
            h.send_header("Content-Length", "10000000")
            h.end_headers()
            h.wfile.write(b"x" * 1000)
            h.wfile.flush()
            h.close_connection = True
            return
        if "Content-Length" not in headers:
            h.send_header("Content-Length", str(len(payload)))
        h.end_headers()
        if h.command != "HEAD":
            h.wfile.write(payload)

    def answer(self, h, kind, body, fault):
        text = {"Content-Type": "text/plain"}
        if kind == "ping":
            return 200, text, b"pong"
        if kind == "authorize":
            q = {k: v[0] for k, v in urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query).items()}
            if (q.get("client_id") != CLIENT_ID or q.get("redirect_uri") != REDIRECT or
                    q.get("response_type") != "code" or q.get("scope") != "upload" or len(q.get("state", "")) < 16):
                return 400, text, b"invalid_request"
            code = "vc%04d" % (len(self.grants) + 1)
            self.grants[code] = q["state"]
            state = fault[1] if fault else q["state"]
            return 302, {"Location": REDIRECT + "?" + urllib.parse.urlencode({"state": state, "code": code})}, b""
        if kind == "token":
            auth = h.headers.get("Authorization", "")
            wanted = base64.b64encode(("%s:%s" % (CLIENT_ID, CLIENT_SECRET)).encode()).decode()
            try:
                request = json.loads(body.decode("utf-8"))
            except ValueError:
                request = {}
            if (not auth.lower().startswith("basic ") or auth[6:] != wanted or
                    list(request) != ["grant_type", "code", "redirect_uri"] or
                    request.get("grant_type") != "authorization_code" or request.get("redirect_uri") != REDIRECT or
                    self.grants.pop(request.get("code"), None) is None):
                return 400, {"Content-Type": "application/json"}, b'{"error":"invalid_grant"}'
            token = "vt-signed-in-%d" % len(self.tokens)
            self.tokens.add(token)
            return 200, {"Content-Type": "application/json"}, json.dumps(
                {"access_token": token, "token_type": "bearer", "scope": "public upload"}).encode()
        auth = h.headers.get("Authorization", "")
        bearer = auth[7:] if auth.lower().startswith("bearer ") else None
        if kind == "verify":
            return (200, {"Content-Type": "application/json"}, b'{"scope":"upload"}') if bearer in self.tokens else (
                401, {"Content-Type": "application/json"}, b'{"error":"Unauthorized"}')
        if kind == "create":
            if bearer not in self.tokens:
                return 401, {"Content-Type": "application/json"}, b'{"error":"Unauthorized"}'
            if h.headers.get("Accept") != ACCEPT or h.headers.get("Content-Type") != "application/json":
                return 400, {"Content-Type": "application/json"}, b'{"error":"bad headers"}'
            try:
                metadata = json.loads(body.decode("utf-8"))
                size = int(metadata["upload"]["size"])
            except (ValueError, KeyError, TypeError):
                return 400, {"Content-Type": "application/json"}, b'{"error":"bad body"}'
            if metadata["upload"].get("approach") != "tus":
                return 400, {"Content-Type": "application/json"}, b'{"error":"approach"}'
            number = str(7000 + len(self.uploads))
            self.uploads[number] = Upload(size, metadata)
            link = (self.link_form or "https://%s/files/%s") % (self.host, number)
            return 200, {"Content-Type": "application/vnd.vimeo.video+json"}, json.dumps(
                {"uri": "/videos/" + number, "name": metadata.get("name", "Untitled"),
                 "upload": {"approach": "tus", "size": str(size), "upload_link": link}}).encode()
        if kind in ("patch", "head"):
            upload = self.upload_of(h.path)
            if upload is None:
                return 404, text, b"Not Found"
            if h.headers.get("Tus-Resumable") != "1.0.0":
                return 412, {"Tus-Version": "1.0.0"}, b""
            if kind == "head":
                return 200, {"Tus-Resumable": "1.0.0", "Upload-Offset": str(len(upload.data)),
                             "Upload-Length": str(upload.size), "Cache-Control": "no-store",
                             "Content-Length": "0"}, b""
            if h.headers.get("Content-Type") != "application/offset+octet-stream":
                return 415, text, b"Unsupported Media Type"
            if h.headers.get("Upload-Offset") != str(len(upload.data)):
                return 409, text, b"Conflict"
            if len(upload.data) + len(body) > upload.size:
                return 413, text, b"Too Large"
            if fault and fault[0] == "nooffset":
                return 204, {"Tus-Resumable": "1.0.0"}, b""
            upload.data.extend(body)
            if fault and fault[0] == "lie":
                # Says it holds more than it was sent.
                return 204, {"Tus-Resumable": "1.0.0", "Upload-Offset": str(len(upload.data) + fault[1])}, b""
            return 204, {"Tus-Resumable": "1.0.0", "Upload-Offset": str(len(upload.data))}, b""
        return 404, text, b"Not Found"
