#!/usr/bin/python3
"""Writes the fragment-view cases: one document of four quadrants with view
elements, and for each way of opening it (FILE#id, FILE#svgView(...), none)
the exact reference image, computed by mapping every pixel centre back into
the document through the viewBox fit the view asks for.

    make_views.py        (rewrites views/ and MANIFEST.tsv beside this file)
"""

import os

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 200

DOCUMENT = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200">
  <!-- Fragment views: each view element shows part of the scene. -->
  <view id="blueView" viewBox="0 100 100 100"/>
  <view id="wide" viewBox="0 0 200 100"/>
  <view id="wideSlice" viewBox="0 0 200 100" preserveAspectRatio="xMinYMin slice"/>
  <view id="tallNone" viewBox="100 0 100 200" preserveAspectRatio="none"/>
  <rect x="0" y="0" width="100" height="100" fill="#ff0000"/>
  <rect x="100" y="0" width="100" height="100" fill="#00a000"/>
  <rect x="0" y="100" width="100" height="100" fill="#0000ff"/>
  <rect x="100" y="100" width="100" height="100" fill="#ffd700"/>
  <g fill="#000000">
    <rect x="40" y="40" width="20" height="20"/>
    <rect x="140" y="40" width="40" height="20"/>
    <rect x="40" y="140" width="20" height="40"/>
    <rect x="120" y="120" width="20" height="20"/>
  </g>
</svg>
"""

QUADRANTS = [((0, 0, 100, 100), (255, 0, 0)), ((100, 0, 100, 100), (0, 160, 0)),
             ((0, 100, 100, 100), (0, 0, 255)), ((100, 100, 100, 100), (255, 215, 0)),
             ((40, 40, 20, 20), (0, 0, 0)), ((140, 40, 40, 20), (0, 0, 0)),
             ((40, 140, 20, 40), (0, 0, 0)), ((120, 120, 20, 20), (0, 0, 0))]

# fragment, case name, viewBox, align (x, y in 0 / 0.5 / 1, or None), slice
CASES = [
    ("", "whole", (0, 0, 200, 200), (0.5, 0.5), False),
    ("nothing", "unknown-id", (0, 0, 200, 200), (0.5, 0.5), False),
    ("blueView", "view-id", (0, 100, 100, 100), (0.5, 0.5), False),
    ("wide", "view-meet", (0, 0, 200, 100), (0.5, 0.5), False),
    ("wideSlice", "view-slice", (0, 0, 200, 100), (0, 0), True),
    ("tallNone", "view-none", (100, 0, 100, 200), None, False),
    ("svgView(viewBox(100,100,100,100))", "svgView-viewBox", (100, 100, 100, 100),
     (0.5, 0.5), False),
    ("svgView(viewBox(0,0,400,200);preserveAspectRatio(xMaxYMax))", "svgView-xMaxYMax",
     (0, 0, 400, 200), (1, 1), False),
]


def reference(view_box, align, slice_):
    vx, vy, vw, vh = view_box
    sx, sy = SIZE / vw, SIZE / vh
    if align is not None:
        s = max(sx, sy) if slice_ else min(sx, sy)
        sx = sy = s
        tx = (SIZE - vw * s) * align[0] - vx * s
        ty = (SIZE - vh * s) * align[1] - vy * s
    else:
        tx, ty = -vx * sx, -vy * sy
    img = np.full((SIZE, SIZE, 3), 255, dtype=np.uint8)
    centres = np.arange(SIZE) + 0.5
    ux = (centres - tx) / sx
    uy = (centres - ty) / sy
    for (x, y, w, h), colour in QUADRANTS:
        cols = (ux >= x) & (ux < x + w)
        rows = (uy >= y) & (uy < y + h)
        img[np.ix_(rows, cols)] = colour
    return img


def main():
    folder = os.path.join(HERE, "views")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "quadrants.svg"), "w", encoding="utf-8") as f:
        f.write(DOCUMENT)
    rows = []
    for fragment, name, view_box, align, slice_ in CASES:
        Image.fromarray(reference(view_box, align, slice_)).save(
            os.path.join(folder, name + ".png"))
        rows.append(["local", "local/views/quadrants.svg", fragment,
                     "local/views/%s.png" % name, "structure", str(SIZE), str(SIZE), "",
                     "fragment-view", "local/views/" + name])
    with open(os.path.join(HERE, "MANIFEST.tsv"), "w", encoding="utf-8") as f:
        f.write("suite\tpath\tfragment\treference\tarea\twidth\theight\tignore\tflags\tname\n")
        for r in rows:
            f.write("\t".join(r) + "\n")


if __name__ == "__main__":
    main()
