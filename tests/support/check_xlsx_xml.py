#!/usr/bin/python3
"""Parses every XML part of an xlsx file with a real XML parser (expat).

Prints one line "<part>: <parser error>" for each part that is not
well-formed XML, and nothing when every part is; a file that is no zip
archive prints the reason.
"""
import sys
import zipfile
import xml.etree.ElementTree as ElementTree


def main(path):
    try:
        archive = zipfile.ZipFile(path)
    except (OSError, zipfile.BadZipFile) as error:
        print(f"{path}: {error}")
        return
    with archive:
        for name in archive.namelist():
            if not (name.endswith(".xml") or name.endswith(".rels")):
                continue
            try:
                ElementTree.fromstring(archive.read(name))
            except ElementTree.ParseError as error:
                print(f"{name}: {error}")


if __name__ == "__main__":
    main(sys.argv[1])
