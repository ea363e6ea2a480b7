#!/usr/bin/env python3
"""Flickr under Wine against a stand-in for its OAuth 1.0a endpoints and
upload API on 127.0.0.1 over TLS (an authority made for the run, trusted by
the test prefix only while the check runs). Without the application's key
and secret in the settings Flickr is not available; the sign-in goes through
request token, the browser page and access token, each signature checked
with oauthlib; an upload arrives byte for byte with its form fields and a
signature over them; Flickr's error codes become their texts; a broken
connection fails and a cancel stops the transfer."""
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from flickr_service import Service  # noqa: E402

work = tc.start("flickr_upload", fresh=True)
ca = ta.authority("Kestrova Flickr Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
KEY, SECRET = "7e2a9c05b1d4f8e36a0c2917d5b4e8f0", "a1f04c97e2b8d356"
service = Service(cert, KEY, SECRET)
WEB = "photos.example"


def flickr(timeout=120, **fields):
    job = dict(host=service.host, web=WEB, key=KEY, secret=SECRET)
    job.update(fields)
    p = tc.path("job.txt")
    with open(p, "w", encoding="utf-8") as f:
        for key, value in job.items():
            f.write("%s=%s\n" % (key, value.replace("\\", "\\\\").replace("\n", "\\n")))
    code, said, err = tc.probe("flickr", tc.windows(p), timeout=timeout)
    return said or "no output (exit status %d): %s" % (code, err), err


def upload(data, name="clip.mp4", **fields):
    p = tc.path("upload.bin")
    with open(p, "wb") as f:
        f.write(data)
    job = dict(action="upload", token=token, tokensecret=token_secret, user=user, file=tc.windows(p), name=name,
               content="3")
    job.update(fields)
    return flickr(**job)[0]


tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    for attempt in range(5):
        code, said, err = tc.probe("get", "https://%s/ping" % service.host, tc.windows(tc.path("ping.txt")))
        if said == "ok":
            break
        tc.probe("trust", "add", tc.windows(ca_der))
    tc.check(said == "ok", "the test prefix does not trust the test authority: %s" % said)

    # No key or no secret in the settings: not available, nothing built in.
    said, _ = flickr(action="init", key="", secret="")
    tc.check(said == "failed: not available", "without key and secret: %s" % said)
    said, _ = flickr(action="init", secret="")
    tc.check(said == "failed: not available", "without the secret: %s" % said)
    said, _ = flickr(action="init")
    tc.check(said == "ok " + KEY, "with key and secret: %s" % said)
    stored = tc.run([tc.wine_run, "reg", "query", r"HKCU\Software\Qorvel Software\Kestrova\Flickr"]
                    ).stdout.decode(errors="replace")
    for form in (SECRET, SECRET.encode().hex(), SECRET.encode("utf-16-le").hex()):
        tc.check(form.lower() not in stored.lower(), "the API secret is readable in the registry")

    # The sign-in: request token, the page with the write permission, the
    # verifier (with a character that needs encoding) back to the access
    # token; the user id as Flickr means it.
    said, err = flickr(action="authorize")
    tc.check(said.startswith("ok 72157-acc1 accsecret0 12345678@N00"), "sign-in: %s %s" % (said, err))
    paths = [entry[1] for entry in service.log]
    tc.check(paths[-3:] == ["/services/oauth/request_token", "/services/oauth/authorize",
                            "/services/oauth/access_token"], "sign-in requests %r" % paths)
    # A redirect that names another request token is not this sign-in's:
    # refused before any access token is asked for.
    service.forge = True
    before = len(service.access)
    said2, err = flickr(action="authorize")
    service.forge = False
    tc.check(said2 == "failed: 2" and len(service.access) == before and
             service.log[-1][1] == "/services/oauth/authorize", "forged redirect: %s %s" % (said2, err))
    parts = said.split(" ")
    token, token_secret, user = (parts[1], parts[2], parts[3]) if len(parts) == 4 else ("x", "y", "z")

    # An upload: the bytes, the form fields and their signature as Flickr
    # checks them, the photo page.
    data = os.urandom(200000)
    said = upload(data, name="Walk \u00e9t\u00e9.mp4", title="Tom & \"Jerry\"", tags="cat dog", public="1")
    photo = max(service.photos) if service.photos else ""
    tc.check(said == "ok https://%s/photos/12345678@N00/%s" % (WEB, photo), "upload: %s" % said)
    if photo:
        fields, name, ctype, got = service.photos[photo]
        tc.check(hashlib.sha256(got).digest() == hashlib.sha256(data).digest(), "the video arrived changed")
        tc.check(name == "Walk \u00e9t\u00e9.mp4" and ctype == "video/mp4; charset=UTF-8", "file part %r %r" % (
            name, ctype))
        tc.check(fields == [("api_key", KEY), ("auth_token", token), ("title", "Tom & \"Jerry\""), ("tags", "cat dog"),
                            ("content_type", "3"), ("is_public", "1"), ("is_friend", "0"), ("is_family", "1"),
                            ("hidden", "1"), ("safety_level", "1"), ("async", "0")], "form fields %r" % fields)
    # A picture with the hidden flag; Flickr's refusals become their texts.
    said = upload(b"\x89PNG\r\n\x1a\n" + os.urandom(5000), name="still.png", content="1", hidden="1")
    fields, name, ctype, got = service.photos[max(service.photos)]
    tc.check(said.startswith("ok ") and ctype == "image/png; charset=UTF-8" and ("hidden", "2") in fields and
             ("content_type", "1") in fields, "picture upload: %s %r %r" % (said, ctype, fields))
    said = upload(os.urandom(1000), token="72157-stranger")
    tc.check(said == "failed: 2 Login failed / Invalid auth token |", "unknown token: %s" % said)
    said = upload(os.urandom(1000), tokensecret="not-the-secret")
    tc.check(said == "failed: 2 Invalid signature |", "wrong token secret: %s" % said)
    service.faults.append((1, "Photo not found"))
    said = upload(os.urandom(1000))
    tc.check(said == "failed: 2 Unknown error |", "unknown error code: %s" % said)
    said = upload(b"")
    tc.check(said == "failed: 2 File is invalid |", "empty file: %s" % said)

    # A connection broken halfway fails; a cancel halfway stops the transfer.
    service.faults.append("drop")
    count = len(service.photos)
    said = upload(os.urandom(600000))
    tc.check(said.startswith("failed: 2 ") and len(service.photos) == count, "broken upload: %s" % said)
    said = upload(os.urandom(600000), cancel="0.5")
    tc.check(said.startswith("failed: 1 ") and len(service.photos) == count, "cancelled upload: %s" % said)
finally:
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    service.close()
    tc.run([tc.wine_run, "reg", "delete", r"HKCU\Software\Qorvel Software\Kestrova\Flickr", "/f"])
    ta.remove_keys(work)
tc.finish("flickr_upload")
