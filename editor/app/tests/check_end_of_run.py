#!/usr/bin/env python3
"""The end of a run as a user meets it: the editor of the ninth counted run
(eight counted before, the first-run thanks not yet shown) is closed with
Alt+F4; the first-run thanks page opens in the browser (a stand-in browser
on PATH notes the addresses), and once the window has gone the program asks
"Rate Kestrova", answered "It's OK" with a click, which opens the rating
page with rating 2. The addresses carry the referral values URL-encoded and
no mail address; the counters and marks are read back with "wine reg". A
second close opens nothing and asks nothing: each comes once. A survey
that asked to be repeated comes at the third close, "Yes" clicked opens the
maker's page; the survey of the scheduled task ("-surveysched") closed
with "Ask Me Later" is stored to be asked again; answered "No", it takes a
comment typed on its second page with Submit, which reaches the maker's
report service (a server of this check on 127.0.0.1) as a form.

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import re
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import (answer_box, check, close_editor, failures, forget_autosaves, keys_to,  # noqa: E402
                           log_lines, main_windows, opened_pages, set_welcome, stand_in_browser, start_editor,
                           start_report_service, use_build, visible_box, wait_for, wine_prefix, xdotool)


def box_button_at(title, caption):
    """The place of the box's enabled, visible button of that caption, or
    None (tests/tools/BoxButton.cpp)."""
    tool = os.path.join(os.path.dirname(wine_run), "editor", "app", "box_button.exe")
    found = subprocess.run([wine_run, tool, title, caption], capture_output=True, text=True, timeout=120).stdout.split()
    return found if len(found) == 2 else None

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
prefix = wine_prefix(wine_run)
os.makedirs(work, exist_ok=True)
PRODUCT = r"HKCU\Software\Qorvel Software\Kestrova"
SITE = "https://site.example"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def reg_value(section, name):
    found = re.search(re.escape(name) + r"\s+REG_SZ\s+(.*)", reg("query", PRODUCT + "\\" + section, "/v", name))
    return found.group(1).strip() if found else None


def set_value(section, name, value):
    if value is None:
        reg("delete", PRODUCT + "\\" + section, "/v", name, "/f")
    else:
        reg("add", PRODUCT + "\\" + section, "/v", name, "/t", "REG_SZ", "/d", value, "/f")


report_host, reports, _ = start_report_service()

# The values this check sets, put back at its end.
values = {
    ("Settings", "Runs"): "8",
    ("Settings", "RunsSinceLastInstall"): "3",
    ("Settings", "Thanks"): None,
    ("Settings", "ThanksWeekShown"): "1",
    ("Settings", "LongTermDays"): "400",
    ("Settings", "FirstRunDurationSeconds"): "0",
    ("Settings", "MinutesRunSinceLastInstall"): "0",
    ("Software", "ProductSiteHost"): SITE,
    ("Software", "InstallerDomain"): None,
    ("Software", "ShowSurvey"): None,
    ("Software", "Ref"): "spring sale",
    ("Software", "RefData"): "a b&c=d#e",
    ("Software", "ReportHost"): report_host,
    ("Software", "AllowPlainHttp"): "1",
}
# Values the run itself may write (the feature switches it decides, the
# survey it may schedule), put back too.
written = [("Software", "SVar"), ("Software", "ShowSurveyNow")]
saved = {key: reg_value(*key) for key in [*values, *written]}


def rating_answers(mark):
    return [line for line in log_lines(prefix)[mark:] if "Rating question answered: " in line]


def run_and_close(env, answer=("Rate Kestrova", "It's OK")):
    """Starts the editor, closes it as a user does (answering the question
    that comes after the window, the rating's "It's OK" unless told) and
    answers the log mark of the run."""
    mark = len(log_lines(prefix))
    program = start_editor(wine_run, exe, env=env)
    windows = wait_for(main_windows, 90)
    check(len(windows) == 1, "the editor shows its main window")
    if not windows:
        program.kill()
        return mark
    code = close_editor(windows[0], program, answers=(answer,))
    check(code == 0, "the editor ends cleanly (%s)" % code)
    return mark


try:
    for (section, name), value in values.items():
        set_value(section, name, value)
    forget_autosaves(prefix)
    set_welcome(wine_run, False)
    env, opened = stand_in_browser(work)
    if os.path.exists(opened):
        os.remove(opened)

    mark = run_and_close(env)
    answered = rating_answers(mark)
    check(len(answered) == 1 and answered[0].endswith("It's OK"), "the rating question is asked and answered: %s"
          % answered)
    pages = wait_for(lambda: len(opened_pages(opened)) >= 2 and opened_pages(opened), 30) or opened_pages(opened)
    check(len(pages) == 2, "two pages open: %s" % pages)
    thanks = pages[0] if pages else ""
    rating = pages[1] if len(pages) > 1 else ""
    check(thanks.startswith(SITE + "/software/thanks.html?software=Kestrova&appname=Kestrova&version=9.48"),
          "the first-run thanks page opens on the product site: %s" % thanks)
    check("&ref=spring%20sale" in thanks and "&refdata=a%20b%26c%3Dd%23e" in thanks,
          "the referral values are URL-encoded in it")
    check(re.search(r"&secsfr=\d+&active10s=\d+", thanks) is not None, "it carries the first run's seconds")
    check(rating.startswith(SITE + "/software/rateit.html?software=Kestrova&appname=Kestrova%20Animation%20Software"
                            "&version=9.48&rating=2&os=Win"), "the answer opens the rating page: %s" % rating)
    check("&ref=spring%20sale&" in rating and "&refdata=a%20b%26c%3Dd%23e" in rating,
          "the referral values are URL-encoded in it too")
    check(not any("email" in page or "#" in page or " " in page for page in pages),
          "no mail address, fragment or blank in any address")
    check(reg_value("Settings", "Runs") == "9", "the run is counted: %s" % reg_value("Settings", "Runs"))
    check(reg_value("Settings", "RunsSinceLastInstall") == "4", "since the installation too")
    check(reg_value("Settings", "Thanks") == "1", "the thanks page is marked as shown")
    first = reg_value("Settings", "FirstRunDurationSeconds")
    check(first is not None and first.isdigit() and int(first) > 0, "the first run's length is kept: %s" % first)

    # The next close: nothing opens and nothing is asked.
    mark = run_and_close(env)
    check(not rating_answers(mark), "the rating question comes once")
    check(len(opened_pages(opened)) == 2, "the next close opens no page: %s" % opened_pages(opened)[2:])
    check(reg_value("Settings", "Runs") == "10", "and counts its run")

    # A survey that asked to be repeated comes at the next close: "Yes"
    # opens the maker's page and ends the asking.
    set_value("Software", "ShowSurvey", "1")
    mark = run_and_close(env, ("Rate Kestrova", "Yes, I liked Kestrova."))
    check(any("Survey: answered" in line for line in log_lines(prefix)[mark:]), "the survey comes and is answered")
    pages = wait_for(lambda: len(opened_pages(opened)) >= 3 and opened_pages(opened), 30) or opened_pages(opened)
    like = pages[2] if len(pages) > 2 else ""
    check(like.startswith(SITE + "/software/likeit.html?software=Kestrova&version=9.48"), "it opens the like page: %s"
          % like)
    check("&email=&ref=spring%20sale" in like, "with no mail address and the referral code encoded")
    check(reg_value("Software", "ShowSurvey") is None, "an answered survey is not asked again")
    check(reg_value("Settings", "Runs") == "10", "a close that asks the survey counts no run")

    # Started by its scheduled task, the survey closed without an answer is
    # asked again at the next close; the program does not start.
    survey = start_editor(wine_run, exe, "-surveysched", env=env)
    check(bool(wait_for(lambda: visible_box("Rate Kestrova"), 60)), "the scheduled survey comes up")
    check(answer_box("Rate Kestrova", "Ask Me Later"), "Ask Me Later closes it")
    try:
        code = survey.wait(timeout=60)
    except subprocess.TimeoutExpired:
        survey.kill()
        code = None
    check(code == 0, "the run ends there (%s)" % code)
    check(reg_value("Software", "ShowSurvey") == "1", "and the survey is asked again next time")

    # "No" leads to the comment page; the comment typed there is sent to the
    # report service by Submit.
    mark = len(log_lines(prefix))
    survey = start_editor(wine_run, exe, "-surveysched", env=env)
    check(bool(wait_for(lambda: visible_box("Rate Kestrova"), 60)), "the survey comes up again")
    no = wait_for(lambda: box_button_at("Rate Kestrova", "No, I did not like it or had problems."), 30)
    check(bool(no), "it offers No")
    if no:
        xdotool("mousemove", "--sync", no[0], no[1], "click", "1")
    check(bool(wait_for(lambda: box_button_at("Rate Kestrova", "Submit"), 30)), "No leads on to the comment page")
    box = visible_box("Rate Kestrova")
    if box:
        keys_to(box[0], *[{" ": "space", ".": "period"}.get(c, c) for c in "It crashed on export."])
    answer_box("Rate Kestrova", "Submit")
    try:
        code = survey.wait(timeout=60)
    except subprocess.TimeoutExpired:
        survey.kill()
        code = None
    check(code == 0, "Submit ends the run (%s)" % code)
    comments = [r for r in reports if r[0] == "/cgi-bin/report.exe"]
    check(len(comments) == 1 and comments[0][1] == "application/x-www-form-urlencoded",
          "the comment reaches the report service as a form (%s)" % [(p, t) for p, t, _ in reports])
    if comments:
        fields = urllib.parse.parse_qs(comments[0][2], keep_blank_values=True)
        check(comments[0][2].startswith("software=Kestrova&version=9.48&report=COMMENT&text=COMMENT-") and
              fields.get("text") == ["COMMENT-It crashed on export."] and fields.get("wine") == ["1"],
              "the report carries the comment encoded (%s)" % comments[0][2][:160])
    check(reg_value("Software", "ShowSurvey") is None, "an answered survey is not asked again")
finally:
    for (section, name), value in saved.items():
        set_value(section, name, value)

print("end of run: %d failed" % len(failures))
sys.exit(1 if failures else 0)
