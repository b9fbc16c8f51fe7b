#!/usr/bin/env python3
"""Fails on an #include that goes against the layer graph.

Scans src/<layer>/ and tests/<layer>/ (with their subfolders). A file may
include headers of its own layer and of the layers that layer builds on; a
test may also include tests/support/, as long as what that support file
includes is allowed for the test's layer too. Headers next to the including
file are its own. "tessel.h" (include/) is the api's. Prints every violation
as file:line and exits 1; exits 0 when there are none.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository holding
this script)
"""
import os
import re
import sys

# The allowed graph: each layer and the layers it builds on directly.
# docs/architecture.md draws it; CMakeLists.txt links the libraries along it.
GRAPH = {
    "platform": [],
    "render": ["platform"],
    "xml": ["platform"],
    "model": ["xml", "render"],
    "anim": ["model"],
    "document": ["model", "anim"],
    "api": ["document", "anim"],
}
# Public headers in include/ and the layer that implements them.
PUBLIC_HEADERS = {"tessel.h": "api"}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def reachable(layer):
    """The layer and every layer below it."""
    seen, stack = set(), [layer]
    while stack:
        current = stack.pop()
        if current not in seen:
            seen.add(current)
            stack.extend(GRAPH[current])
    return seen


ALLOWED = {layer: reachable(layer) for layer in GRAPH}


def includes(path):
    """(line number, delimiter, name) of each #include of a file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1), m.group(2)


def files_under(folder):
    for directory, subdirs, names in os.walk(folder):
        subdirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


class Checker:
    def __init__(self, root):
        self.root = root
        self.support = os.path.join(root, "tests", "support")
        self.support_needs = {}  # support file -> the layers it needs
        self.violations = []

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def target_layer(self, name):
        """The layer an include names, or None when it names none."""
        if name in PUBLIC_HEADERS:
            return PUBLIC_HEADERS[name]
        first = name.split("/", 1)[0]
        return first if first in GRAPH and "/" in name else None

    def needs_of_support(self, path, visiting=()):
        """Every layer a support file reaches, through other support files too."""
        path = os.path.normpath(path)
        if path in self.support_needs:
            return self.support_needs[path]
        if path in visiting:
            return set()
        needs = set()
        for _, delimiter, name in includes(path):
            layer = self.target_layer(name)
            if layer:
                needs.add(layer)
                continue
            nested = self.support_file(path, name)
            if nested:
                needs |= self.needs_of_support(nested, visiting + (path,))
        self.support_needs[path] = needs
        return needs

    def support_file(self, including, name):
        for base in (os.path.dirname(including), os.path.join(self.root, "tests")):
            candidate = os.path.normpath(os.path.join(base, name))
            if candidate.startswith(self.support + os.sep) and os.path.isfile(candidate):
                return candidate
        return None

    def layer_of(self, path):
        """The layer of a file in src/<layer>/ or tests/<layer>/, else None."""
        parts = os.path.relpath(path, self.root).split(os.sep)
        if len(parts) > 2 and parts[0] in ("src", "tests") and parts[1] in GRAPH:
            return parts[1]
        return None

    def check_file(self, path, layer, is_test):
        allowed = ALLOWED[layer]
        for number, delimiter, name in includes(path):
            where = "%s:%d" % (self.rel(path), number)
            target = self.target_layer(name)
            if target:
                if target not in allowed:
                    self.violations.append(
                        '%s: %s may not include "%s" (layer %s)' % (where, layer, name, target))
                continue
            if delimiter == "<":
                continue  # system and library headers
            if is_test:
                support = self.support_file(path, name)
                if support:
                    above = sorted(self.needs_of_support(support) - allowed)
                    if above:
                        self.violations.append(
                            '%s: %s tests may not include "%s" (it needs %s)'
                            % (where, layer, name, ", ".join(above)))
                    continue
            # A path relative to the file: judged by the folder it lands in.
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), name))
            owner = self.layer_of(resolved) if os.path.isfile(resolved) else None
            if owner is None:
                self.violations.append('%s: "%s" names no layer' % (where, name))
            elif owner not in allowed:
                self.violations.append(
                    '%s: %s may not include "%s" (layer %s)' % (where, layer, name, owner))

    def run(self):
        for layer in GRAPH:
            for kind in ("src", "tests"):
                folder = os.path.join(self.root, kind, layer)
                if os.path.isdir(folder):
                    for path in files_under(folder):
                        self.check_file(path, layer, kind == "tests")
        return self.violations


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not os.path.isdir(os.path.join(root, "src")):
        print("check-layers: no src/ under %s" % root, file=sys.stderr)
        return 2
    violations = Checker(root).run()
    for v in violations:
        print(v)
    if violations:
        print("check-layers: %d include(s) against the layer graph" % len(violations),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
