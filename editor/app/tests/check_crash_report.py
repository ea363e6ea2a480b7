#!/usr/bin/env python3
"""The crash reporter under Wine, as a user meets it: kestrova.exe crashes on
its crash switch (a table of kinds), the reporter's child writes the
minidump and asks; "Report Bug" opens the bug page (a stand-in browser on
PATH records its address) and uploads the dump to a server of this check on
127.0.0.1, which must receive the file intact. The dump is then read by this
check's own reader of the public minidump format, and binutils' nm names the
functions on the crashing thread's stack. An invalid parameter keeps a dump
through the child; the run then ends without its clean end, so the next
start finds the run lock, asks, and sends the kept dump. Answering "No"
sends nothing.

Arguments: wine-run, kestrova.exe, a work folder."""
import cgi
import glob
import http.server
import io
import os
import re
import struct
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_checks import answer_box, check, close_editors, failures, main_windows, opened_pages, stand_in_browser, use_build, visible_box, wait_for, wine_prefix  # noqa: E402

wine_run, exe, work = sys.argv[1:4]
use_build(wine_run)
prefix = wine_prefix(wine_run)
os.makedirs(work, exist_ok=True)

# --- A dump server on 127.0.0.1 ----------------------------------------------
uploads = []


class Server(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        form = cgi.FieldStorage(fp=io.BytesIO(body), headers=self.headers,
                                environ={"REQUEST_METHOD": "POST", "CONTENT_TYPE": self.headers["Content-Type"]})
        item = form["file"]
        uploads.append((self.path, item.filename, item.file.read()))
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"OK")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
threading.Thread(target=server.serve_forever, daemon=True).start()
port = server.server_address[1]

# --- A browser that only notes the address ----------------------------------
env, opened = stand_in_browser(work)


def wait_end(program, seconds):
    """The program's exit code, or None when it had to be killed."""
    try:
        return program.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        program.kill()
        return None


def pages():
    return opened_pages(opened)


# --- The product's settings, put back at the end ------------------------------
key = r"HKCU\Software\Qorvel Software\Kestrova\Software"


def reg(*args):
    return subprocess.run([wine_run, "reg", *args], capture_output=True, text=True).stdout


def reg_value(name):
    found = re.search(name + r"\s+REG_SZ\s+(.*)", reg("query", key, "/v", name))
    return found.group(1).strip() if found else None


saved = {name: reg_value(name) for name in ("BugPageHost", "DumpUploadUrl")}
product = r"HKCU\Software\Qorvel Software\Kestrova"
had_breadcrumb = bool(reg("query", product + r"\RDF"))
crash_check = re.search(r"VersionCheckAfterCrash\s+REG_SZ\s+(.*)", reg("query", product + r"\Settings", "/v",
                                                                      "VersionCheckAfterCrash"))
reg("add", key, "/v", "BugPageHost", "/d", f"http://127.0.0.1:{port}", "/f")
reg("add", key, "/v", "DumpUploadUrl", "/d", f"http://127.0.0.1:{port}/dumps", "/f")

appdata = glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Roaming"))[0]
report_dump = os.path.join(appdata, "Kestrova.dmp")
kept_dump = os.path.join(appdata, "Kestrova_IP_819587.dmp")

# --- The minidump reader and the program's symbols ---------------------------


def read_dump(data):
    """The exception's code, address and thread, the modules (base, size,
    name), and per thread its stack (start, bytes) and context bytes."""
    signature, version, count, directory = struct.unpack_from("<IIII", data, 0)
    assert signature == 0x504D444D, "MDMP signature"
    streams = {}
    for i in range(count):
        kind, size, rva = struct.unpack_from("<III", data, directory + 12 * i)
        streams[kind] = (size, rva)
    dump = {"modules": [], "threads": {}}
    size, rva = streams[4]  # module list
    (modules,) = struct.unpack_from("<I", data, rva)
    for i in range(modules):
        base, extent, _, _, name_rva = struct.unpack_from("<QIIII", data, rva + 4 + 108 * i)
        (length,) = struct.unpack_from("<I", data, name_rva)
        name = data[name_rva + 4:name_rva + 4 + length].decode("utf-16-le")
        dump["modules"].append((base, extent, name))
    size, rva = streams[3]  # thread list
    (threads,) = struct.unpack_from("<I", data, rva)
    for i in range(threads):
        at = rva + 4 + 48 * i
        tid = struct.unpack_from("<I", data, at)[0]
        start, stack_size, stack_rva, context_size, context_rva = struct.unpack_from("<QIIII", data, at + 24)
        dump["threads"][tid] = (start, data[stack_rva:stack_rva + stack_size],
                                data[context_rva:context_rva + context_size])
    size, rva = streams[6]  # exception
    tid, _, code, _, _, address = struct.unpack_from("<IIIIQQ", data, rva)
    context_size, context_rva = struct.unpack_from("<II", data, rva + 8 + 152)
    dump["exception"] = (tid, code, address, data[context_rva:context_rva + context_size])
    return dump


