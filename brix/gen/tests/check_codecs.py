#!/usr/bin/env python3
"""Checks the XML and JSON readers, the JSON writer, base64, LZW and zlib
against independent implementations: Python's xml.dom.minidom, json and zlib
modules, coreutils' base64 and ImageMagick.

Usage: check_codecs.py AREA WINE_RUN PROBE WORKDIR DATADIR
AREA is one of xml, json, base64, lzw, zlib."""
import base64
import glob
import json
import math
import os
import random
import shutil
import subprocess
import sys
import xml.dom.minidom
import xml.parsers.expat
import zlib

area, wine_run, probe, workdir, datadir = sys.argv[1:6]
workdir = os.path.join(workdir, "codecs_" + area)
os.makedirs(workdir, exist_ok=True)
failures = []


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_probe(*args):
    """Runs the probe; paths (arguments that exist or live in workdir) are
    handed over as Windows paths."""
    converted = [windows(a) if a.startswith("/") else a for a in args]
    done = subprocess.run([wine_run, probe] + converted, capture_output=True)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode("utf-8", "replace")[-2000:])
        raise SystemExit(f"probe {args[0]} failed with {done.returncode}")


def path(name):
    return os.path.join(workdir, name)


def check(condition, message):
    if not condition:
        failures.append(message)


def run_lines(command, docs):
    """Sends documents (bytes) to the probe, one hex line each; returns the
    probe's JSON lines."""
    with open(path(command + "_in.txt"), "w") as f:
        for doc in docs:
            f.write(doc.hex() + "\n")
    run_probe(command, path(command + "_in.txt"), path(command + "_out.txt"))
    with open(path(command + "_out.txt"), encoding="utf-8") as f:
        return [json.loads(line) for line in f.read().splitlines()]


def corpus(*patterns):
    files = []
    for pattern in patterns:
        files += sorted(glob.glob(os.path.join(datadir, pattern)))
    return [(os.path.basename(f), open(f, "rb").read()) for f in files]


# --- XML -------------------------------------------------------------------


def merge_texts(children):
    out = []
    for child in children:
        if isinstance(child, str):
            if not child:
                continue
            if out and isinstance(out[-1], str):
                out[-1] += child
                continue
        out.append(child)
    return out


def ours_canonical(node):
    """Our tree as elements and merged texts; comments, declarations and
    processing instructions dropped, CDATA sections as text."""
    if isinstance(node, str):
        return node
    children = []
    for child in node["c"]:
        if isinstance(child, str):
            children.append(child)
        elif child["n"] == "![CDATA[":
            children += [c for c in child["c"] if isinstance(c, str)]
        elif child["n"].startswith(("!", "?")):
            continue
        else:
            children.append(ours_canonical(child))
    return {"n": node["n"], "a": node["a"], "c": merge_texts(children)}


def minidom_canonical(node):
    children = []
    for child in node.childNodes:
        if child.nodeType in (child.TEXT_NODE, child.CDATA_SECTION_NODE):
            children.append(child.data)
        elif child.nodeType == child.ELEMENT_NODE:
            children.append(minidom_canonical(child))
    return {"n": node.tagName, "a": dict(node.attributes.items()), "c": merge_texts(children)}


def document_element(tree):
    for node in tree:
        if isinstance(node, dict) and not node["n"].startswith(("!", "?")):
            return node
    return None


