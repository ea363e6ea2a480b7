"""A stand-in for the YouTube Data API's resumable uploads on 127.0.0.1 over
TLS, with the Google token endpoint beside it: the initiating POST with the
video's metadata, the session address in "Location", chunks sent with PUT
and "Content-Range" (each but the last a multiple of 256 KiB), "308 Resume
Incomplete" with the "Range" kept, the status query "bytes */SIZE", the
video resource at the end, the status list of the processing wait, the
channel list, and token refreshes. Faults to answer next can be queued per
kind of request; every request is logged."""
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

QUANTUM = 262144
SCOPE_READ = "https://www.googleapis.com/auth/youtube.readonly"
SCOPE_UPLOAD = "https://www.googleapis.com/auth/youtube.upload"
UPLOAD_PATH = "/upload/youtube/v3/videos"


def error(status, reason, message):
    body = {"error": {"errors": [{"domain": "youtube.video", "reason": reason, "message": message}],
                      "code": status, "message": message}}
    return status, {"Content-Type": "application/json; charset=UTF-8"}, json.dumps(body).encode()


class Session:
    def __init__(self, size, kind, metadata):
        self.size = size
        self.kind = kind
        self.metadata = metadata
        self.data = bytearray()
        self.video = None


class Service:
    def __init__(self, cert):
        self.tokens = set()       # access tokens accepted
        self.refresh = {}         # refresh token -> access token it gives
        self.sessions = {}        # upload id -> Session
        self.videos = {}          # video id -> bytes
        self.scripts = {}         # video id -> status answers still to give
        self.grants = {}          # authorisation code -> proof key challenge
        self.script = None        # the status answers each new video gets
        # The category list: (id, title, assignable), in the service's order.
        self.categories = [("1", "Film & Animation", True), ("2", "Autos & Vehicles", True),
                           ("18", "Short Movies", False), ("22", "People & Blogs", True)]
        self.faults = {}          # kind -> [fault]: (status, headers, body), ("drop", n) or ("location", url)
        self.log = []             # (time, method, kind, path, headers, body length, status, content range)
        self.lock = threading.Lock()
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_POST(self):
                service.handle(self)

            def do_PUT(self):
                service.handle(self)

            def do_GET(self):
                service.handle(self)

            def log_message(self, *args):
                pass

        self.server = ta.serve_tls(Handler, cert)
        self.port = self.server.server_address[1]
        self.host = "localhost:%d" % self.port

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def fault(self, kind, *answers):
        self.faults.setdefault(kind, []).extend(answers)

    def calls(self, kind):
        return [entry for entry in self.log if entry[2] == kind]

    @staticmethod
    def kind_of(method, path, headers):
        split = urllib.parse.urlsplit(path)
        if split.path == UPLOAD_PATH and method == "POST":
            return "start"
        if split.path == UPLOAD_PATH and method == "PUT":
            return "status" if headers.get("Content-Range", "").startswith("bytes */") else "chunk"
        return {"/youtube/v3/videos": "videos", "/youtube/v3/channels": "channels",
                "/youtube/v3/videoCategories": "categories",
                "/o/oauth2/token": "token", "/o/oauth2/auth": "consent", "/ping": "ping"}.get(split.path, "unknown")

    def handle(self, h):
        kind = self.kind_of(h.command, h.path, h.headers)
        length = int(h.headers.get("Content-Length", "0"))
        fault = None
        with self.lock:
            queued = self.faults.get(kind)
            if queued:
                fault = queued.pop(0)
        entry = [time.monotonic(), h.command, kind, h.path, dict(h.headers), length, 0,
                 h.headers.get("Content-Range")]
        self.log.append(entry)
        if fault and fault[0] == "drop":
            # Takes the first bytes of the chunk, as the service keeps what
            # reached it, then the connection breaks.
            got = h.rfile.read(min(length, fault[1]))
            with self.lock:
                session = self.session_of(h.path)
                start = self.range_start(h.headers.get("Content-Range", ""))
                if session is not None and start == len(session.data):
                    session.data.extend(got)
            h.connection.shutdown(socket.SHUT_RDWR)
            return
        body = h.rfile.read(length) if length else b""
        if fault and fault[0] != "location":
            status, headers, payload = fault
        else:
            with self.lock:
                status, headers, payload = self.answer(h, kind, body)
            if fault:
                headers["Location"] = fault[1]
        entry[6] = status
        h.send_response(status)
        for name, value in headers.items():
            h.send_header(name, value)
        h.send_header("Content-Length", str(len(payload)))
        h.end_headers()
        h.wfile.write(payload)

    def session_of(self, path):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
        return self.sessions.get(query.get("upload_id", [""])[0])

    @staticmethod
    def range_start(value):
        m = re.match(r"bytes (\d+)-(\d+)/(\d+)$", value)
        return int(m.group(1)) if m else -1

    def kept(self, session):
        headers = {"Content-Type": "text/html; charset=UTF-8"}
        if session.data:
            headers["Range"] = "bytes=0-%d" % (len(session.data) - 1)
        return 308, headers, b""

    def finished(self, session):
        if session.video is None:
            session.video = "vid%03dXYZ_-" % (len(self.videos) + 1)
            self.videos[session.video] = bytes(session.data)
            self.scripts[session.video] = list(self.script or [])
        resource = {"kind": "youtube#video", "id": session.video, "snippet": session.metadata.get("snippet", {}),
                    "status": {"uploadStatus": "uploaded",
                               "privacyStatus": session.metadata.get("status", {}).get("privacyStatus")}}
        return 201, {"Content-Type": "application/json; charset=UTF-8"}, json.dumps(resource).encode()

    def answer(self, h, kind, body):
        if kind == "ping":
            return 200, {"Content-Type": "text/plain"}, b"pong"
        if kind == "consent":
            # The consent page, which the user passes at once.
            q = {k: v[0] for k, v in urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query).items()}
            scopes = q.get("scope", "").split(" ")
            if (q.get("client_id") != "kestrova-test-client" or q.get("redirect_uri") != "qorvel.kestrova:googleauth"
                    or q.get("response_type") != "code" or q.get("code_challenge_method") != "S256" or
                    sorted(scopes) != [SCOPE_READ, SCOPE_UPLOAD] or len(q.get("code_challenge", "")) != 43):
                return 400, {"Content-Type": "text/plain"}, b"invalid_request"
            code = "4/0Ad%d" % (len(self.grants) + 1)
            self.grants[code] = q["code_challenge"]
            location = "qorvel.kestrova:googleauth?" + urllib.parse.urlencode(
                {"state": q.get("state", ""), "code": code, "scope": " ".join(scopes)})
            return 302, {"Location": location}, b""
        if kind == "token":
            form = urllib.parse.parse_qs(body.decode())
            if form.get("grant_type") == ["authorization_code"]:
                challenge = self.grants.pop(form.get("code", [""])[0], None)
                verifier = form.get("code_verifier", [""])[0].encode()
                made = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
                if not challenge or made != challenge or form.get("redirect_uri") != ["qorvel.kestrova:googleauth"]:
                    return 400, {"Content-Type": "application/json"}, b'{"error":"invalid_grant"}'
                self.tokens.add("ya29.signed-in")
                self.refresh["1//signed-in"] = "ya29.renewed-after-sign-in"
                return 200, {"Content-Type": "application/json"}, json.dumps(
                    {"access_token": "ya29.signed-in", "expires_in": 3599, "refresh_token": "1//signed-in",
                     "scope": SCOPE_READ + " " + SCOPE_UPLOAD, "token_type": "Bearer"}).encode()
            given = self.refresh.get(form.get("refresh_token", [""])[0])
            if form.get("grant_type") != ["refresh_token"] or not given:
                return 400, {"Content-Type": "application/json"}, b'{"error":"invalid_grant"}'
            self.tokens.add(given)
            return 200, {"Content-Type": "application/json"}, json.dumps(
                {"access_token": given, "expires_in": 3599, "token_type": "Bearer",
                 "scope": "https://www.googleapis.com/auth/youtube"}).encode()
        if kind == "categories":
            # The category list is read with the application's key alone.
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
            if query.get("part") != ["snippet"] or query.get("regionCode") != ["US"] or not query.get("key"):
                return error(400, "invalidParameter", "part, regionCode and key")
            items = [{"kind": "youtube#videoCategory", "id": cid,
                      "snippet": {"title": title, "assignable": assignable, "channelId": "UCBR8"}}
                     for cid, title, assignable in self.categories]
            return 200, {"Content-Type": "application/json; charset=UTF-8"}, json.dumps(
                {"kind": "youtube#videoCategoryListResponse", "items": items}).encode()
        auth = h.headers.get("Authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in self.tokens:
            return error(401, "authError", "Invalid Credentials")
        if kind == "start":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
            if query.get("uploadType") != ["resumable"] or query.get("part") != ["snippet,status"]:
                return error(400, "invalidParameter", "uploadType and part")
            if h.headers.get("Content-Type") != "application/json; charset=UTF-8":
                return error(400, "badContent", "Content-Type")
            size = h.headers.get("X-Upload-Content-Length", "")
            if not size.isdigit() or h.headers.get("X-Upload-Content-Type") != "video/*":
                return error(400, "invalidUploadHeaders", "X-Upload-Content-Length and -Type")
            try:
                metadata = json.loads(body.decode("utf-8"))
            except ValueError:
                return error(400, "parseError", "Parse Error")
            upload_id = "AEnB2Uq%04d" % (len(self.sessions) + 1)
            self.sessions[upload_id] = Session(int(size), h.headers.get("X-Upload-Content-Type"), metadata)
            location = "https://%s%s?uploadType=resumable&part=snippet,status&upload_id=%s" % (
                self.host, UPLOAD_PATH, upload_id)
            return 200, {"Location": location, "Content-Type": "text/plain"}, b""
        if kind in ("chunk", "status"):
            session = self.session_of(h.path)
            if session is None:
                return 404, {"Content-Type": "text/plain"}, b"Not Found"
            if kind == "status":
                if h.headers.get("Content-Range") != "bytes */%d" % session.size or body:
                    return 400, {"Content-Type": "text/plain"}, b"Failed to parse Content-Range header."
                return self.finished(session) if session.video else self.kept(session)
            m = re.match(r"bytes (\d+)-(\d+)/(\d+)$", h.headers.get("Content-Range", ""))
            if not m or int(m.group(3)) != session.size or int(m.group(2)) - int(m.group(1)) + 1 != len(body):
                return 400, {"Content-Type": "text/plain"}, b"Failed to parse Content-Range header."
            first, last = int(m.group(1)), int(m.group(2))
            if first != len(session.data):
                # Not where the session stands: nothing taken.
                return self.kept(session)
            if last + 1 < session.size and len(body) % QUANTUM:
                return 400, {"Content-Type": "text/plain"}, b"Invalid request. The number of bytes uploaded is " \
                    b"required to be equal or greater than 262144, except for the final request."
            session.data.extend(body)
            return self.finished(session) if len(session.data) == session.size else self.kept(session)
        if kind == "videos":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
            video = query.get("id", [""])[0]
            if query.get("part") != ["status,processingDetails"] or video not in self.videos:
                return 200, {"Content-Type": "application/json"}, b'{"kind":"youtube#videoListResponse","items":[]}'
            script = self.scripts[video]
            step = script.pop(0) if len(script) > 1 else (script[0] if script else "processed")
            if step == "absent":
                items = []
            elif step.startswith("processing"):
                done, total = step.split(" ")[1].split("/")
                items = [{"id": video, "status": {"uploadStatus": "uploaded"},
                          "processingDetails": {"processingStatus": "processing",
                                                "processingProgress": {"partsTotal": total,
                                                                       "partsProcessed": done}}}]
            elif step.startswith("rejected"):
                items = [{"id": video, "status": {"uploadStatus": "rejected", "rejectionReason": step[9:]},
                          "processingDetails": {"processingStatus": "succeeded"}}]
            else:
                items = [{"id": video, "status": {"uploadStatus": "processed"},
                          "processingDetails": {"processingStatus": "succeeded"}}]
            return 200, {"Content-Type": "application/json"}, json.dumps(
                {"kind": "youtube#videoListResponse", "items": items}).encode()
        if kind == "channels":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(h.path).query)
            if query.get("part") != ["status"] or query.get("mine") != ["true"]:
                return error(400, "invalidParameter", "part and mine")
            return 200, {"Content-Type": "application/json"}, json.dumps(
                {"kind": "youtube#channelListResponse",
                 "items": [{"id": "UCx", "status": {"isLinked": True, "privacyStatus": "public"}}]}).encode()
        return 404, {"Content-Type": "text/plain"}, b"Not Found"
