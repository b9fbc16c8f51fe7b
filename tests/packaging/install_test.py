"""cmake --install into a fresh prefix: every file in its place, the shared
library's SONAME and version links, the pkg-config file and the command
agreeing on the version, and nothing installed pointing back into the build.

    install_test.py BUILD SOURCE PREFIX VIEWER(0|1)"""
import os
import shutil

from pkgtest import Failure, expect, installed_files, main, project_version, run


def test(argv):
    build, source, prefix, viewer = argv[0], argv[1], argv[2], argv[3] == "1"
    version = project_version(source)
    shutil.rmtree(prefix, ignore_errors=True)
    run(["cmake", "--install", build, "--prefix", prefix])

    missing = [f for f in installed_files(version, viewer)
               if not os.path.lexists(os.path.join(prefix, f))]
    expect(not missing, f"not installed: {missing}")

    lib = os.path.join(prefix, "lib")
    links = {"libtessel.so": "libtessel.so.0", "libtessel.so.0": f"libtessel.so.{version}"}
    for name, target in links.items():
        path = os.path.join(lib, name)
        expect(os.path.islink(path) and os.readlink(path) == target,
               f"{name} should link to {target}")
    dynamic = run(["readelf", "-d", os.path.join(lib, f"libtessel.so.{version}")]).stdout
    expect("Library soname: [libtessel.so.0]" in dynamic, f"SONAME:\n{dynamic}")
    expect("RUNPATH" not in dynamic and "RPATH" not in dynamic, "the library keeps a run path")

    env = {"PKG_CONFIG_PATH": os.path.join(lib, "pkgconfig"), "PKG_CONFIG_LIBDIR": ""}
    pc_version = run(["pkg-config", "--modversion", "tessel"], env=env).stdout.strip()
    expect(pc_version == version, f"pkg-config says {pc_version}, the header {version}")
    cli_version = run([os.path.join(prefix, "bin", "tessel"), "--version"]).stdout.strip()
    expect(cli_version == f"tessel {version}", f"tessel --version says {cli_version!r}")
    # The flags lead to the installed header and library.
    flags = run(["pkg-config", "--cflags", "--libs", "tessel"], env=env).stdout.split()
    inc = [f[2:] for f in flags if f.startswith("-I")]
    libdirs = [f[2:] for f in flags if f.startswith("-L")]
    expect(len(inc) == 1 and os.path.samefile(os.path.join(inc[0], "tessel.h"),
                                              os.path.join(prefix, "include", "tessel.h")),
           f"pkg-config --cflags: {flags}")
    expect(len(libdirs) == 1 and os.path.samefile(libdirs[0], lib) and "-ltessel" in flags,
           f"pkg-config --libs: {flags}")

    # A relocatable installation: no text file names the build or source tree.
    for root, _, names in os.walk(prefix):
        for n in names:
            path = os.path.join(root, n)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if b"\0" in data:
                continue
            for tree in (os.path.realpath(build), os.path.realpath(source)):
                expect(tree.encode() not in data, f"{path} names {tree}")


if __name__ == "__main__":
    main(test)
