#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora (fuzz/corpus/<target>/) from the
examples and a fixed selection of the conformance corpus. Run it again when
the selection changes; the seeds are committed so that a run needs nothing
else. The conformance files' licences are those of their suites
(tests/conformance/corpus/public/*/LICENSE*)."""
import gzip
import hashlib
import os
import random
import re
import shutil

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "fuzz", "corpus")
CONF = os.path.join(ROOT, "tests", "conformance", "corpus", "public")
LIMIT = 6000  # bytes: small seeds mutate faster


def documents():
    """The examples, then every n-th small conformance case (sorted, so the
    selection does not change between runs)."""
    docs = []
    ex = os.path.join(ROOT, "examples")
    for name in sorted(os.listdir(ex)):
        if name.endswith(".svg"):
            docs.append(open(os.path.join(ex, name), "rb").read())
    cases = []
    for base, _, files in os.walk(CONF):
        for name in files:
            if name.endswith(".svg"):
                path = os.path.join(base, name)
                if os.path.getsize(path) <= LIMIT:
                    cases.append(path)
    cases.sort()
    docs += [open(p, "rb").read() for p in cases[::6]]
    return docs


def body(doc):
    """The content of the root svg element, for the target that wraps its
    input in one."""
    m = re.search(rb"<svg\b[^>]*>(.*)</svg>", doc, re.S)
    return m.group(1).strip() if m else b""


def write(target, seeds):
    folder = os.path.join(OUT, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed in seeds:
        name = hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


ELEMENTS = """svg g defs switch a use view symbol rect circle ellipse line polyline polygon
path text image foreignObject linearGradient radialGradient stop clipPath mask font
glyph missing-glyph font-face animate set animateMotion animateColor animateTransform
mpath title desc""".split()
ATTRIBUTES = """id x y width height rx ry cx cy r fx fy x1 y1 x2 y2 d points pathLength
transform viewBox preserveAspectRatio zoomAndPan viewTarget fill fill-opacity fill-rule
stroke stroke-width stroke-opacity stroke-linecap stroke-linejoin stroke-miterlimit
stroke-dasharray stroke-dashoffset opacity color display visibility clip-path clip-rule
mask clipPathUnits maskUnits maskContentUnits gradientUnits gradientTransform
spreadMethod offset stop-color stop-opacity font-family font-size font-style font-weight
text-anchor style shape-rendering pointer-events requiredFeatures requiredExtensions
systemLanguage xlink:href href xmlns xmlns:xlink version baseProfile attributeName
attributeType begin dur end min max restart repeatCount repeatDur fill values keyTimes
keySplines calcMode from to by additive accumulate type rotate path
horiz-adv-x unicode glyph-name units-per-em""".split()
VALUES = """none inherit currentColor transparent red #fff #000000 rgb(0,0,0) rgb(10%,50%,100%)
url(#a) url(#) userSpaceOnUse objectBoundingBox pad reflect repeat evenodd nonzero
butt round square miter bevel hidden visible collapse inline block xMidYMid meet slice
matrix( translate( scale( rotate( skewX( skewY( indefinite freeze remove spline linear
discrete paced sum replace 1e9 -1 0.5 50% 1em 2ex 3px 4pt 5pc 6mm 7cm 8in""".split()
XML = ["<?xml version=\"1.0\"?>", "<!DOCTYPE svg [", "]>", "<!ENTITY", "<!ELEMENT", "<!--", "-->",
       "<![CDATA[", "]]>", "<?", "?>", "</", "/>", "&amp;", "&lt;", "&#x41;", "&#65;", "=\"", "='",
       "\xfe\xff", "\xff\xfe", "\xef\xbb\xbf", "encoding=\"UTF-16\"", "encoding=\"ISO-8859-1\""]
PATH = list("MmLlHhVvCcSsQqTtAaZz") + ["e-", "e+", ".5", "-.5", "1e3", ",", " ", "0,0", "1 1",
                                       "1e-9", "99999", "-32768", "0 0 1 1"]
FIXED = ["\x00\x00\x00\x00", "\xff\xff\xff\x7f", "\x00\x00\x00\x80", "\x01\x00\x00\x80",
         "\xff\xff\xff\xff", "\x00\x80\x00\x00", "\x00\x00\x01\x00", "\x01\x00\x00\x00",
         "\x00\x00\x00\x40"]


def escaped(token):
    return "".join(c if 32 <= ord(c) < 127 and c not in '"\\' else "\\x%02x" % ord(c) for c in token)


def dictionary(target, entries):
    with open(os.path.join(ROOT, "fuzz", target + ".dict"), "w") as f:
        f.write("# Tokens for %s (written by fuzz/make_corpus.py)\n" % target)
        for e in entries:
            f.write('"%s"\n' % escaped(e))


def main():
    svg = (["<%s" % e for e in ELEMENTS] + ["</%s>" % e for e in ELEMENTS] +
           [" %s=" % a for a in ATTRIBUTES] + VALUES + XML)
    for target in ("fuzz_xml", "fuzz_tree", "fuzz_document", "fuzz_stream", "fuzz_path_shapes"):
        dictionary(target, svg + (PATH if target == "fuzz_path_shapes" else []))
    dictionary("fuzz_path_data", PATH)
    dictionary("fuzz_raster", FIXED)
    dictionary("fuzz_stroke", FIXED)
    docs = documents()
    write("fuzz_xml", docs)
    write("fuzz_tree", docs)
    write("fuzz_document", docs[: len(docs) // 2])
    write("fuzz_path_shapes", [b for b in (body(d) for d in docs) if 0 < len(b) <= 1 << 14])
    # Header: flags (1 = gzip the rest, 2 = flip a byte), then three seed bytes.
    stream = []
    for i, d in enumerate(docs[::2]):
        stream.append(bytes([0, i & 255, 7, 1]) + d)
        stream.append(bytes([1, i & 255, 3, 9]) + d)
    write("fuzz_stream", stream)
    paths = set()
    for d in docs:
        for m in re.finditer(rb"\sd=([\"'])(.*?)\1", d, re.S):
            if m.group(2).strip():
                paths.add(m.group(2))
    write("fuzz_path_data", sorted(paths))
    # The raster and stroke targets read structured bytes: random seeds of a
    # few lengths, from a fixed seed.
    rng = random.Random(12)
    write("fuzz_raster", [bytes(rng.getrandbits(8) for _ in range(n)) for n in (16, 64, 200, 600, 2000)])
    write("fuzz_stroke", [bytes(rng.getrandbits(8) for _ in range(n)) for n in (16, 64, 200, 600, 2000)])
    input_seeds()


# Documents with links and event-started animations for fuzz_input, behind a
# settings byte and a few operations (kind, two little-endian 32-bit values).
INPUT_DOCS = [
    b"<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    b"width='40' height='30' viewBox='0 0 40 30'><view id='v' viewBox='10 5 20 15'/>"
    b"<a xlink:href='#v'><rect width='15' height='15' fill='red'/></a>"
    b"<a xlink:href='../x/./b.svg#frag'><circle cx='28' cy='8' r='6' fill='blue'/></a>"
    b"<a xlink:href='#svgView(viewBox(0,0,20,15))'><rect y='18' width='40' height='12'/></a>"
    b"</svg>",
    b"<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
    b"<rect id='r' width='20' height='20' fill='red'><animate attributeName='x' begin='click' "
    b"dur='1s' from='0' to='20' end='r.mouseout'/>"
    b"<set attributeName='fill' to='blue' begin='r.mouseover' end='r.focusout'/></rect>"
    b"<circle cx='30' cy='20' r='8'><animateTransform attributeName='transform' type='rotate' "
    b"from='0 30 20' to='360 30 20' dur='2s' begin='r.focusin;r.activate'/></circle></svg>",
    b"<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30' zoomAndPan='disable'>"
    b"<rect x='5' y='5' width='30' height='20' fill='green' stroke='black'/></svg>",
]


def input_seeds():
    import struct
    def op(kind, a, b):
        return bytes([kind]) + struct.pack("<ii", a, b)
    plans = [
        [op(2, 9, 0), op(2, 13, 0), op(5, 5, 5), op(1, 10, -3), op(0 | (9 << 3), 20, 15)],
        [op(3, 10, 10), op(4, 10, 10), op(5, 10, 10), op(6, 500, 0), op(3, 100, 100),
         op(2, 39, 0), op(2, 37, 0)],
        [op(7, 1, 40), op(0 | (12 << 3), 3, 3), op(1, 41, 0), op(1, -5, 7), op(5, 28, 8)],
    ]
    seeds = []
    for i, d in enumerate(INPUT_DOCS):
        for j, plan in enumerate(plans):
            settings = (i * 5 + j * 3) & 0xff
            seeds.append(bytes([settings, len(plan)]) + b"".join(plan) + d)
    write("fuzz_input", seeds)
    with open(os.path.join(ROOT, "fuzz", "fuzz_input.dict"), "w") as f:
        for word in ["<a ", "xlink:href=", "'#v'", "begin=", "'click'", "'mouseover'",
                     "'mouseout'", "'focusin'", "'focusout'", "'activate'", "'mousedown'",
                     "'mouseup'", "'mousemove'", "zoomAndPan='disable'", "<view ", "svgView(",
                     "viewBox(", "\\x09\\x00\\x00\\x00", "\\x0d\\x00\\x00\\x00",
                     "\\xff\\xff\\xff\\x7f", "\\x00\\x00\\x00\\x80"]:
            f.write('"%s"\n' % word)


if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["fuzz_input"]:
        input_seeds()
    else:
        main()
