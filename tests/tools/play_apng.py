#!/usr/bin/python3
"""`tessel play` read back by an independent APNG reader (PIL): the frame
count, every frame's delay, and frame k equal to `tessel render --time k/fps`,
for a fixture and for every example.

    play_apng.py TESSEL EXAMPLES_DIR
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

# A square sliding right over 2 s, a colour change and a set after 1 s.
FIXTURE = """<svg xmlns='http://www.w3.org/2000/svg' width='80' height='60'>
<rect width='80' height='60' fill='#f0f0e0'/>
<rect y='10' width='20' height='20' fill='#c03030'>
  <animate attributeName='x' from='0' to='60' dur='2s' fill='freeze'/>
</rect>
<circle cx='40' cy='45' r='10' fill='#3050c0'>
  <animate attributeName='fill' from='#3050c0' to='#30c050' dur='2s'/>
</circle>
<rect x='70' y='50' width='10' height='10' fill='#000000' visibility='hidden'>
  <set attributeName='visibility' to='visible' begin='1s' dur='1s' fill='freeze'/>
</rect>
</svg>
"""

failures = []


def fail(message):
    failures.append(message)
    print('FAIL ' + message)


def run(tessel, *args):
    r = subprocess.run([tessel] + list(args), capture_output=True, text=True, timeout=120)
    return r.returncode, r.stderr


def seconds(k, fps):
    """k / fps as exact decimal text (fps divides a million in these runs)."""
    us = k * 1000000 // fps
    return '%d.%06d' % (us // 1000000, us % 1000000)


def frames_of(path):
    """(delay in ms, RGB bytes) of every frame as PIL composes them."""
    im = Image.open(path)
    out = []
    for k in range(getattr(im, 'n_frames', 1)):
        im.seek(k)
        out.append((im.info.get('duration'), im.convert('RGB').tobytes(), im.size))
    return out


def own_duration_ms(tessel, doc):
    """The duration tessel info reports: milliseconds, -1 for indefinite."""
    r = subprocess.run([tessel, 'info', doc], capture_output=True, text=True, timeout=60)
    for line in r.stdout.splitlines():
        if line.startswith('duration: '):
            value = line[len('duration: '):]
            return -1 if value == 'indefinite' else int(value.split()[0])
    raise RuntimeError('no duration from tessel info: %r' % r.stdout)


def check(tessel, doc, name, fps, duration, size, tmp):
    """Plays doc and compares every frame with a single render at its time."""
    out = os.path.join(tmp, name + '.png')
    args = ['play', doc, '-o', out, '--fps', str(fps), '--size', size, '--fit']
    if duration is not None:
        args += ['--duration', duration]
    rc, err = run(tessel, *args)
    if rc != 0:
        return fail('%s: tessel play failed (%d): %s' % (name, rc, err.strip()))
    if err:
        return fail('%s: unexpected output on standard error: %r' % (name, err))
    frames = frames_of(out)
    if duration is not None:
        us = int(round(float(duration) * 1000000))
    else:
        us = own_duration_ms(tessel, doc) * 1000
    want = max(1, -(-us * fps // 1000000))
    if len(frames) != want:
        fail('%s: %d frames, want %d' % (name, len(frames), want))
    for k, (delay, pixels, dims) in enumerate(frames):
        if delay is None or abs(delay - 1000.0 / fps) > 0.01:
            fail('%s: frame %d delay %r ms, want %.2f' % (name, k, delay, 1000.0 / fps))
        single = os.path.join(tmp, '%s-%d.png' % (name, k))
        rc, err = run(tessel, 'render', doc, '-o', single, '--size', size, '--fit',
                      '--time', seconds(k, fps))
        if rc != 0:
            fail('%s: render --time %s failed: %s' % (name, seconds(k, fps), err.strip()))
            continue
        ref = Image.open(single)
        if ref.size != dims or ref.convert('RGB').tobytes() != pixels:
            fail('%s: frame %d differs from render --time %s' % (name, k, seconds(k, fps)))
    # A plain PNG reader sees frame 0: PIL without seeking.
    plain = Image.open(out).convert('RGB').tobytes()
    if frames and plain != frames[0][1]:
        fail('%s: the default image is not frame 0' % name)
    return frames


def main():
    tessel, examples = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        doc = os.path.join(tmp, 'fixture.svg')
        with open(doc, 'w') as f:
            f.write(FIXTURE)
        check(tessel, doc, 'fixture', 8, '2', '80x60', tmp)
        check(tessel, doc, 'fixture-own-duration', 4, None, '80x60', tmp)
        for name in sorted(os.listdir(examples)):
            if not name.endswith('.svg'):
                continue
            path = os.path.join(examples, name)
            text = open(path, encoding='utf-8').read()
            if '<animate' not in text and '<set' not in text:
                continue
            # Its own duration when it ends, else five seconds of it.
            duration = None if own_duration_ms(tessel, path) > 0 else '5'
            check(tessel, path, name[:-4], 5, duration, '120x160', tmp)
    print('%d failures' % len(failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
