#!/usr/bin/python3
"""Opens a document in tessel-viewer on a virtual display, lets it play and
checks the window's screenshot: the window has the asked size and shows
a frame (not the viewer's empty grey backdrop). A second run grows the window
after the first frame: the view must follow, so that no backdrop shows.

    viewer_smoke.py VIEWER DOCUMENT WIDTH HEIGHT
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def shot(viewer, document, size, resize, tmp):
    """The screenshot of one run as a PIL image, or an error text."""
    path = os.path.join(tmp, "shot.bmp")
    if os.path.exists(path):
        os.remove(path)
    cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", viewer, document,
           "--size", "%dx%d" % size, "--screenshot", path, "--after", "300"]
    if resize:
        cmd += ["--resize", "%dx%d" % resize]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if p.returncode != 0:
        return "viewer failed (%d): %s" % (p.returncode, p.stderr.decode(errors="replace"))
    return Image.open(path).convert("RGB")


def check(im, size):
    if isinstance(im, str):
        return im
    if im.size != size:
        return "window is %dx%d, expected %dx%d" % (im.size + size)
    grey = sum(1 for px in im.getdata() if px == (64, 64, 64))
    if grey > size[0] * size[1] // 100:
        return "%d pixels of the %dx%d window show no frame" % ((grey,) + size)
    return None


def main():
    viewer, document = sys.argv[1], sys.argv[2]
    size = (int(sys.argv[3]), int(sys.argv[4]))
    grown = (size[0] + 80, size[1] + 80)
    with tempfile.TemporaryDirectory() as tmp:
        for resize, expect in ((None, size), (grown, grown)):
            error = check(shot(viewer, document, size, resize, tmp), expect)
            if error:
                print(("after a resize: " if resize else "") + error)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
