"""The manual pages against the commands' own --help: both pages render with
man -l without a warning, every command and option the help names has its
place in the page (each command's options under its own subsection), and the
page names no option the help does not know. The same check must fail on
pages with an option or a command taken out or renamed.

    man_test.py PREFIX VIEWER(0|1)"""
import os
import re

from pkgtest import Failure, expect, main, run

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def options(text):
    return set(OPTION.findall(text))


def plain(roff):
    s = roff.replace("\\-", "-").replace("\\(aq", "'").replace("\\(mu", "x")
    return re.sub(r"\\f(\[[A-Z]*\]|[BIRP])", "", s)


def sections(roff):
    """{(section, subsection): (lines, option labels of .TP entries)}"""
    found, key, after_tp = {}, ("", None), False
    for line in plain(roff).splitlines():
        if line.startswith(".SH "):
            key = (line[4:].strip().strip('"'), None)
        elif line.startswith(".SS "):
            key = (key[0], line[4:].strip().strip('"'))
        lines, labels = found.setdefault(key, ([], set()))
        lines.append(line)
        if after_tp:
            labels.update(options(line))
        after_tp = line.startswith(".TP")
    return found


def help_of(binary, *args):
    r = run([binary, *args, "--help"])
    expect(r.returncode == 0 and not r.stderr, f"{binary} {' '.join(args)} --help failed")
    return r.stdout


def check_tessel(roff, top_help, command_help):
    parts = sections(roff)
    documented = {ss for (sh, ss) in parts if sh == "COMMANDS" and ss}
    expect(documented == set(command_help),
           f"commands: the help has {sorted(command_help)}, the page {sorted(documented)}")
    for command, text in command_help.items():
        lines, labels = parts[("COMMANDS", command)]
        missing = options(text) - {"-h", "--help"} - labels
        expect(not missing, f"tessel {command}: {sorted(missing)} not described in the page")
        stale = labels - options(text)
        expect(not stale, f"tessel {command}: the page describes {sorted(stale)}, "
                          "which the command does not take")
    _, general = parts[("OPTIONS", None)]
    top = {o for o in options(top_help) if not any(o in options(t) for t in
                                                      command_help.values())}
    # -h is the short --help everywhere; the help texts leave it out.
    expect(top - {"-h"} == general - {"-h"},
           f"tessel: the help's own options {sorted(top)}, the page's {sorted(general)}")


def check_viewer(roff, viewer_help):
    _, labels = sections(roff)[("OPTIONS", None)]
    helps = {"-h", "--help"}  # the usage text does not list itself
    expect(options(viewer_help) - helps == labels - helps,
           f"tessel-viewer: the help has {sorted(options(viewer_help))}, "
           f"the page {sorted(labels)}")


def rendered(page):
    r = run(["man", "--warnings", "-l", page], env={"LC_ALL": "C", "MANWIDTH": "100"})
    expect(not r.stderr.strip(), f"man -l {page} warns:\n{r.stderr}")
    expect("NAME" in r.stdout and "SYNOPSIS" in r.stdout, f"man -l {page}:\n{r.stdout}")
    return r.stdout


def fails(what, check, *args):
    try:
        check(*args)
    except Failure:
        return
    raise Failure(f"the check passes a page with {what}")


def test(argv):
    prefix, viewer = argv[0], argv[1] == "1"
    man1 = os.path.join(prefix, "share", "man", "man1")
    tessel = os.path.join(prefix, "bin", "tessel")

    top_help = help_of(tessel)
    commands = re.findall(r"^  ([a-z]+) ", top_help, re.M)
    expect(len(commands) >= 2, f"no commands in tessel --help:\n{top_help}")
    command_help = {c: help_of(tessel, c) for c in commands}
    with open(os.path.join(man1, "tessel.1")) as f:
        roff = f.read()
    check_tessel(roff, top_help, command_help)
    text = rendered(os.path.join(man1, "tessel.1"))
    every = options(top_help).union(*map(options, command_help.values()))
    expect(every <= options(text), f"not in man -l's output: {sorted(every - options(text))}")

    # The check sees drift: an option gone, an option renamed, a command gone.
    fails("--max-size taken out", check_tessel,
          re.sub(r"\.TP\n\.BI \\-\\-max\\-size.*?(?=\.TP)", "", roff, flags=re.S),
          top_help, command_help)
    fails("--fps renamed", check_tessel, roff.replace("\\-\\-fps", "\\-\\-rate"),
          top_help, command_help)
    fails("no info section", check_tessel, roff.replace(".SS info", ".PP"),
          top_help, command_help)
    fails("--version taken out", check_tessel, roff.replace(".B \\-\\-version\n", ".B \n"),
          top_help, command_help)

    if viewer:
        page = os.path.join(man1, "tessel-viewer.1")
        viewer_help = help_of(os.path.join(prefix, "bin", "tessel-viewer"))
        with open(page) as f:
            vroff = f.read()
        check_viewer(vroff, viewer_help)
        vtext = rendered(page)
        expect(options(viewer_help) <= options(vtext), "viewer options not in man -l's output")
        fails("--after taken out", check_viewer,
              vroff.replace(".BI \\-\\-after \" MS\"", ".I MS"), viewer_help)


if __name__ == "__main__":
    main(test)
