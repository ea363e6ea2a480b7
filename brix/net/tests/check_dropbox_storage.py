#!/usr/bin/env python3
"""The Dropbox provider under Wine against a stand-in for the service's API
on 127.0.0.1 over TLS, with a certificate authority made for the run and
trusted by the test prefix only while the check runs. Listings page through
cursors and keep odd names; uploads arrive byte for byte, in one request or
in session chunks split at the chunk size; a broken upload is a failure and
leaves the earlier file as it was; a refused token is renewed once and the
request tried again; busy answers are waited for as the service asks; the
tokens are kept encrypted only."""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from dropbox_service import Service  # noqa: E402

work = tc.start("dropbox_storage", fresh=True)
ca = ta.authority("Kestrova Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)


def escaped(path):
    return urllib.parse.quote(path, safe="/")


def dropbox(*args):
    return tc.probe("dropbox", *args)


def expect(args, wanted, label):
    code, said, err = dropbox(*args)
    tc.check(said == wanted, "%s: %r, wanted %r %s" % (label, said, wanted, err))
    return said


def listing(path):
    _, lines, _ = tc.probe_lines("dropbox", "list", escaped(path))
    return lines[:-1], lines[-1] if lines else ""


def local(name, data):
    p = tc.path(name)
    with open(p, "wb") as f:
        f.write(data)
    return p


def reg_query(key):
    return tc.run([tc.wine_run, "reg", "query", key]).stdout.decode(errors="replace")


service = Service(cert)
tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    # The prefix trusts the authority once an HTTPS request to the service
    # goes through; the authority is added again while it does not.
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
    for name in ("DropboxApiHost", "DropboxContentHost"):
        tc.probe_ok("cloud-set", name, service.base)
    tc.probe_ok("cloud-set", "DropboxClientId", "testclientid001")
    # No token: not authorised, and the service never hears of it.
    expect(["check"], "failed: 2 2", "check without a token")
    tc.check(not service.log, "requests without a token: %r" % service.log)

    service.tokens.add("sl.good-token")
    tc.probe_ok("dropbox", "tokens", "sl.good-token", "-")
    expect(["check"], "ok 0", "check with a good token")

    # Listings page through their cursors (two entries a page) and keep odd
    # names; the root is sent as the empty path.
    odd = ["/Projects", "/Projects/say \"hi\" \\ there.kvp", "/Projects/\u00e9t\u00e9 \U0001F3AC.kvp",
           "/Projects/a&b=c?.kvp", "/Projects/Sub Folder", "/Projects/#hash%20.kvp"]
    service.add_folder(odd[0])
    service.add_folder(odd[4])
    for i, p in enumerate(odd[1:4] + odd[5:]):
        service.add_file(p, b"x" * (i + 1))
    entries, said = listing("/Projects")
    tc.check(said == "ok 5", "listing: %s %r" % (said, entries))
    wanted = sorted(["F|%s|%s|%d" % (p.rsplit("/", 1)[1], p, i + 1) for i, p in enumerate(odd[1:4] + odd[5:])] +
                    ["D|Sub Folder|/Projects/Sub Folder|0"])
    tc.check(sorted(entries) == wanted, "listed entries: %r" % entries)
    calls = [c[2] for c in service.log if c[2].startswith("/2/files/list_folder")]
    tc.check(calls == ["/2/files/list_folder"] + ["/2/files/list_folder/continue"] * 2, "paging: %r" % calls)
    entries, said = listing("/")
    tc.check(said == "ok 1" and entries == ["D|Projects|/Projects|0"], "root listing: %s %r" % (said, entries))
    root_calls = service.calls("/2/files/list_folder")
    tc.check(root_calls and root_calls[-1][4] == {"path": ""}, "root sent as %r" % (root_calls[-1:],))
    # A page that says there is more but gives no cursor fails and lists
    # nothing; so does a folder that is not there.
    service.fault("/2/files/list_folder", (200, {"Content-Type": "application/json"},
                                           b'{"entries":[{".tag":"folder","name":"x","path_display":"/x"}],'
                                           b'"has_more":true,"cursor":""}'))
    entries, said = listing("/Projects")
    tc.check(said == "failed: 2 0" and not entries, "more without a cursor: %s %r" % (said, entries))
    entries, said = listing("/Nowhere")
    tc.check(said == "failed: 2 0", "missing folder listed: %s" % said)

    # FindFile: files and folders are found; a 409 "not found" is not.
    expect(["find", escaped(odd[2])], "ok", "find a file with odd characters")
    expect(["find", "Projects"], "ok", "find a folder given without a slash")
    expect(["find", "/Projects/none.kvp"], "failed: 2", "find a missing file")

    # Single upload: the bytes arrive whole; the argument header is plain
    # ASCII even for names beyond it; "add" does not replace, overwrite does.
    project = bytes((i * 37 + 11) & 255 for i in range(200000))
    target = "/Projects/Neu \u00fcber \U0001F3AC.kvp"
    expect(["upload", escaped(target), tc.windows(local("p1.kvp", project)), "0", "-", "0"], "ok", "single upload")
    tc.check(service.files.get(target.lower(), (0, b""))[1] == project, "uploaded bytes differ")
    expect(["upload", escaped(target), tc.windows(local("p2.kvp", b"second")), "0", "-", "0"],
           "failed: 2 path/conflict/file/..", "add over an existing file")
    tc.check(service.files[target.lower()][1] == project, "add replaced the file")
    expect(["upload", escaped(target), tc.windows(tc.path("p2.kvp")), "1", "-", "0"], "ok", "overwrite")
    tc.check(service.files[target.lower()][1] == b"second", "overwrite did not replace")
    rev = service.files[target.lower()][2]
    expect(["upload", escaped(target), tc.windows(tc.path("p1.kvp")), "0", "0000dead", "0"],
           "failed: 2 path/conflict/file/..", "update of another revision")
    expect(["upload", escaped(target), tc.windows(tc.path("p1.kvp")), "0", rev, "0"], "ok", "update of the revision")
    tc.check(service.files[target.lower()][1] == project, "update did not replace")

    # A connection broken in the middle of an upload is a failure, and the
    # file on the server stays as it was.
    service.fault("/2/files/upload", "drop")
    expect(["upload", escaped(target), tc.windows(local("p3.kvp", b"z" * 300000)), "1", "-", "0"], "failed: 2",
           "broken upload")
    tc.check(service.files[target.lower()][1] == project, "broken upload changed the remote file")

    # Session uploads: chunks of exactly the chunk size, appends at the
    # right offsets, the rest in the finish; exactly one chunk is a single
    # request.
    chunk = 65536
    for size, steps in ((chunk, ["/2/files/upload"]),
                        (chunk + 1, ["/2/files/upload_session/start", "/2/files/upload_session/finish"]),
                        (3 * chunk + 100, ["/2/files/upload_session/start"] + ["/2/files/upload_session/append_v2"] * 2
                         + ["/2/files/upload_session/finish"])):
        data = os.urandom(size)
        before = len(service.log)
        expect(["upload", "/Big/b%d.bin" % size, tc.windows(local("b.bin", data)), "1", "-", str(chunk)], "ok",
               "session upload of %d bytes" % size)
        calls = service.log[before:]
        tc.check([c[2] for c in calls] == steps, "%d bytes went as %r" % (size, [c[2] for c in calls]))
        tc.check([c[5] for c in calls] == [min(chunk, size - i * chunk) for i in range(len(steps))],
                 "%d bytes: chunk lengths %r" % (size, [c[5] for c in calls]))
        offsets = [c[4]["cursor"]["offset"] for c in calls if isinstance(c[4], dict) and "cursor" in c[4]]
        tc.check(offsets == [i * chunk for i in range(1, len(steps))], "%d bytes: offsets %r" % (size, offsets))
        tc.check(service.files.get("/big/b%d.bin" % size, (0, b""))[1] == data, "%d bytes arrived changed" % size)

    # Cancelled halfway: the session stops between chunks, no finish is
    # sent and no file appears.
    before = len(service.log)
    expect(["upload", "/Big/cancelled.bin", tc.windows(local("c.bin", os.urandom(3 * chunk + 100))), "1", "-",
            str(chunk), "0.5"], "failed: 1", "cancelled session upload")
    steps = [c[2] for c in service.log[before:]]
    tc.check(steps and "/2/files/upload_session/finish" not in steps and len(steps) < 4,
             "cancelled session sent %r" % steps)
    tc.check("/big/cancelled.bin" not in service.files, "a cancelled upload made a file")

    # Busy answers: a 429 in the middle of a session is waited for as long
    # as its Retry-After says, and the same chunk is sent again.
    service.fault("/2/files/upload_session/append_v2",
                  (429, {"Content-Type": "application/json", "Retry-After": "2"},
                   b'{"error_summary":"too_many_requests/..","error":{"reason":{".tag":"too_many_requests"},'
                   b'"retry_after":2}}'))
    data = os.urandom(2 * chunk + 5)
    before = len(service.log)
    expect(["upload", "/Big/busy.bin", tc.windows(local("busy.bin", data)), "1", "-", str(chunk)], "ok",
           "session upload through a 429")
    calls = service.log[before:]
    appends = [c for c in calls if c[2] == "/2/files/upload_session/append_v2"]
    tc.check([c[6] for c in appends] == [429, 200], "append answers %r" % [c[6] for c in appends])
    tc.check(len(appends) == 2 and appends[1][0] - appends[0][0] >= 1.9,
             "the retry came before the 2 s the service asked for")
    tc.check(service.files.get("/big/busy.bin", (0, b""))[1] == data, "busy upload arrived changed")

    # A server error without a wait is tried again after a pause of the
    # client's own; one that stays (each answer asking for no wait) ends
    # after four tries.
    service.fault("/2/files/get_metadata", (503, {"Content-Type": "text/plain"}, b"Service Unavailable"))
    expect(["find", "/Projects"], "ok", "find through a 503")
    service.fault("/2/files/get_metadata", *[(500, {"Retry-After": "0"}, b"Internal Server Error")] * 5)
    before = len(service.calls("/2/files/get_metadata"))
    expect(["find", "/Projects"], "failed: 2", "find against a failing server")
    tc.check(len(service.calls("/2/files/get_metadata")) - before == 4, "tries against a failing server: %d" %
             (len(service.calls("/2/files/get_metadata")) - before))
    service.faults.clear()

    # Download: the file's bytes, also for names beyond ASCII; a missing file
    # fails and leaves no file behind.
    out = tc.path("down.kvp")
    expect(["download", escaped(target), tc.windows(out)], "ok", "download")
    tc.check(open(out, "rb").read() == project, "downloaded bytes differ")
    os.remove(out)
    # A busy answer to a download is waited for too.
    service.fault("/2/files/download", (429, {"Content-Type": "application/json", "Retry-After": "1"},
                                        b'{"error_summary":"too_many_requests/..","error":{"reason":'
                                        b'{".tag":"too_many_requests"},"retry_after":1}}'))
    expect(["download", escaped(target), tc.windows(out)], "ok", "download through a 429")
    tc.check(open(out, "rb").read() == project, "bytes downloaded through a 429 differ")
    tc.check([c[6] for c in service.calls("/2/files/download")][-2:] == [429, 200], "download answers %r" %
             [c[6] for c in service.calls("/2/files/download")])
    os.remove(out)
    expect(["download", "/Projects/none.kvp", tc.windows(out)], "failed: 2", "download of a missing file")
    tc.check(not os.path.exists(out), "a failed download left a file")

    # Delete: the file goes, and then is neither found nor deleted again.
    expect(["delete", "/Big/b65536.bin"], "ok", "delete a file")
    tc.check("/big/b65536.bin" not in service.files, "the deleted file is still there")
    expect(["find", "/Big/b65536.bin"], "failed: 2", "find a deleted file")
    expect(["delete", "/Big/b65536.bin"], "failed: 2", "delete a missing file")

    # A refused token is renewed once with the refresh token and the
    # request goes again; the new token is kept, encrypted.
    service.tokens.discard("sl.good-token")
    service.refresh["refresh-abc"] = "sl.renewed-token"
    tc.probe_ok("dropbox", "tokens", "sl.good-token", "refresh-abc")
    before = len(service.log)
    entries, said = listing("/Projects")
    tc.check(said == "ok 6", "listing with a renewed token: %s" % said)
    renewals = [c for c in service.log[before:] if c[2] == "/oauth2/token"]
    tc.check(len(renewals) == 1, "renewals: %d" % len(renewals))
    expect(["token"], "ok sl.renewed-token", "the renewed token")
    expect(["check"], "ok 0", "check after the renewal")
    # The service refuses the renewed token too: one renewal, no loop, and
    # the link check says to sign in again.
    service.tokens.clear()
    service.refresh["refresh-abc"] = "sl.refused-token"
    service.refused.add("sl.refused-token")
    before = len(service.log)
    expect(["check"], "failed: 2 2", "check with every token refused")
    tc.check([c[2] for c in service.log[before:]] ==
             ["/2/users/get_current_account", "/oauth2/token", "/2/users/get_current_account"],
             "requests with every token refused: %r" % [c[2] for c in service.log[before:]])
    service.refresh.clear()
    before = len(service.log)
    expect(["check"], "failed: 2 2", "check with the refresh token refused")
    tc.check(len(service.log) - before == 2, "requests after a refused renewal: %r" %
             [c[2] for c in service.log[before:]])

    # Sign-in through the browser: the page gets a proof key's challenge and
    # a state, the redirect's code goes back with the verifier, and both
    # tokens are kept; the new refresh token renews the next refused token.
    service.grants.clear()
    tc.probe_ok("cloud-set", "DropboxAuthHost", service.base)
    _, lines, err = tc.probe_lines("dropbox", "authorize", timeout=120)
    out = "\n".join(lines)
    tc.check(out.endswith("ok"), "sign-in: %r %r" % (out, err[-300:]))
    page = [c for c in service.log if c[2] == "/oauth2/authorize"]
    tc.check(len(page) == 1 and page[0][4].get("state") and page[0][4].get("token_access_type") == "offline",
             "sign-in page request: %r" % (page[-1][4] if page else None))
    tc.check("redirect qorvel.kestrova:dropboxauth?code=" in out, "no redirect reached the sign-in: %r" % out)
    signed = [t for t in service.tokens if t.startswith("sl.signed-in")]
    code, said, err = dropbox("token")
    tc.check(len(signed) == 1 and said == "ok " + signed[0], "token after sign-in: %s (%r)" % (said, signed))
    expect(["check"], "ok 0", "check after sign-in")
    service.tokens.clear()
    expect(["check"], "ok 0", "check renewed with the refresh token of the sign-in")
    expect(["token"], "ok sl.renewed-after-sign-in", "the token renewed after sign-in")
    # The user refuses: 1, no message, nothing stored.
    service.deny = True
    out = "\n".join(tc.probe_lines("dropbox", "authorize", timeout=120)[1])
    tc.check(out.strip().endswith("failed: 1") and "error " not in out, "refused sign-in: %r" % out)
    expect(["token"], "ok sl.renewed-after-sign-in", "token after a refused sign-in")
    service.deny = False
    # A redirect whose state is not this sign-in's is refused.
    real_page = service.authorize_page

    def forged(h):
        status, headers, payload, one = real_page(h)
        headers["Location"] = headers["Location"].replace("state=", "state=forged")
        return status, headers, payload, one
    service.authorize_page = forged
    out = "\n".join(tc.probe_lines("dropbox", "authorize", timeout=120)[1])
    tc.check("error Couldn't parse access token from response." in out and out.strip().endswith("failed: 2"),
             "forged state: %r" % out)
    service.authorize_page = real_page
    expect(["token"], "ok sl.renewed-after-sign-in", "token after a forged redirect")

    # The tokens are stored sealed: the registry holds no text of them.
    stored = reg_query("HKCU\\Software\\Qorvel Software\\Kestrova\\DropboxV2")
    tc.check("_Token" in stored and "REG_BINARY" in stored, "no sealed token value: %r" % stored)
    for secret in ("sl.renewed-after-sign-in", "refresh-signed-in", "sl.refused-token", "refresh-abc"):
        for form in (secret, secret.encode().hex(), secret.encode("utf-16-le").hex()):
            tc.check(form.lower() not in stored.lower(), "token %s readable in the registry" % secret)
    # Every request carried the token over TLS only, and signing out forgets it.
    tc.probe_ok("dropbox", "signout")
    expect(["check"], "failed: 2 2", "check after signing out")
    expect(["token"], "ok", "token after signing out")
finally:
    tc.probe_ok("cloud-reset")
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    service.close()
    ta.remove_keys(work)
tc.finish("dropbox_storage")
