#!/usr/bin/env python3
"""Checks the formatter's escapes with Python's own code: every %J output must
parse as a JSON string giving back the text, every %U output must decode with
urllib.parse.unquote to the text, %H must unescape with html.unescape, and the
URL decoders must agree with urllib.parse on what urllib.parse encoded, and
the OAuth percent-encoding must equal urllib.parse.quote with nothing but the
unreserved characters kept."""
import html
import json
import os
import random
import re
import subprocess
import sys
import urllib.parse

wine_run, probe, workdir = sys.argv[1:4]
in_path = os.path.join(workdir, "escape_in.txt")
out_path = os.path.join(workdir, "escape_out.txt")


def windows(path):
    return "Z:" + path.replace("/", "\\")


def units(text):
    """The UTF-16 code units of a str that may hold lone surrogates."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [int.from_bytes(data[i:i + 2], "little") for i in range(0, len(data), 2)]


def from_units(values):
    return b"".join(v.to_bytes(2, "little") for v in values).decode("utf-16-le", "surrogatepass")


def as_utf8_text(text):
    """What the system converter makes of the text: lone surrogates become U+FFFD."""
    out, u, i = [], units(text), 0
    while i < len(u):
        if 0xD800 <= u[i] <= 0xDBFF and i + 1 < len(u) and 0xDC00 <= u[i + 1] <= 0xDFFF:
            out += u[i:i + 2]
            i += 2
        elif 0xD800 <= u[i] <= 0xDFFF:
            out.append(0xFFFD)
            i += 1
        else:
            out.append(u[i])
            i += 1
    return from_units(out)


def url_units_text(text):
    """The UTF-16 URL encoder's reading: a surrogate goes with the unit after
    it (whatever it is), one that ends the text is dropped."""
    out, u, i = [], units(text), 0
    while i < len(u):
        if 0xD800 <= u[i] <= 0xDFFF:
            if i + 1 == len(u):
                break
            out.append(as_utf8_text(from_units(u[i:i + 2])))
            i += 2
        else:
            out.append(from_units([u[i]]))
            i += 1
    return "".join(out)


rng = random.Random(20261214)
texts = [
    "",
    "plain",
    "".join(chr(c) for c in range(1, 128)),
    "quote \" backslash \\ slash / tab \t nl \n cr \r bs \b ff \f",
    "caf\u00e9 \u20ac \U0001F600 \u2028\u2029 \ufeff \uffff",
    "a\ud800",            # lone high surrogate at the end
    "\ud800z",            # lone high surrogate before a character
    "x\udc00y",           # lone low surrogate
    "\udc00\ud83d\ude00",  # stray low surrogate before a pair
    "<p class='x'>&amp; \"q\"</p>",
]
pool = [chr(c) for c in range(1, 0x80)] + ["\u00e9", "\u0416", "\u4e2d", "\U0001F680", "\ud801", "\udc37", "\ufffd"]
for _ in range(200):
    texts.append("".join(rng.choice(pool) for _ in range(rng.randint(1, 60))))

decodes = [
    "a+b%20c", "%41%00B", "%e2%82%ac%F0%9F%98%80", "100%25", "%7E~",
    urllib.parse.quote("caf\u00e9 \u20ac/?&=", safe=""),
    urllib.parse.quote_plus("x y+z \U0001F600"),
]
for _ in range(100):
    text = "".join(rng.choice(pool[:-3] + ["\U0001F680"]) for _ in range(rng.randint(1, 25)))
    decodes.append(urllib.parse.quote_plus(text, safe=rng.choice(["", "/", "!~"])))

# Bytes, not texts: the OAuth encoder works on the bytes it is given (any
# byte but 0, which ends the text).
oauth = [b"", b"~-._", b"a b", b"\xe9", b"caf\xc3\xa9 &=/?+%", bytes(range(1, 256))]
for _ in range(100):
    oauth.append(bytes(rng.randint(1, 255) for _ in range(rng.randint(1, 40))))

with open(in_path, "w", newline="\n") as f:
    for t in texts:
        f.write("E " + "".join("%02x" % b for b in t.encode("utf-16-le", "surrogatepass")) + "\n")
    for d in decodes:
        f.write("D " + d.encode("ascii").hex() + "\n")
    for o in oauth:
        f.write("O " + o.hex() + "\n")
if os.path.exists(out_path):
    os.remove(out_path)
subprocess.run([wine_run, probe, windows(in_path), windows(out_path)], check=True)
lines = open(out_path, "r").read().split("\n")[:-1]
total = len(texts) + len(decodes) + len(oauth)
assert len(lines) == total, "expected %d lines, got %d" % (total, len(lines))

URL = re.compile(r"^(?:[A-Za-z0-9!\-._~]|%[0-9A-F]{2})*$")
failures = []


def check(ok, what, text, got):
    if not ok:
        failures.append("%s of %r gave %r" % (what, text, got))


for text, line in zip(texts, lines):
    j8, jw, u8, uw, h8 = [bytes.fromhex(x) for x in line.split("\t")]
    utf8_text = as_utf8_text(text)
    j8 = j8.decode("utf-8")
    try:
        check(json.loads(j8) == utf8_text, "8-bit %J", text, j8)
    except ValueError as e:
        check(False, "8-bit %J (" + str(e) + ")", text, j8)
    jw = jw.decode("utf-16-le", "surrogatepass")
    try:
        check(units(json.loads(jw)) == units(text), "UTF-16 %J", text, jw)
    except ValueError as e:
        check(False, "UTF-16 %J (" + str(e) + ")", text, jw)
    u8 = u8.decode("ascii")
    check(URL.match(u8) and urllib.parse.unquote(u8, errors="strict") == utf8_text, "8-bit %U", text, u8)
    uw = uw.decode("utf-16-le")
    check(URL.match(uw) and urllib.parse.unquote(uw, errors="strict") == url_units_text(text),
          "UTF-16 %U", text, uw)
    h8 = h8.decode("utf-8")
    if "\r" not in text and "\n" not in text:
        check(not re.search(r"[<>\"']", h8) and html.unescape(h8) == utf8_text, "8-bit %H", text, h8)

for encoded, line in zip(decodes, lines[len(texts):]):
    da, dw = [bytes.fromhex(x) for x in line.split("\t")]
    expect_bytes = urllib.parse.unquote_to_bytes(encoded.replace("+", " ")).replace(b"\0", b"")
    check(da == expect_bytes, "UrlDecodeA260", encoded, da)
    dw = dw.decode("utf-16-le")
    check(dw == urllib.parse.unquote_plus(encoded, errors="strict").replace("\0", ""), "UrlDecodeW260", encoded, dw)

for raw, line in zip(oauth, lines[len(texts) + len(decodes):]):
    got = bytes.fromhex(line).decode("ascii")
    check(got == urllib.parse.quote(raw, safe="~"), "OAuthPercentEncode", raw, got)

for f in failures[:20]:
    print(f)
print("%d texts, %d decodes, %d OAuth texts, %d failures" % (len(texts), len(decodes), len(oauth), len(failures)))
sys.exit(1 if failures else 0)
