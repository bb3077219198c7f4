#!/usr/bin/env python3
"""Runs the examples of a Markdown page (docs/morl.md, README.md) with the
built keelo and checks that they show what the page shows.

    doc_examples.py examples --keelo <keelo> [--tz ZONE] PAGE.md
    doc_examples.py coverage --source <repository> PAGE.md
    doc_examples.py options --source <repository> PAGE.md

How a page marks its examples (the info string of a fenced block, after its
language word, holds key=value words; GitHub shows only the language):

- Every heading of level 2 or 3 starts a scene: a fresh directory in which
  the scene's files are written and its commands run, in page order.
- A block with `file=NAME` is written to NAME in the scene's directory,
  byte for byte. A `morl` block with a file name is a whole model: unless a
  `console` block follows it before the next model or the scene's end, it is
  run with `keelo run NAME` and must complete. `morl` blocks without a file
  name are fragments and are not run.
- A `console` block is a shell transcript: each line beginning with "$ " is
  a command, run by bash in the scene's directory with the built keelo first
  on PATH; the lines after it, up to the next command, are what it prints
  (standard error and standard output together). Each command must end with
  status 0, or with `status=N` for every command of the block. `cwd=PATH`
  stands for the scene's directory in the printed text; `excerpt` accepts
  the shown lines as a contiguous part of what the command prints.
- An `sh` block with the word `run` is a script, run by bash in the scene's
  directory; it must end with status 0. `compare=A:B key=COLUMN` then
  compares the CSV files A and B row by row, matched on COLUMN: every value
  but that of `t` must be equal, and `shards=N` asks that A's rows come
  from N runs (its `t` column restarts at 0 in each).
- A Markdown table whose header has the columns `example`, `type` and
  `gives` lists expressions: each row's expression is stored in a column of
  that type in a one-row table added to the scene's last model, and the
  value keelo writes for it as CSV must be the `gives` text.

`coverage` checks that the page names every keyword, type word, operator,
special function and config key of the language, read from the parser's own
tables in the source tree; `options` that it names every option word of the
command line and every package that scripts/install-deps.sh installs for
the build and the tests.
"""

import argparse
import csv
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,}|~{3,})(.*)$")
HEADING = re.compile(r"^(#{1,6})\s")


class Block:
    def __init__(self, line, lang, attrs, flags, text):
        self.line = line
        self.lang = lang
        self.attrs = attrs
        self.flags = flags
        self.text = text


class Table:
    def __init__(self, line, header, rows):
        self.line = line
        self.header = header
        self.rows = rows


class Heading:
    def __init__(self, line, level):
        self.line = line
        self.level = level


def table_cells(line):
    cells = line.strip().strip("|").split("|")
    return [cell.strip() for cell in cells]


def parse_page(text):
    """The page's headings, fenced blocks and tables, in page order."""
    items = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
        if fence:
            marker = fence.group(1)
            words = shlex.split(fence.group(2))
            lang = words[0] if words else ""
            attrs = {}
            flags = set()
            for word in words[1:]:
                if "=" in word:
                    key, value = word.split("=", 1)
                    attrs[key] = value
                else:
                    flags.add(word)
            body = []
            start = i + 2
            i += 1
            while i < len(lines) and not lines[i].startswith(marker[0] * len(marker)):
                body.append(lines[i])
                i += 1
            items.append(Block(start, lang, attrs, flags, "\n".join(body) + "\n" if body else ""))
            i += 1
            continue
        heading = HEADING.match(line)
        if heading:
            items.append(Heading(i + 1, len(heading.group(1))))
        elif line.startswith("|") and i + 1 < len(lines) and re.match(r"^\|[\s:|-]+\|\s*$", lines[i + 1]):
            header = [cell.lower() for cell in table_cells(line)]
            rows = []
            j = i + 2
            while j < len(lines) and lines[j].startswith("|"):
                rows.append((j + 1, table_cells(lines[j])))
                j += 1
            items.append(Table(i + 1, header, rows))
            i = j
            continue
        i += 1
    return items


def code_text(cell):
    """A table cell's text without the backticks of its code span."""
    cell = cell.strip()
    if cell.startswith("`") and cell.endswith("`") and len(cell) >= 2:
        return cell[1:-1]
    return cell


