#!/usr/bin/env python3
"""A user runs setup ("-installer") in a fresh Wine prefix and answers its
wizard "Installing Kestrova v 9.48" with the mouse:

- declining, as a German user: the wizard first offers the German setup,
  "Continue installing English" leads on to the licence; Cancel asks "Exit
  Setup" and "Back" keeps the wizard; "I do not accept the agreement" and
  Next ask again, "Don't Install" opens the
  maker's licence-confirmation page (a stand-in browser notes it) and ends
  setup with 2; nothing is installed and the restart value under RunOnce,
  there while the wizard was, is gone;
- accepting: a second setup started meanwhile only brings the first forward
  and ends with 2; "I accept the agreement" and Next install (where the
  feature switch shows the offer of optional programs, to every other user,
  all are chosen and the installed program's background run
  "-installrelated" tries each); the progress page ends the wizard by itself,
  setup ends with 0, the program and its data files are in place with the
  Add/Remove Programs entry, RunOnce is cleared and the installed program
  starts with its main window.

Arguments: wine-run, kestrova.exe, a work folder."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from setup_prefix import CONTENTS, NAMES, SetupPrefix, data_file, digest  # noqa: E402
from window_checks import check, failures, opened_pages, wait_for, xdotool  # noqa: E402

wine_run, exe, work = sys.argv[1:4]
os.makedirs(work, exist_ok=True)
SITE = "https://site.example"
CAPTION = "Installing Kestrova v 9.48"
RUN_ONCE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"


def stand_in_browser(folder):
    """"xdg-open" and "firefox" that note the address they are given (Wine
    hands a web address to them); the folder for PATH and the notes file."""
    os.makedirs(folder, exist_ok=True)
    opened = os.path.join(folder, "opened-pages.txt")
    for name in ("xdg-open", "firefox"):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + opened + '"\n')
        os.chmod(path, 0o755)
    return opened


browser = os.path.join(work, "browser-%d" % os.getpid())
opened = stand_in_browser(browser)
if os.path.exists(opened):
    os.remove(opened)
p = SetupPrefix(work, extra_path=browser)
box_button = os.path.join(os.path.dirname(wine_run), "editor", "app", "box_button.exe")


def button_at(title, *captions):
    """The centre of the first enabled, visible button of one of the captions
    in the window titled title (tests/tools/BoxButton.cpp run in the check's
    prefix), or None."""
    for caption in captions:
        found = p.wine(box_button, title, caption, timeout=120).stdout.split()
        if len(found) == 2:
            return found
    return None


def click_button(title, *captions, seconds=60):
    """Clicks the button as a user does once it is there; true when it was."""
    place = wait_for(lambda: button_at(title, *captions), seconds)
    if place:
        xdotool("mousemove", "--sync", place[0], place[1], "click", "1")
    return bool(place)


def visible(title):
    return xdotool("search", "--onlyvisible", "--name", "^%s$" % title)


def finished(process, seconds=120):
    """The program's exit code, or None when it did not end."""
    return wait_for(lambda: process.poll() is not None and (process.returncode,), seconds) and process.returncode


NEXT = ("Next >", "Next", "Next>", "Weiter >")
CANCEL = ("Cancel", "Abbrechen")
program_folder = os.path.join(p.drive, "Program Files", "Qorvel Software", "Kestrova")
shared_folder = os.path.join(p.drive, "ProgramData", "Qorvel Software", "Kestrova")
setup = r"C:\setup files\kestrova setup.exe"
arguments = (setup, "-installer", setup, "-instdata", r"C:\setup files\install.dat")

