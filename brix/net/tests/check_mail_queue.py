#!/usr/bin/env python3
"""The background e-mail queue under Wine sending through the program's
own road (the "Email" settings, SendMailMessage, the SMTP client) to a real
SMTP server (aiosmtpd) on 127.0.0.1 that turns every message away once
with a temporary failure: the queue keeps each failed message, tries it
again, and every message arrives exactly once. The password is stored
encrypted (the registry holds it in no readable form), is sent only to
the server, and never reaches the log."""
import base64
import os
import socket
import subprocess
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
import tool_checks as tc  # noqa: E402

work = tc.start("mail_queue", fresh=True)
USER, PASSWORD = "queue-user", "Geheim-Wort-7731"
COUNT = 5
EMAIL_KEY = r"HKCU\Software\Qorvel Software\Kestrova\Email"


class Flaky:
    """Refuses each subject's first DATA with 451, keeps the rest."""

    def __init__(self):
        self.refused, self.messages, self.logins = set(), [], []

    async def handle_DATA(self, server, session, envelope):
        text = envelope.original_content.decode("utf-8", "replace")
        subject = next((x[9:] for x in text.split("\r\n") if x.startswith("Subject: ")), "")
        if subject not in self.refused:
            self.refused.add(subject)
            return "451 4.3.0 Please try again later"
        self.messages.append(subject)
        return "250 2.0.0 Ok"

    def authenticate(self, server, session, envelope, mechanism, data):
        self.logins.append((data.login.decode(), data.password.decode()))
        return AuthResult(success=(data.login.decode(), data.password.decode()) == (USER, PASSWORD),
                          handled=False)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


handler = Flaky()
controller = Controller(handler, hostname="127.0.0.1", port=free_port(), authenticator=handler.authenticate,
                        auth_require_tls=False)
controller.start()
logs = os.path.join(work, "logs")
os.makedirs(logs, exist_ok=True)
job = tc.path("job.txt")
with open(job, "w", encoding="utf-8") as f:
    f.write("server=127.0.0.1:%d\nuser=%s\npassword=%s\ntls=0\ncount=%d\nlogs=%s\nbody=Queued message\n" % (
        controller.port, USER, PASSWORD, COUNT, tc.windows(logs).replace("\\", "\\\\")))
try:
    code, said, err = tc.probe("queue", tc.windows(job), timeout=180)
    tc.check(said == "ok", "queue: %s %s" % (said, err))
    wanted = ["Message %d of %d" % (i, COUNT) for i in range(1, COUNT + 1)]
    tc.check(sorted(handler.messages) == sorted(wanted), "arrived: %r" % handler.messages)
    tc.check(handler.refused == set(wanted), "refused once: %r" % handler.refused)
    tc.check(handler.logins and all(x == (USER, PASSWORD) for x in handler.logins), "logins: %r" % handler.logins)

    # The log has the worker's texts, among them the server's refusal, and
    # no form of the password.
    text = ""
    for name in os.listdir(logs):
        with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
            text += f.read()
    tc.check("Sending Email: To: anna@example.org" in text, "no status text in the log")
    tc.check("Sending Email:" in text and "451" in text, "the refusal is not in the log")
    encoded = base64.b64encode(PASSWORD.encode()).decode()
    tc.check(PASSWORD not in text and encoded not in text, "the password is in the log")

    # The settings as the registry holds them: the user name in the clear,
    # the password only sealed.
    export = tc.path("email.reg")
    r = subprocess.run([tc.wine_run, "reg", "export", EMAIL_KEY, tc.windows(export), "/y"], capture_output=True)
    tc.check(r.returncode == 0 and os.path.exists(export), "reg export: %r" % r.stderr[-200:])
    if os.path.exists(export):
        raw = open(export, "rb").read()
        exported = raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("utf-8", "replace")
        tc.check(USER in exported, "the export lacks the user name")
        tc.check('"_SMTPPassword"=hex:' in exported, "no sealed password value in the export")
        flat = exported.replace(",", "").replace("\\\r\n", "").replace(" ", "").lower()
        for form in (PASSWORD.encode("utf-8"), PASSWORD.encode("utf-16-le"), encoded.encode()):
            tc.check(PASSWORD not in exported and form.hex() not in flat, "the password is readable: %r" % form)
finally:
    controller.stop()
    subprocess.run([tc.wine_run, "reg", "delete", EMAIL_KEY, "/f"], capture_output=True)
tc.finish("mail_queue")
