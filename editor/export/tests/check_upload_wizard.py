"""Exports to the upload services met as a user meets them. The tool builds
a composition (2,000 ms, a red box on blue) and runs the export wizard's
upload page of a type and then the export task, on a virtual display of
this check's own; xdotool types into the page and presses Return ("Create").
The services are the stand-ins of the network checks on 127.0.0.1 over TLS,
with a certificate authority made for the run and trusted by the test
prefix only.

- YouTube: the page's category list comes from the service; the user types
  a title and a description; the video that arrives (metadata as typed,
  the chosen category) is read by ffprobe, and the file made for the upload
  is gone afterwards.
- Dropbox: the user types the file name with another extension; the page
  checks the link and that no file of that name is there, and the file
  arrives at the root under the name with the format's extension, read by
  ffprobe. A second export to the same name stays on the page (the tool's
  wizard is then cancelled).
- Flickr: the user types a title and chooses "Selected:" with Friends
  only; the signed upload arrives with those fields, a video file whose
  name says its format, read by ffprobe.
- Vimeo: signed in already, the user keeps the automatic format and rate,
  types a title and a description and chooses "People with the password"
  with a password; the video is created with those fields and the whole
  file arrives over tus, read by ffprobe at the composition's size and
  rate; the made file stays. With a stored token the service no longer
  takes, no video is created and the failure is told.

Called as: check_upload_wizard.py WINE_RUN TOOL WORKDIR"""
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "ui", "window", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "brix", "net", "tests"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "tests", "support"))
from check_dialog_input import ToolOutput, press_until_ended, private_display  # noqa: E402
import tool_checks as tc  # noqa: E402
import test_certificates as ta  # noqa: E402
from wait_for import LIMIT  # noqa: E402
import youtube_service  # noqa: E402
import dropbox_service  # noqa: E402
import flickr_service  # noqa: E402
import vimeo_service  # noqa: E402

# The export counts as hung once it has shown no progress for three minutes.
QUIET_LIMIT = 3 * LIMIT


def xdo(*args):
    subprocess.run(["xdotool", *args], timeout=LIMIT)


def visible_window(name):
    try:
        r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], capture_output=True,
                           text=True, timeout=3 * LIMIT)
    except subprocess.TimeoutExpired:
        return None
    found = r.stdout.split()
    return found[0] if found else None


def job_file(name, **fields):
    p = tc.path(name)
    with open(p, "w", encoding="utf-8") as f:
        for key, value in fields.items():
            f.write("%s=%s\n" % (key, value))
    return tc.windows(p)


def wait_until(test, limit=LIMIT):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.1)
    return test()


