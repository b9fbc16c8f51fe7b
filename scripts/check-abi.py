#!/usr/bin/env python3
"""Lists the binary interface of libtessel and checks it against a baseline.

The interface is: the SONAME; every exported symbol with its version and the
declaration the header gives it (parameter names left out); the size and
field offsets of every struct of the header; the signature of every function
pointer type; the value of every integer constant. A baseline entry that is
gone or different fails the check (a symbol removed, a signature or layout
changed); entries the baseline lacks are additions and are only reported. An
exported symbol the header does not declare fails as well.

    check-abi.py LIB HEADER BASELINE           check
    check-abi.py --write LIB HEADER BASELINE   record the current interface
    check-abi.py --list LIB HEADER             print it

After adding to the interface on purpose, record it with --write."""
import os
import re
import subprocess
import sys
import tempfile

IDENT = r"[A-Za-z_]\w*"


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def squash(text):
    """One spelling for a declaration: single spaces, '*' bound to the type."""
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\s*\*\s*", "* ", text)
    text = re.sub(r"\s*([(),])\s*", r"\1", text)
    return text.replace("* )", "*)").replace("* ,", "*,").strip()


def parameter_types(params):
    out = []
    for p in (q.strip() for q in params.split(",")):
        tokens = re.findall(r"\w+|\*", p)
        qualifiers = {"const", "volatile", "struct", "enum", "unsigned", "signed"}
        if len(tokens) > 1 and re.fullmatch(IDENT, tokens[-1]) and \
                any(t not in qualifiers for t in tokens[:-1]):
            p = p[:p.rfind(tokens[-1])]
        out.append(squash(p))
    return ",".join(out)


def header_interface(header):
    """(functions {name: signature}, entries {key: text}, structs, constants)"""
    with open(header) as f:
        raw = f.read()
    text = strip_comments(raw)
    functions = {}
    for m in re.finditer(rf"TESSEL_API\s+([^;(]*?)\b({IDENT})\s*\(([^)]*)\)\s*;", text):
        functions[m.group(2)] = f"{squash(m.group(1))}({parameter_types(m.group(3))})"
    entries = {}
    for m in re.finditer(rf"typedef\s+([^;(]*?)\(\s*\*\s*({IDENT})\s*\)\s*\(([^)]*)\)\s*;", text):
        entries[("callback", m.group(2))] = \
            f"callback {m.group(2)} {squash(m.group(1))}({parameter_types(m.group(3))})"
    for m in re.finditer(rf"typedef\s+(struct\s+{IDENT}\s*\*\s*)({IDENT})\s*;", text):
        entries[("typedef", m.group(2))] = f"typedef {m.group(2)} {squash(m.group(1))}"
    structs = {}
    for m in re.finditer(rf"typedef\s+struct\s+{IDENT}\s*\{{([^}}]*)\}}\s*({IDENT})\s*;", text):
        fields = []
        for decl in filter(None, (d.strip() for d in m.group(1).split(";"))):
            name = re.findall(IDENT, decl)[-1]
            fields.append((name, squash(decl[:decl.rfind(name)])))
        structs[m.group(2)] = fields
    constants = set()
    for m in re.finditer(rf"^\s*#\s*define\s+(TESSEL_{IDENT})[ \t]+([^\n]+)$", text, re.M):
        if '"' not in m.group(2) and "TESSEL_API" not in m.group(1):
            constants.add(m.group(1))
    for body in re.findall(r"\benum\s*\{([^}]*)\}", text):
        constants.update(re.findall(rf"({IDENT})\s*=", body))
    return functions, entries, structs, sorted(constants)


def measure(header, structs, constants):
    """Sizes, offsets and values as the C compiler lays them out."""
    lines = ["#include <stddef.h>", "#include <stdio.h>", f'#include "{os.path.abspath(header)}"',
             "int main(void) {"]
    for s, fields in structs.items():
        lines.append(f'printf("struct {s} size %zu align %zu:", sizeof({s}), _Alignof({s}));')
        for name, _ in fields:
            lines.append(f'printf(" {name}@%zu", offsetof({s}, {name}));')
        lines.append('printf("\\n");')
    for c in constants:
        lines.append(f'printf("constant {c} = %lld\\n", (long long)({c}));')
    lines += ["return 0;", "}"]
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = os.path.join(tmp, "abi.c"), os.path.join(tmp, "abi")
        with open(src, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run([os.environ.get("CC", "cc"), "-std=c11", "-o", exe, src], check=True)
        out = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
    measured = {}
    for line in out.splitlines():
        kind, name = line.split()[:2]
        measured[(kind, name)] = line
    # Field types beside their offsets.
    for s, fields in structs.items():
        line = measured[("struct", s)]
        for name, ftype in fields:
            line = line.replace(f" {name}@", f" {name}:{ftype.replace(' ', '_')}@", 1)
        measured[("struct", s)] = line
    return measured


def exported_symbols(lib):
    out = subprocess.run(["readelf", "--dyn-syms", "-W", lib], check=True, capture_output=True,
                         text=True).stdout
    symbols = {}
    for line in out.splitlines():
        cols = line.split()
        # ABS entries are the version nodes themselves.
        if len(cols) >= 8 and cols[4] in ("GLOBAL", "WEAK") and \
                cols[6] not in ("UND", "ABS") and cols[3] in ("FUNC", "OBJECT"):
            name, _, version = cols[7].partition("@")
            symbols[name] = version.lstrip("@") or "(none)"
    return symbols


def soname(lib):
    out = subprocess.run(["readelf", "-d", lib], check=True, capture_output=True,
                         text=True).stdout
    m = re.search(r"Library soname: \[(.*)\]", out)
    return m.group(1) if m else "(none)"


def interface(lib, header):
    functions, entries, structs, constants = header_interface(header)
    entries[("soname", "")] = f"soname {soname(lib)}"
    entries.update(measure(header, structs, constants))
    errors = []
    for name, version in sorted(exported_symbols(lib).items()):
        if name not in functions:
            errors.append(f"{name} is exported but the header does not declare it")
            continue
        entries[("symbol", name)] = f"symbol {name}@{version} {functions[name]}"
    return entries, errors


def key(line):
    """What an entry is about: its kind and name (a symbol's without version)."""
    kind, name = line.split()[:2]
    return kind, name.split("@")[0]


def main(argv):
    mode = "check"
    if argv and argv[0] in ("--write", "--list"):
        mode = argv.pop(0)[2:]
    if len(argv) != (2 if mode == "list" else 3):
        print(__doc__, file=sys.stderr)
        return 2
    entries, errors = interface(argv[0], argv[1])
    current = sorted(entries.values())
    if mode == "list":
        print("\n".join(current + errors))
        return 1 if errors else 0
    if mode == "write":
        if errors:
            print("\n".join(errors), file=sys.stderr)
            return 1
        with open(argv[2], "w") as f:
            f.write("# The binary interface of libtessel: scripts/check-abi.py --write\n")
            f.write("\n".join(current) + "\n")
        return 0
    with open(argv[2]) as f:
        baseline = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    by_key = {key(l): l for l in current}
    for line in baseline:
        if key(line) not in by_key:
            errors.append(f"removed: {line}")
        elif by_key[key(line)] != line:
            errors.append(f"changed: {line}\n     now: {by_key[key(line)]}")
    known = {key(l) for l in baseline}
    for line in current:
        if key(line) not in known:
            print(f"added: {line}")
    if errors:
        print("\n".join(errors))
        print(f"{len(errors)} incompatible change(s) against {argv[2]}")
        return 1
    print(f"compatible with {argv[2]} ({len(baseline)} entries)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
