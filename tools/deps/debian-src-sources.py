#!/usr/bin/env python3
"""Prints a deb822 sources file with a deb-src entry for every Debian archive
that the system's apt sources use for binary packages (same URIs, suites,
components and keys), so that 'apt-get source' fetches the very release the
machine installs from. Reads the files named on the command line."""
import re
import sys


def stanzas_822(text):
    block = {}
    key = None
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if block:
                yield block
            block, key = {}, None
            continue
        if line[0] in " \t" and key:
            block[key] += "\n" + line
            continue
        key, _, value = line.partition(":")
        key = key.strip()
        block[key] = value.strip()
    if block:
        yield block


ONE_LINE = re.compile(r"^deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s+(.+)$")


def stanzas_one_line(text):
    for line in text.splitlines():
        m = ONE_LINE.match(line.split("#", 1)[0].strip())
        if not m:
            continue
        options = dict(w.split("=", 1) for w in (m.group(1) or "").split() if "=" in w)
        block = {"Types": "deb", "URIs": m.group(2), "Suites": m.group(3),
                 "Components": m.group(4).strip()}
        if "signed-by" in options:
            block["Signed-By"] = options["signed-by"]
        yield block


def main():
    out = []
    seen = set()
    for path in sys.argv[1:]:
        try:
            text = open(path, encoding="utf-8").read()
        except OSError:
            continue
        blocks = stanzas_822(text) if path.endswith(".sources") else stanzas_one_line(text)
        for b in blocks:
            if "deb" not in b.get("Types", "").split():
                continue
            if b.get("Enabled", "yes").lower() == "no":
                continue
            # Only Debian's own archives: third-party repositories rarely
            # publish sources, and the dependencies come from Debian alone.
            uris = [u for u in b.get("URIs", "").split() if "debian" in u]
            if not uris:
                continue
            key = (" ".join(uris), b.get("Suites", ""), b.get("Components", ""))
            if key in seen:
                continue
            seen.add(key)
            entry = ["Types: deb-src", "URIs: " + " ".join(uris),
                     "Suites: " + b.get("Suites", ""),
                     "Components: " + b.get("Components", "main")]
            if "Signed-By" in b:
                entry.append("Signed-By: " + b["Signed-By"])
            out.append("\n".join(entry))
    if not out:
        sys.stderr.write("no Debian archive found in the apt sources\n")
        return 1
    print("\n\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
