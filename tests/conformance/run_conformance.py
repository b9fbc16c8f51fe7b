#!/usr/bin/python3
"""Render the conformance corpus with `tessel render` and compare each case
with its reference PNG (compare.py beside this file, default tolerances).

    run_conformance.py --tessel PATH [--corpus DIR] [--expected FILE] [--out DIR]
                       [--jobs N] [--area AREA] [--filter TEXT] [--diffs]
                       [--update] [--verbose]

A case listed in the expected file that fails fails the run (exit 1); a case
off the list that passes is reported so the list can grow.  A render that
crashes or hangs fails the run whether listed or not.  --update rewrites the
expected file from this run's passes.  A per-area summary is printed at the
end (passes, failures explained by design in explained.tsv, open failures),
and results.tsv is written into the output folder.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare  # noqa: E402

RENDER_TIMEOUT = 30
PROBE_TOLERANCE = 2


def read_manifest(path, base):
    """Rows of a manifest, each with the document argument, reference and
    case name resolved (paths in the file are relative to base)."""
    cases = []
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            if not line.strip():
                continue
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            row["ignore"] = [compare.parse_rect(r) for r in row.get("ignore", "").split(";") if r]
            row["flags"] = set(filter(None, row.get("flags", "").split(",")))
            svg = os.path.join(base, row["path"])
            fragment = row.get("fragment", "")
            row["document"] = svg + "#" + fragment if fragment else svg
            # Probes ("x,y,rrggbb;...") stand in for a reference picture.
            row["probes"] = [parse_probe(p) for p in row.get("probes", "").split(";") if p]
            row["reference"] = (os.path.join(base, row["reference"]) if row.get("reference")
                                else None if row["probes"] else svg[:-4] + ".png")
            row["name"] = row.get("name") or case_name(row["path"])
            cases.append(row)
    return cases


def parse_probe(text):
    x, y, colour = text.split(",")
    return int(x), int(y), tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


def read_cases(corpus):
    """The copied corpus and the project's own cases beside it (local/ and
    each folder below it with a manifest of its own)."""
    cases = read_manifest(os.path.join(corpus, "MANIFEST.tsv"), corpus)
    local = os.path.join(HERE, "local")
    manifests = [os.path.join(local, "MANIFEST.tsv")]
    if os.path.isdir(local):
        manifests += [os.path.join(local, d, "MANIFEST.tsv") for d in sorted(os.listdir(local))]
    for m in manifests:
        if os.path.isfile(m):
            cases += read_manifest(m, HERE)
    return cases


def check_probes(path, probes):
    """The probes whose pixel is off by more than PROBE_TOLERANCE in a
    channel, as text; empty when all hold."""
    from PIL import Image
    img = Image.open(path).convert("RGB")
    wrong = []
    for x, y, want in probes:
        got = img.getpixel((x, y))
        if any(abs(g - w) > PROBE_TOLERANCE for g, w in zip(got, want)):
            wrong.append("(%d,%d) is %02x%02x%02x, not %02x%02x%02x" % ((x, y) + got + want))
    return "; ".join(wrong)


def case_name(path):
    # public/<suite>/... without the extension: short and unique.
    p = path
    if p.startswith("public/"):
        p = p[len("public/"):]
    return p[:-4] if p.endswith(".svg") else p


def read_expected(path):
    names = set()
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.split("#", 1)[0].strip()
                if line:
                    names.add(line)
    return names


def read_explained(path):
    """Failures by design: case name -> reason."""
    reasons = {}
    if os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                name, _, reason = line.rstrip("\n").partition("\t")
                reasons[name.strip()] = reason.strip()
    return reasons


def write_expected(path, names):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Conformance cases expected to pass (one per line); regenerate with\n"
                "# tests/conformance/update_expected.sh after checking the new passes.\n")
        for n in sorted(names):
            f.write(n + "\n")


# Device fonts: only the fonts the references were drawn with, Noto Sans as
# the default (as the resvg suite renders), so that a run does not depend on
# the machine's fonts.
FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>%(fonts)s</dir>
  <cachedir>%(cache)s</cachedir>
  <alias binding="same"><family>sans-serif</family><prefer><family>Noto Sans</family></prefer></alias>
  <alias binding="same"><family>serif</family><prefer><family>Noto Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Noto Mono</family></prefer></alias>
  <alias binding="same"><family>cursive</family><prefer><family>Yellowtail</family></prefer></alias>
  <alias binding="same"><family>fantasy</family><prefer><family>Sedgwick Ave Display</family></prefer></alias>
  <match target="pattern"><edit name="family" mode="append_last"><string>Noto Sans</string></edit></match>
</fontconfig>
"""


