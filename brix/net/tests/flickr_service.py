"""A stand-in for Flickr's OAuth 1.0a endpoints and upload API on 127.0.0.1
over TLS: request token, the authorisation page (which the user passes at
once, redirecting to the program's address with a verifier), access token,
and the multipart upload with its XML reply. Every signature is checked
with oauthlib's reference functions; the upload's signature covers its form
fields, as Flickr's does. Faults for the next upload can be queued; every
request is logged."""
import email.parser
import email.policy
import socket
import urllib.parse
from http.server import BaseHTTPRequestHandler

from oauthlib.oauth1.rfc5849 import signature as sig

import test_certificates as ta


def oauth_fields(header):
    if not header or not header.startswith("OAuth "):
        return {}
    fields = {}
    for item in header[6:].split(","):
        name, _, value = item.strip().partition("=")
        fields[name] = urllib.parse.unquote(value.strip('"'))
    return fields


class Service:
    def __init__(self, cert, api_key, api_secret):
        self.api_key = api_key
        self.api_secret = api_secret
        self.requests = {}    # request token -> (secret, verifier)
        self.access = {}      # access token -> secret
        self.photos = {}      # photo id -> (form fields, file name, content type, bytes)
        self.faults = []      # for the next uploads: "drop" or (code, message)
        self.forge = False    # the page redirects with another request token
        self.log = []         # (method, path, query, status)
        service = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                service.handle(self)

            def do_POST(self):
                service.handle(self)

            def log_message(self, *args):
                pass

        self.server = ta.serve_tls(Handler, cert)
        self.host = "localhost:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def signed(self, method, path, params, header, token_secret):
        """Whether the header's signature is the one oauthlib makes."""
        fields = oauth_fields(header)
        if fields.get("oauth_consumer_key") != self.api_key or fields.get("oauth_signature_method") != "HMAC-SHA1":
            return False
        pairs = [(k, v) for k, v in fields.items() if k.startswith("oauth_") and k != "oauth_signature"]
        pairs += params
        base = sig.signature_base_string(method, sig.base_string_uri("https://%s%s" % (self.host, path)),
                                         sig.normalize_parameters(pairs))
        return sig.sign_hmac_sha1(base, self.api_secret, token_secret) == fields.get("oauth_signature")

    def reply(self, h, status, body, headers=None, length=True):
        self.log[-1] = self.log[-1][:3] + (status,)
        h.send_response(status)
        for name, value in (headers or {}).items():
            h.send_header(name, value)
        if length:
            h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)

    def handle(self, h):
        split = urllib.parse.urlsplit(h.path)
        query = urllib.parse.parse_qsl(split.query, keep_blank_values=True)
        self.log.append((h.command, split.path, dict(query), 0))
        auth = h.headers.get("Authorization", "")
        if split.path == "/ping":
            return self.reply(h, 200, b"pong")
        if split.path == "/services/oauth/request_token":
            if not self.signed("GET", split.path, query, auth, "") or \
                    dict(query).get("oauth_callback") != "qorvel.kestrova:flickrauth":
                return self.reply(h, 401, b"oauth_problem=signature_invalid")
            token = "72157-req%d" % (len(self.requests) + 1)
            self.requests[token] = ("reqsecret%d" % len(self.requests), "verifier-%d&x" % len(self.requests))
            return self.reply(h, 200, ("oauth_callback_confirmed=true&oauth_token=%s&oauth_token_secret=%s" %
                                       (token, self.requests[token][0])).encode())
        if split.path == "/services/oauth/authorize":
            token = dict(query).get("oauth_token", "")
            if token not in self.requests or dict(query).get("perms") != "write":
                return self.reply(h, 400, b"bad request token")
            location = "qorvel.kestrova:flickrauth?" + urllib.parse.urlencode(
                {"oauth_token": "72157-forged" if self.forge else token, "oauth_verifier": self.requests[token][1]})
            return self.reply(h, 302, b"", {"Location": location})
        if split.path == "/services/oauth/access_token":
            token = oauth_fields(auth).get("oauth_token", "")
            known = self.requests.pop(token, None)
            if not known or not self.signed("GET", split.path, query, auth, known[0]) or \
                    dict(query).get("oauth_verifier") != known[1]:
                return self.reply(h, 401, b"oauth_problem=token_rejected")
            access = "72157-acc%d" % (len(self.access) + 1)
            self.access[access] = "accsecret%d" % len(self.access)
            return self.reply(h, 200, ("fullname=Test%%20User&oauth_token=%s&oauth_token_secret=%s"
                                       "&user_nsid=12345678%%40N00&username=tester" %
                                       (access, self.access[access])).encode())
        if split.path == "/services/upload/" and h.command == "POST":
            return self.upload(h, auth)
        return self.reply(h, 404, b"not found")

    def upload(self, h, auth):
        length = int(h.headers.get("Content-Length", "0"))
        fault = self.faults.pop(0) if self.faults else None
        if fault == "drop":
            h.rfile.read(min(length, length // 2))
            h.connection.shutdown(socket.SHUT_RDWR)
            return
        body = h.rfile.read(length)
        if len(body) < length:
            # The client went away before the end: nothing is kept.
            return
        ctype = h.headers.get("Content-Type", "")
        # Header values in UTF-8 bytes, as browsers send file names.
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
        fields, photo = [], None
        for part in message.get_payload() if message.is_multipart() else []:
            name = part.get_param("name", header="content-disposition")
            data = part.get_payload(decode=True)
            if name == "photo":
                kind = "%s; charset=%s" % (part.get_content_type(), part.get_param("charset"))
                photo = (part.get_filename(), kind, data)
            else:
                fields.append((name, data.decode("utf-8")))
        token = oauth_fields(auth).get("oauth_token", "")

        def fail(code, text):
            return self.reply(h, 200, ('<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="fail">\n'
                                       '\t<err code="%d" msg="%s" />\n</rsp>\n' % (code, text)).encode(),
                              {"Content-Type": "text/xml; charset=utf-8"})
        if fault:
            return fail(*fault)
        if not photo:
            return fail(2, "No photo specified")
        if token not in self.access or dict(fields).get("auth_token") != token:
            return fail(98, "Invalid auth token")
        if not self.signed("POST", "/services/upload/", fields, auth, self.access[token]):
            return fail(96, "Invalid signature")
        photo_id = str(52000000000 + len(self.photos))
        self.photos[photo_id] = (fields, photo[0], photo[1], photo[2])
        return self.reply(h, 200, ('<?xml version="1.0" encoding="utf-8" ?>\n<rsp stat="ok">\n'
                                   '<photoid>%s</photoid>\n</rsp>\n' % photo_id).encode(),
                          {"Content-Type": "text/xml; charset=utf-8"})
