"""The thumbnailer entry run as a file manager runs it: its Exec line split
into arguments, %i %o %s (and %u, %%) filled in, the command found on PATH.
Each thumbnail must be a PNG whose longer side is the size asked for, with
the document's proportions, showing what `tessel render` draws; an SVGZ
gives the same picture as its SVG.

    thumbnailer_test.py PREFIX WORK"""
import configparser
import gzip
import os
import shlex
import shutil
import struct

from pkgtest import expect, main, rgb_pixels, run

MIME_TYPES = {"image/svg+xml", "image/svg+xml-compressed"}


def read_entry(path):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    expect(entry.has_section("Thumbnailer Entry"), f"{path}: no [Thumbnailer Entry]")
    return entry["Thumbnailer Entry"]


def command_line(exec_line, values):
    out = []
    for arg in shlex.split(exec_line):
        for code, value in values.items():
            arg = arg.replace(code, value)
        out.append(arg.replace("%%", "%"))
    return out


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def test(argv):
    prefix, work = os.path.realpath(argv[0]), os.path.realpath(argv[1])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    entry = read_entry(os.path.join(prefix, "share", "thumbnailers", "tessel.thumbnailer"))
    types = set(filter(None, entry.get("MimeType", "").split(";")))
    expect(MIME_TYPES <= types, f"MimeType lacks {MIME_TYPES - types}")
    env = {"PATH": os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"]}
    try_exec = shutil.which(entry["TryExec"], path=env["PATH"])
    expect(try_exec == os.path.join(prefix, "bin", "tessel"), f"TryExec finds {try_exec}")

    examples = os.path.join(prefix, "share", "doc", "tessel", "examples")
    sunset = os.path.join(work, "sunset with spaces.svg")
    shutil.copy(os.path.join(examples, "sunset.svg"), sunset)
    with open(sunset, "rb") as f, gzip.open(os.path.join(work, "sunset.svgz"), "wb") as z:
        z.write(f.read())
    shutil.copy(os.path.join(examples, "rosette.svg"), os.path.join(work, "-o rosette.svg"))

    cases = [  # input (relative to work), size, expected size
        ("sunset with spaces.svg", 128, (128, 85)),
        ("sunset with spaces.svg", 256, (256, 171)),
        ("sunset.svgz", 256, (256, 171)),
        ("sunset.svgz", 1024, (1024, 683)),
        ("-o rosette.svg", 128, (128, 128)),  # a name the command must not take as an option
    ]
    pictures = {}
    for name, size, expected in cases:
        out = os.path.join(work, f"thumb-{len(pictures)}.png")
        args = command_line(entry["Exec"], {
            "%i": name, "%o": out, "%s": str(size),
            "%u": "file://" + os.path.join(work, name).replace(" ", "%20")})
        r = run(args, cwd=work, env=env, check=False)
        expect(r.returncode == 0, f"{args}: exit {r.returncode}: {r.stderr}")
        expect(png_size(out) == expected, f"{name} at {size}: {png_size(out)}, not {expected}")
        reference = os.path.join(work, "reference.png")
        plain = name.replace(".svgz", ".svg").replace("sunset.svg", "sunset with spaces.svg")
        run([try_exec, "render", "--size", "%dx%d" % expected, "--fit", "-o", reference,
             "--", plain], cwd=work)
        picture = rgb_pixels(out)
        expect(picture == rgb_pixels(reference), f"{name} at {size}: not tessel's picture")
        pictures[(name, size)] = picture
    expect(pictures[("sunset.svgz", 256)] == pictures[("sunset with spaces.svg", 256)],
           "the SVGZ thumbnail differs from the SVG's")


if __name__ == "__main__":
    main(test)
