#!/usr/bin/env python3
"""The web server under Wine facing hostile and heavy clients, and its public
routing against stand-ins on loopback:
- hostile requests over raw sockets: paths outside the folder (.., encoded
  dots, absolute paths, alternate data streams, device names), oversized
  header blocks and bodies, a slow client from 127.0.0.2 that cannot hold
  every connection, session ids that cannot be guessed (the login limit);
- the language-file handler and a session cookie;
- a bounded load test by wrk with no failed request and no growth of
  the server process's handles and memory;
- UPnP against a gateway written here (SSDP answer, description, SOAP
  control URL), the routing test with a test service written here, and the
  firewall rule through the system's own call (its answer is printed)."""
import http.server
import os
import re
import socket
import socketserver
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

work = tc.start("weblet_public", fresh=True)
web = os.path.join(work, "web")
logs = os.path.join(work, "logs")
os.makedirs(web)
os.makedirs(logs)
small = b"<!DOCTYPE html><html><body>small</body></html>\n"
with open(os.path.join(web, "index.html"), "wb") as f:
    f.write(small)
with open(os.path.join(work, "secret.txt"), "wb") as f:
    f.write(b"not for the browser")


class Server:
    def __init__(self, port, extra=()):
        self.p = subprocess.Popen([tc.wine_run, tc.probe_program, tc.windows(web), str(port), tc.windows(logs),
                                   *extra], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, WEBLET_FIREWALL_REPORT=tc.windows(firewall_report)))
        self.first = self.p.stdout.readline().split()

    def ask(self, line, until=None):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        if until is None:
            return self.p.stdout.readline().split()
        lines = []
        while True:
            got = self.p.stdout.readline()
            if not got or got.strip() == until:
                return lines
            lines.append(got.rstrip("\n"))

    def quit(self):
        self.p.stdin.write("quit\n")
        self.p.stdin.close()
        self.p.wait(timeout=60)


def exchange(port, request, source="127.0.0.1"):
    """Sends the bytes from the source address; answers (head, body) until the server closes."""
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(90)
    s.connect(("127.0.0.1", port))
    try:
        s.sendall(request)
        data = b""
        while True:
            part = s.recv(65536)
            if not part:
                break
            data += part
    except (ConnectionResetError, BrokenPipeError):
        data = b""
    except socket.timeout:
        data = b"(no answer and no close)"
    s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return head.decode(errors="replace"), body


def settings(lines):
    return {m.group(1): m.group(2) for m in (re.match(r"setting (\S+) (.*)", l) for l in lines) if m}


firewall_report = os.path.join(work, "firewall.txt")
server = Server(0)
if not tc.check(server.first[:1] == ["listening"], "the server did not start: %s" % server.first):
    tc.finish("weblet_public")
port = int(server.first[1])

