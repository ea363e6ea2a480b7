"""A stand-in for Microsoft Graph v1.0 (the drive items of a personal
account) and the identity platform's consumer sign-in on 127.0.0.1 over
TLS: the paths, headers, JSON and error answers of what the program uses,
on one server. Files live in memory; answers to come can be queued per
method and path prefix; every request is logged."""
import base64
import hashlib
import json
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

import test_certificates as ta

REDIRECT = "qorvel.kestrova://msauth"


def graph_error(status, code, message):
    body = {"error": {"code": code, "message": message, "innerError": {"request-id": "0"}}}
    return status, {"Content-Type": "application/json"}, json.dumps(body).encode()


class Service:
    def __init__(self, cert, page_size=2):
        self.files = {}       # lower path -> (display path, bytes)
        self.folders = {}     # lower path -> display path ("" is the root)
        self.root_made = True
        self.sessions = {}    # id -> [path, conflict behaviour, size, bytearray]
        self.session_count = 0
        self.shared = set()   # lower paths with an anonymous view link
        self.tokens = set()
        self.refresh = {}     # refresh token -> access token it gives
        self.client_id = "0f3c2b1a-1111-4222-8333-944455556666"
        self.deny = False
        self.redirect_slash = False  # "msauth/?..." instead of "msauth?..."
        self.grants = {}      # code -> (challenge, redirect)
        self.faults = {}      # (method, path prefix) -> [(status, headers, body) or "drop"]
        self.log = []         # (time, method, path, headers, query, body length, status)
        self.page_size = page_size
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
        self.base = "https://localhost:%d" % self.port

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def add_folder(self, display):
        self.folders[display.lower()] = display

    def add_file(self, display, data):
        parts = display.split("/")
        for i in range(2, len(parts)):
            self.folders.setdefault("/".join(parts[:i]).lower(), "/".join(parts[:i]))
        self.files[display.lower()] = (display, bytes(data))

    def fault(self, method, prefix, *answers):
        self.faults.setdefault((method, prefix), []).extend(answers)

    def calls(self, method, prefix):
        return [e for e in self.log if e[1] == method and e[2].startswith(prefix)]

    # --- the service ------------------------------------------------------------------------------------------

    def handle(self, h):
        split = urllib.parse.urlsplit(h.path)
        path = split.path
        length = int(h.headers.get("Content-Length", "0"))
        fault = None
        with self.lock:
            for (method, prefix), queued in self.faults.items():
                if method == h.command and path.startswith(prefix) and queued:
                    fault = queued.pop(0)
                    break
        if fault == "drop":
            h.rfile.read(min(length, 1000))
            h.connection.shutdown(socket.SHUT_RDWR)
            self.log.append((time.monotonic(), h.command, path, dict(h.headers), split.query, length, 0))
            return
        body = h.rfile.read(length) if length else b""
        if fault:
            status, headers, payload = fault
        else:
            try:
                with self.lock:
                    status, headers, payload = self.answer(h, path, split.query, body)
            except Exception as e:  # a stand-in fault shows in the check, not as a hang
                status, headers, payload = 500, {"Content-Type": "text/plain"}, repr(e).encode()
        self.log.append((time.monotonic(), h.command, path, dict(h.headers), split.query, len(body), status))
        h.send_response(status)
        for name, value in headers.items():
            h.send_header(name, value)
        h.send_header("Content-Length", str(len(payload)))
        h.end_headers()
        h.wfile.write(payload)

    def ok(self, value, status=200, headers=None):
        return status, dict({"Content-Type": "application/json"}, **(headers or {})), json.dumps(value).encode()

    def item(self, lower):
        if lower in self.folders or lower == "":
            display = self.folders.get(lower, "")
            children = [p for p in list(self.folders) + list(self.files) if p and p.rsplit("/", 1)[0] == lower]
            return {"id": hashlib.md5(lower.encode()).hexdigest()[:16].upper(), "name": display.rsplit("/", 1)[-1]
                    or "root", "folder": {"childCount": len(children)}, "size": 0,
                    "webUrl": "https://onedrive.example/folder" + urllib.parse.quote(display)}
        display, data = self.files[lower]
        return {"id": hashlib.md5(lower.encode()).hexdigest()[:16].upper(), "name": display.rsplit("/", 1)[1],
                "size": len(data), "file": {"mimeType": "application/octet-stream"},
                "webUrl": "https://onedrive.example/view" + urllib.parse.quote(display),
                "parentReference": {"path": "/drive/root:" + display.rsplit("/", 1)[0]}}

    def authorize_page(self, query):
        one = {k: v[0] for k, v in urllib.parse.parse_qs(query).items() if len(v) == 1}
        if (one.get("client_id") != self.client_id or one.get("response_type") != "code" or
                one.get("redirect_uri") != REDIRECT or one.get("code_challenge_method") != "S256" or
                len(one.get("code_challenge", "")) != 43 or "offline_access" not in one.get("scope", "").split() or
                one.get("response_mode") != "query"):
            return 400, {"Content-Type": "text/plain"}, b"AADSTS900144: invalid request"
        if self.deny:
            answer = {"error": "access_denied", "error_description": "The user has denied access",
                      "state": one.get("state", "")}
        else:
            code = "M.C507_BAY.2.U.%d" % (len(self.grants) + 1)
            self.grants[code] = (one["code_challenge"], one["redirect_uri"])
            answer = {"code": code, "state": one.get("state", "")}
        location = REDIRECT + ("/" if self.redirect_slash else "") + "?" + urllib.parse.urlencode(answer)
        return 302, {"Location": location}, b""

    def token(self, body):
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode()).items() if len(v) == 1}
        bad = (400, {"Content-Type": "application/json"},
               json.dumps({"error": "invalid_grant", "error_description": "AADSTS70000: The provided grant is "
                           "invalid or malformed."}).encode())
        if form.get("client_id") != self.client_id or "offline_access" not in form.get("scope", "").split():
            return bad
        if form.get("grant_type") == "authorization_code":
            grant = self.grants.pop(form.get("code", ""), None)
            verifier = form.get("code_verifier", "").encode()
            challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
            if not grant or grant[0] != challenge or grant[1] != form.get("redirect_uri"):
                return bad
            access = "EwB-signed-in-%d" % len(self.tokens)
            refresh = "M.R3-signed-in"
            self.refresh[refresh] = "EwB-renewed-after-sign-in"
        elif form.get("grant_type") == "refresh_token":
            refresh = form.get("refresh_token", "")
            access = self.refresh.get(refresh)
            if not access or form.get("redirect_uri") != REDIRECT:
                return bad
        else:
            return bad
        self.tokens.add(access)
        return self.ok({"token_type": "Bearer", "scope": "https://graph.microsoft.com/Files.ReadWrite",
                        "expires_in": 3600, "ext_expires_in": 3600, "access_token": access,
                        "refresh_token": refresh})

    def page(self, lower, start, first):
        children = sorted(p for p in list(self.folders) + list(self.files) if p and p.rsplit("/", 1)[0] == lower)
        value = [self.item(p) for p in children[start:start + self.page_size]]
        answer = {"@odata.context": self.base + "/v1.0/$metadata#users('x')/drive/root/children", "value": value}
        if start + self.page_size < len(children):
            answer["@odata.nextLink"] = "%s%s?$skiptoken=%d" % (self.base, first, start + self.page_size)
        return self.ok(answer)

    def answer(self, h, path, query, body):
        if path == "/ping":
            return 200, {"Content-Type": "text/plain"}, b"pong"
        if path == "/consumers/oauth2/v2.0/authorize" and h.command == "GET":
            return self.authorize_page(query)
        if path == "/consumers/oauth2/v2.0/token" and h.command == "POST":
            return self.token(body)
        if path.startswith("/up/"):
            return self.fragment(h, path[4:], body)
        if path.startswith("/dl/"):
            lower = urllib.parse.unquote(path[4:])
            if lower not in self.files:
                return 404, {"Content-Type": "text/plain"}, b"gone"
            return 200, {"Content-Type": "application/octet-stream"}, self.files[lower][1]
        auth = h.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in self.tokens:
            return graph_error(401, "InvalidAuthenticationToken", "Access token has expired or is not yet valid.")
        if path == "/v1.0/me" and h.command == "GET":
            return self.ok({"displayName": "Test User", "id": "4f7a9b"})
        if path.startswith("/v1.0/me/drive/items/") and path.endswith("/createLink") and h.command == "POST":
            wanted = path[len("/v1.0/me/drive/items/"):-len("/createLink")]
            found = [p for p in list(self.files) + list(self.folders) if self.item(p)["id"] == wanted]
            request = json.loads(body or b"{}")
            if not found or request.get("type") != "view" or request.get("scope") != "anonymous":
                return graph_error(404 if not found else 400, "itemNotFound" if not found else "invalidRequest",
                                   "Cannot share")
            self.shared.add(found[0])
            return self.ok({"id": "perm-" + wanted, "roles": ["read"], "link": {
                "type": "view", "scope": "anonymous", "webUrl": "https://1drv.ms/u/s!" + wanted}}, 201)
        prefix = "/v1.0/me/drive/root"
        if not path.startswith(prefix):
            return graph_error(400, "BadRequest", "Unsupported segment type.")
        rest = path[len(prefix):]
        if rest.startswith(":"):
            # root:/a/b:/verb; the item's path is percent-encoded, so its
            # own colons cannot end it.
            inner = rest[1:]
            verb = ""
            if ":" in inner:
                inner, verb = inner.split(":", 1)
            target = urllib.parse.unquote(inner)
            if not target.startswith("/") or "//" in target or target.endswith("/"):
                return graph_error(400, "invalidRequest", "Invalid path")
            lower = target.lower()
        elif rest in ("", "/children", "/content"):
            target, lower, verb = "/", "", rest
        else:
            return graph_error(400, "BadRequest", "Unsupported segment type.")
        exists = lower in self.files or lower in self.folders or (lower == "" and self.root_made)
        params = {k: v[0] for k, v in urllib.parse.parse_qs(query).items()}
        if verb == "/children" and h.command == "GET":
            if not exists or lower in self.files:
                return graph_error(404, "itemNotFound", "The resource could not be found.")
            return self.page(lower, int(params.get("$skiptoken", "0")), path)
        if verb == "/content" and h.command == "GET":
            if lower not in self.files:
                return graph_error(404, "itemNotFound", "The resource could not be found.")
            return 302, {"Location": "%s/dl/%s" % (self.base, urllib.parse.quote(lower, safe=""))}, b""
        if verb == "/content" and h.command == "PUT":
            if lower in self.files and params.get("@microsoft.graph.conflictBehavior") == "fail":
                return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
            self.add_file(target, body)
            return self.ok(self.item(lower), 201)
        if verb == "/createUploadSession" and h.command == "POST":
            if h.headers.get("Content-Type") != "application/json":
                return graph_error(415, "unsupportedMediaType", "Content-Type must be application/json")
            behaviour = json.loads(body or b"{}").get("item", {}).get("@microsoft.graph.conflictBehavior", "replace")
            if lower in self.files and behaviour == "fail":
                return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
            self.session_count += 1
            sid = "sess%04d" % self.session_count
            self.sessions[sid] = [target, behaviour, None, bytearray()]
            return self.ok({"uploadUrl": "%s/up/%s" % (self.base, sid),
                            "expirationDateTime": "2026-12-25T00:00:00Z", "nextExpectedRanges": ["0-"]})
        if verb == "" and h.command == "GET":
            if not exists:
                return graph_error(404, "itemNotFound", "The resource could not be found.")
            return self.ok(self.item(lower))
        if verb == "" and h.command == "DELETE":
            if lower in self.files:
                del self.files[lower]
            elif lower in self.folders:
                for p in [p for p in list(self.files) + list(self.folders) if p == lower or p.startswith(lower + "/")]:
                    self.files.pop(p, None)
                    self.folders.pop(p, None)
            else:
                return graph_error(404, "itemNotFound", "The resource could not be found.")
            return 204, {}, b""
        return graph_error(400, "BadRequest", "Unsupported request.")

    def fragment(self, h, sid, body):
        session = self.sessions.get(sid)
        if session is None:
            return graph_error(404, "itemNotFound", "The upload session was not found.")
        if h.command == "DELETE":
            del self.sessions[sid]
            return 204, {}, b""
        if h.command != "PUT":
            return graph_error(400, "invalidRequest", "Unsupported")
        try:
            unit, value = h.headers["Content-Range"].split(" ")
            span, total = value.split("/")
            first, last = (int(x) for x in span.split("-"))
            total = int(total)
        except (KeyError, ValueError):
            return graph_error(400, "invalidRange", "Content-Range is missing or malformed")
        target, behaviour, size, data = session
        if (unit != "bytes" or first != len(data) or last - first + 1 != len(body) or
                (size is not None and total != size) or last >= total):
            return graph_error(416, "invalidRange", "The fragment does not start at the next expected range")
        session[2] = total
        data.extend(body)
        if len(data) < total:
            return self.ok({"expirationDateTime": "2026-12-25T00:00:00Z", "nextExpectedRanges": ["%d-" % len(data)]},
                           202)
        del self.sessions[sid]
        if target.lower() in self.files and behaviour == "fail":
            return graph_error(409, "nameAlreadyExists", "The specified item name already exists.")
        self.add_file(target, data)
        return self.ok(self.item(target.lower()), 201)
