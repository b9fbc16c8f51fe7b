#!/usr/bin/python3
"""Render every frame of the animation oracle with `tessel render --time` and
judge them with check.py (probes and reference frames).

    run_oracle.py --tessel PATH [--out DIR] [--expected FILE] [--jobs N]
                  [--only CASE,...] [--update] [--verbose]

Frames are written as OUT/<case>@<t>.png at 240 x 320 with --fit. A frame
listed in the expected file (one `case@t` a line) that fails fails the run
(exit 1); a frame off the list that passes is reported so the list can grow.
Frames of the cases marked unreliable are judged by their probes alone.
A render that crashes, hangs or fails fails the run whether listed or not.
--update rewrites the expected file from this run's passes. The frames
passing per scope (subset, beyond) are printed at the end.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RENDER_TIMEOUT = 30


def manifest():
    with open(os.path.join(HERE, "MANIFEST.tsv"), encoding="utf-8") as f:
        head, *rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return [dict(zip(head, r)) for r in rows]


def read_expected(path):
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as f:
        return {line.strip() for line in f if line.strip() and not line.startswith("#")}


def write_expected(path, frames):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Oracle frames that pass (case@time); tests/oracle/run_oracle.py --update\n")
        for name in sorted(frames):
            f.write(name + "\n")


def render(tessel, out, case, t):
    """None when the frame was written, else what went wrong."""
    png = os.path.join(out, "%s@%s.png" % (case, t))
    svg = os.path.join(HERE, "cases", case + ".svg")
    try:
        p = subprocess.run([tessel, "render", svg, "-o", png, "--size", "240x320", "--fit",
                            "--time", t], capture_output=True, text=True, timeout=RENDER_TIMEOUT)
    except subprocess.TimeoutExpired:
        return "render timed out"
    if p.returncode < 0:
        return "render killed by signal %d" % -p.returncode
    if p.returncode != 0:
        return "render failed: " + p.stderr.strip()
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tessel", required=True)
    ap.add_argument("--out", default=os.path.join(os.getcwd(), "oracle-out"))
    ap.add_argument("--expected", default=os.path.join(HERE, "expected_pass.txt"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--only", default="")
    ap.add_argument("--update", action="store_true")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    cases = manifest()
    if args.only:
        wanted = set(args.only.split(","))
        cases = [c for c in cases if c["case"] in wanted]
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        if name.endswith(".png"):
            os.unlink(os.path.join(args.out, name))
    frames = [(c, t) for c in cases for t in c["times"].split(",")]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        errors = list(pool.map(lambda f: render(args.tessel, args.out, f[0]["case"], f[1]), frames))
    broken = {"%s@%s" % (c["case"], t): e for (c, t), e in zip(frames, errors) if e}

    report = os.path.join(args.out, "check.json")
    cmd = [sys.executable, os.path.join(HERE, "check.py"), args.out, "--json", report]
    if args.only:
        cmd += ["--only", args.only]
    check = subprocess.run(cmd, capture_output=True, text=True)
    if check.returncode not in (0, 1) or not os.path.exists(report):
        print(check.stdout + check.stderr)
        print("check.py failed to run")
        return 1
    with open(report, encoding="utf-8") as f:
        failures = json.load(f)

    # check.py words each failure "t=<time>: ..."; a frame passes without one.
    # Where the browser departs from SMIL (unreliable cases) the probes
    # decide: its frames are no reference there.
    unreliable = {c["case"] for c in cases if c["reliability"] == "unreliable"}
    failed = {}
    for case, lines in failures.items():
        for line in lines:
            t, what = line.split(":", 1)
            t = t[2:]
            if case in unreliable and what.strip().startswith("ref:"):
                continue
            failed.setdefault("%s@%s" % (case, t), []).append(line)
    expected = read_expected(args.expected)
    tally = {}
    passing = set()
    for c, t in frames:
        name = "%s@%s" % (c["case"], t)
        ok = name not in failed and name not in broken
        entry = tally.setdefault(c["scope"], [0, 0])
        entry[1] += 1
        if ok:
            entry[0] += 1
            passing.add(name)
        if args.verbose:
            print("%s %s" % ("ok  " if ok else "FAIL", name))

    regressions = sorted(n for n in expected if n not in passing and
                         any(n == "%s@%s" % (c["case"], t) for c, t in frames))
    unlisted = sorted(passing - expected)
    status = 0
    for name, error in sorted(broken.items()):
        print("BROKEN %s: %s" % (name, error))
        status = 1
    for name in regressions:
        print("REGRESSION %s (listed as passing)" % name)
        for line in failed.get(name, []):
            print("    " + line)
        status = 1
    if unlisted:
        print("%d frames pass but are not listed in %s:" % (len(unlisted), os.path.basename(args.expected)))
        for name in unlisted:
            print("    " + name)
    for scope in sorted(tally):
        ok, n = tally[scope]
        print("%-7s %3d / %3d frames pass" % (scope, ok, n))
    if args.update:
        keep = {n for n in expected if n not in {"%s@%s" % (c["case"], t) for c, t in frames}}
        write_expected(args.expected, keep | passing)
        print("wrote %s" % args.expected)
        return 0
    return status


if __name__ == "__main__":
    sys.exit(main())