symbols = []
for line in subprocess.run(["x86_64-w64-mingw32-nm", "-C", "--defined-only", exe], capture_output=True,
                           text=True).stdout.splitlines():
    parts = line.split(" ", 2)
    if len(parts) == 3 and parts[1] in "tT" and not parts[2].startswith((".", "__")):
        symbols.append((int(parts[0], 16), parts[2]))
symbols.sort()
image_base = symbols[0][0] & ~0xFFFFFFF if symbols else 0


def function_at(address, dump):
    """The program's function holding the address, or None."""
    for base, extent, name in dump["modules"]:
        if base <= address < base + extent and name.lower().endswith("kestrova.exe"):
            at = address - base + image_base
            best = None
            for start, symbol in symbols:
                if start > at:
                    break
                best = symbol
            return best
    return None


def stack_functions(dump):
    """The crashing function and the program's functions whose return
    addresses lie on the crashing thread's stack, innermost first."""
    tid, code, address, context = dump["exception"]
    names = [function_at(address, dump)]
    rsp = struct.unpack_from("<Q", context, 0x98)[0] if len(context) >= 0x100 else 0
    start, stack, _ = dump["threads"].get(tid, (0, b"", b""))
    for offset in range(max(0, rsp - start), len(stack) - 7, 8):
        name = function_at(struct.unpack_from("<Q", stack, offset)[0], dump)
        if name and name not in names:
            names.append(name)
    return [n for n in names if n]


# --- The crashes ---------------------------------------------------------------
# kind, the exception code, the crash description's start and end, the
# function the exception is in, a function further up the stack, the
# breadcrumb the report carries (or None).
CRASHES = [
    ("nullwrite", 0xC0000005, "GUI-AccessViolation-Win", "-kestrova.exe-MAINGloIni1", "CrashTestNullWrite",
     "RunCrashTest", None),
    ("outofmemory", 0xC0000005, "GUI-AccessViolation-Win", "-kestrova.exe-MAINGloIni1", "CrashTestOutOfMemory",
     "RunCrashTest", "id%253DLMallocFail%2526th%253DMAIN"),
]