def check_xml():
    docs = corpus("*.xml", "*.svg")
    docs += [
        ("inline-entities", b"<r a='&lt;&amp;&gt;' b=\"&#x1F600;&#65;\">&#x10000;&#1114111;&#xFFFD;</r>"),
        ("inline-empty", b"<r/>"),
    ]
    results = run_lines("xml", [d for _, d in docs])
    for (name, doc), ours in zip(docs, results):
        expected = minidom_canonical(xml.dom.minidom.parseString(doc).documentElement)
        check(ours["error"] == "", f"xml {name}: unexpected error {ours['error']!r}")
        got = document_element(ours["tree"])
        check(got is not None and ours_canonical(got) == expected,
              f"xml {name}: tree differs\n ours: {got and ours_canonical(got)}\n python: {expected}")

    # Malformed and truncated documents: Python refuses them, and so must we.
    bad = [b"<a><b></a>", b"<a>", b"</a>", b"<a b='1'", b"<a>&bogus text</a>", b"<a>< b</a>",
           b"<a><!-- open</a>", b"<a><![CDATA[x</a>"]
    for name, doc in docs[:3]:
        start = doc.index(b"<" + xml.dom.minidom.parseString(doc).documentElement.tagName.encode())
        end = doc.rindex(b">")
        random.seed(len(doc))
        for cut in sorted(random.sample(range(start + 1, end), 25)) + [end]:
            bad.append(doc[:cut])
    # Well-formed but nested far too deeply for us: refused, never a crash.
    depth = 100000
    bad.append(b"<a>" * depth + b"</a>" * depth)
    results = run_lines("xml", bad)
    for doc, ours in zip(bad[:-1], results):
        try:
            xml.dom.minidom.parseString(doc)
            python_refuses = False
        except xml.parsers.expat.ExpatError:
            python_refuses = True
        check(python_refuses, f"xml: Python accepts {doc[:60]!r}")
        check(ours["error"] != "", f"xml: no error for {doc[:60]!r}... ({len(doc)} bytes)")
    check("nested more than" in results[-1]["error"], "xml: deep nesting not refused: " + results[-1]["error"])


# --- JSON ------------------------------------------------------------------


def from_ours(value):
    if isinstance(value, dict) and "object" in value:
        check(value["elements"] == [], "json: object with unnamed values")
        return {name: from_ours(v) for name, v in value["object"]}
    if isinstance(value, dict) and "array" in value:
        check(value["array"] == [], "json: array with named values")
        return [from_ours(v) for v in value["elements"]]
    return value


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b or math.isclose(a, b, rel_tol=1e-15)
    if isinstance(a, dict) and isinstance(b, dict):
        return list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) == type(b) and a == b


def check_json():
    docs = corpus("*.json")
    docs += [("inline-number", b"42"), ("inline-array", b" [ 1 , \"a\" , { \"b\" : [ ] } ] "),
             ("inline-nested", b"{\"a\":{\"b\":{\"c\":[[[\"d\"]]]}}}")]
    results = run_lines("json", [d for _, d in docs])
    for (name, doc), ours in zip(docs, results):
        expected = json.loads(doc)
        check(ours["result"] == 0 and ours["wresult"] == 0, f"json {name}: result {ours['result']} {ours['errors']}")
        check(same(from_ours(ours["a"]), expected), f"json {name}: 8-bit tree differs\n {ours['a']}\n {expected}")
        check(same(from_ours(ours["w"]), expected), f"json {name}: UTF-16 tree differs\n {ours['w']}")

    bad = [b"[tru]", b"[\"\\u12x4\"]", b"{\"a\":\"x", b"[1,,2]", b"1 2", b"", b"@", b"{\"a\":[1,2}", b"[\"a\"",
           b"[" * 100000 + b"]" * 100000]
    for name, doc in docs:
        end = doc.rstrip().rindex(doc.rstrip()[-1:])
        if doc.strip()[:1] in (b"{", b"["):
            random.seed(len(doc))
            bad += [doc[:cut] for cut in sorted(random.sample(range(1, end), min(20, end - 1)))]
    results = run_lines("json", bad)
    for doc, ours in zip(bad, results):
        try:
            json.loads(doc)
            python_refuses = False
        except (ValueError, RecursionError):
            python_refuses = True
        check(python_refuses, f"json: Python accepts {doc[:60]!r}")
        check(ours["result"] == 2 and ours["wresult"] == 2 and ours["errors"].startswith("Error near("),
              f"json: {doc[:60]!r} gave {ours['result']}/{ours['wresult']} {ours['errors']!r}")
    check("Nesting is too deep." in results[9]["errors"], "json: deep nesting")

    # What the writer writes parses in Python and means what was written.
    strings = ["", "plain", "q\"uote\\back/slash", "\x01\x1f\x7f", "tab\tnl\ncr\r", "\u00e9\u20ac", "\U0001F600",
               "</script>", "x" * 1000]
    with open(path("write_in.txt"), "w") as f:
        for s in strings:
            f.write(s.encode("utf-16-le").hex() + "\n")
    run_probe("jsonwrite", path("write_in.txt"), path("write_out.json"))
    written = open(path("write_out.json"), "rb").read()
    expected = {"items": strings, "count": len(strings), "flag": True, "limit": -3, "nested \"name\"": {"e": []}}
    check(json.loads(written) == expected, f"json writer: {written[:200]!r}")
    check(b" " not in written.replace(b"nested \\\"name", b""), "json writer: blanks in compact output")


