#!/usr/bin/env python3
"""The include check on small planted trees: each upward include is named
by file and line and fails the run; includes along the graph pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "scripts", "check-layers.py")

# A tree that keeps to the graph: every case below adds to it.
BASE = {
    "src/platform/platform.h": "#pragma once\n#include <cstdint>\n",
    "src/render/fixed.h": '#pragma once\n#include "platform/platform.h"\n',
    "src/xml/xml.h": '#pragma once\n#include "platform/platform.h"\n',
    "src/model/values.h": '#include "render/fixed.h"\n#include "xml/xml.h"\n#include "local.h"\n',
    "src/model/local.h": "#pragma once\n",
    "src/document/view.h": '#include "model/values.h"\n#include "anim/timing.h"\n',
    "src/anim/timing.h": '#include "model/values.h"\n',
    "src/api/player.cpp": '#include "document/view.h"\n#include "tessel.h"\n',
    "tests/support/api_fixture.h": '#include "tessel.h"\n',
    "tests/support/counter.h": '#include "platform/platform.h"\n',
    "tests/support/deep.h": '#include "api_fixture.h"\n',
    "tests/render/fill_test.cpp": '#include "render/fixed.h"\n#include "support/counter.h"\n'
                                  '#include "raster_fixture.h"\n',
    "tests/render/raster_fixture.h": "#pragma once\n",
    "tests/api/interface_test.cpp": '#include "support/api_fixture.h"\n#include "model/values.h"\n',
}

# name, added files, the "file:line" each violation names (none: passes).
CASES = [
    ("graph kept", {}, []),
    ("render includes the model", {"src/render/paint.cpp": '#include <cstdio>\n\n#include "model/values.h"\n'},
     ["src/render/paint.cpp:3"]),
    ("siblings stay apart", {"src/xml/stream.h": '#include "render/fixed.h"\n'},
     ["src/xml/stream.h:1"]),
    ("model reaches the document", {"src/model/engine.h": '#include "document/view.h"\n'},
     ["src/model/engine.h:1"]),
    ("document reaches the api", {"src/document/loader.cpp": '#include "api/player.h"\n'},
     ["src/document/loader.cpp:1"]),
    ("the public header is the api's", {"src/document/font.cpp": '#include "tessel.h"\n'},
     ["src/document/font.cpp:1"]),
    ("angle brackets too", {"src/platform/files.cpp": "#include <render/fixed.h>\n"},
     ["src/platform/files.cpp:1"]),
    ("a relative path out of the folder", {"tests/xml/xml_test.cpp": '#include "../render/raster_fixture.h"\n'},
     ["tests/xml/xml_test.cpp:1"]),
    ("a test above its layer", {"tests/model/tree_test.cpp": '#include "document/view.h"\n'},
     ["tests/model/tree_test.cpp:1"]),
    ("a support file that needs more", {"tests/model/frame_test.cpp": '#include "support/deep.h"\n'},
     ["tests/model/frame_test.cpp:1"]),
    ("a subfolder of a test folder", {"tests/platform/concurrency/t.cpp": '#include "xml/xml.h"\n'},
     ["tests/platform/concurrency/t.cpp:1"]),
    ("an include that names nothing", {"src/model/shape.cpp": '#include "nowhere.h"\n'},
     ["src/model/shape.cpp:1"]),
    ("tools and benchmarks use anything", {"tools/tessel/main.cpp": '#include "api/player.h"\n',
                                           "bench/b.cpp": '#include "document/view.h"\n'}, []),
]


def plant(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, added, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, BASE)
                plant(root, added)
                run = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
                reported = [line.split(": ", 1)[0] for line in run.stdout.splitlines()]
                self.assertEqual(reported, expected, run.stdout + run.stderr)
                self.assertEqual(run.returncode, 1 if expected else 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
