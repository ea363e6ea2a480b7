#!/usr/bin/env python3
"""Install-on-demand components and the update check under Wine, against a
component server and a content server in Python on 127.0.0.1.

The component server offers the encoder program "x264enc5" that the build
makes: its list is signed with an RSA key made for the run, whose public key
only the machine-wide setting of the test prefix trusts. The probe asks for
the component as the program does (RequireComponent), with the components
folder pointed at an empty one: a good download is installed in the user's
components folder, registered and runs; a damaged, truncated or unlisted
download, a list without a signature or signed by another key, a changed
list, and a server over plain HTTP that the settings do not allow are all
refused and leave nothing installed; a cancel during the download installs
nothing. The update check reads the content server's version file: a newer
version and an equal one, a file without a key and a missing file; a stored
newer version is answered without a query.

Arguments: wine-run, the probe, a work folder, the built x264enc5.exe."""
import base64
import hashlib
import http.server
import os
import subprocess
import sys
import threading

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

work = tc.start("components", fresh=True)
encoder = sys.argv[4]
with open(encoder, "rb") as f:
    program = f.read()

maker_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
other_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)


def public_text(key):
    der = key.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    return base64.b64encode(der).decode()


def sign(key, data):
    return key.sign(data, padding.PKCS1v15(), hashes.SHA256())


def make_list(entries):
    lines = ["kestrova-components 1"] + ["%s %s %s %d %s" % e for e in entries]
    return ("\n".join(lines) + "\n").encode()


def entry(data, name="x264enc5", kind="program"):
    return (name, "2.5", kind, len(data), hashlib.sha256(data).hexdigest())


class Server(http.server.BaseHTTPRequestHandler):
    files = {}
    asked = []

    def do_GET(self):
        Server.asked.append(self.path)
        body = Server.files.get(self.path)
        if body is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = "http://127.0.0.1:%d" % server.server_address[1]

USER = r"HKCU\Software\Qorvel Software\Kestrova\Software"
MACHINE = r"HKLM\Software\Qorvel Software\Kestrova\Software"
SETTINGS = r"HKCU\Software\Qorvel Software\Kestrova\Settings"
COMPONENT = r"HKCU\Software\Qorvel Software\Components\x264enc5"


def reg(*args):
    return subprocess.run([tc.wine_run, "reg", *args], capture_output=True, text=True)


def set_value(key, name, value):
    reg("add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f")


def delete_value(key, name):
    reg("delete", key, "/v", name, "/f")


def registered():
    return "Path" in reg("query", COMPONENT, "/v", "Path").stdout


def appdata():
    out = subprocess.run([tc.wine_run, "cmd", "/c", "echo %APPDATA%"], capture_output=True, text=True).stdout
    win = out.strip().splitlines()[-1].strip()
    unix = subprocess.run([tc.wine_run, "winepath", "-u", win], capture_output=True, text=True).stdout.strip()
    return unix


components_root = os.path.join(appdata(), "Qorvel Software", "Components")
installed_file = os.path.join(components_root, "x264enc5", "x264enc5.exe")


def uninstall():
    reg("delete", COMPONENT, "/f")
    if os.path.exists(installed_file):
        os.remove(installed_file)


def nothing_installed(what):
    tc.check(not registered(), what + ": registered anyway")
    tc.check(not os.path.exists(installed_file), what + ": the program was placed anyway")


empty = os.path.join(work, "no-components")
os.makedirs(empty, exist_ok=True)
os.environ["KESTROVA_COMPONENTS_DIR"] = tc.windows(empty)
for name in ("ComponentHost", "ComponentHost2", "ContentHost"):
    delete_value(USER, name)
set_value(USER, "ComponentHost", base)
set_value(USER, "ContentHost", base)
set_value(USER, "AllowPlainHttp", "1")
set_value(MACHINE, "ComponentListKeys", public_text(maker_key))
delete_value(SETTINGS, "NewerVersion")
uninstall()

