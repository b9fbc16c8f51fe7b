#!/usr/bin/python3
"""Check rendered animation frames against the oracle: SMIL probes and reference frames.

usage:  /usr/bin/python3 tests/oracle/check.py FRAMES_DIR [--only CASE,...] [--no-ref] [-v] [--json OUT]

FRAMES_DIR holds one PNG per frame, named like the references: <case>@<time>.png,
240 x 320, the time spelled as in MANIFEST.tsv. Each frame is judged twice:
  probes  the picture SMIL prescribes at that time (probes.json): boxes of a colour,
          colours that must be gone, single pixels; box edges within 1-2 px.
  ref     the browser engine's frame (ref/), through ../conformance/compare.py at its
          default tolerance (forgives anti-aliasing, not geometry).
A frame passes when both pass (only the probes with --no-ref). Exit 0 when every
frame of every selected case passes, 1 otherwise. Needs python3-numpy, python3-pil.
"""
import argparse
import json
import os
import sys

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'conformance'))
W, H = 240, 320


def load(path):
    im = Image.open(path)
    if im.size != (W, H):
        raise ValueError('%s is %dx%d, want %dx%d' % (path, im.size[0], im.size[1], W, H))
    return np.asarray(im.convert('RGB')).astype(float)


def measure_box(img, col, region=None):
    """Bounding box of the pixels more than half covered by colour col over white."""
    white = np.array([255.0, 255.0, 255.0])
    d = white - np.array(col, float)
    a = ((white - img) @ d) / (d @ d)
    resid = np.linalg.norm(img - (white - a[..., None] * d), axis=-1)
    mask = (a > 0.5) & (resid < 60)
    if region:
        x0, y0, x1, y1 = region
        keep = np.zeros_like(mask)
        keep[y0:y1, x0:x1] = True
        mask &= keep
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return None
    return [int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1]


def check_probe(img, p):
    if p['kind'] == 'box':
        want = [round(v) for v in p['box']]
        got = measure_box(img, p['col'], p['region'])
        if got is None:
            return False, 'box %s: none, want %s' % (p['col'], want)
        err = max(abs(a - b) for a, b in zip(got, want))
        return err <= p['tol'], 'box %s: got %s want %s' % (p['col'], got, want)
    if p['kind'] == 'gone':
        got = measure_box(img, p['col'], p['region'])
        return got is None, 'gone %s: got %s' % (p['col'], got)
    if p['kind'] == 'px':
        x, y = p['xy']
        got = [int(v) for v in img[y, x]]
        err = max(abs(a - b) for a, b in zip(got, p['rgb']))
        return err <= p['tol'], 'px (%d,%d): got %s want %s' % (x, y, got, p['rgb'])
    raise ValueError(p['kind'])


def manifest():
    with open(os.path.join(HERE, 'MANIFEST.tsv')) as fh:
        head, *rows = [line.rstrip('\n').split('\t') for line in fh if line.strip()]
    return [dict(zip(head, r)) for r in rows]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('frames')
    ap.add_argument('--only')
    ap.add_argument('--no-ref', action='store_true')
    ap.add_argument('-v', '--verbose', action='store_true')
    ap.add_argument('--json')
    args = ap.parse_args()
    with open(os.path.join(HERE, 'probes.json')) as fh:
        probes = json.load(fh)
    compare = None
    if not args.no_ref:
        import compare as compare_module  # ../conformance/compare.py
        compare = compare_module
    cases = manifest()
    if args.only:
        want = set(args.only.split(','))
        cases = [c for c in cases if c['case'] in want]
    result = {}
    tally = {}
    for c in cases:
        name, fails = c['case'], []
        for t in c['times'].split(','):
            path = os.path.join(args.frames, '%s@%s.png' % (name, t))
            key = (c['scope'], c['reliability'])
            tally.setdefault(key, [0, 0])[1] += 1
            if not os.path.exists(path):
                fails.append('t=%s: missing %s' % (t, os.path.basename(path)))
                continue
            img = load(path)
            bad = ['t=%s: %s' % (t, text) for ok, text in
                   (check_probe(img, p) for p in probes[name][t]) if not ok]
            if compare is not None:
                r = compare.compare_files(path, os.path.join(HERE, 'ref', '%s@%s.png' % (name, t)))
                if not r['pass']:
                    bad.append('t=%s: ref: %.2f %% of pixels differ' % (t, 100 * r['fraction']))
            fails += bad
            if not bad:
                tally[key][0] += 1
        result[name] = fails
        if fails:
            print('FAIL %-26s %s %s' % (name, c['scope'], c['reliability']))
            for f in fails:
                print('     ' + f)
        elif args.verbose:
            print('ok   %s' % name)
    for (scope, rel), (ok, n) in sorted(tally.items()):
        print('%-7s %-10s %3d / %3d frames pass' % (scope, rel, ok, n))
    if args.json:
        with open(args.json, 'w') as fh:
            json.dump(result, fh, indent=1)
    return 1 if any(result.values()) else 0


if __name__ == '__main__':
    sys.exit(main())
