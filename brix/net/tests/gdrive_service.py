"""A stand-in for the Google Drive API v2 and Google's OAuth 2.0 endpoints
for installed applications on 127.0.0.1 over TLS: the paths, query
language, multipart and resumable uploads, JSON and error answers of what
the program uses, on one server. Items live in memory; answers to come can
be queued per method and address prefix; every request is logged."""
import base64
import hashlib
import json
import re
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

import test_certificates as ta

FOLDER = "application/vnd.google-apps.folder"
SHORTCUT = "application/vnd.google-apps.shortcut"
ROOT = "0AROOTFOLDERxyz"
REDIRECT = "qorvel.kestrova:googleauth"
SCOPE = "https://www.googleapis.com/auth/drive.file"
FOLDERS_QUERY = ("(mimeType='application/vnd.google-apps.folder' or mimeType='application/vnd.google-apps.shortcut') "
                 "and trashed=false")


def api_error(status, reason, message):
    body = {"error": {"code": status, "message": message,
                      "errors": [{"domain": "global", "reason": reason, "message": message}]}}
    return status, {"Content-Type": "application/json; charset=UTF-8"}, json.dumps(body).encode()


def literals(query):
    """The query with each quoted literal replaced by "?", and the literals
    unescaped; None when a literal is not closed."""
    out, found, i = [], [], 0
    while i < len(query):
        if query[i] != "'":
            out.append(query[i])
            i += 1
            continue
        i += 1
        text = []
        while i < len(query) and query[i] != "'":
            if query[i] == "\\" and i + 1 < len(query):
                i += 1
            text.append(query[i])
            i += 1
        if i >= len(query):
            return None, None
        i += 1
        out.append("?")
        found.append("".join(text))
    return "".join(out), found


