#!/usr/bin/python3
"""Opens a document in tessel-viewer on a virtual display, lets it play and
checks the window's screenshot: the window has the asked size and shows
a frame (not the viewer's empty grey backdrop).

    viewer_smoke.py VIEWER DOCUMENT WIDTH HEIGHT
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image


def main():
    viewer, document, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "shot.bmp")
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", viewer, document,
               "--size", "%dx%d" % (width, height),
               "--screenshot", shot, "--after", "300"]
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if p.returncode != 0:
            print("viewer failed (%d): %s" % (p.returncode, p.stderr.decode(errors="replace")))
            return 1
        im = Image.open(shot).convert("RGB")
        if im.size != (width, height):
            print("window is %dx%d, expected %dx%d" % (im.size + (width, height)))
            return 1
        grey = sum(1 for px in im.getdata() if px == (64, 64, 64))
        if grey > width * height // 100:
            print("%d pixels of the window show no frame" % grey)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