def font_environment(args):
    """The environment renders run in: fontconfig given the corpus fonts."""
    env = dict(os.environ)
    fonts = os.path.join(args.corpus, "fonts", "resvg")
    if os.path.isdir(fonts):
        conf = os.path.join(args.out, "fonts.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(FONTS_CONF % {"fonts": fonts, "cache": os.path.join(args.out, "fontconfig")})
        env["FONTCONFIG_FILE"] = conf
    return env


def run_case(args, row):
    name = row["name"]
    ref = row["reference"]
    # The rendered picture stays inside the output folder whatever the
    # manifest's paths look like (an absolute path would otherwise name
    # the reference itself, which the removal below would delete).
    out = os.path.normpath(os.path.join(args.out, name.lstrip("/") + ".png"))
    if os.path.commonpath([os.path.abspath(out), os.path.abspath(args.out)]) != \
            os.path.abspath(args.out) or (ref and os.path.abspath(out) == os.path.abspath(ref)):
        return {"name": name, "area": row["area"], "status": "error",
                "detail": "output %s would leave the output folder" % out}
    os.makedirs(os.path.dirname(out), exist_ok=True)
    if os.path.exists(out):
        os.remove(out)
    cmd = [args.tessel, "render", row["document"], "-o", out,
           "--size", "%sx%s" % (row["width"], row["height"]), "--fit"]
    if "w3c-svgfreesans-text" in row["flags"]:
        cmd += ["--font", os.path.join(args.corpus, "public/w3c-svg11/resources/SVGFreeSans.svg")]
    result = {"name": name, "area": row["area"], "status": "fail", "detail": ""}
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=RENDER_TIMEOUT, env=args.env)
    except subprocess.TimeoutExpired:
        result.update(status="hang", detail="render took over %d s" % RENDER_TIMEOUT)
        return result
    result["seconds"] = time.monotonic() - start
    if p.returncode < 0:
        result.update(status="crash", detail="render killed by signal %d" % -p.returncode)
        return result
    if p.returncode != 0:
        msg = p.stderr.decode("utf-8", "replace").strip().splitlines()
        result.update(status="error", detail=msg[-1] if msg else "exit %d" % p.returncode)
        return result
    if row["probes"]:
        try:
            wrong = check_probes(out, row["probes"])
        except (OSError, ValueError) as e:
            result.update(status="error", detail=str(e))
            return result
        result.update(status="fail" if wrong else "pass", detail=wrong)
        return result
    try:
        diff = os.path.join(args.out, name + ".diff.png") if args.diffs else None
        r = compare.compare_files(out, ref, ignore=row["ignore"], diff_path=diff)
    except compare.CompareError as e:
        result.update(status="error", detail=str(e))
        return result
    result["detail"] = "%.2f%% of pixels differ" % (100 * r["fraction"])
    result["status"] = "pass" if r["pass"] else "fail"
    if r["pass"] and diff and os.path.exists(diff):
        os.remove(diff)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tessel", required=True, help="the tessel command")
    ap.add_argument("--corpus", default=os.path.join(HERE, "corpus"))
    ap.add_argument("--expected", default=os.path.join(HERE, "expected_pass.txt"))
    ap.add_argument("--out", default=os.path.join(os.getcwd(), "conformance-out"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--area", action="append", default=[], help="only these areas")
    ap.add_argument("--filter", default="", help="only cases whose name contains this")
    ap.add_argument("--diffs", action="store_true", help="write NAME.diff.png for failures")
    ap.add_argument("--update", action="store_true", help="rewrite the expected list")
    ap.add_argument("--verbose", action="store_true", help="print every case")
    args = ap.parse_args()
    args.tessel = os.path.abspath(args.tessel)
    args.corpus = os.path.abspath(args.corpus)
    args.out = os.path.abspath(args.out)
    if not os.access(args.tessel, os.X_OK):
        print("run_conformance: no tessel command at %s" % args.tessel, file=sys.stderr)
        return 2

    all_cases = read_cases(args.corpus)
    cases = list(all_cases)
    if args.area:
        cases = [c for c in cases if c["area"] in args.area]
    if args.filter:
        cases = [c for c in cases if args.filter in c["name"]]
    partial = bool(args.area or args.filter)
    expected = read_expected(args.expected)
    explained = read_explained(os.path.join(HERE, "explained.tsv"))
    known = {c["name"] for c in all_cases}
    stale = sorted(expected - known)

    os.makedirs(args.out, exist_ok=True)
    args.env = font_environment(args)
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda c: run_case(args, c), cases))
    elapsed = time.monotonic() - start

    with open(os.path.join(args.out, "results.tsv"), "w", encoding="utf-8") as f:
        f.write("name\tarea\tstatus\tdetail\n")
        for r in results:
            f.write("%s\t%s\t%s\t%s\n" % (r["name"], r["area"], r["status"], r["detail"]))

    regressions = [r for r in results if r["name"] in expected and r["status"] != "pass"]
    broken = [r for r in results if r["status"] in ("crash", "hang")]
    new_passes = [r for r in results if r["name"] not in expected and r["status"] == "pass"]

    if args.verbose:
        for r in sorted(results, key=lambda r: r["name"]):
            print("%-5s %s  %s" % (r["status"].upper(), r["name"], r["detail"]))
    for r in sorted(regressions, key=lambda r: r["name"]):
        print("REGRESSION %s: %s %s" % (r["name"], r["status"], r["detail"]))
    for r in sorted(broken, key=lambda r: r["name"]):
        if r not in regressions:
            print("BROKEN %s: %s %s" % (r["name"], r["status"], r["detail"]))
    for r in sorted(new_passes, key=lambda r: r["name"]):
        print("NEW PASS %s (not in %s)" % (r["name"], os.path.basename(args.expected)))
    for n in stale:
        print("STALE %s is listed but not in the corpus" % n)

    for r in sorted(results, key=lambda r: r["name"]):
        if r["status"] == "pass" and r["name"] in explained:
            print("EXPLAINED BUT PASSES %s (drop it from explained.tsv)" % r["name"])

    # Per area: passes, failures explained by design, and open failures.
    areas = {}
    for r in results:
        a = areas.setdefault(r["area"], [0, 0, 0])
        a[2] += 1
        if r["status"] == "pass":
            a[0] += 1
        elif r["name"] in explained:
            a[1] += 1
    print("\n%-14s %7s %9s %5s %7s %7s" % ("area", "passed", "explained", "open", "cases",
                                           "rate"))
    tp = te = 0
    for name in sorted(areas):
        p, e, n = areas[name]
        tp, te = tp + p, te + e
        print("%-14s %7d %9d %5d %7d %6.1f%%" % (name, p, e, n - p - e, n, 100.0 * p / n))
    if results:
        n = len(results)
        print("%-14s %7d %9d %5d %7d %6.1f%%" % ("all", tp, te, n - tp - te, n, 100.0 * tp / n))
    if args.verbose:
        for r in sorted(results, key=lambda r: r["name"]):
            if r["status"] != "pass" and r["name"] not in explained:
                print("OPEN %s: %s %s" % (r["name"], r["status"], r["detail"]))
    counts = {}
    for r in results:
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    print("statuses: %s; %.1f s with %d jobs; images in %s" % (
        ", ".join("%s %d" % kv for kv in sorted(counts.items())), elapsed, args.jobs, args.out))

    if args.update:
        if partial:
            names = (expected - {r["name"] for r in results}) | {
                r["name"] for r in results if r["status"] == "pass"}
        else:
            names = {r["name"] for r in results if r["status"] == "pass"}
        write_expected(args.expected, names)
        print("wrote %d cases to %s" % (len(names), args.expected))
        return 1 if broken else 0
    if regressions or broken or stale:
        print("conformance: %d listed cases fail, %d renders crashed or hung, %d stale entries"
              % (len(regressions), len(broken), len(stale)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