class Run:
    """The tool's run of one export: its lines as {first word: rest}."""

    def __init__(self, folder, type_, job):
        self.proc = subprocess.Popen([tc.wine_run, tc.probe_program, "run", tc.windows(folder), str(type_), job],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.out = ToolOutput()
        self.out.read_lines(self.proc.stdout, words=False)
        self.lines = {}
        self.window = None

    def take(self, until=None):
        """Takes lines up to one whose first word is until (true), or to the
        end (false)."""
        while (line := self.out.next_line(LIMIT if until else QUIET_LIMIT)) is not None:
            words = line.split(None, 4)
            if words and words[0] != "progress":
                self.lines[words[0]] = words[1:]
                if words[0] == until:
                    return True
        return False

    def page(self):
        """Waits for the wizard's page to have the keyboard; false when it
        never does."""
        self.window = self.window or visible_window("^Export Video$|^Kestrova Animation Software$")
        if self.window is None:
            return False
        xdo("windowfocus", "--sync", self.window)
        return self.take("wizard-page")

    def keys(self, *keys):
        xdo("windowfocus", "--sync", self.window)
        for key in keys:
            xdo("key", "--clearmodifiers", key)

    def type(self, text):
        xdo("windowfocus", "--sync", self.window)
        xdo("type", "--delay", "20", text)

    def end(self):
        self.take()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        return self.lines


def check_video(data, name):
    p = tc.path(name)
    with open(p, "wb") as f:
        f.write(data)
    info = tc.ffprobe_json(p, "-show_streams", "-show_format")
    video = [s for s in (info or {}).get("streams", []) if s.get("codec_type") == "video"]
    if not tc.check(len(video) == 1, "%s: no video stream ffprobe reads" % name):
        return
    tc.check(video[0]["codec_name"] == "h264", "%s: codec %s" % (name, video[0]["codec_name"]))
    duration = float(info["format"].get("duration", 0))
    tc.check(1.8 <= duration <= 2.3, "%s lasts %.3f s, not 2" % (name, duration))


def trust(ca_der, url):
    """The prefix trusts the authority once an HTTPS request goes through;
    the authority is added again while it does not."""
    said = ""
    for attempt in range(5):
        tc.probe("trust", tc.windows(ca_der))
        code, said, err = tc.probe("ping", url)
        if said == "ok":
            return True
    return tc.check(False, "the test prefix does not trust the test authority: %s" % said)


def youtube_case(ca_der, cert):
    service = youtube_service.Service(cert)
    try:
        if not trust(ca_der, "https://%s/ping" % service.host):
            return
        service.tokens.add("ya29.page")
        service.refresh["1//refresh-page"] = "ya29.renewed-page"
        service.script = ["processed"]
        folder = tc.path("youtube")
        os.makedirs(folder)
        run = Run(folder, 5, job_file("youtube.txt", youtube=service.host, access="ya29.page",
                                      refresh="1//refresh-page"))
        if tc.check(run.page(), "YouTube: the upload page never took keys"):
            # The category list arrives from the service before the user
            # leaves the page.
            tc.check(wait_until(lambda: service.calls("categories")), "YouTube: no category list was asked for")
            run.keys("ctrl+a")
            run.type("Walk cycle")
            run.keys("Tab")
            run.type("A short walk")
            # The description box keeps Return for itself: Tab leaves it.
            run.keys("Tab", "Return")
        said = run.end()
        tc.check(said.get("wizard") == ["1"], "YouTube: the wizard did not finish: %s" % said)
        result = said.get("export", [])
        if not tc.check(result[:2] == ["0", "0"], "YouTube: export %s (kept file, path, error)" % result):
            return
        made = tc.windows(os.path.join(folder, "Walk cycle.mp4"))
        tc.check(" ".join(result[2:]).startswith(made + " "), "YouTube: the made file was %s" % result[2:])
        if not tc.check(len(service.videos) == 1, "YouTube: %d videos arrived" % len(service.videos)):
            return
        session = list(service.sessions.values())[-1]
        tc.check(session.metadata.get("snippet", {}).get("title") == "Walk cycle" and
                 session.metadata["snippet"].get("description") == "A short walk" and
                 session.metadata["snippet"].get("categoryId") == "1",
                 "YouTube: metadata %s" % json.dumps(session.metadata))
        check_video(next(iter(service.videos.values())), "youtube-arrived.mp4")
        tc.check(not os.path.exists(os.path.join(folder, "Walk cycle.mp4")),
                 "YouTube: the file made for the upload was left behind")

        # The service refuses the first try: the user is asked, answers
        # "Retry", and the same file goes up again without a second export.
        service.fault("start", youtube_service.error(400, "invalidDescription", "The description is refused"))
        before = len(service.log)
        run = Run(folder, 5, job_file("youtube.txt", youtube=service.host, access="ya29.page",
                                      refresh="1//refresh-page"))
        if tc.check(run.page(), "YouTube retry: the upload page never took keys"):
            run.keys("ctrl+a")
            run.type("Second walk")
            run.keys("Tab", "ctrl+a")
            run.type("Again")
            run.keys("Tab", "Return")
            question = visible_window("^Error$")
            if tc.check(question is not None, "YouTube retry: no question after the refused upload"):
                xdo("windowfocus", "--sync", question)
                xdo("key", "--clearmodifiers", "Return")
        said = run.end()
        result = said.get("export", [])
        tc.check(result[:2] == ["0", "0"], "YouTube retry: export %s" % result)
        starts = [c for c in service.log[before:] if c[2] == "start"]
        tc.check(len(starts) == 2, "YouTube retry: %d starts" % len(starts))
        tc.check(len(service.videos) == 2, "YouTube retry: %d videos in all" % len(service.videos))
        if len(service.videos) == 2:
            check_video(sorted(service.videos.items())[-1][1], "youtube-retried.mp4")
    finally:
        service.close()


def dropbox_case(ca_der, cert):
    service = dropbox_service.Service(cert)
    try:
        if not trust(ca_der, service.base + "/ping"):
            return
        service.tokens.add("sl.page-token")
        folder = tc.path("dropbox")
        os.makedirs(folder)
        job = job_file("dropbox.txt", dropbox=service.base, access="sl.page-token")
        run = Run(folder, 12, job)
        if tc.check(run.page(), "Dropbox: the upload page never took keys"):
            run.keys("ctrl+a")
            run.type("Walk film.avi")
            run.keys("Return")
        said = run.end()
        tc.check(said.get("wizard") == ["1"], "Dropbox: the wizard did not finish: %s" % said)
        result = said.get("export", [])
        if not tc.check(result[:1] == ["0"], "Dropbox: export %s" % result):
            return
        stored = service.files.get("/walk film.mp4")
        if not tc.check(stored is not None, "Dropbox: files on the service %s" % list(service.files)):
            return
        tc.check(stored[0] == "/Walk film.mp4", "Dropbox: stored as %s" % stored[0])
        check_video(stored[1], "dropbox-arrived.mp4")

        # The same name again: the page refuses it and the wizard stays
        # there until the user gives up.
        run = Run(folder, 12, job)
        if tc.check(run.page(), "Dropbox again: the upload page never took keys"):
            run.keys("ctrl+a")
            run.type("Walk film")
            run.keys("Return")
            # The check for the name reaches the service, the page stays.
            tc.check(wait_until(lambda: any("get_metadata" in str(entry) for entry in service.log[-5:])),
                     "Dropbox again: the name was not looked for")
            # The balloon takes the first Escape; the wizard the next.
            press_until_ended(run.proc, run.window)
        said = run.end()
        tc.check(said.get("wizard") == ["0"], "Dropbox again: an existing name was accepted: %s" % said)
        tc.check(len(service.files) == 1, "Dropbox again: files on the service %s" % list(service.files))
    finally:
        service.close()


def flickr_case(ca_der, cert):
    key, secret = "7e2a9c05b1d4f8e36a0c2917d5b4e8f0", "a1f04c97e2b8d356"
    service = flickr_service.Service(cert, key, secret)
    try:
        if not trust(ca_der, "https://%s/ping" % service.host):
            return
        service.access["72157-page-token"] = "page-secret"
        folder = tc.path("flickr")
        os.makedirs(folder)
        run = Run(folder, 9, job_file("flickr.txt", flickr=service.host, key=key, secret=secret,
                                      access="72157-page-token", refresh="page-secret"))
        if tc.check(run.page(), "Flickr: the upload page never took keys"):
            run.keys("ctrl+a")
            run.type("Walk on Flickr")
            # Title, description, tags, safety, then the visibility: "Selected:"
            # by the arrow key, then Family off (Friends stays ticked).
            run.keys("Tab", "Tab", "Tab", "Tab", "Down", "Tab", "Tab", "space", "Return")
        said = run.end()
        tc.check(said.get("wizard") == ["1"], "Flickr: the wizard did not finish: %s" % said)
        result = said.get("export", [])
        if not tc.check(result[:1] == ["0"], "Flickr: export %s" % result):
            return
        if not tc.check(len(service.photos) == 1, "Flickr: %d uploads arrived" % len(service.photos)):
            return
        fields, name, kind, data = next(iter(service.photos.values()))
        fields = dict(fields)
        tc.check(fields.get("title") == "Walk on Flickr", "Flickr: title %r" % fields.get("title"))
        tc.check((fields.get("is_public"), fields.get("is_friend"), fields.get("is_family")) == ("0", "1", "0"),
                 "Flickr: visibility %r" % fields)
        tc.check(name == "Walk.mp4", "Flickr: the file arrived as %r" % name)
        check_video(data, "flickr-arrived.mp4")
    finally:
        service.close()


def vimeo_case(ca_der, cert):
    service = vimeo_service.Service(cert)
    try:
        if not trust(ca_der, "https://%s/ping" % service.host):
            return
        service.tokens.add("vt-page-token")
        folder = tc.path("vimeo")
        os.makedirs(folder)
        run = Run(folder, 15, job_file("vimeo.txt", vimeo=service.host, access="vt-page-token"))
        if tc.check(run.page(), "Vimeo: the upload page never took keys"):
            # Format, its help, frame rate, its help, then the title.
            run.keys("Tab", "Tab", "Tab", "Tab")
            run.type("Walk on Vimeo")
            run.keys("Tab")
            run.type("A walk")
            # Privacy: "People with the password", then the password; Enter
            # from the privacy list (the text boxes keep it).
            run.keys("Tab", "End", "Tab")
            run.type("see-it")
            run.keys("shift+Tab", "Return")
        said = run.end()
        tc.check(said.get("wizard") == ["1"], "Vimeo: the wizard did not finish: %s" % said)
        result = said.get("export", [])
        if not tc.check(result[:2] == ["0", "1"], "Vimeo: export %s (kept file, path, error)" % result):
            return
        tc.check(len(service.calls("verify")) == 1, "Vimeo: the sign-in was confirmed %d times" %
                 len(service.calls("verify")))
        if not tc.check(len(service.uploads) == 1, "Vimeo: %d videos were created" % len(service.uploads)):
            return
        upload = next(iter(service.uploads.values()))
        metadata = upload.metadata
        tc.check(metadata.get("name") == "Walk on Vimeo" and metadata.get("description") == "A walk" and
                 metadata.get("password") == "see-it" and metadata.get("privacy") == {"view": "password"},
                 "Vimeo: metadata %s" % json.dumps(metadata))
        tc.check(len(upload.data) == upload.size, "Vimeo: %d of %d bytes arrived" % (len(upload.data), upload.size))
        made = os.path.join(folder, "Walk.mp4")
        tc.check(" ".join(result[2:]).startswith(tc.windows(made) + " ") and os.path.exists(made),
                 "Vimeo: the made file %s is not kept" % result[2:])
        if os.path.exists(made):
            tc.check(os.path.getsize(made) == upload.size, "Vimeo: %d bytes made, %d announced" % (
                os.path.getsize(made), upload.size))
        check_video(bytes(upload.data), "vimeo-arrived.mp4")
        # The page's automatic entries: the composition's size and rate.
        info = tc.ffprobe_json(tc.path("vimeo-arrived.mp4"), "-show_streams")
        video = [s for s in (info or {}).get("streams", []) if s.get("codec_type") == "video"]
        if video:
            shape = (video[0].get("width"), video[0].get("height"), video[0].get("r_frame_rate"))
            tc.check(shape == (320, 240, "10/1"), "Vimeo: the video is %s x %s at %s" % shape)

        # A stored token the service no longer takes: the upload asks the
        # service first and creates nothing; the user cancels the retry
        # question and is told where the video stays.
        before = len(service.log)
        folder = tc.path("vimeo-refused")
        os.makedirs(folder)
        run = Run(folder, 15, job_file("vimeo-refused.txt", vimeo=service.host, access="vt-withdrawn"))
        if tc.check(run.page(), "Vimeo refused: the upload page never took keys"):
            run.keys("Return")
            question = visible_window("^Error$")
            if tc.check(question is not None, "Vimeo refused: no question after the refused sign-in"):
                # "Retry" has the focus; the next button is "Cancel".
                xdo("windowfocus", "--sync", question)
                xdo("key", "--clearmodifiers", "Tab")
                xdo("key", "--clearmodifiers", "space")
                tc.check(wait_until(lambda: subprocess.run(["xdotool", "getwindowname", question],
                                                           capture_output=True).returncode != 0),
                         "Vimeo refused: the question stayed after Cancel")
                told = visible_window("^Error$")
                if tc.check(told is not None, "Vimeo refused: the kept file was not told"):
                    xdo("windowfocus", "--sync", told)
                    xdo("key", "--clearmodifiers", "Return")
        said = run.end()
        result = said.get("export", [])
        tc.check(result[:2] == ["2", "1"] and "The Vimeo sign-in could not be confirmed." in " ".join(result),
                 "Vimeo refused: export %s" % result)
        tc.check(len(service.calls("verify", before)) == 1 and not service.calls("create", before),
                 "Vimeo refused: calls %s" % [entry[2] for entry in service.log[before:]])
    finally:
        service.close()


def main():
    work = tc.start("upload-wizard", fresh=True)
    ca = ta.authority("Kestrova Upload Test Authority")
    ca_der = ta.write_authority(ca, os.path.join(work, "authority.der"))
    cert = ta.leaf(ca, ["localhost"], ta.now - ta.day, ta.now + 10 * ta.day, work)
    with private_display() as display:
        os.environ["DISPLAY"] = display
        youtube_case(ca_der, cert)
        dropbox_case(ca_der, cert)
        flickr_case(ca_der, cert)
        vimeo_case(ca_der, cert)
    tc.finish("upload wizard")


if __name__ == "__main__":
    main()
