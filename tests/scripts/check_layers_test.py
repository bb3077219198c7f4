#!/usr/bin/env python3
"""scripts/check_layers.py over small source trees: one whose folders form a
cycle, one whose folders do not."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)


def check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, check=False)
        return done.returncode, done.stderr.replace(root + os.sep, "")


# base <- mid <- top, with includes inside a folder, of headers outside the
# tree, and a folder name that is not a folder of the tree.
CLEAN = {
    "base/a.hpp": "#pragma once\n#include <vector>\n",
    "base/a.cpp": '#include "base/a.hpp"\n',
    "mid/b.hpp": '#pragma once\n#include "base/a.hpp"\n#include "fmt/format.h"\n',
    "top/c.cpp": '#include "mid/b.hpp"\n#include "base/a.hpp"\n#include "generated.hpp"\n',
}


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes_silently(self):
        self.assertEqual(check(CLEAN), (0, ""))

    def test_include_back_down_the_chain_names_file_line_and_cycle(self):
        files = dict(CLEAN)
        files["base/a.cpp"] = '#include "base/a.hpp"\n\n  #  include "top/c.hpp"\n'
        status, stderr = check(files)
        self.assertEqual(status, 1)
        self.assertEqual(
            stderr,
            'base/a.cpp:3: #include "top/c.hpp" closes the cycle base -> top -> base\n'
            'mid/b.hpp:2: #include "base/a.hpp" closes the cycle mid -> base -> top -> mid\n'
            'top/c.cpp:1: #include "mid/b.hpp" closes the cycle top -> mid -> base -> top\n'
            'top/c.cpp:2: #include "base/a.hpp" closes the cycle top -> base -> top\n',
        )


if __name__ == "__main__":
    unittest.main()
