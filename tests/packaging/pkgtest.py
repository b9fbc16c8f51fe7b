"""Shared pieces of the packaging tests: running commands, reading images,
and what an installed Tessel must hold."""
import os
import subprocess
import sys

from PIL import Image


class Failure(Exception):
    pass


def run(args, cwd=None, env=None, check=True, timeout=300):
    merged = dict(os.environ)
    if env:
        merged.update(env)
    r = subprocess.run(args, cwd=cwd, env=merged, capture_output=True, text=True,
                       timeout=timeout)
    if check and r.returncode != 0:
        raise Failure(f"{' '.join(args)} exited with {r.returncode}\n{r.stdout}{r.stderr}")
    return r


def expect(condition, message):
    if not condition:
        raise Failure(message)


def installed_files(version, viewer=True):
    """Paths below the prefix that an installation holds."""
    files = [
        "bin/tessel",
        "include/tessel.h",
        "lib/libtessel.so",
        "lib/libtessel.so.0",
        f"lib/libtessel.so.{version}",
        "lib/libtessel.a",
        "lib/pkgconfig/tessel.pc",
        "lib/cmake/Tessel/TesselConfig.cmake",
        "lib/cmake/Tessel/TesselConfigVersion.cmake",
        "lib/cmake/Tessel/TesselTargets.cmake",
        "share/man/man1/tessel.1",
        "share/thumbnailers/tessel.thumbnailer",
        "share/doc/tessel/README.md",
        "share/doc/tessel/embedding.md",
        "share/doc/tessel/examples/sunset.svg",
        "share/doc/tessel/examples/host/host.c",
        "share/doc/tessel/examples/host/CMakeLists.txt",
        "share/doc/tessel/examples/host/Makefile",
    ]
    if viewer:
        files += ["bin/tessel-viewer", "share/man/man1/tessel-viewer.1",
                  "share/applications/tessel-viewer.desktop"]
    return files


def project_version(source_dir):
    """The version the header announces, as the library's users see it."""
    with open(os.path.join(source_dir, "include", "tessel.h")) as f:
        for line in f:
            if line.startswith("#define TESSEL_VERSION_STRING"):
                return line.split('"')[1]
    raise Failure("no TESSEL_VERSION_STRING in the header")


def rgb_pixels(path):
    """(width, height, RGB bytes) of a PNG or PPM."""
    with Image.open(path) as im:
        return im.width, im.height, im.convert("RGB").tobytes()


def main(test):
    try:
        test(sys.argv[1:])
    except Failure as e:
        print(f"FAIL: {e}")
        sys.exit(1)
    print("ok")