# --- base64 ----------------------------------------------------------------


def check_base64():
    if not shutil.which("base64"):
        raise SystemExit("coreutils base64 is missing")
    random.seed(64)
    for size, flags in [(0, 0), (1, 0), (2, 1), (57, 0), (58, 0), (114, 2), (1000, 0), (4097, 3)]:
        data = bytes(random.randrange(256) for _ in range(size))
        with open(path("in.bin"), "wb") as f:
            f.write(data)
        run_probe("base64", path("in.bin"), path("out.txt"), str(flags))
        ours = open(path("out.txt"), "rb").read().decode("ascii")
        wrap = "0" if flags & 2 else "76"
        lines = subprocess.run(["base64", "-w", wrap, path("in.bin")], capture_output=True, check=True,
                               text=True).stdout.split("\n")
        lines = [line for line in lines if line]
        expected = "\r\n".join(lines)
        if not flags & 2 and size and size % 57 == 0:
            expected += "\r\n"
        if flags & 1:
            expected = expected.replace("=", "")
        check(ours == expected, f"base64 of {size} bytes, flags {flags}: {ours[-40:]!r} vs {expected[-40:]!r}")
        check(base64.b64decode(ours.replace("\r\n", "") + "=" * (-len(ours.replace("\r\n", "")) % 4)) == data,
              f"base64 of {size} bytes does not decode back")


# --- LZW in GIF ------------------------------------------------------------


def gif_file(width, height, palette, min_code_size, codes):
    table_bits = max(1, (len(palette) - 1).bit_length())
    colours = b"".join(bytes(c) for c in palette) + b"\0\0\0" * ((1 << table_bits) - len(palette))
    out = b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0x80 | (table_bits - 1), 0, 0]) + colours
    out += b"\x2c" + (0).to_bytes(4, "little") + width.to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0"
    out += bytes([min_code_size])
    for i in range(0, len(codes), 255):
        block = codes[i:i + 255]
        out += bytes([len(block)]) + block
    return out + b"\0\x3b"


def read_gif(data):
    """Palette, minimum code size, code bytes, width and height of the first image."""
    width, height = int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little")
    packed, pos = data[10], 13
    palette = []
    if packed & 0x80:
        n = 2 << (packed & 7)
        palette = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(n)]
        pos += 3 * n
    while data[pos] == 0x21:
        pos += 2
        while data[pos]:
            pos += data[pos] + 1
        pos += 1
    assert data[pos] == 0x2C, "no image descriptor"
    flags = data[pos + 9]
    assert not flags & 0x40, "interlaced"
    pos += 10
    if flags & 0x80:
        n = 2 << (flags & 7)
        palette = [tuple(data[pos + 3 * i:pos + 3 * i + 3]) for i in range(n)]
        pos += 3 * n
    min_code_size = data[pos]
    pos += 1
    codes = b""
    while data[pos]:
        codes += data[pos + 1:pos + 1 + data[pos]]
        pos += data[pos] + 1
    return palette, min_code_size, codes, width, height


