#!/usr/bin/env python3
"""The YouTube uploader under Wine against a stand-in for the service's
resumable uploads on 127.0.0.1 over TLS, with a certificate authority made
for the run and trusted by the test prefix only while the check runs. The
video arrives byte for byte with its metadata; chunks are whole multiples of
256 KiB at the offsets the session names; a connection broken halfway
through a chunk resumes from the range the service kept; a refused token is
renewed once from the refresh token and kept sealed; busy answers are waited
for and a server that stays busy ends the upload; a refused start shows the
service's reason; a session address on another host gets no token; the
processing wait follows the service to the end; a cancel stops the
transfer."""
import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from youtube_service import QUANTUM, Service  # noqa: E402

work = tc.start("youtube_upload", fresh=True)
ca = ta.authority("Kestrova YouTube Test Authority")
ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
service = Service(cert)
WATCH = "watch.example"


def local(name, data):
    p = tc.path(name)
    with open(p, "wb") as f:
        f.write(data)
    return p


def upload(data, chunk=QUANTUM, access="ya29.good", **fields):
    """Runs one upload of `data`; the probe's last line."""
    job = dict(action="upload", host=service.host, watch=WATCH, access=access, refresh="1//refresh-r1",
               file=tc.windows(local("video.mp4", data)), title="Walk cycle", description="A test clip",
               tags="cat, dog", category="22", privacy="2", chunk=str(chunk))
    job.update(fields)
    p = tc.path("job.txt")
    with open(p, "w", encoding="utf-8") as f:
        for key, value in job.items():
            f.write("%s=%s\n" % (key, value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")))
    code, said, err = tc.probe("youtube", tc.windows(p), timeout=120)
    return said or "no output: " + err[-300:]


def newest_video():
    return sorted(service.videos)[-1] if service.videos else None


tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    # The prefix trusts the authority once an HTTPS request goes through; the
    # authority is added again while it does not.
    for attempt in range(5):
        code, said, err = tc.probe("get", "https://%s/ping" % service.host, tc.windows(tc.path("ping.txt")))
        if said == "ok":
            break
        tc.probe("trust", "add", tc.windows(ca_der))
    tc.check(said == "ok", "the test prefix does not trust the test authority: %s" % said)
    service.tokens.add("ya29.good")
    service.refresh["1//refresh-r1"] = "ya29.renewed"

    # A whole upload in chunks: metadata as sent, chunks of the quantum at
    # the offsets the session kept, the processing followed to its end.
    service.script = ["absent", "processing 1/4", "processing 3/4", "processed"]
    data = os.urandom(3 * QUANTUM + 12345)
    before = len(service.log)
    said = upload(data, title="Tom & \"Jerry\" <3 \u00e9t\u00e9", tags=" cat ,dog,, red fox ", key="AIzaTestKey-1")
    video = newest_video()
    tc.check(said == "ok https://%s/watch?v=%s ya29.good" % (WATCH, video), "chunked upload: %s" % said)
    tc.check(hashlib.sha256(service.videos.get(video, b"")).digest() == hashlib.sha256(data).digest(),
             "the video arrived changed")
    calls = service.log[before:]
    chunks = [c[7] for c in calls if c[2] == "chunk"]
    size = len(data)
    wanted = ["bytes %d-%d/%d" % (i * QUANTUM, min(size, (i + 1) * QUANTUM) - 1, size) for i in range(4)]
    tc.check(chunks == wanted, "chunk ranges %r" % chunks)
    start = [c for c in calls if c[2] == "start"]
    session = list(service.sessions.values())[-1]
    tc.check(len(start) == 1 and start[0][4].get("X-Upload-Content-Length") == str(size),
             "initiating request: %r" % (start[0][4] if start else None))
    tc.check(session.metadata == {"snippet": {"title": "Tom &amp; &quot;Jerry&quot; &lt;3 \u00e9t\u00e9",
                                              "description": "A test clip", "tags": ["cat", "dog", "", "red fox"],
                                              "categoryId": "22"},
                                  "status": {"privacyStatus": "unlisted"}}, "metadata %r" % session.metadata)
    polls = [c for c in calls if c[2] == "videos"]
    tc.check(len(polls) == 4 and all("key=AIzaTestKey-1" in c[3] for c in polls),
             "status polls: %r" % [c[3] for c in polls])
    tc.check(all(c[4].get("Authorization") == "Bearer ya29.good" for c in calls), "a request without the token")

    # Cut halfway through the second chunk: the service keeps what reached
    # it, and the upload asks and goes on from exactly there.
    service.script = None
    data = os.urandom(4 * QUANTUM + 777)
    # The first chunk passes; the second breaks after 100,000 bytes.
    real_kind = service.kind_of
    seen = {"chunks": 0}

    def counting(method, path, headers):
        kind = real_kind(method, path, headers)
        if kind == "chunk":
            seen["chunks"] += 1
            if seen["chunks"] == 2:
                return "broken-chunk"
        return kind
    service.kind_of = counting
    service.fault("broken-chunk", ("drop", 100000))
    before = len(service.log)
    said = upload(data)
    service.kind_of = real_kind
    video = newest_video()
    tc.check(said == "ok https://%s/watch?v=%s ya29.good" % (WATCH, video), "resumed upload: %s" % said)
    tc.check(service.videos.get(video) == data, "the resumed video arrived changed")
    calls = service.log[before:]
    steps = [(c[2], c[7]) for c in calls if c[2] in ("chunk", "broken-chunk", "status")]
    size = len(data)
    resumed = QUANTUM + 100000
    tc.check(steps[:3] == [("chunk", "bytes 0-%d/%d" % (QUANTUM - 1, size)),
                           ("broken-chunk", "bytes %d-%d/%d" % (QUANTUM, 2 * QUANTUM - 1, size)),
                           ("status", "bytes */%d" % size)] and
             steps[3] == ("chunk", "bytes %d-%d/%d" % (resumed, resumed + QUANTUM - 1, size)),
             "resume steps %r" % steps)

    # A refused token is renewed once from the refresh token; the renewed
    # token is kept sealed, and the upload goes on with it.
    service.tokens.discard("ya29.good")
    data = os.urandom(2 * QUANTUM)
    before = len(service.log)
    said = upload(data)
    video = newest_video()
    tc.check(said == "ok https://%s/watch?v=%s ya29.renewed" % (WATCH, video), "upload with a renewal: %s" % said)
    tc.check(service.videos.get(video) == data, "the video sent after a renewal arrived changed")
    kinds = [c[2] for c in service.log[before:]]
    tc.check(kinds.count("token") == 1 and kinds[:3] == ["start", "token", "start"], "renewal steps %r" % kinds)
    stored = tc.run([tc.wine_run, "reg", "query", r"HKCU\Software\Qorvel Software\Kestrova\YouTubeAuthCache"]
                    ).stdout.decode(errors="replace")
    tc.check("REG_BINARY" in stored, "no sealed token value: %r" % stored)
    for secret in ("ya29.renewed", "1//refresh-r1"):
        for form in (secret.encode().hex(), secret.encode("utf-16-le").hex(), secret):
            tc.check(form.lower() not in stored.lower(), "token %s readable in the registry" % secret)
    # Every token refused, the renewed one too: one renewal, no loop.
    service.tokens.clear()
    service.refresh["1//refresh-r1"] = "ya29.refused"
    real_answer = service.answer

    def refusing(h, kind, body):
        status, headers, payload = real_answer(h, kind, body)
        service.tokens.discard("ya29.refused")
        return status, headers, payload
    service.answer = refusing
    before = len(service.log)
    said = upload(os.urandom(1000), access="ya29.gone")
    service.answer = real_answer
    kinds = [c[2] for c in service.log[before:]]
    tc.check(said.startswith("failed: 2 Could not start upload to YouTube.\\r\\n\\r\\nError code: authError"),
             "upload with every token refused: %s" % said)
    tc.check(kinds == ["start", "token", "start"], "requests with every token refused: %r" % kinds)
    service.tokens.add("ya29.good")
    service.refresh["1//refresh-r1"] = "ya29.renewed"

    # Busy answers: a 503 asking for a second is waited for, a 500 without a
    # wait after a pause of the uploader's own; the chunk then goes on from
    # the range the session names.
    service.fault("chunk", (503, {"Retry-After": "1", "Content-Type": "text/plain"}, b"Service Unavailable"))
    service.fault("status", (500, {"Content-Type": "text/plain"}, b"Backend Error"))
    data = os.urandom(QUANTUM + 5)
    before = len(service.log)
    said = upload(data)
    video = newest_video()
    tc.check(said.startswith("ok https://%s/watch?v=%s" % (WATCH, video)), "upload through busy answers: %s" % said)
    tc.check(service.videos.get(video) == data, "the video sent through busy answers arrived changed")
    calls = [c for c in service.log[before:] if c[2] in ("chunk", "status")]
    tc.check([c[6] for c in calls][:3] == [503, 500, 308], "busy answers %r" % [(c[2], c[6]) for c in calls])
    tc.check(len(calls) >= 2 and calls[1][0] - calls[0][0] >= 0.9, "the retry came before the second asked for")
    # A server that stays busy ends the upload after four tries in a row.
    service.fault("chunk", (503, {"Retry-After": "0"}, b"busy"))
    service.fault("status", *[(503, {"Retry-After": "0"}, b"busy")] * 5)
    before = len(service.log)
    said = upload(os.urandom(QUANTUM))
    tries = [c for c in service.log[before:] if c[2] in ("chunk", "status")]
    tc.check(said.startswith("failed: 2 ") and len(tries) == 4, "a server that stays busy: %s, %d tries" % (
        said, len(tries)))
    service.faults.clear()

    # A refused start shows the service's reason; one that names a session
    # on another host gets no chunk and no token.
    service.fault("start", (403, {"Content-Type": "application/json"},
                            b'{"error":{"errors":[{"domain":"youtube.quota","reason":"quotaExceeded"}],"code":403}}'))
    said = upload(os.urandom(100))
    tc.check(said.startswith("failed: 2 Could not start upload to YouTube.\\r\\n\\r\\nError code: quotaExceeded |"),
             "refused start: %s" % said)
    service.fault("start", (403, {"Content-Type": "text/html"}, b"<html>Forbidden</html>"))
    said = upload(os.urandom(100))
    tc.check(said.startswith("failed: 2 Could not start upload to YouTube. |"), "refused start without a reason: %s"
             % said)
    service.fault("start", ("location", "https://elsewhere.example:%d/upload/youtube/v3/videos?upload_id=x" %
                            service.port))
    before = len(service.log)
    said = upload(os.urandom(100))
    tc.check(said.startswith("failed: 2 ") and [c[2] for c in service.log[before:]] == ["start"],
             "session on another host: %s %r" % (said, [c[2] for c in service.log[before:]]))

    # A video the service turns down ends the wait with its reason; the
    # watch address is kept.
    service.script = ["processing 1/2", "rejected duplicate"]
    said = upload(os.urandom(5000))
    video = newest_video()
    tc.check(said == "failed: 2 Video is rejected by YouTube. Rejection reason: duplicate | https://%s/watch?v=%s "
             "ya29.good" % (WATCH, video), "rejected video: %s" % said)
    service.script = None

    # Cancelled halfway: the transfer stops inside the third of four chunks
    # and nothing more is sent.
    before = len(service.log)
    count = len(service.videos)
    said = upload(os.urandom(4 * QUANTUM), cancel="0.5")
    kinds = [c[2] for c in service.log[before:]]
    tc.check(said.startswith("failed: 1 "), "cancelled upload: %s" % said)
    tc.check(kinds[0] == "start" and 2 <= kinds.count("chunk") <= 3 and "status" not in kinds and
             "videos" not in kinds and len(service.videos) == count, "requests of a cancelled upload: %r" % kinds)

    # The channel check reads the first channel's link.
    job = tc.path("channel.txt")
    with open(job, "w", encoding="utf-8") as f:
        f.write("action=channel\nhost=%s\nwatch=%s\naccess=ya29.good\nrefresh=x\n" % (service.host, WATCH))
    code, said, err = tc.probe("youtube", tc.windows(job), timeout=120)
    tc.check(said == "ok linked ya29.good", "channel check: %s %s" % (said, err[-200:]))

    # The sign-in: the consent page with a proof key, the code from the
    # redirect exchanged with its verifier, the tokens kept; the channel
    # checked. The renewal then uses the refresh token of the sign-in.
    job = tc.path("signin.txt")
    with open(job, "w", encoding="utf-8") as f:
        f.write("action=signin\nhost=%s\nwatch=%s\naccess=old\nrefresh=old\n" % (service.host, WATCH))
    out = "\n".join(tc.probe_lines("youtube", tc.windows(job), timeout=120)[1])
    tc.check(out.strip().endswith("ok signed-in ya29.signed-in"), "sign-in: %r" % out[-500:])
    tc.check("redirect qorvel.kestrova:googleauth?state=" in out, "no redirect reached the sign-in: %r" % out[-500:])
    tc.check(not service.grants, "a code was not exchanged: %r" % service.grants)
finally:
    tc.probe_ok("trust", "remove", tc.windows(ca_der))
    service.close()
    for key in (r"HKCU\Software\Qorvel Software\Kestrova\YouTubeAuthCache",
                r"HKLM\Software\Qorvel Software\Kestrova\YouTubeAuthCache",
                r"HKCU\Software\Qorvel Software\Kestrova\YouTube",
                r"HKCU\Software\Qorvel Software\Kestrova\Google"):
        tc.run([tc.wine_run, "reg", "delete", key, "/f"])
    ta.remove_keys(work)
tc.finish("youtube_upload")