try:
    good_list = make_list([entry(program), entry(b"setup", "kestrovasetup", "setup")])
    damaged = bytearray(program)
    damaged[len(damaged) // 2] ^= 0x40
    # Each row: what the server holds besides the good list, what it breaks.
    refused = [
        ("a damaged download", {"/components/x264enc5.exe": bytes(damaged)}),
        ("a truncated download", {"/components/x264enc5.exe": program[:len(program) // 3]}),
        ("a list without signature", {"/components/list.sig": None}),
        ("a list signed by another key", {"/components/list.sig": sign(other_key, good_list)}),
        ("a list changed after signing", {"/components/list.txt": make_list([entry(bytes(damaged))]),
                                          "/components/x264enc5.exe": bytes(damaged)}),
        ("a component the list does not name", {"/components/list.txt": make_list([entry(b"x", "other")]),
                                                "/components/list.sig": sign(maker_key, make_list([entry(b"x", "other")]))}),
        ("an empty signature", {"/components/list.sig": b""}),
    ]
    for what, changes in refused:
        files = {"/components/list.txt": good_list, "/components/list.sig": sign(maker_key, good_list),
                 "/components/x264enc5.exe": program}
        files.update(changes)
        Server.files = {k: v for k, v in files.items() if v is not None}
        code, said, err = tc.probe("install", "x264enc5", timeout=120)
        tc.check(code == 1 and said == "failed: not installed", "%s: %s %s" % (what, said, err))
        nothing_installed(what)

    Server.files = {"/components/list.txt": good_list, "/components/list.sig": sign(maker_key, good_list),
                    "/components/x264enc5.exe": program}

    # Plain HTTP that the settings do not allow: nothing is asked.
    delete_value(USER, "AllowPlainHttp")
    Server.asked = []
    code, said, _ = tc.probe("install", "x264enc5", timeout=120)
    tc.check(code == 1 and Server.asked == [], "plain HTTP not allowed: %s, asked %s" % (said, Server.asked))
    nothing_installed("plain HTTP not allowed")
    set_value(USER, "AllowPlainHttp", "1")

    # Cancel during the download.
    _, lines, _ = tc.probe_lines("install", "x264enc5", "0.3", timeout=120)
    out = "\n".join(lines)
    tc.check("cancel at" in out and out.endswith("failed: cancelled"), "cancel: " + out[-300:])
    nothing_installed("cancelled")

    # The good download: installed, registered, the same bytes, and it runs.
    _, lines, _ = tc.probe_lines("install", "x264enc5", timeout=120)
    out = "\n".join(lines)
    last = lines[-1] if lines else ""
    tc.check(last.startswith("ok ") and last.endswith("\\x264enc5\\"), "good download: " + out[-400:])
    tc.check("text 0: Completed" in out, "no completion text: " + out[-400:])
    tc.check("progress 1.000" in out, "the progress did not reach its end")
    tc.check(registered(), "the good download is not registered")
    if tc.check(os.path.exists(installed_file), "the good download is not in the components folder"):
        with open(installed_file, "rb") as f:
            tc.check(f.read() == program, "the installed program differs from the offered one")
    version = reg("query", COMPONENT, "/v", "Version").stdout
    tc.check("2.5" in version, "version not registered: " + version)
    # Found now without asking the server again.
    Server.asked = []
    code, said, _ = tc.probe("install", "x264enc5", timeout=60)
    tc.check(code == 0 and Server.asked == [], "installed component asked again: %s %s" % (said, Server.asked))

    # The maker's installers of whole programs: an entry of kind "setup" is
    # fetched, checked and started; a damaged one, or an entry listed as a
    # program, is not run. The probe itself stands in for the installer: it
    # ends at once on the installer's switches.
    with open(tc.probe_program, "rb") as f:
        setup = f.read()
    damaged_setup = bytearray(setup)
    damaged_setup[len(setup) // 2] ^= 0x40
    installer_list = make_list([entry(program), entry(setup, "kestrovasibsetup", "setup")])
    for what, download, name, expected, fetched in [
            ("an installer", setup, "kestrovasibsetup", "installer 0", True),
            ("a damaged installer", bytes(damaged_setup), "kestrovasibsetup", "installer 2", True),
            ("a program asked for as an installer", program, "x264enc5", "installer 2", False)]:
        Server.files = {"/components/list.txt": installer_list, "/components/list.sig": sign(maker_key, installer_list),
                        "/components/kestrovasibsetup.exe": download, "/components/x264enc5.exe": program}
        Server.asked = []
        _, lines, err = tc.probe_lines("installer", name, timeout=120)
        said = lines[-1] if lines else ""
        tc.check(said == expected, "%s: %s %s" % (what, "\n".join(lines)[-300:], err))
        tc.check(("/components/%s.exe" % name in Server.asked) == fetched,
                 "%s: downloaded %s (%s)" % (what, not fetched, Server.asked))

    # The update check.
    versions = [
        ("version=9.50&info=https://example.test/info.html&download=x", "ok 9.50 https://example.test/info.html newer=1"),
        ("version=9.48&info=https://example.test/same.html&download=x", "ok 9.48 https://example.test/same.html newer=0"),
        ("version=9.50&info=https://example.test/info.html", "failed: 2"),
        (None, "failed: 2"),
    ]
    for text, expected in versions:
        Server.files = {"/versions/kestrova.txt": text.encode()} if text else {}
        code, said, err = tc.probe("version", timeout=60)
        tc.check(said == expected, "version file %r: %s (exit status %d) %s" % (text, said or "no output", code, err))

    Server.files = {"/versions/kestrova.txt": b"version=9.48&info=https://example.test/&download=x"}
    delete_value(SETTINGS, "NewerVersion")
    _, lines, _ = tc.probe_lines("newer", timeout=60)
    out = "\n".join(lines)
    tc.check("queried" in out and out.endswith("ok 9.48"), "equal version: " + out[-200:])
    tc.check("948" in reg("query", SETTINGS, "/v", "NewerVersion").stdout, "the version found is not stored")
    set_value(SETTINGS, "NewerVersion", "950")
    _, lines, _ = tc.probe_lines("newer", timeout=60)
    out = "\n".join(lines)
    tc.check("queried" not in out and out.endswith("ok 9.50"), "a stored newer version asked again: " + out[-200:])
finally:
    uninstall()
    for name in ("ComponentHost", "ContentHost", "AllowPlainHttp"):
        delete_value(USER, name)
    delete_value(MACHINE, "ComponentListKeys")
    delete_value(SETTINGS, "NewerVersion")
    server.shutdown()

tc.finish("components")
