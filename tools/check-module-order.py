#!/usr/bin/env python3
"""Checks that module dependencies run one way:

  gen <- product, ui, image, media, audio, net <- model <- render, effects
      <- canvas, timeline, panels, export <- app

A module may include the headers of modules below it and of modules of its own
rank that do not include it back; it never includes a module above it. The
same holds for the libraries that each module's CMakeLists.txt links
(kestrova_library DEPS and target_link_libraries of the module's library).
Tests, tools and benchmarks are free to use any module.

Prints each upward include or link and each pair of same-rank modules that use
each other; exit status 1 when there is any. Run from anywhere.
"""
import os
import re
import sys
from collections import defaultdict

RANK = {
    'gen': 0,
    'product': 1, 'ui': 1, 'image': 1, 'media': 1, 'audio': 1, 'net': 1,
    'model': 2,
    'render': 3, 'effects': 3, 'editor-audio': 3,
    'canvas': 4, 'timeline': 4, 'panels': 4, 'export': 4,
    'app': 5,
}
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/')
LIBRARY_CALL = re.compile(r'\b(kestrova_library|target_link_libraries)\s*\(([^)]*)\)', re.S)
TARGET = re.compile(r'^(brix|editor)_([a-z]+)$')


def target_module(word):
    """The module of a library target name (editor_audio is the editor's sound side), or None."""
    match = TARGET.match(word)
    if not match:
        return None
    return 'editor-audio' if match.group(0) == 'editor_audio' else match.group(2)


def module_of(rel):
    """The module a source file belongs to, or None for tests and files outside the modules."""
    parts = rel.split('/')
    if 'tests' in parts:
        return None
    if parts[0] == 'brix' and len(parts) > 2:
        return parts[2] if parts[1] == 'include' else parts[1]
    if parts[0] == 'editor' and len(parts) > 2:
        return 'editor-audio' if parts[1] == 'audio' else parts[1]
    return None


def module_files(suffixes):
    for top in ('brix', 'editor'):
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs[:] = sorted(d for d in dirs if d != 'tests')
            for name in sorted(files):
                if name.endswith(suffixes):
                    path = os.path.join(folder, name)
                    yield path, os.path.relpath(path, ROOT).replace(os.sep, '/')


def include_edges(problems):
    edges = defaultdict(set)
    for path, rel in module_files(('.h', '.hpp', '.cpp')):
        module = module_of(rel)
        if module not in RANK:
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in RANK or match.group(1) == module:
                    continue
                used = match.group(1)
                # "audio/..." names the editor's sound side when the header is there.
                if used == 'audio' and os.path.exists(os.path.join(ROOT, 'editor', line.split('"')[1])):
                    used = 'editor-audio'
                if used == module:
                    continue
                edges[module].add(used)
                if RANK[used] > RANK[module]:
                    problems.append(f'{rel}:{number}: {module} includes {used} ({line.strip()})')
    return edges


def link_edges(problems):
    edges = defaultdict(set)
    for path, rel in module_files(('CMakeLists.txt',)):
        module = module_of(rel)
        if module not in RANK:
            continue
        with open(path, encoding='utf-8', errors='replace') as f:
            text = re.sub(r'#[^\n]*', '', f.read())
        for call in LIBRARY_CALL.finditer(text):
            words = call.group(2).split()
            if not words:
                continue
            owner = target_module(words[0])
            if owner != module:
                continue  # a test program or tool, not the module's library
            if call.group(1) == 'kestrova_library':
                words = words[words.index('DEPS') + 1:] if 'DEPS' in words else []
            for word in words:
                used = target_module(word)
                if used not in RANK or used == module:
                    continue
                edges[module].add(used)
                if RANK[used] > RANK[module]:
                    problems.append(f'{rel}: {module} links {word}')
    return edges


def mutual_pairs(edges, verb, problems):
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, ()) and RANK[a] == RANK[b]:
                problems.append(f'{a} and {b} {verb} each other')


def main():
    problems = []
    mutual_pairs(include_edges(problems), 'include', problems)
    mutual_pairs(link_edges(problems), 'link', problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
