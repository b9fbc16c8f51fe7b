#!/usr/bin/python3
"""A scripted session with tessel-viewer on a display server of its own.

Starts Xvfb, opens examples/gallery.svg in the viewer, presses Tab (the
focus goes to the first link, a card leading to sunset.svg) and Return (the
link opens sunset.svg in the same window), then F12 (the viewer saves its
window and quits). The screenshot must equal `tessel render` of the link's
target at the window's size, and differ from the gallery. A second session
goes on with Backspace, back to the gallery, which must show again.

    viewer_session.py VIEWER TESSEL EXAMPLES

Exits 77 (skipped) only when no display server can be started.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

SIZE = (480, 320)


def start_display():
    """(Xvfb process, display name), or (None, why)."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, "Xvfb is not installed"
    r, w = os.pipe()
    try:
        proc = subprocess.Popen([xvfb, "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp"], pass_fds=(w,),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except OSError as e:
        return None, "Xvfb does not start: %s" % e
    os.close(w)
    number = b""
    deadline = time.time() + 20
    with os.fdopen(r, "rb") as f:
        while time.time() < deadline:
            c = f.read(1)
            if not c or c == b"\n":
                break
            number += c
    if not number.strip().isdigit():
        proc.kill()
        return None, "Xvfb gave no display: %s" % proc.stderr.read().decode(errors="replace")
    return proc, ":" + number.decode().strip()


def xdotool(env, *args):
    return subprocess.run(["xdotool"] + list(args), env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30, check=True).stdout.decode()


def wait_for_title(env, window, text):
    """Waits until the window's title names `text` (the document shown)."""
    deadline = time.time() + 20
    while time.time() < deadline:
        if text in xdotool(env, "getwindowname", window):
            return
        time.sleep(0.1)
    raise RuntimeError("the window's title never named %s" % text)


def session(viewer, document, keys, shot, env):
    """Runs the viewer, sends each key of `keys` (key, document the window then
    shows) then F12; the saved window as an image."""
    proc = subprocess.Popen([viewer, document, "--size", "%dx%d" % SIZE, "--screenshot", shot,
                             "--after", "key"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        window = xdotool(env, "search", "--sync", "--onlyvisible", "--name",
                         "^tessel-viewer").split()[0]
        # Keys go to the window that has the input focus (there is no window
        # manager); the pointer rests on the page's background, over no card.
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "mousemove", "--window", window, "470", "310")
        wait_for_title(env, window, os.path.basename(document))
        time.sleep(0.3)  # the first frame shown
        for key, showing in keys:
            xdotool(env, "key", key)
            wait_for_title(env, window, showing)
            time.sleep(0.3)  # the input handled, the frame shown
        xdotool(env, "key", "F12")
        out, err = proc.communicate(timeout=30)
    except Exception:
        proc.kill()
        out, err = proc.communicate()
        raise RuntimeError("viewer session failed: %s" % err.decode(errors="replace"))
    if proc.returncode != 0 or not os.path.exists(shot):
        raise RuntimeError("viewer exited %d without a screenshot: %s"
                           % (proc.returncode, err.decode(errors="replace")))
    return Image.open(shot).convert("RGB")


def rendered(tessel, document, out):
    subprocess.run([tessel, "render", document, "-o", out, "--size", "%dx%d" % SIZE, "--fit"],
                   check=True, timeout=60)
    return Image.open(out).convert("RGB")


def differing(a, b):
    """Pixels whose channels differ by more than 2."""
    if a.size != b.size:
        return a.size[0] * a.size[1]
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 2 else 0)
    return sum(1 for v in diff.getdata() if v)


def main():
    viewer, tessel, examples = sys.argv[1], sys.argv[2], sys.argv[3]
    if not shutil.which("xdotool"):
        print("xdotool is not installed (scripts/install-deps.sh viewer)")
        return 1
    display, name = start_display()
    if display is None:
        print("skipped: no display server could be started (%s)" % name)
        return 77
    env = dict(os.environ, DISPLAY=name)
    env.pop("WAYLAND_DISPLAY", None)
    gallery = os.path.join(examples, "gallery.svg")
    try:
        with tempfile.TemporaryDirectory() as tmp:
            sunset = rendered(tessel, os.path.join(examples, "sunset.svg"),
                              os.path.join(tmp, "sunset.png"))
            page = rendered(tessel, gallery, os.path.join(tmp, "gallery.png"))
            if differing(sunset, page) < SIZE[0] * SIZE[1] // 2:
                print("the gallery and the sunset look alike: the check would prove nothing")
                return 1
            shot = session(viewer, gallery, [("Tab", "gallery.svg"), ("Return", "sunset.svg")],
                           os.path.join(tmp, "a.bmp"), env)
            if shot.size != SIZE:
                print("the window is %dx%d, expected %dx%d" % (shot.size + SIZE))
                return 1
            bad = differing(shot, sunset)
            if bad > SIZE[0] * SIZE[1] // 1000:
                print("after Tab and Return the window is not the linked document: "
                      "%d pixels differ from tessel render of sunset.svg "
                      "(%d from the gallery)" % (bad, differing(shot, page)))
                return 1
            back = session(viewer, gallery, [("Tab", "gallery.svg"), ("Return", "sunset.svg"),
                                             ("BackSpace", "gallery.svg")],
                           os.path.join(tmp, "b.bmp"), env)
            bad = differing(back, page)
            if bad > SIZE[0] * SIZE[1] // 1000:
                print("after Backspace the window is not the gallery again: %d pixels differ"
                      % bad)
                return 1
    finally:
        display.terminate()
        try:
            display.wait(timeout=10)
        except subprocess.TimeoutExpired:
            display.kill()
    print("the viewer followed the link and came back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
