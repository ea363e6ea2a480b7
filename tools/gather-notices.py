#!/usr/bin/env python3
"""Writes the C++ source that registers the notices of the outside components
the program ships (product/LNotices.h), each with the copyright file of the
component's Debian source package, in the version the build uses.

    gather-notices.py DEPS-FOLDER OUT.cpp

The versions come from DEPS-FOLDER/.installed (the dependency cache's build
folders that tools/deps/build-windows-deps installed) and, for the parts taken
ready-made from Debian's mingw-w64 packages (zlib and the runtime linked into
every program), from dpkg. A copyright file is taken from the dependency
cache's "notices" folder, else from an installed binary package of the same
source package and version (/usr/share/doc/<package>/copyright is Debian's
debian/copyright of the source package), else from the source package's
Debian archive fetched through the cache's private apt lists; what was found
is kept in the cache for later builds. A component without its text ends the
build with an error naming it.
"""

import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.request
import gzip

# In the order the About panel lists them: (name, source package, lead text).
COMPONENTS = [
    ("FFmpeg", "ffmpeg",
     "This program uses the FFmpeg libraries (avcodec-59.dll, avformat-59.dll, avutil-57.dll, "
     "swscale-6.dll, swresample-4.dll), licensed under the GNU Lesser General Public License "
     "version 2.1 or later, and its encoder programs \"aacenc3\" and the sound decoder programs "
     "run over them."),
    ("x264", "x264",
     "This program may use the H.264 encoder program \"x264enc5\" and x264.exe, built on the "
     "x264 library, licensed under the GNU General Public License version 2 or later."),
    ("LAME", "lame",
     "This program may use the MP3 encoder programs \"mp3el\" and \"mp3el2\", built on the LAME "
     "MP3 encoding library, licensed under the GNU Library General Public License version 2 or "
     "later."),
    ("opencore-amr", "opencore-amr",
     "This program may use the AMR-NB encoder program \"amrenc2\", built on the opencore-amr "
     "library, licensed under the Apache License version 2.0."),
    ("OpenJPEG", "openjpeg2",
     "This program uses the OpenJPEG library (libopenjp2.dll) for JPEG 2000 images."),
    ("GLEW", "glew",
     "This program uses the OpenGL Extension Wrangler library (glew32.dll)."),
    ("libwebp", "libwebp",
     "This program uses the WebP tools (cwebp.exe, dwebp.exe) of libwebp."),
    ("libpgf", "libpgf",
     "This program uses the PGF codec (in libpgf3.dll), licensed under the GNU Lesser General "
     "Public License version 2.1 or later."),
    ("zlib", "libz-mingw-w64",
     "This program uses the zlib compression library (zlib1.dll)."),
    ("mingw-w64", "mingw-w64",
     "This program and its helper programs contain the mingw-w64 runtime (including the "
     "winpthreads library)."),
]
# Ready-made Debian packages: source package -> a binary package giving the version.
FROM_DPKG = {"libz-mingw-w64": "libz-mingw-w64", "mingw-w64": "mingw-w64-x86-64-dev"}


def fail(text):
    sys.stderr.write("gather-notices: %s\n" % text)
    sys.exit(1)


def cache_versions(deps):
    """Source package -> (version, cache folder) from the installed stamp."""
    found = {}
    try:
        lines = open(os.path.join(deps, ".installed"), encoding="utf-8").read().splitlines()
    except OSError:
        fail("%s/.installed is missing: run tools/setup first" % deps)
    packages = [c[1] for c in COMPONENTS]
    for line in lines:
        folder = line.strip()
        base = os.path.basename(folder)
        if not folder.startswith("/") or not re.search(r"-[0-9a-f]{12}$", base):
            continue
        for pkg in sorted(packages, key=len, reverse=True):
            if base.startswith(pkg + "-"):
                version = base[len(pkg) + 1:-13]
                # The cache's folder names write an epoch "N:" as "N_".
                version = re.sub(r"^(\d+)_", r"\1:", version)
                found[pkg] = (version, os.path.dirname(folder))
                break
    return found


def dpkg(*args):
    return subprocess.run(["dpkg-query"] + list(args), capture_output=True, text=True).stdout


def installed_copyright(source, version):
    """The copyright file of an installed binary package of source at version."""
    out = dpkg("-W", "-f", "${binary:Package}\t${source:Package}\t${source:Version}\t${db:Status-Abbrev}\n")
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) < 4 or parts[1] != source or parts[2] != version or not parts[3].startswith("ii"):
            continue
        path = "/usr/share/doc/%s/copyright" % parts[0].split(":")[0]
        if os.path.isfile(path):
            return open(path, "rb").read()
    return None


