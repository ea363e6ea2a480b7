#!/usr/bin/env python3
"""Checks that no two classes, structs or enums of the program share a name
in the global namespace.

Every module is linked into one program, so two global types of one name in
two modules break the one-definition rule without a word from the compiler
or the linker: a virtual table, an inline member or a template made for one
may be taken for the other. Types inside a named or anonymous namespace are
left alone, and so are tests, tools and benchmarks.

Prints each name defined more than once with its places; exit status 1 when
there is any. Run from anywhere.
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ('brix', 'editor')
# A definition (not a declaration) at the start of a line: the name, then
# anything but a semicolon up to the opening brace.
DEFINITION = re.compile(r'^(?:class|struct|union|enum(?:\s+class)?)\s+(?:alignas\([^)]*\)\s+)?([A-Za-z_]\w*)\b(?!::)[^;]*$')
NAMESPACE_OPEN = re.compile(r'^\s*(?:inline\s+)?namespace\b[^;{]*\{')
COMMENT = re.compile(r'//.*$')


def global_types(path):
    """(name, line number) of each type defined at global scope."""
    found = []
    depth = 0  # braces, counted only while inside a namespace
    namespaces = []  # brace depth at which each open namespace began
    pending = None  # a definition whose opening brace is on a later line
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, raw in enumerate(f, 1):
            line = COMMENT.sub('', raw).rstrip()
            if raw.lstrip().startswith('#'):
                continue
            if pending and '{' in line:
                found.append(pending)
                pending = None
            elif pending and ';' in line:
                pending = None
            if NAMESPACE_OPEN.match(line):
                namespaces.append(depth)
            elif not namespaces:
                m = DEFINITION.match(line)
                if m:
                    if '{' in line:
                        found.append((m.group(1), number))
                    else:
                        pending = (m.group(1), number)
            depth += line.count('{') - line.count('}')
            while namespaces and depth <= namespaces[-1]:
                namespaces.pop()
    return found


def main():
    places = defaultdict(list)
    for top in SOURCES:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if d != 'tests')
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp')):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, ROOT)
                for type_name, number in global_types(path):
                    places[type_name].append('%s:%d' % (rel, number))
    clashes = 0
    for type_name in sorted(places):
        # A header's definition is one type however many files include it;
        # a name defined in two files is two.
        files = sorted(set(p.rsplit(':', 1)[0] for p in places[type_name]))
        if len(files) > 1:
            clashes += 1
            print('%s is defined in %s' % (type_name, ', '.join(places[type_name])))
    return 1 if clashes else 0


if __name__ == '__main__':
    sys.exit(main())
