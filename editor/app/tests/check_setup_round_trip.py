#!/usr/bin/env python3
"""kestrova.exe installs itself into a fresh Wine prefix and removes itself
again, checked from outside with `wine reg query` and the file system:

- an installation that ends on a damaged data file, with one of its files
  then cut short as an interrupted copy leaves it, is repaired by the next
  installation;
- the quiet installation puts the program and its data files in place
  (protected, byte for byte), writes the Add/Remove Programs entry, the
  shortcuts, the ".apj" file type and the URL scheme with every path and
  command quoted;
- Wine's `start` on a project whose path has blanks opens it in the
  installed program;
- an address of the URL scheme that quotes split into extra arguments
  ("-uninstall -quiet") reaches the running editor as an address and starts
  no job;
- the suite's menu extension moves from the program folder to the maker's
  shared components;
- the quiet removal leaves nothing of the installation behind (no files,
  keys, file types, scheme, shortcuts or recorded tasks; no emptied folder
  of the maker, the shared components' included) and the user's project
  untouched;
- installed again, the removal a user starts from Add/Remove Programs shows
  the uninstall wizard, driven by real clicks and keys: "Nothing" removes
  nothing; "Uninstall Kestrova", a reason chosen from the list and a comment
  typed send the report to the maker's report service of this check (a
  server on 127.0.0.1) as a form, then remove the program and say so in
  "Uninstall Completed".

What the access lists of the installed files allow is checked in
brix/product/tests (Wine keeps them but does not enforce them). The
program takes Wine for a Windows older than 10, where its one
installation task (a reminder on Windows 10 and later) is not made; its
task code meets Wine's real task scheduler in brix/product/tests.

Arguments: wine-run (for its environment), kestrova.exe, examples/intro.apj,
a work folder."""
import os
import shutil
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from setup_prefix import CONTENTS, NAMES, SetupPrefix, data_file, digest  # noqa: E402
from window_checks import check, failures, start_report_service, wait_for, xdotool  # noqa: E402

WIZARD = "Uninstalling Kestrova Animation Software v 9.48"

wine_run, exe, example, work = sys.argv[1:5]
# A fresh prefix and home of this run's own, in the build's Wine environment.
box = SetupPrefix(work)
env, drive = box.env, box.drive
wine, reg, default, user_folder, log_lines = box.wine, box.reg, box.default, box.user_folder, box.log_lines

program_folder = os.path.join(drive, "Program Files", "Qorvel Software", "Kestrova")
shared_folder = os.path.join(drive, "ProgramData", "Qorvel Software", "Kestrova")
# The suite's menu extension goes on from the program folder to the maker's
# shared components; its packages are added from there (no package manager
# under Wine) and deleted.
menu_folder = os.path.join(drive, "Program Files", "Qorvel Software", "Components", "Shared", "shellmenu")


def installed_path(i):
    folder = program_folder if i < 3 else os.path.join(shared_folder, "bdmv" if i < 5 else "Web")
    return os.path.join(folder, NAMES[i])


def final_path(i):
    """Where the data file is once the installation has ended: None when it
    is not kept."""
    if i == 0:
        return os.path.join(menu_folder, NAMES[0])
    return None if i < 3 or not CONTENTS[i] else installed_path(i)