try:
    check(p.boot(), "a fresh Wine prefix is made")
    setup_folder = os.path.join(p.drive, "setup files")
    os.makedirs(setup_folder)
    with open(exe, "rb") as source, open(os.path.join(setup_folder, "kestrova setup.exe"), "wb") as copy:
        copy.write(source.read())
    data_file(os.path.join(setup_folder, "install.dat"))
    settings = r"HKCU\Software\Qorvel Software\Kestrova"
    p.wine("reg", "add", settings + r"\Software", "/v", "ProductSiteHost", "/d", SITE, "/f")
    p.wine("reg", "add", settings + r"\Settings", "/v", "EnableWelcomeDialog", "/d", "0", "/f")

    # --- The licence declined ------------------------------------------------
    # Wine names the wizard's own buttons in the user's language.
    declined = p.start(*arguments, LANG="de_DE.UTF-8", LC_ALL="de_DE.UTF-8")
    check(bool(wait_for(lambda: visible(CAPTION), 120)), "setup shows its wizard")
    check(p.reg(RUN_ONCE, "KestrovaInstall") == '"%s"' % setup,
          "while it shows, setup restarts after a reboot (the quoted setup under RunOnce)")
    check(bool(button_at(CAPTION, "Auf Deutsch (V 9.48) herunterladen und installieren")),
          "a German user is offered the German setup first")
    check(not button_at(CAPTION, *NEXT), "... with no Next of the wizard's own")
    check(click_button(CAPTION, "Continue installing English (v 9.48)"), "Continue installing English is clicked")
    check(bool(wait_for(lambda: button_at(CAPTION, "I do not accept the agreement"), 60)),
          "it leads on to the licence")
    check(click_button(CAPTION, *CANCEL), "Cancel is clicked")
    check(click_button("Exit Setup", "Back"), "it asks to exit setup; Back is clicked")
    check(wait_for(lambda: not visible("Exit Setup"), 30) and visible(CAPTION) and declined.poll() is None,
          "... and the wizard stays")
    check(click_button(CAPTION, "I do not accept the agreement"), "the licence is declined")
    check(click_button(CAPTION, *NEXT), "Next is clicked")
    check(click_button("Exit Setup", "Don't Install"), "it asks again; Don't Install is clicked")
    check(finished(declined) == 2, "setup ends with 2 (%s)" % declined.poll())
    pages = wait_for(lambda: opened_pages(opened), 30) or []
    check(len(pages) == 1 and pages[0] == SITE + "/general/eulaconfirm.html?software=Kestrova&appname=Kestrova%20"
          "Animation%20Software&version=9.48&bootstrap=false&installer=https%3A%2F%2Fsite.example%2Fdownload%2F"
          "kestrovasetup.exe", "the licence-confirmation page opens: %s" % pages)
    check(not os.path.exists(program_folder) and not os.path.exists(shared_folder) and p.reg(UNINSTALL) is None,
          "nothing is installed")
    check(p.reg(RUN_ONCE, "KestrovaInstall") is None, "the restart value is gone")

    # --- The licence accepted ------------------------------------------------
    installing = p.start(*arguments)
    check(bool(wait_for(lambda: visible(CAPTION), 120)), "setup shows its wizard again")
    second = p.wine(*arguments, timeout=120)
    check(second.returncode == 2 and installing.poll() is None and len(visible(CAPTION)) == 1,
          "a second setup only brings the first forward and ends with 2 (%s)" % second.returncode)
    check(click_button(CAPTION, "I accept the agreement"), "the licence is accepted")
    check(click_button(CAPTION, *NEXT), "Next is clicked")
    # The optional programs' page comes where the switch drawn for this user
    # shows it: every program is chosen there ("Select all", Next). The
    # progress page needs no answer.
    page = wait_for(lambda: installing.poll() is not None or button_at(CAPTION, "Select all"), 120)
    offered = bool(page) and installing.poll() is None
    if offered:
        print("note: the optional programs are offered and all chosen")
        check(click_button(CAPTION, "Select all"), "Select all is clicked")
        check(click_button(CAPTION, *NEXT), "Next is clicked on the offer")
    check(finished(installing) == 0, "setup ends with 0 by itself (%s)" % installing.poll())
    installed_exe = os.path.join(program_folder, "kestrova.exe")
    check(os.path.isfile(installed_exe) and digest(installed_exe) == digest(exe), "kestrova.exe is installed")
    kept = [os.path.join(shared_folder, "bdmv" if i < 5 else "Web", NAMES[i]) for i in range(3, len(NAMES))]
    check(all(open(path, "rb").read() == CONTENTS[3 + k] for k, path in enumerate(kept) if os.path.isfile(path))
          and all(os.path.isfile(path) for path in kept), "the data files are in place byte for byte")
    program = r"C:\Program Files\Qorvel Software\Kestrova\kestrova.exe"
    check(p.reg(UNINSTALL, "UninstallString") == '"%s" -uninstall' % program, "the Add/Remove Programs entry is made")
    check(p.reg(RUN_ONCE, "KestrovaInstall") is None, "the restart value is gone")
    if offered:
        answered = p.reg(r"HKLM\Software\Qorvel Software\Kestrova\Settings", "RelatedRuns")
        check(answered == "-1", "the offer is answered (%s)" % answered)
        # The installed program's background run gets the four programs
        # offered; with no component server in this prefix none installs
        # and its tray ends by itself.
        tried = wait_for(lambda: sum("Related install: not installed " in line for line in p.log_lines()) >= 4, 120)
        check(bool(tried), "setup's background run tries every chosen program")
    started = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", " - Kestrova$"), 120)
    check(bool(started), "the installed program starts with its main window")
    check(opened_pages(opened) == pages, "no other page opens")
finally:
    p.end(keep=bool(failures))

print("setup wizard: %d failed" % len(failures))
sys.exit(1 if failures else 0)
