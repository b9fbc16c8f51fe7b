"""scripts/check-abi.py against the committed baseline: the library as built
passes, and each kind of incompatible change fails with its entry named; an
addition passes and is reported. The changed libraries are built from the
same objects with one symbol hidden or the version node renamed.

    abi_test.py SOURCE LIB REMOVED_LIB RENAMED_LIB WORK"""
import os
import shutil
import subprocess

from pkgtest import expect, main


def test(argv):
    source, lib, removed, renamed, work = argv
    script = os.path.join(source, "scripts", "check-abi.py")
    header = os.path.join(source, "include", "tessel.h")
    baseline = os.path.join(source, "packaging", "libtessel.abi")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(header) as f:
        header_text = f.read()
    with open(baseline) as f:
        baseline_text = f.read()

    def edited(text, old, new):
        expect(old in text, f"the fixture edit needs {old!r}")
        return text.replace(old, new, 1)

    without_get_time = "".join(l for l in baseline_text.splitlines(True)
                               if not l.startswith("symbol tessel_GetTime@"))
    cases = [  # what, library, header, baseline, passes, expected in the output
        ("as built", lib, header_text, baseline_text, True, "compatible with"),
        ("a symbol hidden", removed, header_text, baseline_text, False,
         "removed: symbol QV_Pack@TESSEL_0"),
        ("the version node renamed", renamed, header_text, baseline_text, False,
         "changed: symbol QV_Play@TESSEL_0"),
        ("a parameter type changed", lib,
         edited(header_text, "QV_Pan(PlayerHandle player, int32_t dx, int32_t dy)",
                "QV_Pan(PlayerHandle player, int32_t dx, int64_t dy)"),
         baseline_text, False, "changed: symbol QV_Pan@TESSEL_0"),
        ("a return type changed", lib,
         edited(header_text, "TESSEL_API int32_t QV_Stop(", "TESSEL_API intptr_t QV_Stop("),
         baseline_text, False, "changed: symbol QV_Stop@TESSEL_0"),
        ("a struct field inserted", lib,
         edited(header_text, "    int32_t rotation;", "    int32_t spare;\n    int32_t rotation;"),
         baseline_text, False, "changed: struct DisplayParams"),
        ("a field's type changed", lib,
         edited(header_text, "    int32_t time;", "    uint32_t time;"),
         baseline_text, False, "changed: struct FrameRecord"),
        ("a callback type changed", lib,
         edited(header_text, "(*FrameCallback)(FrameRecord *frame, void *userData)",
                "(*FrameCallback)(const FrameRecord *frame, void *userData)"),
         baseline_text, False, "changed: callback FrameCallback"),
        ("a constant changed", lib,
         edited(header_text, "#define TESSEL_FIT_TO_VIEW 0x1u", "#define TESSEL_FIT_TO_VIEW 0x2u"),
         baseline_text, False, "changed: constant TESSEL_FIT_TO_VIEW"),
        ("an exported function left undeclared", lib,
         edited(header_text, "TESSEL_API int32_t tessel_GetTime(", "int32_t tessel_GetTime("),
         baseline_text, False, "tessel_GetTime is exported but the header does not declare it"),
        ("a function added", lib, header_text, without_get_time, True,
         "added: symbol tessel_GetTime@TESSEL_0"),
    ]
    for i, (what, library, header_case, baseline_case, passes, message) in enumerate(cases):
        h = os.path.join(work, f"case{i}", "tessel.h")
        b = os.path.join(work, f"case{i}", "baseline.abi")
        os.makedirs(os.path.dirname(h))
        with open(h, "w") as f:
            f.write(header_case)
        with open(b, "w") as f:
            f.write(baseline_case)
        r = subprocess.run(["/usr/bin/python3", script, library, h, b], capture_output=True,
                           text=True)
        output = r.stdout + r.stderr
        expect((r.returncode == 0) == passes,
               f"{what}: exit {r.returncode}, expected {'success' if passes else 'failure'}\n"
               f"{output}")
        expect(message in output, f"{what}: no {message!r} in\n{output}")


if __name__ == "__main__":
    main(test)