def check_lzw():
    if not shutil.which("convert") or b"stand-in" in subprocess.run(["convert", "-version"], capture_output=True).stdout:
        raise SystemExit("ImageMagick is missing")
    random.seed(12)
    images = [
        (61, 37, 2, [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)],
         lambda x, y: (x * 3 + y // 4) % 4),
        (200, 150, 8, [(i, 255 - i, (i * 7) % 256) for i in range(256)], lambda x, y: random.randrange(256)),
        (128, 64, 8, [(i, i, i) for i in range(256)], lambda x, y: (x // 8 + y // 8) % 256),
    ]
    for width, height, m, palette, pixel in images:
        indices = bytes(pixel(x, y) for y in range(height) for x in range(width))
        with open(path("indices.bin"), "wb") as f:
            f.write(indices)
        run_probe("lzw", path("indices.bin"), path("codes.bin"), str(m))
        with open(path("image.gif"), "wb") as f:
            f.write(gif_file(width, height, palette, m, open(path("codes.bin"), "rb").read()))
        rgb = subprocess.run(["convert", path("image.gif"), "-depth", "8", "rgb:-"], capture_output=True)
        expected = b"".join(bytes(palette[i]) for i in indices)
        check(rgb.returncode == 0 and rgb.stdout == expected,
              f"lzw {width}x{height} m={m}: ImageMagick shows other pixels ({rgb.stderr[-300:]!r})")

        # The other way: ImageMagick's GIF, decoded by us.
        with open(path("source.ppm"), "wb") as f:
            f.write(b"P6 %d %d 255\n" % (width, height) + expected)
        subprocess.run(["convert", path("source.ppm"), "-interlace", "none", path("magick.gif")], check=True)
        gif_palette, gif_m, codes, w, h = read_gif(open(path("magick.gif"), "rb").read())
        with open(path("magick_codes.bin"), "wb") as f:
            f.write(codes)
        run_probe("unlzw", path("magick_codes.bin"), path("decoded.bin"), str(gif_m))
        decoded = open(path("decoded.bin"), "rb").read()
        # ImageMagick may have reduced the colours: compare with its own reading.
        magick = subprocess.run(["convert", path("magick.gif"), "-depth", "8", "rgb:-"], capture_output=True,
                                check=True).stdout
        check((w, h) == (width, height) and len(decoded) == w * h and
              b"".join(bytes(gif_palette[i]) for i in decoded) == magick,
              f"lzw: ImageMagick's {width}x{height} GIF decodes to other pixels")


# --- zlib ------------------------------------------------------------------


def check_zlib():
    random.seed(9)
    text = b"".join(b"line %d of a fairly repetitive response body\r\n" % i for i in range(20000))
    for name, data in [("empty", b""), ("one", b"x"), ("text", text),
                       ("noise", bytes(random.randrange(256) for _ in range(100000)))]:
        with open(path("in.bin"), "wb") as f:
            f.write(data)
        run_probe("zlib", path("in.bin"), path("out.z"))
        packed = open(path("out.z"), "rb").read()
        check(packed[:2] == b"\x78\xda", f"zlib {name}: not a level-9 zlib header: {packed[:2]!r}")
        try:
            check(zlib.decompress(packed) == data, f"zlib {name}: decompresses to other data")
        except zlib.error as e:
            check(False, f"zlib {name}: {e}")


{"xml": check_xml, "json": check_json, "base64": check_base64, "lzw": check_lzw, "zlib": check_zlib}[area]()
for failure in failures:
    print("FAIL:", failure)
print(f"{area}: {'failed' if failures else 'passed'}")
sys.exit(1 if failures else 0)