class Service:
    def __init__(self, cert, page_size=2):
        self.items = {}        # id -> dict (title, mimeType, parent, data, trashed, target)
        self.sessions = {}     # id -> [meta, file id or None, size, bytearray]
        self.session_count = 0
        self.tokens = set()
        self.refresh = {}      # refresh token -> access token it gives
        self.client_id = "802735916052-testclientidtestclientid12.apps.googleusercontent.com"
        self.grants = {}
        self.faults = {}
        self.log = []          # (time, method, path, headers, query, body length, status)
        self.page_size = page_size
        self.next_id = 1
        self.lock = threading.Lock()
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                service.handle(self)

            do_POST = do_PUT = do_DELETE = do_GET

            def log_message(self, *args):
                pass

        self.server = ta.serve_tls(Handler, cert)
        self.port = self.server.server_address[1]
        self.host = "localhost:%d" % self.port
        self.base = "https://" + self.host

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    # --- state helpers ---------------------------------------------------------------------------------------------

    def new_id(self):
        self.next_id += 1
        return "1Id%06dAbC" % self.next_id

    def add(self, title, parent=ROOT, data=None, mime=None, target=None):
        i = self.new_id()
        self.items[i] = {"title": title, "mimeType": mime or (FOLDER if data is None else "application/octet-stream"),
                         "parent": parent, "data": data, "trashed": False, "target": target}
        return i

    def find(self, title, parent=ROOT):
        return [i for i, it in self.items.items() if it["title"] == title and it["parent"] == parent and
                not it["trashed"]]

    def fault(self, method, prefix, *answers):
        self.faults.setdefault((method, prefix), []).extend(answers)

    def calls(self, method, prefix):
        return [e for e in self.log if e[1] == method and (e[2] + "?" + e[4]).startswith(prefix)]

    # --- the service ------------------------------------------------------------------------------------------

    def handle(self, h):
        split = urllib.parse.urlsplit(h.path)
        address = split.path + "?" + split.query
        length = int(h.headers.get("Content-Length", "0"))
        fault = None
        with self.lock:
            for (method, prefix), queued in self.faults.items():
                if method == h.command and address.startswith(prefix) and queued:
                    fault = queued.pop(0)
                    break
        if fault == "drop":
            h.rfile.read(min(length, 1000))
            h.connection.shutdown(socket.SHUT_RDWR)
            self.log.append((time.monotonic(), h.command, split.path, dict(h.headers), split.query, length, 0))
            return
        body = h.rfile.read(length) if length else b""
        if fault:
            status, headers, payload = fault
        else:
            try:
                with self.lock:
                    status, headers, payload = self.answer(h, split.path, split.query, body)
            except Exception as e:  # a stand-in fault shows in the check, not as a hang
                status, headers, payload = 500, {"Content-Type": "text/plain"}, repr(e).encode()
        self.log.append((time.monotonic(), h.command, split.path, dict(h.headers), split.query, len(body), status))
        h.send_response(status)
        for name, value in headers.items():
            h.send_header(name, value)
        h.send_header("Content-Length", str(len(payload)))
        h.end_headers()
        h.wfile.write(payload)

    def ok(self, value, status=200, headers=None):
        return status, dict({"Content-Type": "application/json; charset=UTF-8"}, **(headers or {})), \
            json.dumps(value).encode()

    def resource(self, i):
        it = self.items[i]
        r = {"kind": "drive#file", "id": i, "title": it["title"], "mimeType": it["mimeType"],
             "parents": [{"id": it["parent"], "isRoot": it["parent"] == ROOT}],
             "alternateLink": "https://drive.example/file/d/%s/view" % i, "headRevisionId": "rev-" + i}
        if it["data"] is not None:
            r["fileSize"] = str(len(it["data"]))
        if it["target"]:
            r["shortcutDetails"] = {"targetId": it["target"], "targetMimeType": self.items[it["target"]]["mimeType"]}
        return r

    def authorize_page(self, query):
        one = {k: v[0] for k, v in urllib.parse.parse_qs(query).items() if len(v) == 1}
        if (one.get("client_id") != self.client_id or one.get("response_type") != "code" or
                one.get("redirect_uri") != REDIRECT or one.get("code_challenge_method") != "S256" or
                len(one.get("code_challenge", "")) != 43 or SCOPE not in one.get("scope", "").split()):
            return 400, {"Content-Type": "text/plain"}, b"Error 400: invalid_request"
        code = "4/0Ab-%d" % (len(self.grants) + 1)
        self.grants[code] = (one["code_challenge"], one["redirect_uri"])
        location = REDIRECT + "?" + urllib.parse.urlencode({"state": one.get("state", ""), "code": code,
                                                            "scope": SCOPE})
        return 302, {"Location": location}, b""

    def token(self, body):
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode()).items() if len(v) == 1}
        bad = (400, {"Content-Type": "application/json"},
               json.dumps({"error": "invalid_grant", "error_description": "Bad Request"}).encode())
        if form.get("client_id") != self.client_id:
            return bad
        answer = {"expires_in": 3599, "scope": SCOPE, "token_type": "Bearer"}
        if form.get("grant_type") == "authorization_code":
            grant = self.grants.pop(form.get("code", ""), None)
            verifier = form.get("code_verifier", "").encode()
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
            if not grant or grant[0] != challenge or grant[1] != form.get("redirect_uri"):
                return bad
            answer["access_token"] = "ya29.signed-in-%d" % len(self.tokens)
            answer["refresh_token"] = "1//signed-in"
            self.refresh["1//signed-in"] = "ya29.renewed-after-sign-in"
        elif form.get("grant_type") == "refresh_token":
            access = self.refresh.get(form.get("refresh_token", ""))
            if not access:
                return bad
            answer["access_token"] = access
        else:
            return bad
        self.tokens.add(answer["access_token"])
        return self.ok(answer)

    def children(self, parent):
        return sorted((i for i, it in self.items.items() if it["parent"] == parent and not it["trashed"]),
                      key=lambda i: (self.items[i]["title"], i))

    def listing(self, params):
        shape, found = literals(params.get("q", ""))
        if shape is None:
            return api_error(400, "invalid", "Invalid Value")
        if params.get("q") == FOLDERS_QUERY:
            ids = [i for i, it in self.items.items() if it["mimeType"] in (FOLDER, SHORTCUT) and not it["trashed"]]
        elif shape == "? in parents and trashed=false":
            parent = ROOT if found[0] == "root" else found[0]
            ids = self.children(parent)
        elif shape == ("? in parents and title=? and mimeType!=? and trashed=false") and found[2] == FOLDER:
            parent = ROOT if found[0] == "root" else found[0]
            ids = [i for i in self.children(parent) if self.items[i]["title"] == found[1] and
                   self.items[i]["mimeType"] != FOLDER]
        else:
            return api_error(400, "invalid", "Invalid Value")
        ids.sort()
        start = int(params.get("pageToken", "0") or "0")
        page = ids[start:start + self.page_size]
        answer = {"kind": "drive#fileList", "items": [self.resource(i) for i in page]}
        if start + self.page_size < len(ids) and "nextPageToken" in params.get("fields", ""):
            answer["nextPageToken"] = str(start + self.page_size)
        return self.ok(answer)

    def store(self, meta, file_id, data):
        if file_id:
            it = self.items[file_id]
            it["data"] = bytes(data)
            it["title"] = meta.get("title", it["title"])
            return self.ok(self.resource(file_id))
        parent = (meta.get("parents") or [{"id": "root"}])[0]["id"]
        parent = ROOT if parent == "root" else parent
        if parent not in self.items and parent != ROOT:
            return api_error(404, "notFound", "File not found: %s" % parent)
        i = self.add(meta.get("title", "Untitled"), parent, bytes(data), meta.get("mimeType"))
        return self.ok(self.resource(i))

    def answer(self, h, path, query, body):
        params = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
        if path == "/ping":
            return 200, {"Content-Type": "text/plain"}, b"pong"
        if path == "/o/oauth2/auth" and h.command == "GET":
            return self.authorize_page(query)
        if path == "/o/oauth2/token" and h.command == "POST":
            return self.token(body)
        if path == "/upload/drive/v2/files" and "upload_id" in params:
            return self.chunk(h, params["upload_id"], body)
        auth = h.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in self.tokens:
            return api_error(401, "authError", "Invalid Credentials")
        if path == "/drive/v2/files" and h.command == "GET":
            return self.listing(params)
        if path == "/drive/v2/files" and h.command == "POST":
            meta = json.loads(body)
            parent = meta["parents"][0]["id"]
            i = self.add(meta["title"], ROOT if parent == "root" else parent, None, meta.get("mimeType"))
            return self.ok(self.resource(i))
        m = re.fullmatch(r"/upload/drive/v2/files(?:/([^/]+))?", path)
        if m and h.command in ("POST", "PUT") and (h.command == "PUT") == bool(m.group(1)):
            file_id = m.group(1)
            if file_id and file_id not in self.items:
                return api_error(404, "notFound", "File not found: %s" % file_id)
            if params.get("uploadType") == "multipart":
                return self.multipart(h, file_id, body)
            if params.get("uploadType") == "resumable":
                self.session_count += 1
                sid = "AUp%04d" % self.session_count
                self.sessions[sid] = [json.loads(body or b"{}"), file_id,
                                      int(h.headers.get("X-Upload-Content-Length", "-1")), bytearray()]
                return 200, {"Location": "%s/upload/drive/v2/files?uploadType=resumable&upload_id=%s"
                             % (self.base, sid), "Content-Length": "0"}, b""
            return api_error(400, "invalid", "Invalid upload type")
        m = re.fullmatch(r"/drive/v2/files/([^/]+)(/trash|/permissions)?", path)
        if m and m.group(1) in self.items:
            i = m.group(1)
            if m.group(2) == "/permissions" and h.command == "POST":
                request = json.loads(body or b"{}")
                if request.get("role") != "reader" or request.get("type") != "anyone":
                    return api_error(400, "invalid", "Invalid permission")
                self.items[i]["shared"] = True
                return self.ok({"kind": "drive#permission", "id": "anyoneWithLink", "role": "reader",
                                "type": "anyone"})
            if m.group(2) and h.command == "POST":
                self.items[i]["trashed"] = True
                return self.ok(self.resource(i))
            if h.command == "GET" and params.get("alt") == "media" and self.items[i]["data"] is not None:
                return 200, {"Content-Type": "application/octet-stream"}, self.items[i]["data"]
            if h.command == "GET":
                return self.ok(self.resource(i))
        return api_error(404, "notFound", "File not found")

    def multipart(self, h, file_id, body):
        m = re.fullmatch(r'multipart/related; boundary="?([^"]+)"?', h.headers.get("Content-Type", ""))
        if not m:
            return api_error(400, "badContent", "Media type is not multipart/related")
        boundary = m.group(1).encode()
        if not body.startswith(b"--" + boundary + b"\r\n") or not body.endswith(b"\r\n--" + boundary + b"--"):
            return api_error(400, "badContent", "Malformed multipart body")
        parts = body[len(boundary) + 4:-(len(boundary) + 6)].split(b"\r\n--" + boundary + b"\r\n")
        if len(parts) != 2:
            return api_error(400, "badContent", "Malformed multipart body: %d parts" % len(parts))
        head, meta = parts[0].split(b"\r\n\r\n", 1)
        media_head, data = parts[1].split(b"\r\n\r\n", 1)
        if b"application/json" not in head:
            return api_error(400, "badContent", "The metadata part is not JSON")
        return self.store(json.loads(meta), file_id, data)

    def chunk(self, h, sid, body):
        session = self.sessions.get(sid)
        if session is None:
            return api_error(404, "notFound", "No such upload session")
        if h.command == "DELETE":
            del self.sessions[sid]
            return 499, {"Content-Type": "text/plain"}, b""
        meta, file_id, size, data = session
        m = re.fullmatch(r"bytes (\*|(\d+)-(\d+))/(\d+)", h.headers.get("Content-Range", ""))
        if h.command != "PUT" or not m or int(m.group(4)) != size:
            return api_error(400, "badRange", "Invalid Content-Range")
        if m.group(1) != "*":
            first, last = int(m.group(2)), int(m.group(3))
            if first != len(data) or last - first + 1 != len(body) or last >= size:
                return api_error(400, "badRange", "Content-Range does not follow the bytes received")
            data.extend(body)
        if len(data) == size:
            del self.sessions[sid]
            return self.store(meta, file_id, data)
        headers = {"Content-Type": "text/plain"}
        if data:
            headers["Range"] = "bytes=0-%d" % (len(data) - 1)
        return 308, headers, b""