def fetched_copyright(source, version, cache):
    """debian/copyright from the source package's Debian archive, fetched
    through the dependency cache's private apt configuration."""
    apt = os.path.join(cache, "apt")
    if not os.path.isdir(os.path.join(apt, "lists")):
        return None
    opts = ["-o", "Dir::Etc::SourceList=/dev/null", "-o", "Dir::Etc::SourceParts=%s/sources.list.d" % apt,
            "-o", "Dir::State::Lists=%s/lists" % apt, "-o", "Dir::Cache=%s/cache" % apt,
            "-o", "Debug::NoLocking=1"]
    out = subprocess.run(["apt-get"] + opts + ["source", "--print-uris", "%s=%s" % (source, version)],
                         capture_output=True, text=True).stdout
    for uri in re.findall(r"^'([^']+)'", out, re.M):
        name = uri.rsplit("/", 1)[-1]
        try:
            if re.search(r"\.debian\.tar\.\w+$", name):
                data = urllib.request.urlopen(uri, timeout=60).read()
                with tarfile.open(fileobj=io.BytesIO(data)) as tar:
                    return tar.extractfile("debian/copyright").read()
            if name.endswith(".diff.gz"):
                diff = gzip.decompress(urllib.request.urlopen(uri, timeout=60).read()).decode("utf-8", "replace")
                m = re.search(r"^\+\+\+ [^/\n]+/debian/copyright\n@@[^\n]*\n((?:\+[^\n]*\n)+)", diff, re.M)
                if m:
                    return "".join(l[1:] + "\n" for l in m.group(1).splitlines()).encode("utf-8")
        except (OSError, KeyError, tarfile.TarError) as error:
            sys.stderr.write("gather-notices: %s: %s\n" % (uri, error))
    return None


def copyright_text(source, version, cache):
    keep = os.path.join(cache, "notices", "%s_%s.copyright" % (source, version.replace(":", "_")))
    if os.path.isfile(keep):
        return open(keep, "rb").read()
    data = installed_copyright(source, version) or fetched_copyright(source, version, cache)
    if data is None:
        fail("no copyright file of the Debian source package %s %s was found" % (source, version))
    try:
        os.makedirs(os.path.dirname(keep), exist_ok=True)
        with tempfile.NamedTemporaryFile(dir=os.path.dirname(keep), delete=False) as f:
            f.write(data)
        os.chmod(f.name, 0o644)
        os.replace(f.name, keep)
    except OSError:
        pass  # a read-only cache only costs the next build the same search
    return data


def cpp_literal(text):
    """The text as wide string literals, one line each, with CR LF breaks."""
    out = []
    for line in text.split("\n"):
        pieces = []
        for ch in line + "\r\n":
            code = ord(ch)
            if ch == "\\":
                pieces.append("\\\\")
            elif ch == '"':
                pieces.append('\\"')
            elif ch == "\r":
                pieces.append("\\r")
            elif ch == "\n":
                pieces.append("\\n")
            elif ch == "\t":
                pieces.append("\\t")
            elif 0x20 <= code < 0x7F:
                pieces.append(ch)
            elif code < 0x20 or 0x7F <= code < 0xA0 or 0xD800 <= code < 0xE000:
                continue  # other control characters are not text
            elif code <= 0xFFFF:
                pieces.append("\\u%04X" % code)
            else:
                pieces.append("\\U%08X" % code)
        out.append('    L"%s"' % "".join(pieces))
    return "\n".join(out)


def notice_text(name, lead, source, version, data):
    body = data.decode("utf-8", "replace").replace("\r\n", "\n").rstrip("\n")
    return "%s\n%s\n\nFrom the copyright file of the Debian source package %s %s:\n\n%s" % (
        name, lead, source, version, body)


def main():
    if len(sys.argv) != 3:
        fail("usage: gather-notices.py DEPS-FOLDER OUT.cpp")
    deps, target = sys.argv[1], sys.argv[2]
    versions = cache_versions(deps)
    if not versions:
        fail("%s/.installed names no component" % deps)
    cache = next(iter(versions.values()))[1]
    notices = []
    for name, source, lead in COMPONENTS:
        if source in FROM_DPKG:
            version = dpkg("-W", "-f", "${Version}", FROM_DPKG[source]).strip()
        else:
            version = versions.get(source, (None,))[0]
        if not version:
            fail("the version of %s that the build uses is unknown" % source)
        notices.append((name, notice_text(name, lead, source, version, copyright_text(source, version, cache))))

    lines = ["// Made by tools/gather-notices.py from the copyright files of the Debian source",
             "// packages of the components the program ships. Do not edit.",
             '#include "product/LNotices.h"', "", "namespace {", ""]
    for index, (name, text) in enumerate(notices):
        lines.append("// %s" % name)
        lines.append("const wchar_t kShippedNotice%d[] =\n%s;" % (index, cpp_literal(text)))
        lines.append("")
    lines.append("// The list shows the newest registration first: the last component registers first.")
    for index in reversed(range(len(notices))):
        lines.append("[[maybe_unused]] const bool kShippedNoticeRegistered%d = (RegisterNotice(kShippedNotice%d), true);"
                     % (index, index))
    lines += ["", "}  // namespace", ""]
    content = "\n".join(lines)
    try:
        if open(target, encoding="utf-8").read() == content:
            return
    except OSError:
        pass
    with open(target + ".tmp", "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(target + ".tmp", target)


if __name__ == "__main__":
    main()
