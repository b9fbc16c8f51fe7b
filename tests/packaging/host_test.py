"""The example host, built against the installed Tessel as a developer
builds it: through pkg-config (shared, and static from the private
libraries it lists) and through find_package(Tessel). Each build plays an
example and its frames must be the picture `tessel render` draws.

    host_test.py PREFIX WORK"""
import glob
import os
import shutil

from pkgtest import expect, main, rgb_pixels, run

WIDTH, HEIGHT = 240, 160


def build_pkg_config(src, out, env, static):
    cflags = run(["pkg-config", "--cflags", "tessel"], env=env).stdout.split()
    if static:
        libs = run(["pkg-config", "--static", "--libs", "tessel"], env=env).stdout.split()
        libs = ["-l:libtessel.a" if f == "-ltessel" else f for f in libs]
    else:
        libs = run(["pkg-config", "--libs", "tessel"], env=env).stdout.split()
    run(["cc", "-std=c11", "-Wall", "-Wextra", "-Werror", *cflags, "-o", out,
         os.path.join(src, "host.c"), *libs])


def build_cmake(src, work, prefix):
    tree = os.path.join(work, "cmake-build")
    run(["cmake", "-S", src, "-B", tree, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}",
         "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"])
    run(["cmake", "--build", tree])
    return os.path.join(tree, "tessel-host")


def test(argv):
    prefix, work = os.path.realpath(argv[0]), argv[1]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    lib = os.path.join(prefix, "lib")
    env = {"PKG_CONFIG_PATH": os.path.join(lib, "pkgconfig"), "PKG_CONFIG_LIBDIR": ""}
    src = os.path.join(prefix, "share", "doc", "tessel", "examples", "host")
    example = os.path.join(prefix, "share", "doc", "tessel", "examples", "sunset.svg")

    reference = os.path.join(work, "reference.png")
    run([os.path.join(prefix, "bin", "tessel"), "render", example, "--size",
         f"{WIDTH}x{HEIGHT}", "--fit", "-o", reference])
    expected = rgb_pixels(reference)

    builds = {
        "pkg-config": (os.path.join(work, "host-shared"), {"LD_LIBRARY_PATH": lib}, True),
        "pkg-config --static": (os.path.join(work, "host-static"), {}, False),
        "find_package": (None, {}, True),
    }
    for how, (binary, run_env, shared) in builds.items():
        if how == "find_package":
            binary = build_cmake(src, work, prefix)  # finds its library by RUNPATH
        else:
            build_pkg_config(src, binary, env, static=not shared)
        ldd = run(["ldd", binary], env=run_env).stdout
        tessel_lines = [l for l in ldd.splitlines() if "libtessel" in l]
        if shared:
            expect(len(tessel_lines) == 1 and os.path.join(lib, "libtessel.so.0") in
                   tessel_lines[0], f"{how}: libtessel resolves as {tessel_lines}")
        else:
            expect(not tessel_lines, f"{how}: links {tessel_lines}")

        frames = os.path.join(work, how.replace(" ", "").replace("-", ""))
        os.makedirs(frames)
        r = run([binary, example, frames, str(WIDTH), str(HEIGHT), "300"], env=run_env)
        written = sorted(glob.glob(os.path.join(frames, "frame-*.ppm")))
        expect(written and r.stdout.strip() == f"{len(written)} frames",
               f"{how}: says {r.stdout.strip()!r}, wrote {len(written)} frames")
        for f in written:
            w, h, _ = rgb_pixels(f)
            expect((w, h) == (WIDTH, HEIGHT), f"{how}: {f} is {w}x{h}")
        expect(rgb_pixels(written[-1]) == expected,
               f"{how}: the last frame differs from tessel render's picture")

    # A document that does not load is reported, not played.
    bad = os.path.join(work, "bad.svg")
    with open(bad, "w") as f:
        f.write("<svg")
    r = run([binary, bad, work], check=False)
    expect(r.returncode == 1 and "cannot open" in r.stderr, f"bad document: {r.returncode}")


if __name__ == "__main__":
    main(test)
