"""The viewer's desktop entry: valid for desktop-file-validate, launching the
installed viewer, offered for SVG and SVGZ documents.

    desktop_test.py PREFIX"""
import configparser
import os
import shlex
import shutil

from pkgtest import expect, main, run


def test(argv):
    prefix = os.path.realpath(argv[0])
    path = os.path.join(prefix, "share", "applications", "tessel-viewer.desktop")
    r = run(["desktop-file-validate", path], check=False)
    expect(r.returncode == 0 and not r.stdout.strip(),
           f"desktop-file-validate: {r.stdout}{r.stderr}")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    e = entry["Desktop Entry"]
    types = set(filter(None, e["MimeType"].split(";")))
    expect({"image/svg+xml", "image/svg+xml-compressed"} <= types, f"MimeType: {types}")
    argv0 = shlex.split(e["Exec"])[0]
    bindir = os.path.join(prefix, "bin")
    for program in (argv0, e["TryExec"]):
        expect(shutil.which(program, path=bindir) == os.path.join(bindir, "tessel-viewer"),
               f"{program} is not the installed viewer")
    expect("%f" in e["Exec"] or "%F" in e["Exec"], "Exec takes no file")
    # The program named takes the file as its argument (a usage error would be 2).
    r = run([os.path.join(bindir, argv0), "--help"])
    expect(r.stdout.startswith("usage: tessel-viewer FILE"), r.stdout)


if __name__ == "__main__":
    main(test)
