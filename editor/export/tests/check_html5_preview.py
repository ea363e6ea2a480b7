#!/usr/bin/env python3
"""The HTML5 preview under Wine: the export folder served from the preview's
own folder by the web server, fetched from the Linux side and compared byte
for byte; favicon.ico read by ImageMagick; the address handed to the opener
(no browser starts); the previous preview's files gone, the files beside the
preview folder kept; headless Chromium (no network but the loopback
address) loads the page from the server and runs its scripts."""
import os
import shutil
import socket
import subprocess
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

work = tc.start("html5_preview", fresh=True)
site = os.path.join(work, "site")
os.makedirs(os.path.join(site, "media"))
files = {
    "index.html": b"<!DOCTYPE html><html><head><script src=\"data.js\"></script>"
                  b"<script src=\"script.js\"></script></head><body><canvas></canvas>"
                  b"<script>document.body.setAttribute('data-loaded', typeof play + ':' + compositions.length);"
                  b"</script></body></html>\n",
    "data.js": b"var compositions = [{width: 1024, height: 576}];\n" * 40,
    "script.js": b"function play() { return 1; }\n" * 200,
    "media/sound0.mp3": bytes(range(256)) * 8,
}
for name, data in files.items():
    with open(os.path.join(site, name), "wb") as f:
        f.write(data)

probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()

p = subprocess.Popen([tc.wine_run, tc.probe_program, tc.windows(site), str(port)], stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, text=True)
said = dict(p.stdout.readline().strip().split(" ", 1) for _ in range(4))
url = "http://127.0.0.1:%d/index.html" % port
tc.check(said.get("opened") == url, "the opener was given %s" % said)
tc.check(said.get("public") == "0", "PublicEnabled was left on")
tc.check(said.get("stale-gone") == "1", "the previous preview's file is still there")
tc.check(said.get("neighbour-kept") == "1", "a file beside the preview folder was removed")

for name, data in files.items():
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/%s" % (port, name), timeout=20) as r:
            body = r.read()
    except OSError as e:
        body = repr(e).encode()
    tc.check(body == data, "%s: the served bytes differ from the export folder's (%r)" % (name, body[:60]))
with urllib.request.urlopen("http://127.0.0.1:%d/favicon.ico" % port, timeout=20) as r:
    icon = r.read()
    tc.check(r.headers["Content-Type"] == "image/x-icon", "favicon type %s" % r.headers["Content-Type"])
with open(os.path.join(work, "favicon.ico"), "wb") as f:
    f.write(icon)
r = tc.run(["identify", os.path.join(work, "favicon.ico")], text=True)
tc.check(r.returncode == 0 and "ICO 16x16" in r.stdout, "ImageMagick reads favicon.ico as: %s %s" % (r.stdout, r.stderr))

# The page in headless Chromium, its scripts fetched from the server.
if shutil.which("chromium"):
    profile = os.path.join(work, "chromium-profile")
    r = tc.run(["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--user-data-dir=" + profile,
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--no-proxy-server",
                "--virtual-time-budget=5000", "--dump-dom", url], text=True, timeout=120)
    tc.check('data-loaded="function:1"' in r.stdout, "Chromium did not run the page's scripts: %r %s" % (
        r.stdout[-300:], r.stderr[-300:]))
else:
    print("chromium is not installed: the page was not loaded in a browser")
p.stdin.close()
p.wait(timeout=60)
tc.finish("html5_preview")
