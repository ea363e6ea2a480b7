#!/usr/bin/env python3
"""Checks parameter strings against Python's urllib.parse: what the map
writes must read back with parse_qsl as the map's entries in key order, and
what urlencode writes must parse (UTF-16 and 8-bit parsers) into its
entries, repeated names included."""
import os
import random
import subprocess
import sys
import urllib.parse

wine_run, probe, workdir = sys.argv[1:4]
in_path = os.path.join(workdir, "param_in.txt")
out_path = os.path.join(workdir, "param_out.txt")


def windows(path):
    return "Z:" + path.replace("/", "\\")


def utf16(text):
    return text.encode("utf-16-le")


rng = random.Random(20261214)
pool = ([chr(c) for c in range(1, 0x80)] * 2 + ["\u00e9", "\u0416", "\u4e2d", "\uff0b", "\U0001F680", "\U0001F600"]
        + list("&=+% "))


def text(lo):
    return "".join(rng.choice(pool) for _ in range(rng.randint(lo, 12)))


writes = [[("b", "x y"), ("a", "\u00e9"), ("c", "")]]
for _ in range(150):
    entries = {}
    for _ in range(rng.randint(0, 8)):
        entries[text(1)] = text(0)
    writes.append(list(entries.items()))

parses = [[("a", "1"), ("k", "1"), ("k", "2"), ("v", "a=b"), ("s", "x y+z")]]
for _ in range(150):
    names = [text(1) for _ in range(rng.randint(1, 4))]
    parses.append([(rng.choice(names), text(0)) for _ in range(rng.randint(1, 8))])

with open(in_path, "w", newline="\n") as f:
    for entries in writes:
        f.write("S " + " ".join("%s %s" % (utf16(k).hex(), utf16(v).hex()) for k, v in entries) + "\n")
    for entries in parses:
        f.write("P " + urllib.parse.urlencode(entries).encode("ascii").hex() + "\n")
if os.path.exists(out_path):
    os.remove(out_path)
subprocess.run([wine_run, probe, windows(in_path), windows(out_path)], check=True)
lines = open(out_path, "r").read().split("\n")[:-1]
assert len(lines) == len(writes) + len(parses), "expected %d lines, got %d" % (len(writes) + len(parses), len(lines))

failures = []


def entries_of(field, decode):
    if not field:
        return []
    pairs = []
    for item in field.split(","):
        k, v = item.split(":")
        pairs.append((decode(bytes.fromhex(k)), decode(bytes.fromhex(v))))
    return pairs


for entries, line in zip(writes, lines):
    written = bytes.fromhex(line).decode("ascii")
    expected = sorted(entries, key=lambda e: e[0].encode("utf-16-be"))
    got = urllib.parse.parse_qsl(written, keep_blank_values=True, strict_parsing=bool(written), errors="strict")
    if got != expected:
        failures.append("wrote %r for %r" % (written, entries))

for entries, line in zip(parses, lines[len(writes):]):
    wide_field, byte_field = line.split("\t")
    # Equal names keep their order: sorted() is stable.
    want_wide = sorted(entries, key=lambda e: e[0].encode("utf-16-be"))
    want_bytes = sorted(entries, key=lambda e: e[0].encode("utf-8"))
    got_wide = entries_of(wide_field, lambda b: b.decode("utf-16-le"))
    got_bytes = entries_of(byte_field, lambda b: b.decode("utf-8"))
    if got_wide != want_wide:
        failures.append("UTF-16 parse of %r gave %r" % (urllib.parse.urlencode(entries), got_wide))
    if got_bytes != want_bytes:
        failures.append("8-bit parse of %r gave %r" % (urllib.parse.urlencode(entries), got_bytes))

for f in failures[:20]:
    print(f)
print("%d written, %d parsed, %d failures" % (len(writes), len(parses), len(failures)))
sys.exit(1 if failures else 0)