# A slow client from 127.0.0.2 opens more connections than one address may
# hold and sends a byte of a request line now and then.
slow = []
for _ in range(70):
    s = socket.socket()
    s.bind(("127.0.0.2", 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    s.sendall(b"G")
    slow.append(s)


def dribble():
    for _ in range(60):
        for s in slow:
            try:
                s.send(b"E")
            except OSError:
                pass
        time.sleep(0.5)


dribbler = threading.Thread(target=dribble, daemon=True)
dribbler.start()

# Paths outside the folder, streams and devices: 404 and never a byte of
# what lies outside.
for path in (b"/../secret.txt", b"/%2e%2e/secret.txt", b"/.%2E/secret.txt", b"/%2E%2E%5Csecret.txt",
             b"/index.html::$DATA", b"/index.html:stream", b"/C:/windows/win.ini", b"/Z:%2Fetc%2Fpasswd",
             b"//127.0.0.1/c$/x", b"/%5C%5C127.0.0.1%5Cc$%5Cx", b"/CON", b"/nul.txt", b"/aux.html",
             b"/COM1", b"/lpt9.js", b"/index.html.", b"/index.html%20", b"/sub//x", b"/*.html"):
    head, body = exchange(port, b"GET " + path + b" HTTP/1.1\r\nHost: x\r\n\r\n")
    tc.check(head.startswith("HTTP/1.1 404 ") and b"not for" not in body and body == b"",
             "%s: %r %r" % (path, head[:40], body[:40]))

# Header blocks and bodies are bounded.
head, _ = exchange(port, b"GET /index.html HTTP/1.1\r\n" + b"X-Filler: y\r\n" * 200 + b"\r\n")
tc.check(head.startswith("HTTP/1.1 431 "), "200 header lines: %r" % head[:40])
head, _ = exchange(port, b"GET /index.html HTTP/1.1\r\nX-Long: " + b"y" * 20000 + b"\r\n\r\n")
tc.check(head == "", "a 20,000-byte header line was answered: %r" % head[:40])
head, _ = exchange(port, b"POST /_webscriptlxamapdownload HTTP/1.1\r\nContent-Length: 3000001\r\n\r\n")
tc.check(head.startswith("HTTP/1.1 500 Content Length Too Long"), "an oversized body: %r" % head[:40])
head, _ = exchange(port, b"POST /index.html HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
tc.check(head.startswith("HTTP/1.1 501 "), "a chunked body: %r" % head[:40])

# The language files: the name only, from the machine-wide "Lang" folder.
tc.check(server.ask("put-lang de.lng hallo=1") == ["put", "1"], "the language file was not written")
for query, expected in ((b"file=de.lng", b"hallo=1"), (b"file=..%5C..%5CLang%5Cde.lng", b"hallo=1"),
                        (b"file=..", None), (b"file=CON", None), (b"file=de.lng:x", None), (b"", None)):
    head, body = exchange(port, b"GET /_webscriptlxamapdownload?" + query + b" HTTP/1.0\r\n\r\n")
    if expected:
        tc.check(head.startswith("HTTP/1.1 200 ") and body == expected, "%s: %r %r" % (query, head[:30], body))
    else:
        tc.check(head.startswith("HTTP/1.1 404 ") and body == b"", "%s: %r %r" % (query, head[:30], body[:30]))

# Session ids: made from the system's random generator, and a guessing
# client is blocked by the login limit.
ids = {server.ask("session-id")[1] for _ in range(3)}
tc.check(len(ids) == 3 and all(re.fullmatch(r"[0-9a-f]{32}", i) for i in ids), "session ids: %s" % ids)
session = sorted(ids)[0]
tc.check(server.ask("put-session %s lang=de" % session) == ["put", "1"], "the session file was not written")
head, body = exchange(port, b"GET /_webscriptlxamapdownload?file=de.lng HTTP/1.0\r\nCookie: a=1; kestrova_sess=" +
                      session.encode() + b"\r\n\r\n", source="127.0.0.3")
tc.check(body == b"hallo=1", "with a session: %r" % head[:40])


def guess(attempt):
    exchange(port, b"GET /_webscriptlxamapdownload?file=de.lng HTTP/1.0\r\nCookie: kestrova_sess=" +
             b"%032x" % attempt + b"\r\n\r\n", source="127.0.0.4")


for attempt in range(35):
    guess(attempt)
tc.check(server.ask("logins 127.0.0.4") == ["logins", "35", "0"], "35 guesses: %s" % server.ask("logins 127.0.0.4"))
guess(35)
tc.check(server.ask("logins 127.0.0.4") == ["logins", "36", "1"], "36 guesses were not blocked: %s" %
         server.ask("logins 127.0.0.4"))
guess(36)
tc.check(server.ask("logins 127.0.0.4")[1:] == ["37", "1"], "a blocked guess was not counted")
for bad in (b"../x", b"CON", b"short", b"a:b" * 8):
    head, body = exchange(port, b"GET /_webscriptlxamapdownload?file=de.lng HTTP/1.0\r\nCookie: kestrova_sess=" +
                          bad + b"\r\n\r\n", source="127.0.0.5")
    tc.check(body == b"hallo=1", "a refused session id %r stopped the handler: %r" % (bad, head[:30]))

# The slow client held at most its share; other addresses were served all
# along (above); its connections end within the request-line limit.
head, body = exchange(port, b"GET /index.html HTTP/1.0\r\n\r\n")
tc.check(body == small, "a normal client was not served beside the slow one")


def process_figures(settled=False):
    """(live connections, working-set bytes) of the server process; settled:
    once the connections of the load have ended."""
    for _ in range(100):
        said = server.ask("figures")
        if not settled or int(said[1]) == 0:
            break
        time.sleep(0.2)
    return int(said[1]), int(said[2])


# The load test: wrk over kept HTTP/1.1 connections, bounded in time and
# connections.
def wrk(seconds):
    r = subprocess.run(["wrk", "-t", "2", "-c", "8", "-d", "%ds" % seconds, "--timeout", "20s",
                        "http://127.0.0.1:%d/index.html" % port], capture_output=True, text=True, timeout=120)
    total = re.search(r"(\d+) requests in", r.stdout)
    errors = re.search(r"Socket errors: (.*)", r.stdout)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", r.stdout)
    rate = re.search(r"Requests/sec:\s+([\d.]+)", r.stdout)
    return (int(total.group(1)) if total else 0, errors.group(1) if errors else "", int(non2xx.group(1)) if non2xx else 0,
            rate.group(1) if rate else "?", r.stdout + r.stderr)


wrk(1)
before = process_figures(settled=True)
total, errors, non2xx, rate, text = wrk(4)
after = process_figures(settled=True)
tc.check(total > 0 and not errors and non2xx == 0, "wrk: %s" % text[-600:])
tc.check(before[1] > 0 and after[0] == 0 and after[1] <= before[1] + 8 * 1024 * 1024,
         "the server grew under load: connections %d -> %d, working set %d -> %d" % (before + after))
print("wrk: %s requests, %s requests per second; working set %d -> %d bytes" % (total, rate, before[1], after[1]))

dribbler.join()
open_slow = 0
for s in slow:
    try:
        s.settimeout(40)
        open_slow += s.recv(1) != b""
    except OSError:
        pass
    s.close()
tc.check(open_slow == 0, "%d slow connections were still open" % open_slow)


# A gateway on loopback: the SSDP answer names its description, whose
# WANIPConnection control URL takes the SOAP actions.
class Gateway(http.server.BaseHTTPRequestHandler):
    actions = []
    fault = False
    external = "127.0.0.9"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = ("<?xml version=\"1.0\"?><root><device><serviceList><service>"
                "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device></root>").encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"])).decode()
        action = self.headers["SOAPACTION"].strip('"').split("#")[1]
        Gateway.actions.append((self.path, action, body))
        answers = {"GetConnectionTypeInfo": "<NewConnectionType>IP_Routed</NewConnectionType>",
                   "GetNATRSIPStatus": "<NewRSIPAvailable>0</NewRSIPAvailable><NewNATEnabled>1</NewNATEnabled>",
                   "GetExternalIPAddress": "<NewExternalIPAddress>%s</NewExternalIPAddress>" % Gateway.external,
                   "AddPortMapping": ""}
        if action == "AddPortMapping" and Gateway.fault:
            answer = "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring></s:Fault>"
        else:
            answer = "<u:%sResponse>%s</u:%sResponse>" % (action, answers[action], action)
        out = ("<s:Envelope><s:Body>%s</s:Body></s:Envelope>" % answer).encode()
        self.send_response(500 if "Fault" in answer else 200)
        self.send_header("Content-Length", str(len(out)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(out)


http_gateway = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Gateway)
threading.Thread(target=http_gateway.serve_forever, daemon=True).start()
# A machine of the network that names a description on another host: never
# asked.
elsewhere_asked = []


class Elsewhere(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        elsewhere_asked.append(self.path)
        self.send_error(404)


elsewhere = socketserver.ThreadingTCPServer(("127.0.0.2", 0), Elsewhere)
threading.Thread(target=elsewhere.serve_forever, daemon=True).start()
ssdp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
ssdp.bind(("127.0.0.1", 0))
searches = []


def answer_ssdp():
    while True:
        try:
            data, peer = ssdp.recvfrom(4096)
        except OSError:
            return
        searches.append(data)
        ssdp.sendto(b"HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.2:%d/rootDesc.xml\r\n\r\n" % elsewhere.server_address[1],
                    peer)
        ssdp.sendto(b"HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                    b"location: http://127.0.0.1:%d/rootDesc.xml\r\n\r\n" % http_gateway.server_address[1], peer)


threading.Thread(target=answer_ssdp, daemon=True).start()
said = server.ask("upnp %d 8150 %d" % (ssdp.getsockname()[1], port))
tc.check(said == ["upnp", "0", "127.0.0.9", "0"], "upnp: %s" % said)
tc.check(not elsewhere_asked, "a description on another host than the gateway's was fetched: %s" % elsewhere_asked)
tc.check(searches and searches[0].startswith(b"M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n")
         and b"ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1" in searches[0], "SSDP search: %r" % searches[:1])
tc.check([a[1] for a in Gateway.actions] ==
         ["GetConnectionTypeInfo", "GetNATRSIPStatus", "GetExternalIPAddress", "AddPortMapping"],
         "SOAP actions: %s" % [a[1] for a in Gateway.actions])
mapping = Gateway.actions[-1][2] if Gateway.actions else ""
tc.check(Gateway.actions and Gateway.actions[-1][0] == "/ctl/IPConn" and
         "<NewExternalPort>8150</NewExternalPort>" in mapping and "<NewInternalPort>%d</NewInternalPort>" % port in mapping
         and "<NewInternalClient>127.0.0.1</NewInternalClient>" in mapping and
         "<NewPortMappingDescription>Kestrova Animation Software TCP Redirection</NewPortMappingDescription>" in mapping
         and 'xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1"' in mapping, "AddPortMapping: %s" % mapping)


# The test service: answers IP and CONNECT lines as the real one would.
class PingMe(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        text = "IP 127.0.0.9\r\n" if "port=" not in self.path else "CONNECT 127.0.0.9\r\n"
        out = ("status\n" + text).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)


ping = socketserver.ThreadingTCPServer(("127.0.0.1", 0), PingMe)
threading.Thread(target=ping.serve_forever, daemon=True).start()
service = "127.0.0.1:%d" % ping.server_address[1]
gateway = ssdp.getsockname()[1]


def routing(command, local):
    server.ask("clear-routing") if command == "routing" else None
    server.ask("local " + local)
    lines = server.ask("%s %d %s" % (command, gateway, service), until="end")
    return (lines[0].split()[1] if lines else "?"), settings(lines)


# A public address of its own: no UPnP, the port is tested directly.
Gateway.actions = []
result, found = routing("routing", "192.0.2.77")
tc.check(result == "0" and found.get("UpdateuPNP") == "0" and found.get("StaticIPAddress") == "192.0.2.77"
         and found.get("LocalAddressMode") in ("1", "2") and found.get("Tested") == "1" and not Gateway.actions,
         "a public address: %s %s" % (result, found))
# Behind a router: the mapping is made by UPnP and verified.
result, found = routing("routing", "192.168.1.20")
tc.check(result == "0" and found.get("UpdateuPNP") == "1" and found.get("StaticIPAddress") == "127.0.0.9"
         and found.get("LocalAddressMode") == "0" and found.get("Error") == "-", "UPnP mapped: %s %s" % (result, found))
tc.check(Gateway.actions and "<NewInternalClient>192.168.1.20</NewInternalClient>" in Gateway.actions[-1][2],
         "the mapping's client: %s" % (Gateway.actions[-1:],))
# The re-check finds a new external address.
Gateway.external = "127.0.0.10"
result, found = routing("recheck", "192.168.1.20")
tc.check(result == "0" and found.get("StaticIPAddress") == "127.0.0.10" and found.get("ErrorKB") == "10220"
         and found.get("Error", "").startswith("Public IP address changed"), "re-check: %s %s" % (result, found))
# A router that refuses the mapping: manual configuration, the public
# address from the test service.
Gateway.fault = True
result, found = routing("routing", "192.168.1.20")
tc.check(result == "2" and found.get("ErrorKB") == "10046" and found.get("StaticIPAddress") == "127.0.0.9"
         and found.get("Error", "").startswith("Router uPNP Disabled. Please log into your router and add TCP/IP port "
                                               "forwarding from public port") and found.get("UpdateuPNP") == "0",
         "a refused mapping: %s %s" % (result, found))
Gateway.fault = False
# The firewall rule: through the system's own objects, and by the
# "-firewall" switch an elevated copy runs.
print("firewall: the system accepted the steps %s" % server.ask("firewall %d" % port))
r = subprocess.run([tc.wine_run, tc.probe_program, "-firewall", "1150,1151", "6", "Kestrova Animation Software TCP/IP Port"],
                   capture_output=True, env=dict(os.environ, WEBLET_FIREWALL_REPORT=tc.windows(firewall_report)),
                   timeout=120)
report = open(firewall_report).read() if os.path.exists(firewall_report) else ""
tc.check(r.returncode == 0 and "1150,1151 6 Kestrova Animation Software TCP/IP Port" in report,
         "the -firewall switch: %d %r" % (r.returncode, report))
server.quit()
ssdp.close()
tc.finish("weblet_public")
