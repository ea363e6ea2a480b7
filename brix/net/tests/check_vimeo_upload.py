#!/usr/bin/env python3
"""The Vimeo uploader under Wine against a stand-in for the service's API and
its tus upload server on 127.0.0.1 over TLS, with a certificate authority
made for the run and trusted by the test prefix only while the check runs.
The video arrives byte for byte in PATCHes at the offsets the server
confirmed, on one kept connection; a connection cut in the middle of a PATCH
resumes at exactly the offset the server holds; a busy server is waited for;
answers without progress, gone uploads, over-long answers, refused tokens
and upload links that are not HTTPS are refused; a cancel stops the
transfer; an empty file goes straight to the closing HEAD; three cuts in a
row end the upload, and an offset beyond what was sent is not believed. The
sign-in passes the browser with its state, keeps code and token sealed,
keeps a token the service still accepts, and is not available without the
application's settings."""
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from vimeo_service import CLIENT_ID, CLIENT_SECRET, Service  # noqa: E402

work = tc.start("vimeo_upload", fresh=True)
ca = ta.authority("Kestrova Vimeo Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
service = Service(cert)
VIDEO = "video.example"
AUTH_KEY = r"HKCU\Software\Qorvel Software\Kestrova\VimeoAuth"


def local(name, data):
    p = tc.path(name)
    with open(p, "wb") as f:
        f.write(data)
    return p


def job(**fields):
    p = tc.path("job.txt")
    with open(p, "w", encoding="utf-8") as f:
        for key, value in fields.items():
            f.write("%s=%s\n" % (key, value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")))
    return p


def upload(data, patch=100000, access="vt-good", **fields):
    """Runs one upload of `data`; the probe's last line."""
    values = dict(action="upload", host=service.host, video=VIDEO, access=access,
                  file=tc.windows(local("video.mp4", data)), name="Walk cycle", description="A test clip",
                  privacy="0", patch=str(patch))
    values.update(fields)
    code, said, err = tc.probe("vimeo", tc.windows(job(**values)), timeout=120)
    return said or "no output: " + err[-300:]


def newest():
    number = max(service.uploads, key=int) if service.uploads else None
    return number, service.uploads.get(number)


def steps(since):
    return [(c[2], c[7], c[6]) for c in service.log[since:] if c[2] in ("create", "patch", "head")]


tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    for attempt in range(5):
        code, said, err = tc.probe("get", "https://%s/ping" % service.host, tc.windows(tc.path("ping.txt")))
        if said == "ok":
            break
        tc.probe("trust", "add", tc.windows(ca_der))
    tc.check(said == "ok", "the test prefix does not trust the test authority: %s" % said)
    service.tokens.add("vt-good")

    # A whole upload in PATCHes: the video as created, every PATCH at the
    # offset the last one confirmed, all on one connection, the token only
    # with the API's request, the closing HEAD.
    data = os.urandom(3 * 100000 + 4321)
    before = len(service.log)
    said = upload(data, name="Tom & \"Jerry\" \u00e9t\u00e9", description="two\nlines", privacy="3",
                  password="open sesame")
    number, made = newest()
    tc.check(said == "ok https://%s/%s" % (VIDEO, number), "upload in PATCHes: %s" % said)
    tc.check(made is not None and hashlib.sha256(bytes(made.data)).digest() == hashlib.sha256(data).digest(),
             "the video arrived changed")
    tc.check(made is not None and made.metadata == {
        "upload": {"approach": "tus", "size": str(len(data))}, "name": "Tom & \"Jerry\" \u00e9t\u00e9",
        "description": "two\nlines", "password": "open sesame", "privacy": {"view": "password"}},
        "create body %r" % (made.metadata if made else None))
    patches = service.calls("patch", before)
    tc.check([c[7] for c in patches] == ["0", "100000", "200000", "300000"], "PATCH offsets %r" % [
        c[7] for c in patches])
    tc.check(len({c[8] for c in patches}) == 1, "the PATCHes did not share their connection: %r" % [
        c[8] for c in patches])
    tc.check(all("Authorization" not in c[4] for c in patches + service.calls("head", before)),
             "the token went to the upload server")
    tc.check(service.calls("create", before)[0][4].get("Authorization") == "bearer vt-good", "create without token")
    tc.check([s[0] for s in steps(before)][-1] == "head", "no closing HEAD: %r" % steps(before))

    # Cut in the middle of the second PATCH: the server keeps what reached it
    # and the upload goes on from exactly there.
    data = os.urandom(4 * 100000 + 17)
    real_kind = service.kind_of
    seen = {"patch": 0}

    def counting(method, path):
        kind = real_kind(method, path)
        if kind == "patch":
            seen["patch"] += 1
            if seen["patch"] == 2:
                service.fault("patch", ("drop", 30000))
        return kind
    service.kind_of = counting
    before = len(service.log)
    said = upload(data)
    service.kind_of = real_kind
    number, made = newest()
    tc.check(said == "ok https://%s/%s" % (VIDEO, number), "resumed upload: %s" % said)
    tc.check(made is not None and bytes(made.data) == data, "the resumed video arrived changed")
    walk = [(s[0], s[1]) for s in steps(before)]
    tc.check(walk[:5] == [("create", None), ("patch", "0"), ("patch", "100000"), ("head", None),
                          ("patch", "130000")], "resume steps %r" % walk)

    # Busy: a 503 asking for a second is waited for, then the upload is
    # asked where it stands and goes on.
    service.fault("patch", (503, {"Retry-After": "1", "Content-Type": "text/plain"}, b"Service Unavailable"))
    data = os.urandom(150000)
    before = len(service.log)
    said = upload(data)
    number, made = newest()
    tc.check(said == "ok https://%s/%s" % (VIDEO, number) and bytes(made.data) == data,
             "upload through a busy answer: %s" % said)
    calls = [c for c in service.log[before:] if c[2] in ("patch", "head")]
    tc.check([(c[2], c[6]) for c in calls][:3] == [("patch", 503), ("head", 200), ("patch", 204)],
             "busy steps %r" % [(c[2], c[6]) for c in calls])
    tc.check(len(calls) >= 2 and calls[1][0] - calls[0][0] >= 0.9, "the retry came before the second asked for")

    # An answer that announces ten megabytes is not read: the connection
    # goes, the upload is asked and goes on.
    service.fault("patch", ("huge",))
    data = os.urandom(250000)
    said = upload(data)
    number, made = newest()
    tc.check(said == "ok https://%s/%s" % (VIDEO, number) and bytes(made.data) == data,
             "upload through an over-long answer: %s" % said)

    # Three answers in a row without progress end the upload.
    service.fault("patch", ("nooffset",), ("nooffset",), ("nooffset",))
    before = len(service.log)
    said = upload(os.urandom(1000))
    tc.check(said.startswith("failed: 2 "), "answers without progress: %s" % said)
    tc.check(len(service.calls("patch", before)) == 3, "PATCHes without progress: %d" % len(
        service.calls("patch", before)))
    service.faults.clear()

    # Three cuts in a row that keep nothing end the upload, each PATCH on a
    # new connection after the upload was asked.
    service.fault("patch", ("drop", 0), ("drop", 0), ("drop", 0))
    before = len(service.log)
    said = upload(os.urandom(50000))
    walk = [s[0] for s in steps(before)]
    tc.check(said.startswith("failed: 2 ") and walk == ["create", "patch", "head", "patch", "head", "patch"],
             "three cuts: %s %r" % (said, walk))
    tc.check(len({c[8] for c in service.calls("patch", before)}) == 3, "a cut connection was used again")
    service.faults.clear()

    # An offset beyond what was sent is not believed: the upload asks and
    # the video still arrives whole.
    service.fault("patch", ("lie", 5000))
    data = os.urandom(250000)
    before = len(service.log)
    said = upload(data)
    number, made = newest()
    walk = [(s[0], s[1]) for s in steps(before)]
    tc.check(said == "ok https://%s/%s" % (VIDEO, number) and bytes(made.data) == data,
             "upload past a wrong offset: %s" % said)
    tc.check(walk[:4] == [("create", None), ("patch", "0"), ("head", None), ("patch", "100000")],
             "steps past a wrong offset: %r" % walk)
    service.faults.clear()

    # A gone upload ends at once with its text.
    service.fault("patch", (404, {"Content-Type": "text/plain"}, b"Not Found"))
    before = len(service.log)
    said = upload(os.urandom(1000))
    tc.check(said.startswith("failed: 2 The Vimeo upload has ended on the server.") and
             len(service.calls("patch", before)) == 1, "gone upload: %s" % said)
    service.faults.clear()

    # Refusals before any byte goes: a link that is not HTTPS, a server that
    # stays busy, a refused token (forgotten, so that the next upload signs
    # in afresh).
    service.link_form = "http://%s/files/%s"
    before = len(service.log)
    said = upload(os.urandom(1000))
    service.link_form = None
    tc.check(said.startswith("failed: 2 Could not start upload to Vimeo.") and
             [s[0] for s in steps(before)] == ["create"], "plain link: %s %r" % (said, steps(before)))
    service.fault("create", *[(500, {"Content-Type": "text/plain", "Retry-After": "0"}, b"busy")] * 3)
    before = len(service.log)
    said = upload(os.urandom(1000))
    tc.check(said.startswith("failed: 2 ") and [s[0] for s in steps(before)] == ["create"] * 3,
             "busy create: %s %r" % (said, steps(before)))
    service.faults.clear()
    said = upload(os.urandom(1000), access="vt-gone", stored="vc-old:vt-gone")
    tc.check(said.startswith("failed: 2 Vimeo did not accept the sign-in."), "refused token: %s" % said)
    stored = tc.run([tc.wine_run, "reg", "query", AUTH_KEY]).stdout.decode(errors="replace")
    tc.check("vt-gone" not in stored and "vt-gone".encode("utf-16-le").hex() not in stored.lower(),
             "refused token readable: %r" % stored)

    # Cancelled halfway: nothing more is sent, no closing HEAD.
    before = len(service.log)
    said = upload(os.urandom(4 * 100000), cancel="0.5")
    walk = [s[0] for s in steps(before)]
    tc.check(said.startswith("failed: 1 "), "cancelled upload: %s" % said)
    tc.check(2 <= walk.count("patch") <= 3 and "head" not in walk, "requests of a cancelled upload: %r" % walk)

    # An empty file: created, then straight to the HEAD.
    before = len(service.log)
    said = upload(b"")
    number, made = newest()
    tc.check(said == "ok https://%s/%s" % (VIDEO, number) and [s[0] for s in steps(before)] == ["create", "head"],
             "empty file: %s %r" % (said, steps(before)))

    # The sign-in: the page with the state, the code exchanged with the
    # application's credentials, code and token kept sealed.
    def sign_in(**fields):
        values = dict(action="signin", host=service.host, video=VIDEO, id=CLIENT_ID, secret=CLIENT_SECRET)
        values.update(fields)
        return tc.probe_lines("vimeo", tc.windows(job(**values)), timeout=120)[1]
    out = sign_in()
    tc.check(out and out[-1].startswith("ok signed-in vc") and " vt-signed-in-" in out[-1], "sign-in: %r" % out[-5:])
    tc.check(any(line.startswith("redirect qorvel.kestrova://vimeoauth?state=") for line in out),
             "no redirect reached the sign-in: %r" % out[-5:])
    tc.check(not service.grants, "a code was not exchanged: %r" % service.grants)
    stored = tc.run([tc.wine_run, "reg", "query", AUTH_KEY]).stdout.decode(errors="replace")
    token = out[-1].split(" ")[-1] if out else "?"
    tc.check("REG_BINARY" in stored, "no sealed value: %r" % stored)
    for secret in (token, CLIENT_SECRET[:20]):
        for form in (secret.encode().hex(), secret.encode("utf-16-le").hex(), secret):
            tc.check(form.lower() not in stored.lower(), "%s readable in the registry" % secret)
    # A stored token the service accepts is kept without the browser; one
    # it refuses sends the user to the browser again.
    out = sign_in(stored="vc-kept:vt-good")
    tc.check(out and out[-1] == "ok signed-in vc-kept vt-good" and not any(l.startswith("opened") for l in out),
             "kept sign-in: %r" % out[-3:])
    out = sign_in(stored="vc-kept:vt-refused")
    tc.check(out and out[-1].startswith("ok signed-in vc") and any(l.startswith("opened") for l in out),
             "sign-in after a refused token: %r" % out[-3:])
    # A redirect with another state is not taken, and its code not used.
    service.fault("authorize", ("state", "forged-state-value-1234"))
    out = sign_in()
    tc.check(out and out[-1].startswith("failed: 2 ") and len(service.grants) == 1,
             "forged state: %r %r" % (out[-3:], service.grants))
    service.grants.clear()
    # Without the application's settings there is no sign-in.
    out = sign_in(id="", secret="")
    tc.check(out and out[-1].startswith("failed: 2 ") and "error Vimeo is not available: its application settings "
             "are missing." in out and
             not any(l.startswith("opened") for l in out), "no settings: %r" % out[-3:])
finally:
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    service.close()
    for key in (AUTH_KEY, r"HKCU\Software\Qorvel Software\Kestrova\Vimeo"):
        tc.run([tc.wine_run, "reg", "delete", key, "/f"])
    ta.remove_keys(work)
tc.finish("vimeo_upload")