try:
    # One prefix for the whole round trip; its server stays up between steps.
    check(box.boot(), "a fresh Wine prefix is made")

    setup_folder = os.path.join(drive, "setup files")
    os.makedirs(setup_folder)
    shutil.copy(exe, os.path.join(setup_folder, "kestrova setup.exe"))
    data_file(os.path.join(setup_folder, "damaged.dat"), checksum_delta=1)
    data_file(os.path.join(setup_folder, "install.dat"))
    setup = r"C:\setup files\kestrova setup.exe"

    # --- An installation that went wrong half-way, then repaired ----------
    r = wine(setup, "-installer", setup, "-instdata", r"C:\setup files\damaged.dat", quiet=True)
    check(r.returncode == 8, f"a damaged data file ends the installation with 8 ({r.returncode})")
    check(reg(r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova") is None,
          "... and writes no Add/Remove Programs entry")
    cut = installed_path(4)
    check(os.path.isfile(cut), "... after writing its files")
    if os.path.isfile(cut):
        with open(cut, "r+b") as f:
            f.truncate(100)  # a copy interrupted in this file

    r = wine(setup, "-installer", setup, "-instdata", r"C:\setup files\install.dat", quiet=True)
    check(r.returncode == 0, f"the quiet installation ends with 0 ({r.returncode})")

    # --- What the installation left -------------------------------------------
    installed_exe = os.path.join(program_folder, "kestrova.exe")
    check(os.path.isfile(installed_exe) and digest(installed_exe) == digest(exe), "kestrova.exe is installed")
    same = all((not os.path.exists(installed_path(i))) if not final_path(i) else
               (os.path.isfile(final_path(i)) and open(final_path(i), "rb").read() == CONTENTS[i])
               for i in range(len(NAMES)))
    check(same, "every data file is in place byte for byte (the cut one repaired, the empty one not made)")
    check(not any(os.path.exists(installed_path(i)) for i in range(3)),
          "the menu extension's files are gone from the program folder, the extension is among the shared components")

    program = r"C:\Program Files\Qorvel Software\Kestrova\kestrova.exe"
    uninstall = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
    expected = {"DisplayName": "Kestrova Animation Software", "Publisher": "Qorvel Software",
                "UninstallString": f'"{program}" -uninstall', "DisplayIcon": f'"{program}"',
                "DisplayVersion": "9.48", "VersionMajor": "9", "VersionMinor": "48",
                "InstallLocation": r"C:\Program Files\Qorvel Software\Kestrova"}
    for name, value in expected.items():
        got = reg(uninstall, name)
        check(got == value, f"Add/Remove Programs {name} = {value} ({got})")
    size = reg(uninstall, "EstimatedSize")
    check(size is not None and int(size, 16) > os.path.getsize(exe) // 1024, f"EstimatedSize counts the files ({size})")

    classes = r"HKLM\Software\Classes"
    check(default(classes + r"\.apj") == "Qorvel.Kestrova.apj", ".apj belongs to Qorvel.Kestrova.apj")
    check(default(classes + r"\Qorvel.Kestrova.apj\shell\open\command") == f'"{program}" "%L"',
          "the project's open command quotes the program and the file")
    scheme = reg(classes + r"\qorvel.kestrova")
    check(scheme is not None and "URL:Kestrova Protocol" in scheme and "URL Protocol" in scheme,
          "the URL scheme is registered")
    check(default(classes + r"\qorvel.kestrova\shell\open\command") == f'"{program}" "%1"',
          "the scheme's command quotes the program and the address")
    check(default(classes + r"\qorvel.kestrova\DefaultIcon") == f'"{program}",1',
          "the scheme's icon quotes the program")
    # The extension finder stands in for the maker's programs that are not
    # installed: a verb on sound files and the open command of a document type.
    finder_verb = classes + r"\SystemFileAssociations\.wav\Shell\SonnariEdit"
    check(default(finder_verb) == "Edit with Sonnari", "sound files get the finder's verb")
    check(default(finder_verb + r"\command") == f'"{program}" -extfind Sonnari "%L"',
          "whose command names the program and the missing one")
    finder_type = r"HKCU\Software\Classes\mtpfile"
    check(default(r"HKCU\Software\Classes\.mtp") == "mtpfile" and
          default(finder_type + r"\shell\open\command") == f'"{program}" -extfind Montello "%L"',
          "a document type of the maker opens through the finder")
    desktop = os.path.join(drive, "users", "Public", "Desktop")
    programs = os.path.join(drive, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
    shortcuts = [os.path.join(desktop, "Kestrova Animation Software.lnk"),
                 os.path.join(desktop, "Qorvel Suite.lnk"),
                 os.path.join(programs, "Kestrova Animation Software.lnk")]
    check(all(os.path.isfile(s) for s in shortcuts), "the desktop, suite and Start-menu shortcuts are made")
    check(reg(r"HKLM\Software\Qorvel Software\Kestrova\Settings", "InstallerPath") ==
          r"C:\Program Files\Qorvel Software\Kestrova", "the installation folder is recorded")

    # --- A project opened through the shell ---------------------------------------
    projects = os.path.join(user_folder(), "Documents", "Kestrova Projects")
    os.makedirs(projects, exist_ok=True)
    project = os.path.join(projects, "my intro.apj")
    shutil.copy(example, project)
    # The sound the example plays, so that the project opens without asking
    # for missing media.
    shutil.copy(os.path.join(os.path.dirname(example), "chime.wav"), projects)
    before = digest(project)
    wine("reg", "add", r"HKCU\Software\Qorvel Software\Kestrova\Settings", "/v", "EnableWelcomeDialog", "/d", "0",
         "/f")
    windows_project = "C:\\" + os.path.relpath(project, drive).replace("/", "\\")
    subprocess.Popen(["wine", "start", windows_project], env=env, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
    opened = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", r"^my intro.* - Kestrova$"), 120)
    check(bool(opened), "start of the project opens it in the installed program")

    if opened:
        # An address whose quotes split it: before the mend the pieces were
        # the uninstaller's switches.
        marker = len(log_lines())
        wine("start", 'qorvel.kestrova:x" -uninstall -quiet "', timeout=120)
        arrived = wait_for(lambda: any("sign-in address arrived" in l for l in log_lines()[marker:]), 60)
        check(arrived, "a split scheme address reaches the running editor as an address")
        check(os.path.isfile(installed_exe) and reg(uninstall, "DisplayName") is not None,
              "... and starts no uninstallation")

    # --- Removal: the uninstaller first asks the running editor to close ------------
    r = wine(program, "-uninstall", "-quiet")
    check(r.returncode == 0, f"the quiet uninstallation starts its second stage ({r.returncode})")
    gone = wait_for(lambda: reg(uninstall) is None and not os.path.exists(program_folder), 120)
    check(gone, "the program folder and the Add/Remove Programs entry go")
    check(not xdotool("search", "--onlyvisible", "--name", " - Kestrova$"), "the uninstaller closed the editor")
    for path in [os.path.dirname(program_folder), os.path.dirname(shared_folder), *shortcuts]:
        check(not os.path.exists(path), f"{os.path.relpath(path, drive)} is gone")
    for key in (r"HKLM\Software\Qorvel Software", r"HKCU\Software\Qorvel Software\Kestrova",
                classes + r"\Qorvel.Kestrova.apj", classes + r"\qorvel.kestrova",
                r"HKCU\Software\Classes\qorvel.kestrova", classes + r"\Applications\kestrova.exe",
                classes + r"\.apj", finder_verb, finder_type + r"\shell\open"):
        check(reg(key) is None, f"{key} is gone")
    check(default(r"HKCU\Software\Classes\.mtp") in (None, "", "(value not set)"),
          "the finder's document type is given back")
    check(reg(r"HKLM\Software\RegisteredApplications", "Kestrova") is None, "the registered application is gone")
    choice = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.apj"
    check(reg(choice, "Progid") is None, "the user's choice for .apj is given back")
    tasks = [os.path.join(drive, "windows", "tasks"), os.path.join(drive, "windows", "system32", "tasks")]
    ours = [n for t in tasks if os.path.isdir(t) for n in os.listdir(t) if "Kestrova" in n or "Qorvel" in n]
    check(not ours, f"no scheduled task of ours is left ({ours})")
    check(os.path.isfile(project) and digest(project) == before, "the user's project is untouched")

    # --- Removal through the uninstall wizard ---------------------------------------
    report_host, reports, service = start_report_service()
    r = wine(setup, "-installer", setup, "-instdata", r"C:\setup files\install.dat", quiet=True)
    check(r.returncode == 0 and os.path.isfile(installed_exe), f"the program is installed again ({r.returncode})")
    software = r"HKCU\Software\Qorvel Software\Kestrova\Software"
    wine("reg", "add", software, "/v", "ReportHost", "/d", report_host, "/f")
    wine("reg", "add", software, "/v", "AllowPlainHttp", "/d", "1", "/f")
    tools = os.path.dirname(os.path.abspath(exe))

    def controls(title):
        """The visible controls of the window titled title in this prefix
        (tests/tools/WindowControls.cpp): (class, id, x, y, w, h, text)."""
        out = wine(os.path.join(tools, "window_controls.exe"), title, timeout=120).stdout
        found = []
        for line in out.splitlines():
            f = line.rstrip("\r").split("\t")
            if len(f) >= 8:
                found.append((f[0], int(f[1]), int(f[3]), int(f[4]), int(f[5]), int(f[6]), f[8] if len(f) > 8 else ""))
        return found

    def control(title, text=None, ident=None):
        for c in controls(title):
            if (text is None or c[6] == text) and (ident is None or c[1] == ident):
                return c
        return None

    def click_control(c, left=False):
        """A click on the control: at its left end for a radio button's circle."""
        x = c[2] + (8 if left else c[4] // 2)
        xdotool("mousemove", "--sync", str(x), str(c[3] + c[5] // 2), "click", "1")

    def wizard_says(line, mark):
        return any(line in l for l in log_lines()[mark:])

    NEXT, FINISH = 0x3024, 0x3025
    # "Nothing": the wizard ends with Finish and nothing is removed.
    mark = len(log_lines())
    r = wine(program, "-uninstall")
    check(r.returncode == 0, f"the removal starts its second stage ({r.returncode})")
    nothing = wait_for(lambda: control(WIZARD, "Nothing (I do not want to uninstall)"), 120)
    check(bool(nothing), "the uninstall wizard asks what to do")
    if nothing:
        click_control(nothing, left=True)
        finish = wait_for(lambda: control(WIZARD, ident=FINISH), 30)
        check(bool(finish), "Nothing makes the wizard's button Finish")
        if finish:
            click_control(finish)
    check(wait_for(lambda: wizard_says("Uninstall wizard: nothing is removed", mark), 60), "the wizard ends")
    check(os.path.isfile(installed_exe) and reg(uninstall, "DisplayName") is not None, "... and nothing is removed")

    # "Uninstall Kestrova" with a reason and a comment.
    mark = len(log_lines())
    wine(program, "-uninstall")
    proceed = wait_for(lambda: control(WIZARD, ident=NEXT), 120)
    check(bool(proceed), "the wizard offers Next for Uninstall Kestrova")
    reason = None
    if proceed:
        click_control(proceed)
        reason = wait_for(lambda: control(WIZARD, ident=112), 30)
    check(bool(reason), "Next leads to the feedback page and its list of reasons")
    if reason:
        click_control(reason)
        xdotool("key", "--delay", "120", "Down", "Down", "Return")
        hint = wait_for(lambda: control(WIZARD, "Please tell us what problems you have had?"), 30)
        check(bool(hint), "choosing the problems reason shows its hint")
        comment = control(WIZARD, ident=113)
        if comment:
            click_control(comment)
            xdotool("type", "--delay", "60", "It crashed on export & lost work")
        finish = control(WIZARD, ident=FINISH)
        if finish:
            click_control(finish)
    done = wait_for(lambda: control("Uninstall Completed", "Close"), 120)
    check(bool(done), "the removal ends with Uninstall Completed")
    if done:
        click_control(done)
    sent = [rep for rep in reports if rep[0] == "/cgi-bin/report.exe"]
    check(len(sent) == 1 and sent[0][1] == "application/x-www-form-urlencoded",
          f"one report reaches the report service as a form ({[(p, t) for p, t, _ in reports]})")
    if sent:
        fields = urllib.parse.parse_qs(sent[0][2], keep_blank_values=True)
        body = sent[0][2]
        check(body.startswith("software=Kestrova&version=9.48&report=UINSTALL&text=Problem-It%20crashed%20on%20"
                              "export%20%26%20lost%20work&language=en&platform=Win&pclass=free&osver="),
              f"the report names the reason and carries the comment encoded ({body[:200]})")
        check(fields.get("wine") == ["1"] and fields.get("osbits") == ["64"] and "refdata" in fields,
              f"... and the machine's values ({sorted(fields)})")
    check(wait_for(lambda: reg(uninstall) is None and not os.path.exists(program_folder), 120),
          "the program folder and the Add/Remove Programs entry go")
    check(wizard_says("Uninstall wizard: the user chose to uninstall", mark), "the wizard says the user chose it")
    service.shutdown()
finally:
    box.end(keep=bool(failures))

sys.exit(1 if failures else 0)
