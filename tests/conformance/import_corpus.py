#!/usr/bin/python3
"""Copy the static conformance cases of the feature areas the player draws.

Reads the shared corpus manifest, picks the static tests of the selected
areas whose content needs nothing outside them (filters, markers,
interaction), and copies each SVG with its reference PNG,
the files it references, the fonts the references were drawn with and the
suites' licence files into corpus/ keeping the relative layout.  Writes
corpus/MANIFEST.tsv, the list
the runner reads.

    import_corpus.py [SOURCE]     (default: /work/shared/corpus)
"""

import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEST = os.path.join(HERE, "corpus")

# resvg folders (tests/<area>/<feature>) and the area name the summary uses.
RESVG_FEATURES = {
    "shapes": None,  # every feature folder
    "painting": None,
    "paint-servers": None,
    "structure": {"a", "defs", "g", "image", "style-attribute", "svg", "switch",
                  "systemLanguage", "transform", "use", "style", "symbol"},
    "masking": {"clipPath", "mask"},
    "text": None,
}
# W3C file-name prefixes and their summary area.
W3C_PREFIXES = [
    ("shapes-", "shapes"),
    ("paths-", "paths"),
    ("painting-", "painting"),
    ("color-prop-", "painting"),
    ("render-elems-", "painting"),
    ("pservers-", "paint-servers"),
    ("coords-viewattr-", "structure"),
    ("coords-", "transforms"),
    ("masking-opacity-", "opacity"),
    ("masking-path-", "masking"),
    ("masking-mask-", "masking"),
    ("struct-cond-", "structure"),
    ("struct-defs-", "structure"),
    ("struct-frag-", "structure"),
    ("struct-group-", "structure"),
    ("struct-image-", "structure"),
    ("struct-svg-", "structure"),
    ("struct-use-", "structure"),
    ("styling-", "styling"),
    ("text-", "text"),
    ("fonts-", "fonts"),
]
SKIP_FLAGS = {"interactive"}
# Elements and properties of features outside the drawn areas.
UNSUPPORTED = re.compile(
    r"<(?:[a-zA-Z]+:)?(?:filter|foreignObject|"
    r"textPath|tref|altGlyph|script|animate\w*|set)\b|"
    r"\bfilter\s*[:=]")
HREF = re.compile(r"""(?:xlink:)?href\s*=\s*["']([^"'#][^"']*)["']""")


def resvg_area(path):
    parts = path.split("/")  # public resvg tests AREA FEATURE CASE
    area, feature = parts[3], parts[4]
    if area not in RESVG_FEATURES:
        return None
    allowed = RESVG_FEATURES[area]
    if allowed is not None and feature not in allowed:
        return None
    if area == "painting":
        if feature.startswith("stroke"):
            return "strokes"
        if feature in ("opacity", "fill-opacity", "stroke-opacity"):
            return "opacity"
        if feature == "mix-blend-mode":
            return "blending"
    if area == "structure" and feature == "transform":
        return "transforms"
    if area == "shapes" and feature == "path":
        return "paths"
    if area == "structure" and feature == "style":
        return "styling"
    return area


def w3c_area(path):
    name = os.path.basename(path)
    for prefix, area in W3C_PREFIXES:
        if name.startswith(prefix):
            if area == "painting" and name.startswith("painting-stroke"):
                return "strokes"
            return area
    return None


COMMENT = re.compile(r"<!--.*?-->", re.S)


def needs_unsupported(text):
    return bool(UNSUPPORTED.search(COMMENT.sub("", text)))


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/corpus"
    rows = []
    with open(os.path.join(src, "MANIFEST.tsv"), encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            rows.append(dict(zip(header, line.rstrip("\n").split("\t"))))
    if os.path.isdir(DEST):
        shutil.rmtree(DEST)
    copied = set()

    def local(rel):
        # '#' starts a fragment in a document path, so copies do without it.
        return rel.replace("#", "_")

    def copy(rel):
        if rel in copied:
            return
        s = os.path.join(src, rel)
        if not os.path.isfile(s):
            return
        d = os.path.join(DEST, local(rel))
        os.makedirs(os.path.dirname(d), exist_ok=True)
        shutil.copyfile(s, d)
        copied.add(rel)

    def copy_references(path, text):
        # The files a document names, and those the SVG documents among them
        # name in turn (images place documents that place images).
        for ref in HREF.findall(text):
            if ref.startswith(("data:", "http:", "https:")):
                continue
            ref = ref.split("#")[0]
            rel = os.path.normpath(os.path.join(os.path.dirname(path), ref))
            if rel.startswith("..") or rel in copied:
                continue
            copy(rel)
            if rel.endswith(".svg") and os.path.isfile(os.path.join(src, rel)):
                with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
                    copy_references(rel, f.read())

    out = []
    for r in rows:
        if r["kind"] != "static":
            continue
        flags = set(filter(None, r["flags"].split(",")))
        if flags & SKIP_FLAGS:
            continue
        area = resvg_area(r["path"]) if r["suite"] == "resvg" else w3c_area(r["path"])
        if area is None:
            continue
        with open(os.path.join(src, r["path"]), encoding="utf-8", errors="replace") as f:
            text = f.read()
        if needs_unsupported(text):
            continue
        png = r["path"][:-4] + ".png"
        if not os.path.isfile(os.path.join(src, png)):
            continue
        copy(r["path"])
        copy(png)
        copy_references(r["path"], text)
        ignore = "0,300,480,60" if r["suite"] == "w3c-svg11" else ""
        out.append([r["suite"], local(r["path"]), area, r["width"], r["height"], ignore,
                    ",".join(sorted(flags))])
    if any("w3c-svgfreesans-text" in o[6] for o in out):
        copy("public/w3c-svg11/resources/SVGFreeSans.svg")
    # The fonts the resvg references were drawn with, with their licences:
    # the runner points fontconfig at them.
    fonts = os.path.join(src, "fonts", "resvg")
    if any(o[0] == "resvg" and o[2] in ("text", "fonts") for o in out) and os.path.isdir(fonts):
        for name in sorted(os.listdir(fonts)):
            copy(os.path.join("fonts", "resvg", name))
    for lic in ("public/resvg/LICENSE-APACHE", "public/resvg/LICENSE-MIT",
                "public/w3c-svg11/LICENSE.md", "README.md"):
        copy(lic)
    os.makedirs(DEST, exist_ok=True)
    with open(os.path.join(DEST, "MANIFEST.tsv"), "w", encoding="utf-8") as f:
        f.write("suite\tpath\tarea\twidth\theight\tignore\tflags\n")
        for o in out:
            f.write("\t".join(o) + "\n")
    counts = {}
    for o in out:
        counts[o[2]] = counts.get(o[2], 0) + 1
    for a in sorted(counts):
        print("%-14s %d" % (a, counts[a]))
    print("%d cases, %d files" % (len(out), len(copied)))


if __name__ == "__main__":
    main()
