#!/usr/bin/env python3
"""The SMTP client under Wine against a real SMTP server (aiosmtpd) on
127.0.0.1: plain, STARTTLS, implicit TLS on port 465, the submission port
falling back to port 25, AUTH LOGIN with and without TLS, direct delivery
to address literals, and a refused recipient beside an accepted one. Every
message that arrives is read back by Python's email package: headers,
encoded words, the text part with its long and dotted lines, and the
attachments with their non-ASCII names and their bytes. The password is
never sent where the user asked for a secure connection and none came."""
import asyncio
import email
import email.policy
import email.utils
import hashlib
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import test_certificates as certs  # noqa: E402
import tool_checks as tc  # noqa: E402

work = tc.start("smtp_mail", fresh=True)
USER, PASSWORD = "mailer", "pässwörd-Z9!x"


def secure(server, session):
    """Over STARTTLS or implicit TLS."""
    return session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None


class Recorder:
    """Keeps what each delivery brought; refuses the listed recipients."""

    def __init__(self, refused=()):
        self.messages, self.logins = [], []
        self.refused = set(refused)

    async def handle_RCPT(self, server, session, envelope, address, options):
        if address in self.refused:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.messages.append({"from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                              "raw": envelope.original_content, "tls": secure(server, session),
                              "auth": session.authenticated})
        return "250 2.0.0 Ok: queued"

    def authenticate(self, server, session, envelope, mechanism, data):
        login = data.login.decode("utf-8", "replace")
        password = data.password.decode("utf-8", "replace")
        self.logins.append((mechanism, login, password, secure(server, session)))
        return AuthResult(success=(login, password) == (USER, PASSWORD), handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def server(recorder, port=0, tls=None, implicit=None, auth=False, auth_tls=True):
    """A started server; port 0 picks a free one."""
    kwargs = {}
    if tls:
        kwargs["tls_context"] = tls
    if auth:
        kwargs.update(authenticator=recorder.authenticate, auth_require_tls=auth_tls)
    c = Controller(recorder, hostname="127.0.0.1", port=port or free_port(), ssl_context=implicit, server_hostname="localhost",
                   **kwargs)
    c.start()
    return c


def port_of(controller):
    return controller.port


def escape(text):
    return text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")


def send(**fields):
    """Runs one delivery; answers the probe's last line."""
    job = tc.path("job.txt")
    lines = []
    for key, value in fields.items():
        for v in value if isinstance(value, list) else [value]:
            lines.append("%s=%s" % (key, escape(str(v))))
    with open(job, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    code, said, err = tc.probe("mail", tc.windows(job), timeout=120)
    return said if said else "no output (exit status %d): %s" % (code, err)


# The message every delivery carries.
SUBJECT = "Grüße aus Köln: das Video ist fertig, 動画の書き出しが完了しました — " * 2
LONG_WORDS = " ".join(["wort%03d" % i for i in range(120)])  # 959 bytes with blanks
BODY_LINES = ["Hallo Anna,", "", ".hidden line after a dot", "x" * 800, LONG_WORDS, "Ümlaute und 日本語",
              "--gc0p4Jq0M2Yt08jU534c0", "bare line feed follows"]
BODY = "\r\n".join(BODY_LINES[:-1]) + "\n" + BODY_LINES[-1] + "\nend"


def expected_lines():
    """The text as the 700-byte rule breaks it."""
    out = []
    for line in BODY_LINES + ["end"]:
        data = line.encode()
        while len(data) > 700:
            blank = data.rfind(b" ", 1, 700)
            cut = blank + 1 if blank > 0 else 700
            out.append(data[:cut].decode())
            data = data[cut:]
        out.append(data.decode())
    return out


attach_dir = os.path.join(work, "files")
os.makedirs(attach_dir, exist_ok=True)
sound = os.path.join(attach_dir, "Köln 動画.wav")
blob = os.path.join(attach_dir, "clip 'final'.bin")
empty = os.path.join(attach_dir, "empty.txt")
with open(sound, "wb") as f:
    f.write(bytes((i * 7 + i // 256) & 255 for i in range(100003)))
with open(blob, "wb") as f:
    f.write(os.urandom(57 * 128 * 3 + 5))
open(empty, "wb").close()
ATTACHMENTS = [sound, blob, empty]


def read_back(label, message, recipients, sender, attachments=True):
    """The message as Python's email package reads it."""
    raw = message["raw"]
    m = email.message_from_bytes(raw, policy=email.policy.default)
    tc.check(m["Subject"] == SUBJECT, "%s: subject %r" % (label, m["Subject"]))
    for line in raw.split(b"\r\n"):
        tc.check(len(line) <= 998, "%s: a line of %d bytes" % (label, len(line)))
    for word in [w for w in raw.split() if w.startswith(b"=?")]:
        tc.check(len(word) <= 75, "%s: encoded word of %d characters" % (label, len(word)))
    tc.check(m["From"] == sender, "%s: from %r" % (label, m["From"]))
    tc.check(str(m["To"]) == ", ".join(recipients), "%s: to %r" % (label, m["To"]))
    tc.check(m["X-Mailer"].startswith("Kestrova "), "%s: mailer %r" % (label, m["X-Mailer"]))
    sent = email.utils.parsedate_to_datetime(m["Date"])
    tc.check(abs(sent.timestamp() - time.time()) < 3600, "%s: date %r" % (label, m["Date"]))
    text = m.get_body(preferencelist=("plain",))
    tc.check(text.get_content_charset() == "utf-8", "%s: charset %r" % (label, text.get_content_charset()))
    # The server takes one dot off a line that begins with one: ".hidden"
    # arrives whole only when the client doubled it. The terminator's line
    # break ends the last line.
    content = text.get_content().replace("\r\n", "\n")
    got = (content[:-1] if content.endswith("\n") else content).split("\n")
    tc.check(got == expected_lines(), "%s: body lines differ: %r" % (label, got[:12]))
    files = list(m.iter_attachments())
    if not attachments:
        tc.check(not m.is_multipart() and not files, "%s: attachments where none were sent" % label)
        return
    tc.check(m.get_content_type() == "multipart/mixed", "%s: type %s" % (label, m.get_content_type()))
    names = [os.path.basename(p) for p in ATTACHMENTS]
    tc.check([p.get_filename() for p in files] == names, "%s: names %r" % (label, [p.get_filename() for p in files]))
    types = [p.get_content_type() for p in files]
    tc.check(types == ["audio/wav", "application/octet-stream", "application/octet-stream"],
             "%s: types %r" % (label, types))
    for part, path in zip(files, ATTACHMENTS):
        want = hashlib.sha256(open(path, "rb").read()).hexdigest()
        got = hashlib.sha256(part.get_payload(decode=True) or b"").hexdigest()
        tc.check(got == want, "%s: %s arrived with other bytes" % (label, os.path.basename(path)))
        lines = [x for x in part.get_payload().splitlines() if x]
        tc.check(all(len(x) == 76 for x in lines[:-1]) and (not lines or len(lines[-1]) <= 76),
                 "%s: base64 line lengths of %s" % (label, os.path.basename(path)))


def full(**extra):
    fields = dict(recipients="anna@example.org", sender="me@example.net", subject=SUBJECT, body=BODY,
                  attach=ATTACHMENTS, direct="0")
    fields.update(extra)
    return send(**fields)


asyncio.set_event_loop(asyncio.new_event_loop())
ca = certs.authority("Kestrova Mail Test Authority")
ca_der = certs.write_authority(ca, os.path.join(work, "authority.der"))
good = certs.leaf(ca, ["localhost"], certs.now - certs.day, certs.now + 10 * certs.day, work)
tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
tls.load_cert_chain(*good)

# Plain SMTP without a user: HELO, the whole message, and no AUTH.
r = Recorder()
c = server(r)
said = full(server="127.0.0.1:%d" % port_of(c))
tc.check(said == "ok", "plain delivery: %s" % said)
if tc.check(len(r.messages) == 1, "plain: %d messages" % len(r.messages)):
    read_back("plain", r.messages[0], ["anna@example.org"], "me@example.net")
    tc.check(r.messages[0]["from"] == "me@example.net" and r.messages[0]["to"] == ["anna@example.org"],
             "plain envelope: %r" % {k: r.messages[0][k] for k in ("from", "to")})
c.stop()

# Without attachments the message is one text part; an empty sender becomes
# Kestrova at the server's host without its port.
r = Recorder()
c = server(r)
said = send(recipients="anna@example.org", subject=SUBJECT, body=BODY, server="127.0.0.1:%d" % port_of(c),
            direct="0")
tc.check(said == "ok", "text only: %s" % said)
if tc.check(len(r.messages) == 1, "text only: %d messages" % len(r.messages)):
    read_back("text only", r.messages[0], ["anna@example.org"], "Kestrova@127.0.0.1", attachments=False)
c.stop()

tc.probe_ok("trust", "add", tc.windows(ca_der))
try:
    # STARTTLS and AUTH LOGIN: the credentials go only after the handshake.
    r = Recorder()
    c = server(r, tls=tls, auth=True)
    said = full(server="localhost:%d" % port_of(c), user=USER, password=PASSWORD, tls="1")
    tc.check(said == "ok", "starttls with auth: %s" % said)
    tc.check(r.logins == [("LOGIN", USER, PASSWORD, True)], "starttls logins: %r" % r.logins)
    if tc.check(len(r.messages) == 1, "starttls: %d messages" % len(r.messages)):
        tc.check(r.messages[0]["tls"] and r.messages[0]["auth"], "starttls: not secure or not signed in")
        read_back("starttls", r.messages[0], ["anna@example.org"], "me@example.net")
    # A wrong password is refused with the server's code.
    said = full(server="localhost:%d" % port_of(c), user=USER, password="wrong", tls="1")
    tc.check(said == "failed: 2 Email authentication username or password not accepted (535): anna@example.org",
             "wrong password: %s" % said)
    tc.check(len(r.messages) == 1, "a message went with a wrong password")
    c.stop()

    # Implicit TLS on port 465.
    r = Recorder()
    c = server(r, port=465, implicit=tls, auth=True, auth_tls=False)
    said = full(server="localhost:465", user=USER, password=PASSWORD, tls="0")
    tc.check(said == "ok", "implicit tls: %s" % said)
    tc.check(r.logins == [("LOGIN", USER, PASSWORD, True)], "implicit tls logins: %r" % r.logins)
    if tc.check(len(r.messages) == 1, "implicit tls: %d messages" % len(r.messages)):
        tc.check(r.messages[0]["tls"], "implicit tls: message not over tls")
        read_back("implicit tls", r.messages[0], ["anna@example.org"], "me@example.net")
    c.stop()
finally:
    tc.probe_ok("trust", "remove", tc.windows(ca_der))

# A secure connection asked for, none offered: the password is never sent
# (the server would take it in the clear), and nothing is delivered.
r = Recorder()
c = server(r, auth=True, auth_tls=False)
said = full(server="127.0.0.1:%d" % port_of(c), user=USER, password=PASSWORD, tls="1")
tc.check(said.startswith("failed: 2 The mail server") and "password was not sent" in said, "no tls offered: %s" % said)
tc.check(not r.logins and not r.messages, "no tls offered: logins %r, %d messages" % (r.logins, len(r.messages)))
# The user who turned secure connections off signs in over the plain one.
said = full(server="127.0.0.1:%d" % port_of(c), user=USER, password=PASSWORD, tls="0")
tc.check(said == "ok", "plain auth: %s" % said)
tc.check(r.logins == [("LOGIN", USER, PASSWORD, False)], "plain auth logins: %r" % r.logins)
c.stop()

# A recipient refused beside one accepted: the message goes to the other.
r = Recorder(refused={"nobody@example.org"})
c = server(r)
said = full(server="127.0.0.1:%d" % port_of(c), recipients="nobody@example.org , anna@example.org")
tc.check(said == "ok", "one refused recipient: %s" % said)
tc.check(len(r.messages) == 1 and r.messages[0]["to"] == ["anna@example.org"],
         "one refused recipient: %r" % [m["to"] for m in r.messages])
# Every recipient refused: the delivery fails with the last code.
said = full(server="127.0.0.1:%d" % port_of(c), recipients="nobody@example.org")
tc.check(said.startswith("failed: 2 Error while trying to send email.") and "(550): nobody@example.org" in said,
         "all refused: %s" % said)
# No recipients at all.
said = full(server="127.0.0.1:%d" % port_of(c), recipients="  ")
tc.check(said == "failed: 2 No recipients listed to receive email.", "no recipients: %s" % said)
c.stop()

# A server without a port: the submission port (587, nothing listens) and
# then port 25. Direct delivery to address literals, one delivery each,
# also when the configured server cannot be reached.
r = Recorder()
c = server(r, port=25)
said = full(server="localhost")
tc.check(said == "ok", "port 25 fallback: %s" % said)
tc.check(len(r.messages) == 1, "port 25 fallback: %d messages" % len(r.messages))
r.messages.clear()
said = full(server="", recipients="ann@[127.0.0.1], bob@[127.0.0.1]", sender="", direct="1")
tc.check(said == "ok", "direct delivery: %s" % said)
tc.check([m["to"] for m in r.messages] == [["ann@[127.0.0.1]"], ["bob@[127.0.0.1]"]],
         "direct delivery: %r" % [m["to"] for m in r.messages])
if r.messages:
    read_back("direct", r.messages[0], ["ann@[127.0.0.1]"], "Kestrova@[127.0.0.1]")
r.messages.clear()
said = full(server="127.0.0.1:1", recipients="ann@[127.0.0.1]", direct="1")
tc.check(said == "ok" and len(r.messages) == 1, "direct after server down: %s" % said)
said = full(server="127.0.0.1:1", recipients="ann@[127.0.0.1]", direct="0")
tc.check(said == 'failed: 2 Unable to connect to mail server "127.0.0.1:1" when sending an email to '
         '"ann@[127.0.0.1]".', "server down without direct: %s" % said)
c.stop()

# Addresses that would carry a second command never reach the server.
r = Recorder()
c = server(r)
said = full(server="127.0.0.1:%d" % port_of(c), recipients="anna@example.org", sender="me@x>\r\nRSET")
tc.check(said == "failed: 2 Invalid email address to send from: me@x>  RSET", "injected sender: %s" % said)
tc.check(not r.messages, "injected sender delivered")
c.stop()

certs.remove_keys(work)
tc.finish("smtp_mail")
