"""The example host, built against the installed Tessel as a developer
builds it: through pkg-config (shared, and static from the private
libraries it lists) and through find_package(Tessel). Each build writes the
frames of an animation at exact times, which must be the pictures
`tessel render --time` draws (and move), and plays a shipped example on its
own clock, whose last frame must be the picture `tessel render` draws.

    host_test.py PREFIX WORK"""
import glob
import os
import shutil

from pkgtest import expect, main, rgb_pixels, run

WIDTH, HEIGHT = 240, 160
FPS, SECONDS = 4, 1

# A square sliding from left to right over one second.
SLIDE = """<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40" viewBox="0 0 80 40">
  <rect width="80" height="40" fill="#ffffff"/>
  <rect x="0" y="10" width="20" height="20" fill="#0000ff">
    <animate attributeName="x" from="0" to="60" dur="1s" fill="freeze"/>
  </rect>
</svg>
"""


def frames_of(binary, document, folder, after, env, how):
    """Runs `binary DOCUMENT... FOLDER AFTER...` and reads the frames it wrote."""
    os.makedirs(folder)
    r = run([binary, *document, folder, *after], env=env)
    written = sorted(glob.glob(os.path.join(folder, "frame-*.ppm")))
    expect(written and r.stdout.strip() == f"{len(written)} frames",
           f"{how}: says {r.stdout.strip()!r}, wrote {len(written)} frames")
    for f in written:
        w, h, _ = rgb_pixels(f)
        expect((w, h) == (WIDTH, HEIGHT), f"{how}: {f} is {w}x{h}")
    return [rgb_pixels(f) for f in written]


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

    tessel = os.path.join(prefix, "bin", "tessel")
    slide = os.path.join(work, "slide.svg")
    with open(slide, "w") as f:
        f.write(SLIDE)
    size = ["--size", f"{WIDTH}x{HEIGHT}", "--fit"]

    def drawn(*args):
        out = os.path.join(work, "reference.png")
        run([tessel, "render", *args, *size, "-o", out])
        return rgb_pixels(out)

    still = drawn(example)
    moving = [drawn(slide, "--time", str(k / FPS)) for k in range(FPS * SECONDS)]
    expect(len(set(moving)) == len(moving), "tessel render --time does not move the square")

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

        folder = os.path.join(work, how.replace(" ", "").replace("-", ""))
        timed = frames_of(binary, [slide], os.path.join(folder, "timed"),
                          [str(WIDTH), str(HEIGHT), str(FPS), str(SECONDS)], run_env, how)
        expect(len(timed) == FPS * SECONDS, f"{how}: {len(timed)} frames at exact times")
        for k, (frame, expected) in enumerate(zip(timed, moving)):
            expect(frame == expected, f"{how}: frame {k} is not the picture at {k / FPS} s")
        live = frames_of(binary, ["--live", example], os.path.join(folder, "live"),
                         [str(WIDTH), str(HEIGHT), "0", "0.3"], run_env, how + " --live")
        expect(live[-1] == still, f"{how} --live: the last frame is not tessel render's picture")

    # A document that does not load is reported, not played.
    bad = os.path.join(work, "bad.svg")
    with open(bad, "w") as f:
        f.write("<svg")
    r = run([binary, bad, work], check=False)
    expect(r.returncode == 1 and "cannot open" in r.stderr, f"bad document: {r.returncode}")


if __name__ == "__main__":
    main(test)