try:
    for kind, code, xi_start, xi_end, crashed_in, caller, breadcrumb in CRASHES:
        for path in (report_dump, opened):
            if os.path.exists(path):
                os.remove(path)
        del uploads[:]
        program = subprocess.Popen([wine_run, exe, "-crashtest", kind], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        asked = wait_for(lambda: visible_box("Abnormal Execution Problem"), 90)
        check(asked, f"{kind}: the crash asks for a report")
        check(os.path.exists(report_dump), f"{kind}: the dump is written before the question")
        answer_box("Abnormal Execution Problem", "Report Bug")
        code_seen = wait_end(program, 90)
        check(code_seen == 1, f"{kind}: the crashed program ends with exit code 1 ({code_seen})")
        check(len(uploads) == 1, f"{kind}: one dump reached the server ({len(uploads)})")
        if not uploads or not os.path.exists(report_dump):
            continue
        path, name, body = uploads[0]
        with open(report_dump, "rb") as f:
            local = f.read()
        check(path == "/dumps" and re.fullmatch(r"\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d-\d{4}\.dmp", name or ""),
              f"{kind}: the upload is named by its UTC time ({path} {name})")
        check(body == local, f"{kind}: the server received the dump intact ({len(body)} of {len(local)} bytes)")
        page = pages()
        check(len(page) == 1, f"{kind}: the bug page was opened once ({len(page)})")
        if page:
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(page[0]).query)
            xi = query.get("xi", [""])[0]
            check(xi.startswith(xi_start) and xi.endswith(xi_end), f"{kind}: the report names the crash ({xi})")
            data = urllib.parse.unquote(query.get("data", [""])[0])
            check(data.startswith("dump=" + name + "&memfrhp="), f"{kind}: the summary names the upload")
            check("&svnr=819587&" in data and "&osver=" in data, f"{kind}: the summary describes the machine")
            if breadcrumb:
                check(breadcrumb in page[0], f"{kind}: the report carries the breadcrumb ({query.get('rdf')})")
        dump = read_dump(body)
        check(dump["exception"][1] == code, f"{kind}: the dump holds exception {dump['exception'][1]:#x}")
        names = stack_functions(dump)
        check(names and crashed_in in names[0], f"{kind}: the dump's stack starts in {crashed_in} ({names[:4]})")
        check(any(caller in n for n in names[1:] or names), f"{kind}: {caller} is on the stack ({names[:6]})")

    # --- "No" sends nothing -------------------------------------------------
    for path in (report_dump, opened):
        if os.path.exists(path):
            os.remove(path)
    del uploads[:]
    program = subprocess.Popen([wine_run, exe, "-crashtest", "nullwrite"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    check(wait_for(lambda: visible_box("Abnormal Execution Problem"), 90), "a crash asks again")
    answer_box("Abnormal Execution Problem", "No")
    check(wait_end(program, 90) == 1, "after No the crashed program ends")
    check(not uploads and not pages(), f"after No nothing is sent ({len(uploads)} uploads, {pages()})")

    # --- An invalid parameter, a killed run and the next start ---------------
    for path in (report_dump, kept_dump, opened):
        if os.path.exists(path):
            os.remove(path)
    del uploads[:]
    program = subprocess.Popen([wine_run, exe, "-crashtest", "invalidparameter"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ended = wait_end(program, 120)
    check(ended == 3, f"the run with the invalid parameter ends without its clean end ({ended})")
    check(os.path.exists(kept_dump) and os.path.getsize(kept_dump) > 0, "the invalid parameter kept a dump")
    kept = open(kept_dump, "rb").read() if os.path.exists(kept_dump) else b""
    locks = glob.glob(os.path.join(prefix, "drive_c/users/*/Temp/_kestrova_rl_*"))
    check(len(locks) == 1, "the run lock stays behind")

    program = subprocess.Popen([wine_run, exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check(wait_for(lambda: visible_box("Abnormal Termination Detected"), 90), "the next start asks about the last run")
    answer_box("Abnormal Termination Detected", "It Crashed")
    check(wait_for(lambda: visible_box("Abnormal Termination Detected"), 30), "it then offers a report")
    answer_box("Abnormal Termination Detected", "Report Bug")
    check(wait_for(lambda: uploads, 60), "the kept dump reached the server")
    if uploads:
        check(uploads[0][2] == kept, "the server received the kept dump intact")
    check(wait_for(pages, 30) and "xi=InvalidParameter-Win" in pages()[0], f"the report says InvalidParameter ({pages()})")
    check(not os.path.exists(kept_dump), "the sent dump is deleted")
    check(wait_for(main_windows, 90), "the editor goes on to its main window")
    close_editors(program)
    check(not glob.glob(os.path.join(prefix, "drive_c/users/*/Temp/_kestrova_rl_*")),
          "a clean end removes the run lock")
finally:
    for name, value in saved.items():
        if value is None:
            reg("delete", key, "/v", name, "/f")
        else:
            reg("add", key, "/v", name, "/d", value, "/f")
    if not had_breadcrumb:
        reg("delete", product + r"\RDF", "/f")
    if crash_check:
        reg("add", product + r"\Settings", "/v", "VersionCheckAfterCrash", "/d", crash_check.group(1).strip(), "/f")
    else:
        reg("delete", product + r"\Settings", "/v", "VersionCheckAfterCrash", "/f")
    server.shutdown()

sys.exit(1 if failures else 0)
