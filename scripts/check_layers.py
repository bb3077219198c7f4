#!/usr/bin/env python3
"""Fails when the folders of src/ include each other in a cycle.

Reads the `#include "folder/..."` lines of every file under the source
directory (default: the src/ of this repository), where folder is another
folder of that directory, and prints each include that closes a cycle:

    src/log/logger.hpp:12: #include "platform/file.hpp" closes the cycle log -> platform -> log

Exit status 0 when the folders form no cycle, 1 when they do, 2 on a bad
argument.
"""

import os
import re
import sys
from collections import deque

INCLUDE = re.compile(r'^\s*#\s*include\s+"(([A-Za-z0-9_]+)/[^"]*)"')


def folder_includes(src):
    """Maps each folder to {included folder: (file, line, header)}, the first
    include of it in file order."""
    folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    edges = {folder: {} for folder in folders}
    for folder in folders:
        for root, dirs, files in os.walk(os.path.join(src, folder)):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, start=1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(2)
                        if target in edges and target != folder:
                            edges[folder].setdefault(target, (path, number, match.group(1)))
    return edges


def path_between(edges, start, goal):
    """The shortest folder path from start to goal, or None."""
    previous = {start: None}
    todo = deque([start])
    while todo:
        folder = todo.popleft()
        if folder == goal:
            path = []
            while folder is not None:
                path.append(folder)
                folder = previous[folder]
            return path[::-1]
        for target in sorted(edges[folder]):
            if target not in previous:
                previous[target] = folder
                todo.append(target)
    return None


def cycle_messages(edges):
    messages = []
    for folder in sorted(edges):
        for target, (path, number, header) in sorted(edges[folder].items(), key=lambda edge: edge[1]):
            back = path_between(edges, target, folder)
            if back is not None:
                cycle = " -> ".join([folder] + back)
                messages.append('%s:%d: #include "%s" closes the cycle %s' % (path, number, header, cycle))
    return messages


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: check_layers.py [source directory]\n")
        return 2
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = argv[1] if len(argv) == 2 else os.path.join(top, "src")
    if not os.path.isdir(src):
        sys.stderr.write("check_layers.py: '%s' is not a directory\n" % src)
        return 2
    messages = cycle_messages(folder_includes(src))
    for message in messages:
        sys.stderr.write(message + "\n")
    return 1 if messages else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
