#!/usr/bin/env python3
"""The OneDrive provider under Wine against a stand-in for Microsoft Graph
and the consumer sign-in on 127.0.0.1 over TLS, with a certificate
authority made for the run and trusted by the test prefix only while the
check runs. Listings follow their next links and keep odd names; uploads
arrive byte for byte in fragments of whole 320 KiB units with exact byte
ranges, and the session's address never gets the token; busy and broken
fragments are sent again, a refused one leaves the remote file as it was;
downloads follow the redirect without the token; a refused token is
renewed once; the sign-in refuses a forged state; tokens are kept sealed."""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from onedrive_service import Service  # noqa: E402

work = tc.start("onedrive_storage", fresh=True)
ca = ta.authority("Kestrova Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
UNIT = 327680


def escaped(path):
    return urllib.parse.quote(path, safe="/")


def expect(args, wanted, label):
    code, said, err = tc.probe("cloud", "4", *args)
    tc.check(said == wanted, "%s: %r, wanted %r %s" % (label, said, wanted, err))
    return said


def run_probe(*args):
    """Every line the probe printed; a probe that printed none says so."""
    code, lines, err = tc.probe_lines(*args, timeout=120)
    if not lines:
        print("%s printed nothing (exit status %d): %s" % (" ".join(args[:3]), code, err), flush=True)
    return lines


def listing(path):
    lines = run_probe("cloud", "4", "list", escaped(path))
    return lines[:-1], lines[-1] if lines else ""


def local(name, data):
    p = tc.path(name)
    with open(p, "wb") as f:
        f.write(data)
    return p


service = Service(cert)
tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    trusted = False
    for attempt in range(5):
        code, said, err = tc.probe("get", service.base + "/ping", tc.windows(tc.path("ping.txt")))
        if said == "ok":
            trusted = True
            break
        print("the authority is not trusted yet (%s %s); adding it again" % (said, err.strip()[-200:]))
        tc.probe("trust", "add", tc.windows(ca_der))
    tc.check(trusted, "the test prefix does not trust the test authority")
    del service.log[:]
    for name in ("OneDriveGraphHost", "OneDriveAuthHost"):
        tc.probe_ok("cloud-set", name, service.base)
    tc.probe_ok("cloud-set", "OneDriveClientId", service.client_id)

    # Without tokens, or with an access token about to expire and no
    # refresh token: not authorised, and the service never hears of it.
    expect(["check"], "failed: 2 2", "check without a token")
    service.tokens.add("EwB-good")
    tc.probe_ok("onedrive", "tokens", "EwB-good", "1100", "-")
    expect(["check"], "failed: 2 2", "check with 1,100 s left")
    tc.check(not service.log, "requests for a token about to expire: %r" % service.log)
    tc.probe_ok("onedrive", "tokens", "EwB-good", "3600", "-")
    expect(["check"], "ok 0", "check with an hour left")

    # Listings follow the next links (two items a page) and keep odd names;
    # a root that was never made lists empty, a missing folder fails.
    odd = ["/Projects/say \"hi\" \\ there.kvp", "/Projects/\u00e9t\u00e9 \U0001F3AC.kvp", "/Projects/a&b=c?.kvp",
           "/Projects/#hash%20.kvp"]
    service.add_folder("/Projects")
    service.add_folder("/Projects/Sub Folder")
    for i, p in enumerate(odd):
        service.add_file(p, b"x" * (i + 1))
    entries, said = listing("/Projects")
    tc.check(said == "ok 5", "listing: %s %r" % (said, entries))
    wanted = sorted(["F|%s|%s|%d" % (p.rsplit("/", 1)[1], p, i + 1) for i, p in enumerate(odd)] +
                    ["D|Sub Folder|/Projects/Sub Folder|0"])
    tc.check(sorted(entries) == wanted, "listed entries: %r" % entries)
    pages = [c[4] for c in service.calls("GET", "/v1.0/me/drive/root:/Projects:/children")]
    tc.check(pages == ["", "$skiptoken=2", "$skiptoken=4"], "pages asked: %r" % pages)
    entries, said = listing("/")
    tc.check(said == "ok 1" and entries == ["D|Projects|/Projects|0"], "root listing: %s %r" % (said, entries))
    service.root_made = False
    saved = dict(service.folders), dict(service.files)
    service.folders.clear()
    service.files.clear()
    entries, said = listing("/")
    tc.check(said == "ok 0" and not entries, "listing a root never made: %s %r" % (said, entries))
    service.folders.update(saved[0])
    service.files.update(saved[1])
    service.root_made = True
    entries, said = listing("/Nowhere")
    tc.check(said == "failed: 2 0", "missing folder listed: %s" % said)

    # FindFile: a file is found, a folder or a missing item is not.
    expect(["find", escaped(odd[1])], "ok", "find a file with odd characters")
    expect(["find", "/Projects"], "failed: 2", "find a folder")
    expect(["find", "/Projects/none.kvp"], "failed: 2", "find a missing file")

    # Uploads: one fragment for a small file, "fail" does not replace,
    # overwrite does; the link is the item's web address.
    project = bytes((i * 37 + 11) & 255 for i in range(200000))
    target = "/Projects/Neu \u00fcber \U0001F3AC.kvp"
    said = expect(["upload", escaped(target), tc.windows(local("p1.kvp", project)), "0", "0"],
                  "ok https://onedrive.example/view" + urllib.parse.quote(target), "small upload")
    tc.check(service.files.get(target.lower(), (0, b""))[1] == project, "uploaded bytes differ")
    expect(["upload", escaped(target), tc.windows(local("p2.kvp", b"second")), "0", "0"], "failed: 2 nameAlreadyExists",
           "upload without overwrite over an existing file")
    tc.check(service.files[target.lower()][1] == project, "upload without overwrite replaced the file")
    expect(["upload", escaped(target), tc.windows(tc.path("p2.kvp")), "1", "0"],
           "ok https://onedrive.example/view" + urllib.parse.quote(target), "overwrite")
    tc.check(service.files[target.lower()][1] == b"second", "overwrite did not replace")
    expect(["upload", "/Projects/empty.kvp", tc.windows(local("e.kvp", b"")), "0", "0"],
           "ok https://onedrive.example/view/Projects/empty.kvp", "empty file")
    tc.check(service.files.get("/projects/empty.kvp", (0, None))[1] == b"", "the empty file did not arrive")

    # Fragments of whole units with exact ranges: 1,000,000 bytes with at
    # most two units a fragment go as 655,360 + 327,680 + 16,960; a 503
    # (Retry-After 1) and a broken connection each get the same fragment
    # again; the session's address never carries the token.
    big = os.urandom(1000000)
    service.fault("PUT", "/up/", (503, {"Retry-After": "1", "Content-Type": "text/plain"}, b"busy"))
    before = len(service.log)
    expect(["upload", "/Big/b.bin", tc.windows(local("b.bin", big)), "1", str(2 * UNIT)],
           "ok https://onedrive.example/view/Big/b.bin", "fragmented upload")
    puts = [c for c in service.log[before:] if c[2].startswith("/up/")]
    ranges = [c[3].get("Content-Range") for c in puts]
    tc.check(ranges == ["bytes 0-655359/1000000"] * 2 + ["bytes 655360-983039/1000000",
                                                          "bytes 983040-999999/1000000"], "ranges: %r" % ranges)
    tc.check([c[6] for c in puts] == [503, 202, 202, 201], "fragment answers: %r" % [c[6] for c in puts])
    tc.check(puts[1][0] - puts[0][0] >= 0.9, "the busy fragment came again before the second the service asked")
    tc.check(all("Authorization" not in c[3] for c in puts), "the token went to the session's address")
    tc.check(service.files.get("/big/b.bin", (0, b""))[1] == big, "fragmented upload arrived changed")
    service.fault("PUT", "/up/", "drop")
    expect(["upload", "/Big/b.bin", tc.windows(local("b2.bin", big[::-1])), "1", str(UNIT)],
           "ok https://onedrive.example/view/Big/b.bin", "upload through a broken connection")
    tc.check(service.files["/big/b.bin"][1] == big[::-1], "upload through a broken connection arrived changed")
    # A fragment the service refuses ends the upload with its message; the
    # session is given up and the file stays as it was.
    service.fault("PUT", "/up/", (507, {"Content-Type": "application/json"},
                                  b'{"error":{"code":"quotaLimitReached","message":"full"}}'))
    r = run_probe("cloud", "4", "upload", "/Big/b.bin", tc.windows(tc.path("b.bin")), "1", str(UNIT))
    tc.check(r[-2:] == ["error You are over the maximum storage quota on your OneDrive account.", "failed: 2"],
             "refused fragment: %r" % r)
    tc.check(service.files["/big/b.bin"][1] == big[::-1], "a refused upload changed the remote file")
    tc.check(not service.sessions and service.calls("DELETE", "/up/"), "the refused session was not given up")

    # Download: through the redirect, without the token there; a busy
    # answer is waited for; a missing file fails and leaves nothing.
    out = tc.path("down.kvp")
    service.fault("GET", "/v1.0/me/drive/root:/Big", (429, {"Retry-After": "1", "Content-Type": "application/json"},
                                                       b'{"error":{"code":"activityLimitReached"}}'))
    expect(["download", "/Big/b.bin", tc.windows(out)], "ok", "download through a 429")
    tc.check(open(out, "rb").read() == big[::-1], "downloaded bytes differ")
    fetched = service.calls("GET", "/dl/")
    tc.check(fetched and all("Authorization" not in c[3] for c in fetched), "the token followed the redirect")
    os.remove(out)
    expect(["download", escaped(target), tc.windows(out)], "ok", "download of an odd name")
    tc.check(open(out, "rb").read() == b"second", "odd name downloaded changed")
    os.remove(out)
    expect(["download", "/Projects/none.kvp", tc.windows(out)], "failed: 2", "download of a missing file")
    tc.check(not os.path.exists(out), "a failed download left a file")

    # A share link: an anonymous view link of the item; a missing item has
    # none.
    code, said, err = tc.probe("cloud", "4", "sharelink", "/Big/b.bin")
    tc.check(said.startswith("ok https://1drv.ms/u/s!") and "/big/b.bin" in service.shared, "share link: %s" % said)
    expect(["sharelink", "/Big/none.bin"], "failed: 2", "share link of a missing file")

    # Delete: the file goes, then is neither found nor deleted again.
    expect(["delete", "/Projects/empty.kvp"], "ok", "delete a file")
    expect(["find", "/Projects/empty.kvp"], "failed: 2", "find a deleted file")
    expect(["delete", "/Projects/empty.kvp"], "failed: 2", "delete a missing file")

    # A refused token is renewed once with the refresh token and the request
    # goes again; the new token is kept. Every link check renews it.
    service.tokens.clear()
    service.refresh["M.R3-abc"] = "EwB-renewed"
    tc.probe_ok("onedrive", "tokens", "EwB-stale", "3600", "M.R3-abc")
    before = len(service.log)
    entries, said = listing("/Projects")
    tc.check(said == "ok 6", "listing with a renewed token: %s" % said)
    tc.check(len(service.calls("POST", "/consumers/oauth2/v2.0/token")) == 1, "renewals: %d" %
             len(service.calls("POST", "/consumers/oauth2/v2.0/token")))
    code, said, err = tc.probe("onedrive", "token")
    tc.check(said == "ok EwB-renewed", "the renewed token: %s" % said)
    # A refused refresh token: the link check says to sign in again.
    service.refresh.clear()
    expect(["check"], "failed: 2 2", "check with the refresh token refused")

    # Sign-in through the browser: proof key, state, code and verifier; a
    # redirect with a slash after "msauth" counts too.
    service.redirect_slash = True
    lines = run_probe("cloud", "4", "authorize")
    tc.check(lines and lines[-1] == "ok", "sign-in: %r" % lines)
    tc.check(any(x.startswith("redirect qorvel.kestrova://msauth/?code=") for x in lines), "redirect: %r" % lines)
    code, said, err = tc.probe("onedrive", "token")
    tc.check(said.startswith("ok EwB-signed-in-"), "token after sign-in: %s" % said)
    service.tokens.clear()
    expect(["check"], "ok 0", "check renewed with the refresh token of the sign-in")
    service.redirect_slash = False
    # The user refuses: 1, no message.
    service.deny = True
    lines = run_probe("cloud", "4", "authorize")
    tc.check(lines and lines[-1] == "failed: 1" and not any(x.startswith("error ") for x in lines),
             "refused sign-in: %r" % lines)
    service.deny = False
    # A redirect whose state is not this sign-in's is refused.
    real_page = service.authorize_page

    def forged(query):
        status, headers, payload = real_page(query)
        headers["Location"] = headers["Location"].replace("state=", "state=forged")
        return status, headers, payload
    service.authorize_page = forged
    lines = run_probe("cloud", "4", "authorize")
    tc.check(lines[-2:] == ["error Couldn't parse authorization request token from response.", "failed: 2"],
             "forged state: %r" % lines)
    service.authorize_page = real_page

    # Tokens are stored sealed: the registry holds no text of them.
    service.refresh["M.R3-sealed"] = "EwB-sealed-access"
    tc.probe_ok("onedrive", "tokens", "EwB-sealed-access", "3600", "M.R3-sealed")
    stored = tc.run([tc.wine_run, "reg", "query", "HKCU\\Software\\Qorvel Software\\Kestrova\\MicrosoftAuth"]) \
        .stdout.decode(errors="replace")
    tc.check("_AccessToken" in stored and "REG_BINARY" in stored, "no sealed token value: %r" % stored)
    for secret in ("EwB-sealed-access", "M.R3-sealed"):
        for form in (secret, secret.encode().hex(), secret.encode("utf-16-le").hex()):
            tc.check(form.lower() not in stored.lower(), "token %s readable in the registry" % secret)
    tc.probe_ok("cloud", "4", "signout")
    expect(["check"], "failed: 2 2", "check after signing out")
finally:
    tc.probe_ok("cloud-reset")
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    service.close()
    ta.remove_keys(work)
tc.finish("onedrive_storage")
