"""The Debian package from cpack -G DEB, checked without installing it: its
files are those of an installation under /usr, its Depends name the package
of every shared library its programs and library need, it registers
libtessel.so.0 (shlibs, ldconfig), and the unpacked tree works in place.

    deb_test.py BUILD SOURCE WORK VIEWER(0|1)"""
import glob
import os
import re
import shutil

from pkgtest import Failure, expect, installed_files, main, project_version, run


def owning_package(library, cache):
    """The Debian package that provides a shared library of this system."""
    for line in cache.splitlines():
        m = re.match(r"\s*(\S+) \(.*\) => (\S+)", line)
        if m and m.group(1) == library:
            path = m.group(2)
            for candidate in (path, os.path.realpath(path), re.sub(r"^/usr", "", path),
                              "/usr" + path):
                r = run(["dpkg", "-S", candidate], check=False)
                if r.returncode == 0:
                    return r.stdout.split(":")[0].strip()
    raise Failure(f"no package provides {library}")


def test(argv):
    build, source, work, viewer = argv[0], argv[1], argv[2], argv[3] == "1"
    version = project_version(source)
    shutil.rmtree(work, ignore_errors=True)
    run(["cpack", "-G", "DEB", "-B", work, "--config", os.path.join(build, "CPackConfig.cmake")])
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    debs = glob.glob(os.path.join(work, "*.deb"))
    expect([os.path.basename(d) for d in debs] == [f"tessel_{version}_{arch}.deb"],
           f"packages: {debs}")
    deb = debs[0]

    contents = run(["dpkg-deb", "--contents", deb]).stdout
    paths = {line.split()[5].lstrip(".") for line in contents.splitlines()}
    missing = [f for f in installed_files(version, viewer) if "/usr/" + f not in paths]
    expect(not missing, f"not in the package: {missing}")
    for link, target in (("libtessel.so", "libtessel.so.0"),
                         ("libtessel.so.0", f"libtessel.so.{version}")):
        expect(f"./usr/lib/{link} -> {target}" in contents, f"{link} does not link to {target}")

    info = run(["dpkg", "-I", deb]).stdout
    fields = dict(re.findall(r"^ (\S+): (.*)$", info, re.M))
    expect(fields.get("Package") == "tessel" and fields.get("Version") == version and
           fields.get("Architecture") == arch, f"control: {fields}")
    depends = {d.strip().split()[0] for d in fields.get("Depends", "").split(",") if d.strip()}
    shlibs = run(["dpkg-deb", "-I", deb, "shlibs"]).stdout.strip()
    expect(shlibs == f"libtessel 0 tessel (>= {version})", f"shlibs: {shlibs!r}")
    postinst = run(["dpkg-deb", "-I", deb, "postinst"]).stdout
    expect("ldconfig" in postinst, "postinst does not run ldconfig")

    # Every library an ELF file of the package needs comes with a package in
    # Depends (or from the package itself).
    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", deb, root])
    cache = run(["ldconfig", "-p"]).stdout
    elves = [os.path.join(root, "usr", "bin", b) for b in os.listdir(os.path.join(root, "usr", "bin"))]
    elves.append(os.path.join(root, "usr", "lib", f"libtessel.so.{version}"))
    for elf in elves:
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]",
                            run(["readelf", "-d", elf]).stdout)
        expect(needed, f"{elf} needs nothing?")
        for lib in needed:
            if lib == "libtessel.so.0":
                continue
            package = owning_package(lib, cache)
            expect(package in depends,
                   f"{os.path.basename(elf)} needs {lib} from {package}, not in Depends "
                   f"({sorted(depends)})")

    # The unpacked tree works where it lies.
    usr = os.path.join(root, "usr")
    out = run([os.path.join(usr, "bin", "tessel"), "--version"]).stdout.strip()
    expect(out == f"tessel {version}", f"tessel --version: {out}")
    env = {"PKG_CONFIG_PATH": os.path.join(usr, "lib", "pkgconfig"), "PKG_CONFIG_LIBDIR": ""}
    libs = run(["pkg-config", "--libs", "tessel"], env=env).stdout.split()
    expect(any(os.path.isfile(os.path.join(f[2:], "libtessel.so")) for f in libs
               if f.startswith("-L")), f"pkg-config --libs in the unpacked tree: {libs}")


if __name__ == "__main__":
    main(test)