class Runner:
    def __init__(self, page, keelo, tz):
        self.page = page
        self.tz = tz
        self.failures = []
        self.checked = 0
        self.root = tempfile.TemporaryDirectory(prefix="keelo-doc-")
        bin_dir = os.path.join(self.root.name, "bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(keelo), os.path.join(bin_dir, "keelo"))
        self.env = {
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", self.root.name),
            "TZ": tz,
            "LC_ALL": "C.UTF-8",
        }
        self.scene_count = 0
        self.new_scene()

    def new_scene(self):
        self.finish_scene()
        self.scene_count += 1
        self.scene = os.path.join(self.root.name, f"scene-{self.scene_count}")
        os.mkdir(self.scene)
        self.model = None  # the scene's last whole model: (line, file name)
        self.pending = None  # a model not yet run by a console block

    def finish_scene(self):
        if getattr(self, "pending", None):
            self.default_run(*self.pending)
        self.pending = None

    def fail(self, line, message):
        self.failures.append(f"{self.page}:{line}: {message}")

    def shell(self, command, cwd=None):
        done = subprocess.run(["bash", "-c", command], cwd=cwd or self.scene, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=600, check=False)
        return done.returncode, done.stdout.decode("utf-8", errors="replace")

    def default_run(self, line, name):
        self.checked += 1
        status, output = self.shell(f"keelo run {shlex.quote(name)}")
        if status != 0 or "Completed run of " not in output:
            self.fail(line, f"the model {name} does not complete (status {status}):\n{output}")

    def write_file(self, block):
        path = os.path.join(self.scene, block.attrs["file"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as out:
            out.write(block.text)
        if block.lang == "morl":
            if self.pending:
                self.default_run(*self.pending)
            self.model = (block.line, block.attrs["file"])
            self.pending = (block.line, block.attrs["file"])

    def console(self, block):
        self.pending = None
        commands = []
        for offset, line in enumerate(block.text.rstrip("\n").split("\n")):
            if line.startswith("$ "):
                commands.append((block.line + offset, line[2:], []))
            elif commands:
                commands[-1][2].append(line)
            elif line.strip():
                self.fail(block.line + offset, "a console block must begin with a command line ('$ ...')")
                return
        expected_status = int(block.attrs.get("status", "0"))
        for line, command, shown in commands:
            self.checked += 1
            status, output = self.shell(command)
            if "cwd" in block.attrs:
                output = output.replace(os.path.realpath(self.scene), block.attrs["cwd"])
                output = output.replace(self.scene, block.attrs["cwd"])
            if status != expected_status:
                self.fail(line, f"'{command}' ended with status {status}, the page expects {expected_status}:\n{output}")
                continue
            got = output if output.endswith("\n") or not output else output + "\n"
            want = "\n".join(shown) + "\n" if shown else ""
            if "excerpt" in block.flags:
                if want not in got:
                    self.fail(line, f"'{command}' does not print the lines shown.\nshown:\n{want}printed:\n{got}")
            elif got != want:
                self.fail(line, f"'{command}' prints other text than the page shows.\nshown:\n{want}printed:\n{got}")

    def script(self, block):
        self.checked += 1
        path = os.path.join(self.root.name, f"script-{block.line}.sh")
        with open(path, "w", encoding="utf-8") as out:
            out.write("set -euo pipefail\n" + block.text)
        status, output = self.shell(f"bash {shlex.quote(path)}")
        if status != 0:
            self.fail(block.line, f"the script ends with status {status}:\n{output}")
            return
        if "compare" in block.attrs:
            self.compare(block)

    def read_csv(self, name):
        with open(os.path.join(self.scene, name), encoding="utf-8", newline="") as source:
            return list(csv.DictReader(source))

    def compare(self, block):
        first, second = block.attrs["compare"].split(":")
        key = block.attrs["key"]
        try:
            combined, whole = self.read_csv(first), self.read_csv(second)
        except OSError as error:
            self.fail(block.line, f"cannot read the files to compare: {error}")
            return
        if "shards" in block.attrs:
            runs = sum(1 for row in combined if row.get("t") == "0")
            if runs != int(block.attrs["shards"]):
                self.fail(block.line, f"{first} holds the rows of {runs} runs, the page makes {block.attrs['shards']}")
        by_key = {row[key]: row for row in whole}
        if len(combined) != len(whole) or len(by_key) != len(whole) or not whole:
            self.fail(block.line, f"{first} has {len(combined)} rows, {second} {len(whole)}")
            return
        for row in combined:
            other = by_key.get(row[key])
            if other is None:
                self.fail(block.line, f"{key} {row[key]} of {first} is not in {second}")
                continue
            for column, value in row.items():
                if column != "t" and other.get(column) != value:
                    self.fail(block.line, f"{key} {row[key]}: {column} is {value} in {first}, "
                                          f"{other.get(column)} in {second}")

    def expression_table(self, table):
        columns = {name: table.header.index(name) for name in ("example", "type", "gives")}
        fixture = ""
        if self.model:
            with open(os.path.join(self.scene, self.model[1]), encoding="utf-8") as source:
                fixture = source.read() + "\n"
        for line, cells in table.rows:
            expression = code_text(cells[columns["example"]])
            column_type = code_text(cells[columns["type"]])
            gives = code_text(cells[columns["gives"]])
            self.checked += 1
            with open(os.path.join(self.scene, "guide_example.morl"), "w", encoding="utf-8") as out:
                out.write(f"{fixture}table guide_example {{\n    nrows: 1;\n    columns: {{\n"
                          f"        value <{column_type}>: {expression};\n    }}\n}}\n")
            out_dir = os.path.join(self.scene, "guide-example-out")
            shutil.rmtree(out_dir, ignore_errors=True)
            status, output = self.shell("keelo run guide_example.morl --out-ft csv --out-dir guide-example-out")
            try:
                rows = self.read_csv(os.path.join(out_dir, "guide_example.guide_example.csv"))
                value = rows[0]["value"]
            except (OSError, IndexError, KeyError):
                value = None
            if status != 0 or value != gives:
                self.fail(line, f"{expression} stored as {column_type} gives {value!r}, the page shows "
                                f"{gives!r}:\n{output}")

    def run(self, items):
        for item in items:
            if isinstance(item, Heading):
                if item.level <= 3:
                    self.new_scene()
            elif isinstance(item, Table):
                if all(name in item.header for name in ("example", "type", "gives")):
                    self.expression_table(item)
            elif "file" in item.attrs:
                self.write_file(item)
            elif item.lang == "console":
                self.console(item)
            elif item.lang == "sh" and "run" in item.flags:
                self.script(item)
        self.finish_scene()


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def examples(args):
    runner = Runner(args.page, args.keelo, args.tz)
    try:
        runner.run(parse_page(read(args.page)))
    finally:
        runner.root.cleanup()
    for failure in runner.failures:
        print(failure, file=sys.stderr)
    print(f"{args.page}: {runner.checked} examples checked under TZ={args.tz}, {len(runner.failures)} failed")
    if runner.checked == 0:
        print(f"{args.page}: no example found", file=sys.stderr)
        return 1
    return 1 if runner.failures else 0


def language_words(source):
    """The words of the language, from the parser's own tables."""
    lexer = read(os.path.join(source, "src/lang/lexer.cpp"))
    table = lexer[lexer.index("tokenPatterns"):]
    patterns = re.findall(r'\{\s*(?:R"\((.*?)\)"|"(.*?)"|R"re\((.*?)\)re")\s*,\s*TokenKind::(\w+)\}', table)
    keywords, operators = set(), set()
    for raw, plain, other, kind in patterns:
        pattern = raw or plain or other
        word = re.fullmatch(r"\^\(([a-z_|]+)\)\$", pattern)
        if word and kind not in ("T",):
            keywords.update(word.group(1).split("|"))
        symbol = re.fullmatch(r"\^\(\\?([=!<>+\-*/^]{1,2})\)\$", pattern)
        if symbol:
            operators.add(symbol.group(1))
    types = set(re.findall(r'\{"(\w+)", DataType::\w+\}',
                           read(os.path.join(source, "src/project/definitions.cpp"))))
    functions = set(re.findall(r'\{"(\w+)", functionRecord\(', read(os.path.join(source, "src/expr/rpn.cpp"))))
    config_keys = set(re.findall(r'word == "(\w+)"', read(os.path.join(source, "src/lang/config_parser.cpp"))))
    return keywords, operators, types, functions, config_keys


def coverage(args):
    page = read(args.page)
    code = set(re.findall(r"`([^`\n]+)`", page))
    keywords, operators, types, functions, config_keys = language_words(args.source)
    missing = []
    if len(keywords) < 15 or len(operators) < 11 or len(types) < 9 or len(functions) < 18 or len(config_keys) < 7:
        missing.append("the parser's tables were not read whole: "
                       f"{len(keywords)} keywords, {len(operators)} operators, {len(types)} types, "
                       f"{len(functions)} functions, {len(config_keys)} config keys")
    for kind, words in (("keyword", keywords), ("operator", operators), ("type", types),
                        ("config key", config_keys)):
        missing += [f"{kind} `{word}`" for word in sorted(words) if word not in code]
    for name in sorted(functions):
        if not re.search(r"`\$" + name + r"[(`]", page):
            missing.append(f"special function `${name}`")
    for form in ("t", "t0", "t1", "t2", "[:]", "'…'n"):
        if form not in code:
            missing.append(f"index or name form `{form}`")
    for item in missing:
        print(f"{args.page} does not name the {item}", file=sys.stderr)
    return 1 if missing else 0


def options(args):
    page = read(args.page)
    words = set()
    for name in ("run_command.cpp", "template_command.cpp", "dispatch.cpp"):
        words.update(re.findall(r'"(--?[a-z][a-z-]*)"', read(os.path.join(args.source, "src/cli", name))))
    words.update(("run", "template", "license"))
    missing = [f"the option {word}" for word in sorted(words)
               if f"`{word}" not in page and f" {word}" not in page]
    install = read(os.path.join(args.source, "scripts/install-deps.sh"))
    packages = []
    for name in ("build_packages", "test_packages"):
        listed = re.search(name + r"=\(([^)]*)\)", install)
        packages += listed.group(1).split() if listed else []
    missing += [f"the package {name}" for name in packages if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", page)]
    for item in missing:
        print(f"{args.page} does not name {item}", file=sys.stderr)
    if len(words) < 15 or len(packages) < 10:
        print(f"only {len(words)} option words and {len(packages)} packages found in the source tree",
              file=sys.stderr)
        return 1
    return 1 if missing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("examples")
    run.add_argument("--keelo", required=True)
    run.add_argument("--tz", default="UTC")
    run.add_argument("page")
    for name in ("coverage", "options"):
        check = sub.add_parser(name)
        check.add_argument("--source", required=True)
        check.add_argument("page")
    args = parser.parse_args()
    return {"examples": examples, "coverage": coverage, "options": options}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
