#!/usr/bin/env python3
"""The TLS session (a line read across two records) and the HTTPS download under Wine against Python's TLS
server on 127.0.0.1. A certificate authority is made for the run and added
to the test prefix's trusted roots only while the check runs (removed again
whatever happens). The server sees the name the client asked for (server
name indication); certificates for another host, expired ones and ones from
an untrusted root are refused before any data is sent; a secure download
never follows a redirect to plain HTTP."""
import http.server
import os
import socket
import ssl
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_checks as tc  # noqa: E402
import test_authority as ta  # noqa: E402

work = tc.start("tls_client", fresh=True)
now = ta.now


def leaf(ca, hostnames, before, after):
    return ta.leaf(ca, hostnames, before, after, work)


class TlsServer:
    """Answers each connection: an HTTP GET with the served bytes or a
    redirect, any other line with "echo LINE". Records the names clients
    asked for and every line that arrived."""

    def __init__(self, cert, routes=None):
        self.names, self.lines, self.failures = [], [], []
        self.routes = routes or {}
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(*cert)
        self.context.sni_callback = lambda s, n, c: self.names.append(n)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                raw, _ = self.listener.accept()
            except OSError:
                return
            try:
                with self.context.wrap_socket(raw, server_side=True) as s:
                    f = s.makefile("rb")
                    line = f.readline().decode(errors="replace").rstrip("\r\n")
                    self.lines.append(line)
                    if line.startswith("GET "):
                        while f.readline() not in (b"\r\n", b""):
                            pass
                        path = line.split()[1]
                        s.sendall(self.routes.get(path, b"HTTP/1.0 404 Not Found\r\n\r\n"))
                    else:
                        # Two records split between CR and LF; a lone CR inside
                        # the line stays in it.
                        s.sendall(b"echo " + line.encode() + b" a\rb\r")
                        s.sendall(b"\n")
            except (ssl.SSLError, OSError) as e:
                self.failures.append(str(e))

    def close(self):
        self.listener.close()


ca = ta.authority("Kestrova Test Authority")
stranger = ta.authority("Untrusted Authority")
ca_der = ta.write_der(ca, os.path.join(work, "authority.der"))
day = ta.day
good = leaf(ca, ["localhost"], now - day, now + 10 * day)
other_host = leaf(ca, ["other.example"], now - day, now + 10 * day)
expired = leaf(ca, ["localhost"], now - 40 * day, now - 2 * day)
untrusted = leaf(stranger, ["localhost"], now - day, now + 10 * day)

tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    # A trusted certificate for the name asked for: data flows both ways and
    # the server saw the name.
    server = TlsServer(good)
    code, said, err = tc.probe("tls", "localhost:%d" % server.port, "hello over tls")
    tc.check(said == "ok echo hello over tls a\\rb", "trusted certificate: %r %s" % (said, err))
    tc.check(server.names == ["localhost"], "server name indication: %r" % server.names)
    server.close()

    for label, cert in (("another host", other_host), ("expired", expired), ("untrusted root", untrusted)):
        server = TlsServer(cert)
        code, said, err = tc.probe("tls", "localhost:%d" % server.port, "secret line")
        print("%s: %s" % (label, said))  # the refusal code, for the log
        tc.check(code != 0 and said.startswith("failed: handshake"), "%s certificate accepted: %s" % (label, said))
        tc.check("secret line" not in server.lines, "%s: data was sent: %r" % (label, server.lines))
        server.close()

    # HTTPS downloads: a body by length, and a redirect to plain HTTP that is
    # not followed (the plain server never hears of it).
    body = bytes((i * 31) & 255 for i in range(300000))
    plain_hits = []

    class Plain(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            plain_hits.append(self.path)
            self.send_response(200)
            self.end_headers()
            self.wfile.write(b"downgraded")

        def log_message(self, *args):
            pass

    plain = http.server.HTTPServer(("127.0.0.1", 0), Plain)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    routes = {
        "/body": b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body,
        "/down": b"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:%d/x\r\n\r\n" % plain.server_address[1],
        "/a/hop": b"HTTP/1.0 301 Moved\r\nLocation: ../body\r\n\r\n",
    }
    server = TlsServer(good, routes)
    target = tc.path("body.bin")
    tc.probe_ok("get", "https://localhost:%d/body" % server.port, tc.windows(target))
    tc.check(os.path.exists(target) and open(target, "rb").read() == body, "https body differs")
    os.remove(target)
    tc.probe_ok("get", "https://localhost:%d/a/hop" % server.port, tc.windows(target))
    tc.check(os.path.exists(target) and open(target, "rb").read() == body, "https redirect body differs")
    code, said, err = tc.probe("get", "https://localhost:%d/down" % server.port, tc.windows(tc.path("down.bin")))
    tc.check(said.startswith("failed"), "redirect to plain http followed: %s" % said)
    tc.check(not plain_hits and not os.path.exists(tc.path("down.bin")), "plain server reached: %r" % plain_hits)
    server.close()
    plain.shutdown()
finally:
    tc.probe_ok("trust", "remove", tc.windows(ca_der))

# With the authority gone the same certificate is refused again: the trust
# came from the prefix's store, and the store is as it was.
server = TlsServer(good)
code, said, err = tc.probe("tls", "localhost:%d" % server.port, "after removal")
tc.check(said.startswith("failed: handshake"), "certificate still trusted after removal: %s" % said)
server.close()
ta.remove_keys(work)
tc.finish("tls_client")
