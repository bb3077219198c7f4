#!/usr/bin/env python3
"""doc_examples.py over small pages: it must pass a page whose examples show
what keelo does, and fail, naming the line, a page that shows anything else.

    doc_examples_test.py <keelo> <repository>
"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "doc_examples.py")
KEELO = ""
SOURCE = ""

MODEL = """```morl file=m.morl
table a {
    nrows: 2;
    columns: {
        x <int>: 10 * t;
    }
}
```
"""


def check(command, page):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "page.md")
        with open(path, "w", encoding="utf-8") as out:
            out.write(page)
        if command == "examples":
            args = ["examples", "--keelo", KEELO, path]
        else:
            args = [command, "--source", SOURCE, path]
        done = subprocess.run([sys.executable, SCRIPT] + args, capture_output=True, text=True, check=False)
        return done.returncode, done.stderr.replace(path, "page.md")


class DocExamples(unittest.TestCase):
    def test_pages(self):
        # (what the page holds, the exit status, a text the report must hold)
        cases = [
            ("a model that runs, without output shown", "## s\n" + MODEL, 0, ""),
            ("its output as shown",
             "## s\n" + MODEL + "```console\n$ keelo run m.morl --out-ft csv 2>/dev/null; cat m.a.csv\n"
             "t,x\n0,0\n1,10\n```\n", 0, ""),
            ("other output than keelo prints",
             "## s\n" + MODEL + "```console\n$ keelo run m.morl --out-ft csv 2>/dev/null; cat m.a.csv\n"
             "t,x\n0,0\n1,11\n```\n", 1, "page.md:11: 'keelo run m.morl"),
            ("a model that does not complete", "## s\n```morl file=m.morl\ntable a { nrows: 1; }\nnrows\n```\n",
             1, "page.md:3: the model m.morl does not complete"),
            ("a status other than the page says",
             "## s\n" + MODEL + "```console status=1\n$ keelo run m.morl --out-ft term 2>/dev/null\n```\n", 1,
             "ended with status 0, the page expects 1"),
            ("an expression that gives what the table says",
             "| example | type | gives |\n|---|---|---|\n| `7 / 2` | `f32` | `3.5` |\n", 0, ""),
            ("an expression that gives something else",
             "| example | type | gives |\n|---|---|---|\n| `7 / 2` | `float` | `3.4` |\n", 1,
             "page.md:3: 7 / 2 stored as float gives '3.5'"),
            ("a script that fails", "## s\n```sh run\nfalse\n```\n", 1, "page.md:3: the script ends with status 1"),
            ("shards whose rows equal the whole run's", "## s\n```sh run compare=a.csv:b.csv key=id shards=2\n"
             "printf 't,id,v\\n0,x,1\\n0,y,2\\n' > a.csv; printf 't,id,v\\n0,y,2\\n1,x,1\\n' > b.csv\n```\n", 0, ""),
            ("a shard's value other than the whole run's", "## s\n```sh run compare=a.csv:b.csv key=id\n"
             "printf 't,id,v\\n0,x,1\\n0,y,2\\n' > a.csv; printf 't,id,v\\n0,x,1\\n1,y,3\\n' > b.csv\n```\n", 1,
             "page.md:3: id y: v is 2 in a.csv, 3 in b.csv"),
            ("a policy missing from the shards", "## s\n```sh run compare=a.csv:b.csv key=id\n"
             "printf 't,id,v\\n0,x,1\\n' > a.csv; printf 't,id,v\\n0,x,1\\n1,y,3\\n' > b.csv\n```\n", 1,
             "a.csv has 1 rows, b.csv 2"),
            ("fewer shards than the page makes", "## s\n```sh run compare=a.csv:b.csv key=id shards=2\n"
             "printf 't,id,v\\n0,x,1\\n1,y,2\\n' > a.csv; cp a.csv b.csv\n```\n", 1,
             "a.csv holds the rows of 1 runs, the page makes 2"),
            ("no example at all", "# Nothing\n", 1, "no example found"),
        ]
        for name, page, status, report in cases:
            with self.subTest(name):
                got_status, got_report = check("examples", page)
                self.assertEqual(got_status, status, got_report)
                self.assertIn(report, got_report)

    def test_coverage_names_what_the_page_leaves_out(self):
        status, report = check("coverage", "`table` `$lookup(`\n")
        self.assertEqual(status, 1)
        for missing in ("keyword `vtable`", "operator `^`", "type `date`", "config key `out_ft`",
                        "special function `$sumifs`", "index or name form `t1`"):
            self.assertIn(missing, report)
        self.assertNotIn("keyword `table`", report)
        self.assertNotIn("`$lookup`", report)


if __name__ == "__main__":
    KEELO, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
