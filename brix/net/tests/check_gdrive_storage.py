#!/usr/bin/env python3
"""The Google Drive provider under Wine against a stand-in for the Drive API
v2 and Google's OAuth 2.0 endpoints on 127.0.0.1 over TLS, with a
certificate authority made for the run and trusted by the test prefix only
while the check runs. Folder paths resolve over every page of folders and
missing ones are made from the root down; listings read every page, folders
first; titles with quotes and slashes are found; small files go up in one
multipart request and larger ones in session chunks, byte for byte, a busy
chunk resumed where the service stands; a refused token is renewed once;
the sign-in refuses a forged state; tokens are kept sealed."""
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from gdrive_service import Service, ROOT  # noqa: E402

work = tc.start("gdrive_storage", fresh=True)
ca = ta.authority("Kestrova Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
UNIT = 262144


def escaped(path):
    return urllib.parse.quote(path, safe="/")


def expect(args, wanted, label):
    code, said, err = tc.probe("cloud", "3", *args)
    tc.check(said == wanted, "%s: %r, wanted %r %s" % (label, said, wanted, err))
    return said


def run_probe(*args):
    """Every line the probe printed; a probe that printed none says so."""
    code, lines, err = tc.probe_lines(*args, timeout=120)
    if not lines:
        print("%s printed nothing (exit status %d): %s" % (" ".join(args[:3]), code, err), flush=True)
    return lines


def listing(path):
    lines = run_probe("cloud", "3", "list", escaped(path))
    return lines[:-1], lines[-1] if lines else ""


def local(name, data):
    p = tc.path(name)
    with open(p, "wb") as f:
        f.write(data)
    return p


def upload(args, label):
    code, said, err = tc.probe("cloud", "3", "upload", *args)
    tc.check(said.startswith("ok https://"), "%s: %r %s" % (label, said, err))
    return said


def link(i):
    return "ok https://drive.example/file/d/%s/view" % i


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
    tc.probe_ok("cloud-set", "GoogleApiHost", service.base)
    tc.probe_ok("google-set", "AuthHost", service.host)
    tc.probe_ok("google-set", "ClientId", service.client_id)

    # Without tokens: not authorised, and the service never hears of it.
    expect(["check"], "failed: 2 2", "check without a token")
    tc.check(not service.log, "requests without a token: %r" % service.log)
    # A token with ten minutes left is renewed before use; one with an hour
    # left is used as it is.
    service.refresh["1//good"] = "ya29.good"
    tc.probe_ok("gdrive", "tokens", "ya29.stale", "600", "1//good")
    entries, said = listing("/")
    tc.check(said == "ok 0" and len(service.calls("POST", "/o/oauth2/token")) == 1,
             "listing with a token about to expire: %s, %d renewals" %
             (said, len(service.calls("POST", "/o/oauth2/token"))))
    before = len(service.log)
    entries, said = listing("/")
    tc.check(said == "ok 0" and not service.calls("POST", "/o/oauth2/token")[1:], "a fresh token was renewed")
    tc.check(all(c[3].get("Authorization") == "Bearer ya29.good" for c in service.log[before:]), "token sent")
    expect(["check"], "ok 0", "check with a refresh token")

    # Listings: every page (two items a page), folders first, then by path;
    # a title with "/" shows "_"; the folder path resolves over every page
    # of folders.
    projects = service.add("Projects")
    for i in range(5):
        service.add("Other %d" % i)
    sub = service.add("A/B", projects)
    service.add("z.kvp", projects, b"1234")
    service.add("it's \\ odd.kvp", projects, b"odd")
    service.add("\u00e9t\u00e9 \U0001F3AC.kvp", projects, b"\x00\x01")
    service.add("Link to Sub", projects, mime="application/vnd.google-apps.shortcut", target=sub)
    service.add("b.kvp", sub, b"inside")
    entries, said = listing("/Projects")
    wanted = ["D|A_B|/Projects/A_B|0", "D|Link to Sub|/Projects/Link to Sub|0", "F|it's \\ odd.kvp|/Projects/it's \\ "
              "odd.kvp|3", "F|z.kvp|/Projects/z.kvp|4", "F|\u00e9t\u00e9 \U0001F3AC.kvp|/Projects/\u00e9t\u00e9 "
              "\U0001F3AC.kvp|2"]
    tc.check(said == "ok 5" and entries == wanted, "listing: %s %r" % (said, entries))
    entries, said = listing("/Projects/A_B")
    tc.check(said == "ok 1" and entries == ["F|b.kvp|/Projects/A_B/b.kvp|6"], "slash title: %s %r" % (said, entries))
    entries, said = listing("/Projects/Link to Sub")
    tc.check(said == "ok 1", "listing through a shortcut: %s %r" % (said, entries))
    entries, said = listing("/Nowhere")
    tc.check(said == "failed: 2 0", "missing folder listed: %s" % said)
    expect(["find", escaped("/Projects/it's \\ odd.kvp")], "ok", "find a title with a quote and a backslash")
    expect(["find", "/Projects/A_B"], "failed: 2", "find a folder as a file")
    expect(["findfolder", "/Projects/A_B"], "ok", "find a folder")
    expect(["find", "/Projects/none.kvp"], "failed: 2", "find a missing file")

    # Multipart upload into a folder chain that does not exist yet: the
    # folders are made from the root down, the bytes arrive whole, even
    # when they hold what looks like a part boundary.
    project = b"--kestrova_x\r\n\x00" + bytes((i * 37 + 11) & 255 for i in range(200000)) + b"\r\n--"
    before = len(service.log)
    made = upload([escaped("/New/Deep/p.kvp"), tc.windows(local("p1.kvp", project)), "0", "0"],
                  "upload into a new folder chain")
    new = service.find("New")
    deep = service.find("Deep", new[0]) if new else []
    files = service.find("p.kvp", deep[0]) if deep else []
    tc.check(len(files) == 1 and made == link(files[0]), "upload made %r: %s" % (files, made))
    tc.check(files and service.items[files[0]]["data"] == project, "uploaded bytes differ")
    creations = [c for c in service.log[before:] if c[1] == "POST" and c[2] == "/drive/v2/files"]
    tc.check(len(creations) == 2, "folders made: %d" % len(creations))
    # Again without overwrite: a second file of that title; with it: the
    # first is replaced in place.
    upload([escaped("/New/Deep/p.kvp"), tc.windows(local("p2.kvp", b"second")), "0", "0"], "again")
    tc.check(len(service.find("p.kvp", deep[0])) == 2 if deep else False, "no second file of the title")
    upload([escaped("/New/Deep/p.kvp"), tc.windows(local("p3.kvp", b"third")), "1", "0"], "overwrite")
    tc.check(len(service.find("p.kvp", deep[0])) == 2 if deep else False, "overwrite made another file")
    tc.check(deep and sorted(service.items[i]["data"] for i in service.find("p.kvp", deep[0])) ==
             [b"second", b"third"], "overwrite replaced the wrong file")
    tc.check(service.calls("PUT", "/upload/drive/v2/files/"), "overwrite did not replace by PUT")

    # A session in chunks of 256 KiB; a 503 in the middle is waited for
    # and the upload resumes where the service stands; the session's address
    # never gets the token.
    big = os.urandom(600000)
    service.fault("PUT", "/upload/drive/v2/files?uploadType=resumable&upload_id=AUp0001", None,
                  (503, {"Retry-After": "1", "Content-Type": "text/plain"}, b"busy"))
    before = len(service.log)
    upload(["/Big/b.bin", tc.windows(local("b.bin", big)), "0", str(UNIT)], "session upload through a 503")
    chunks = [c for c in service.log[before:] if "upload_id" in c[4]]
    ranges = [c[3].get("Content-Range") for c in chunks]
    tc.check(ranges == ["bytes 0-262143/600000", "bytes 262144-524287/600000", "bytes */600000",
                        "bytes 262144-524287/600000", "bytes 524288-599999/600000"], "ranges: %r" % ranges)
    tc.check(all("Authorization" not in c[3] for c in chunks), "the token went to the session's address")
    found = service.find("b.bin", service.find("Big")[0]) if service.find("Big") else []
    tc.check(found and service.items[found[0]]["data"] == big, "session upload arrived changed")
    big2 = os.urandom(700000)
    service.fault("PUT", "/upload/drive/v2/files?uploadType=resumable&upload_id=AUp0002", "drop")
    before = len(service.log)
    upload(["/Big/c.bin", tc.windows(local("c.bin", big2)), "0", str(UNIT)], "session upload through a broken chunk")
    chunks = [c[3].get("Content-Range") for c in service.log[before:] if "upload_id" in c[4]]
    tc.check(chunks[:3] == ["bytes 0-262143/700000", "bytes */700000", "bytes 0-262143/700000"],
             "resumed as %r" % chunks)
    found = service.find("c.bin", service.find("Big")[0]) if service.find("Big") else []
    tc.check(found and service.items[found[0]]["data"] == big2, "resumed upload arrived changed")

    # Download byte for byte; a busy answer is waited for; a missing file
    # fails and leaves nothing.
    out = tc.path("down.bin")
    service.fault("GET", "/drive/v2/files/", (429, {"Retry-After": "1", "Content-Type": "application/json"},
                                              b'{"error":{"code":429,"message":"Rate Limit Exceeded"}}'))
    expect(["download", "/Big/b.bin", tc.windows(out)], "ok", "download through a 429")
    tc.check(open(out, "rb").read() == big, "downloaded bytes differ")
    os.remove(out)
    expect(["download", escaped("/Projects/\u00e9t\u00e9 \U0001F3AC.kvp"), tc.windows(out)], "ok", "odd name")
    tc.check(open(out, "rb").read() == b"\x00\x01", "odd name downloaded changed")
    os.remove(out)
    expect(["download", "/Projects/none.kvp", tc.windows(out)], "failed: 2", "download of a missing file")
    tc.check(not os.path.exists(out), "a failed download left a file")

    # A share link: a reader permission for anyone, then the item's web
    # address; folders too; a missing item has none.
    found = service.find("b.bin", service.find("Big")[0]) if service.find("Big") else [""]
    expect(["sharelink", "/Big/b.bin"], link(found[0]), "share link of a file")
    tc.check(found[0] and service.items[found[0]].get("shared"), "the file was not shared")
    expect(["sharelink", "/Projects/A_B"], link(sub), "share link of a folder")
    expect(["sharelink", "/Big/none.bin"], "failed: 2", "share link of a missing file")

    # Delete moves to the trash; then the file is not found.
    expect(["delete", "/Big/b.bin"], "ok", "delete a file")
    expect(["find", "/Big/b.bin"], "failed: 2", "find a trashed file")
    expect(["delete", "/Big/b.bin"], "failed: 2", "delete a missing file")
    expect(["mkdir", "/Made/Here"], "ok", "create a folder chain")
    expect(["findfolder", "/Made/Here"], "ok", "find the made folder")

    # A refused token is renewed once and the request goes again.
    service.tokens.clear()
    service.refresh["1//good"] = "ya29.renewed"
    before = len(service.log)
    entries, said = listing("/Projects/A_B")
    tc.check(said == "ok 1", "listing with a renewed token: %s" % said)
    tc.check(len([c for c in service.log[before:] if c[2] == "/o/oauth2/token"]) == 1, "renewals")
    code, said, err = tc.probe("gdrive", "token")
    tc.check(said == "ok ya29.renewed", "the renewed token: %s" % said)

    # Sign-in through the browser when the stored grant no longer works:
    # proof key, state, code and verifier; the scopes are recorded.
    service.refresh.clear()
    lines = run_probe("cloud", "3", "authorize")
    tc.check(lines and lines[-1] == "ok", "sign-in: %r" % lines)
    tc.check(any(x.startswith("redirect qorvel.kestrova:googleauth?state=") for x in lines), "redirect: %r" % lines)
    code, said, err = tc.probe("gdrive", "token")
    tc.check(said.startswith("ok ya29.signed-in-"), "token after sign-in: %s" % said)
    expect(["check"], "ok 0", "check after sign-in")
    real_page = service.authorize_page

    def forged(query):
        status, headers, payload = real_page(query)
        headers["Location"] = headers["Location"].replace("state=", "state=forged")
        return status, headers, payload
    service.authorize_page = forged
    service.refresh.clear()
    lines = run_probe("cloud", "3", "authorize")
    tc.check(lines[-2:] == ["error Couldn't parse access token from response.", "failed: 2"],
             "forged state: %r" % lines)
    service.authorize_page = real_page

    # Tokens are stored sealed; signing out forgets them.
    stored = tc.run([tc.wine_run, "reg", "query",
                     "HKCU\\Software\\Qorvel Software\\Kestrova\\GoogleDriveAuthCache"]).stdout.decode(errors="replace")
    tc.check("_AccessToken" in stored and "REG_BINARY" in stored, "no sealed token value: %r" % stored)
    for secret in ("ya29.renewed-after-sign-in", "ya29.signed-in", "1//signed-in"):
        for form in (secret, secret.encode().hex(), secret.encode("utf-16-le").hex()):
            tc.check(form.lower() not in stored.lower(), "token %s readable in the registry" % secret)
    tc.probe_ok("cloud", "3", "signout")
    expect(["check"], "failed: 2 2", "check after signing out")
    tc.check(ROOT not in stored, "the registry keeps drive data")
finally:
    tc.probe_ok("cloud-reset")
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    service.close()
    ta.remove_keys(work)
tc.finish("gdrive_storage")
