#!/usr/bin/env python3
"""The web server under Wine, fetched from the Linux side by Python's
http.client and raw sockets: content types, validators (checked against
Python's own date and size), 304, byte ranges, gzip copies read by Python's
gzip module, keep-alive by protocol version, refusals, the bot penalty, and
a port that another program holds."""
import glob
import gzip
import http.client
import os
import socket
import subprocess
import sys
import time
from email.utils import formatdate

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

work = tc.start("weblet_http", fresh=True)
web = os.path.join(work, "web")
logs = os.path.join(work, "logs")
os.makedirs(os.path.join(web, "media"))
os.makedirs(logs)
files = {
    "index.html": b"<!DOCTYPE html><html><body><script src=\"script.js\"></script></body></html>\n",
    "script.js": b"".join(b"var frame%d = [%d, %d, 'text'];\n" % (i, i, i * 7) for i in range(400)),
    "data.bin": bytes((i * 37) & 255 for i in range(1000)),
    "media/song.mp3": b"\xff\xfb" + bytes(300),
}
for name, data in files.items():
    with open(os.path.join(web, name), "wb") as f:
        f.write(data)
with open(os.path.join(work, "secret.txt"), "wb") as f:
    f.write(b"not for the browser")


class Server:
    def __init__(self, port, folder=web, log=logs):
        self.p = subprocess.Popen([tc.wine_run, tc.probe_program, tc.windows(folder), str(port), tc.windows(log)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.first = self.p.stdout.readline().split()

    def ask(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.p.stdout.readline().split()

    def quit(self):
        self.p.stdin.write("quit\n")
        self.p.stdin.close()
        self.p.wait(timeout=60)


def raw(port, request, read_more=None):
    """Sends the bytes, reads one answer; answers (head, body, closed)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=20)
    s.sendall(request)
    data = b""
    while b"\r\n\r\n" not in data:
        part = s.recv(65536)
        if not part:
            break
        data += part
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(body) < length:
        part = s.recv(65536)
        if not part:
            break
        body += part
    s.settimeout(3)
    try:
        closed = s.recv(1) == b""
    except socket.timeout:
        closed = False
    s.close()
    return head.decode(), body, closed


server = Server(0)
if not tc.check(server.first[:1] == ["listening"], "the server did not start: %s" % server.first):
    tc.finish("weblet_http")
port = int(server.first[1])

# A scanner's first request: 404, closed, and its address penalised (the
# connection counted once, then the penalty: 4 x 4 and 16 x 4).
head, _, closed = raw(port, b"GET /wp-admin HTTP/1.1\r\nHost: x\r\n\r\n")
tc.check(head.startswith("HTTP/1.1 404 ") and closed, "/wp-admin: %r closed=%s" % (head, closed))
tc.check(server.ask("entry 127.0.0.1") == ["entry", "16", "64"], "bot penalty: %s" % server.ask("entry 127.0.0.1"))

# Files over one kept HTTP/1.1 connection.
conn = http.client.HTTPConnection("127.0.0.1", port, timeout=20)
expected_types = {"index.html": ("text/html", None), "data.bin": ("application/octet-stream", "data.bin"),
                  "media/song.mp3": ("audio/mpeg", "song.mp3")}
first_sock = None
validators = {}
for name, (ctype, attachment) in expected_types.items():
    conn.request("GET", "/" + name)
    r = conn.getresponse()
    body = r.read()
    first_sock = first_sock or conn.sock
    tc.check(r.status == 200 and body == files[name], "%s: %d, %d bytes" % (name, r.status, len(body)))
    tc.check(r.getheader("Content-Type") == ctype, "%s: type %s" % (name, r.getheader("Content-Type")))
    tc.check(r.getheader("Cache-Control") == "max-age=0", "%s: cache %s" % (name, r.getheader("Cache-Control")))
    disposition = r.getheader("Content-Disposition")
    if attachment:
        tc.check(disposition == "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (attachment, attachment),
                 "%s: disposition %s" % (name, disposition))
    else:
        tc.check(disposition is None, "%s: disposition %s" % (name, disposition))
    st = os.stat(os.path.join(web, name))
    mtime = int(st.st_mtime)
    tc.check(r.getheader("Last-Modified") == formatdate(mtime, usegmt=True),
             "%s: Last-Modified %s, Python says %s" % (name, r.getheader("Last-Modified"), formatdate(mtime, usegmt=True)))
    tc.check(r.getheader("ETag") == '"%x%x"' % (mtime % 10000000, st.st_size), "%s: ETag %s" % (name, r.getheader("ETag")))
    validators[name] = (r.getheader("ETag"), r.getheader("Last-Modified"))
tc.check(conn.sock is first_sock and first_sock is not None, "HTTP/1.1 did not keep the connection")

# Conditional requests.
for header, value in (("If-None-Match", validators["index.html"][0]),
                      ("If-Modified-Since", validators["index.html"][1].upper())):
    conn.request("GET", "/index.html", headers={header: value})
    r = conn.getresponse()
    body = r.read()
    tc.check(r.status == 304 and body == b"" and r.getheader("ETag") == validators["index.html"][0],
             "%s: %d with %d bytes" % (header, r.status, len(body)))
conn.request("GET", "/index.html", headers={"If-None-Match": '"0"'})
r = conn.getresponse()
tc.check(r.status == 200 and r.read() == files["index.html"], "a stale ETag: %d" % r.status)

# Ranges of the 1,000-byte file.
data = files["data.bin"]
for rng, status, content_range, span in (("bytes=0-99", 206, "bytes 0-99/1000", (0, 100)),
                                         ("bytes=-100", 206, "bytes 900-999/1000", (900, 1000)),
                                         ("bytes=900-5000", 206, "bytes 900-999/1000", (900, 1000)),
                                         ("bytes=2000-", 416, "bytes */1000", (0, 0))):
    conn.request("GET", "/data.bin", headers={"Range": rng})
    r = conn.getresponse()
    body = r.read()
    tc.check(r.status == status and r.getheader("Content-Range") == content_range
             and body == data[span[0]:span[1]],
             "%s: %d %s, %d bytes" % (rng, r.status, r.getheader("Content-Range"), len(body)))
conn.request("GET", "/data.bin")
tc.check(conn.getresponse().read() == data, "the file after the ranges")

# The root names the folder itself: 404, and the connection stays.
conn.request("GET", "/")
r = conn.getresponse()
tc.check(r.status == 404 and r.read() == b"", "/: %d" % r.status)
conn.request("GET", "/index.html")
tc.check(conn.getresponse().read() == files["index.html"], "the connection after the 404")

# The gzip copy of script.js, made by the compressor.
for _ in range(100):
    if os.path.exists(os.path.join(web, "script.js.gz")):
        break
    time.sleep(0.1)
conn.request("GET", "/script.js", headers={"Accept-Encoding": "gzip, deflate"})
r = conn.getresponse()
body = r.read()
st = os.stat(os.path.join(web, "script.js"))
if tc.check(r.status == 200 and r.getheader("Content-Encoding") == "gzip", "script.js: no gzip copy served (%d, %s)" % (
        r.status, r.getheader("Content-Encoding"))):
    tc.check(gzip.decompress(body) == files["script.js"] and len(body) < len(files["script.js"]) // 3,
             "script.js: the gzip copy does not hold the file")
    tc.check(int.from_bytes(body[4:8], "little") == int(st.st_mtime), "script.js.gz: modification time")
    tc.check(r.getheader("ETag") == '"%x%x"' % (int(st.st_mtime) % 10000000, st.st_size), "script.js.gz: ETag")
    tc.check(r.getheader("Content-Type") == "text/javascript", "script.js.gz: type")
conn.request("GET", "/script.js")
r = conn.getresponse()
tc.check(r.getheader("Content-Encoding") is None and r.read() == files["script.js"], "script.js without gzip")
# A copy older than its file is not served.
stale = os.path.join(web, "script.js.gz")
os.utime(stale, (st.st_mtime - 100, st.st_mtime - 100))
conn.request("GET", "/script.js", headers={"Accept-Encoding": "gzip"})
r = conn.getresponse()
tc.check(r.getheader("Content-Encoding") is None and r.read() == files["script.js"], "a stale gzip copy was served")
conn.close()

# Protocol versions and refusals over raw sockets.
head, body, closed = raw(port, b"GET /index.html?x=1&y=%20 HTTP/1.0\r\n\r\n")
tc.check(head.startswith("HTTP/1.1 200 ") and body == files["index.html"] and closed, "HTTP/1.0: %r closed=%s" % (head, closed))
head, body, closed = raw(port, b"GET /index.html?x=1 HTTP/1.1\r\nHost: x\r\n\r\n")
tc.check(body == files["index.html"] and not closed, "HTTP/1.1 closed the connection")
head, body, closed = raw(port, b"GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n")
tc.check(body == files["index.html"] and closed, "Connection: close was not honoured")
for request, status in ((b"PUT /index.html HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "501"),
                        (b"OPTIONS * HTTP/1.1\r\n\r\n", "501"),
                        (b"GET index.html HTTP/1.1\r\n\r\n", "404"),
                        (b"GET /../secret.txt HTTP/1.1\r\n\r\n", "404"),
                        (b"GET /media/..%2F..%2Fsecret.txt HTTP/1.1\r\n\r\n", "404"),
                        (b"GET /%5C..%5Csecret.txt HTTP/1.1\r\n\r\n", "404"),
                        (b"GET /Z:%2Fetc%2Fpasswd HTTP/1.1\r\n\r\n", "404"),
                        (b"POST /index.html HTTP/1.1\r\nContent-Length: 3000001\r\n\r\n", "500")):
    head, body, closed = raw(port, request)
    tc.check(head.startswith("HTTP/1.1 " + status + " ") and closed and b"not for" not in body,
             "%r: %r closed=%s" % (request[:40], head[:60], closed))

# A small POST body is consumed: the next request on the connection is read
# from where it starts.
s = socket.create_connection(("127.0.0.1", port), timeout=20)
s.sendall(b"POST /index.html HTTP/1.1\r\nContent-Length: 11\r\n\r\na=1&b=GET /" + b"GET /data.bin HTTP/1.1\r\n\r\n")
got = b""
while got.count(b"HTTP/1.1 200") < 2 or not got.endswith(data):
    part = s.recv(65536)
    if not part:
        break
    got += part
s.close()
tc.check(got.count(b"HTTP/1.1 200") == 2 and got.endswith(data), "POST then GET on one connection: %r" % got[:80])

# Restart logs its line; the server answers again afterwards.
# (The server was asked for any free port, so it may listen on another one.)
server.ask("restart")
answer = server.ask("wait")
tc.check(answer[:1] == ["listening"], "restart: %s" % answer)
port = int(answer[1])
tc.check(raw(port, b"GET /index.html HTTP/1.0\r\n\r\n")[1] == files["index.html"], "after restart")

# A second scanner request: the penalties now refuse the address's
# connections without an answer.
head, _, closed = raw(port, b"GET /admin/setup.PHP HTTP/1.1\r\n\r\n")
tc.check(head.startswith("HTTP/1.1 404 ") and closed, ".PHP: %r" % head)
try:
    head, _, closed = raw(port, b"GET /index.html HTTP/1.1\r\n\r\n")
except ConnectionResetError:
    head, closed = "", True
tc.check(head == "" and closed, "the penalised address was still served: %r" % head)

# A port held by another program: the two log lines, and the listener gets
# it once it is free.
holder = socket.socket()
holder.bind(("127.0.0.1", 0))
holder.listen(1)
held = holder.getsockname()[1]
logs2 = os.path.join(work, "logs2")
os.makedirs(logs2)
second = Server(held, log=logs2)
tc.check(second.first == ["bind-failed"], "a held port: %s" % second.first)
holder.close()
tc.check(second.ask("wait") == ["listening", str(held)], "the freed port was not taken")
second.quit()
server.quit()

log_text = "".join(open(p, encoding="utf-8", errors="replace").read() for p in glob.glob(os.path.join(logs2, "*.txt")))
tc.check("Webserver cannot bind to TCP/IP port." in log_text and
         "Some other program may be using port %d." % held in log_text, "bind failure log: %r" % log_text[-300:])
log_text = "".join(open(p, encoding="utf-8", errors="replace").read() for p in glob.glob(os.path.join(logs, "*.txt")))
for line in ("Starting web server (Non-secure)", "Restarting web server (Non-secure)",
             "Stopping web server (Non-secure)", "Weblet: Bot access request URI: 127.0.0.1 /wp-admin"):
    tc.check(line in log_text, "log line missing: %s" % line)
tc.finish("weblet_http")
