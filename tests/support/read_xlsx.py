#!/usr/bin/python3
"""Prints an xlsx workbook as text for tests, read with openpyxl.

For each worksheet: "sheet <title>", then each Excel table as
"table <name> <ref>", then each non-empty cell as "<coord> <type> <value>"
where type is openpyxl's data type (n, s, b, d, f) and dates print in ISO
form together with their number format. Sheet and table names print as a
spreadsheet reads them, "_xHHHH_" being the escaped character (openpyxl
leaves them as stored; it reads cell texts and table column names so).

    read_xlsx.py <path>               formulas as written
    read_xlsx.py --cached <path>      the cached results of the formulas
                                      instead (openpyxl's data_only)
    read_xlsx.py --check-xml <path>   one line per part of the archive that
                                      is not well-formed XML; nothing when
                                      every part is
"""
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import openpyxl
from openpyxl.utils.escape import unescape


def dump(path, cached):
    wb = openpyxl.load_workbook(path, data_only=cached)
    for ws in wb.worksheets:
        print(f"sheet {unescape(ws.title)}")
        for name, table in ws.tables.items():
            # items() gives (name, ref) pairs in openpyxl 3.0, tables later.
            ref = table if isinstance(table, str) else table.ref
            print(f"table {unescape(name)} {ref}")
        for row in ws.iter_rows():
            for cell in row:
                value = cell.value
                # A formula's cached empty text: openpyxl reads it as no value.
                if value is None and cached and cell.data_type == "str":
                    value = ""
                if value is None:
                    continue
                if cell.is_date:
                    print(f"{cell.coordinate} d {value.isoformat()} [{cell.number_format}]")
                else:
                    print(f"{cell.coordinate} {cell.data_type} {value!r}")


def check_xml(path):
    with zipfile.ZipFile(path) as archive:
        for name in archive.namelist():
            if not name.endswith((".xml", ".rels")):
                continue
            try:
                ElementTree.fromstring(archive.read(name))
            except ElementTree.ParseError as error:
                print(f"{name}: {error}")


if __name__ == "__main__":
    if sys.argv[1] == "--check-xml":
        check_xml(sys.argv[2])
    elif sys.argv[1] == "--cached":
        dump(sys.argv[2], True)
    else:
        dump(sys.argv[1], False)
