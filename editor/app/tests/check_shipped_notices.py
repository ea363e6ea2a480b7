#!/usr/bin/env python3
"""The notices the build wrote into the program's source say, byte for byte
after the C++ escapes, what the copyright files of the components' Debian
source packages say (found again the way the build finds them).

Arguments: tools/gather-notices.py, the deps folder, the generated source."""
import importlib.util
import re
import sys

gatherer, deps, source = sys.argv[1:4]
spec = importlib.util.spec_from_file_location("gather_notices", gatherer)
gather = importlib.util.module_from_spec(spec)
spec.loader.exec_module(gather)

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def unescape(literal):
    out, i = [], 0
    simple = {"\\": "\\", '"': '"', "r": "\r", "n": "\n", "t": "\t"}
    while i < len(literal):
        c = literal[i]
        if c != "\\":
            out.append(c)
            i += 1
        elif literal[i + 1] in simple:
            out.append(simple[literal[i + 1]])
            i += 2
        elif literal[i + 1] == "u":
            out.append(chr(int(literal[i + 2:i + 6], 16)))
            i += 6
        else:  # \U
            out.append(chr(int(literal[i + 2:i + 10], 16)))
            i += 10
    return "".join(out)


text = open(source, encoding="utf-8").read()
notices = {}
for index, body in re.findall(r'const wchar_t kShippedNotice(\d+)\[\] =\n((?:    L"(?:[^"\\]|\\.)*"\n?)+);', text):
    notices[int(index)] = "".join(unescape(part) for part in re.findall(r'L"((?:[^"\\]|\\.)*)"', body))
check(len(notices) == len(gather.COMPONENTS), "one notice per shipped component")

versions = gather.cache_versions(deps)
cache = next(iter(versions.values()))[1]
for index, (name, package, lead) in enumerate(gather.COMPONENTS):
    notice = notices.get(index, "")
    m = re.search(r"From the copyright file of the Debian source package (\S+) (\S+):\r\n\r\n", notice)
    if not check(bool(m) and m.group(1) == package, f"{name}: names its source package"):
        continue
    data = gather.copyright_text(package, m.group(2), cache).decode("utf-8")
    expected = data.replace("\r\n", "\n").rstrip("\n").replace("\n", "\r\n") + "\r\n"
    check(notice[m.end():] == expected, f"{name}: the copyright file of {package} {m.group(2)} as Debian has it")
    check(notice.startswith(name + "\r\n" + lead + "\r\n"), f"{name}: its own lead first")

sys.exit(1 if failures else 0)
