#!/usr/bin/python3
"""Prints an xlsx workbook as text for tests, read with openpyxl.

For each worksheet: "sheet <title>", then each Excel table as
"table <name> <ref>", then each non-empty cell as "<coord> <type> <value>"
where type is openpyxl's data type (n, s, b, d, f) and dates print in ISO
form together with their number format.
"""
import sys

import openpyxl


def main(path):
    wb = openpyxl.load_workbook(path)
    for ws in wb.worksheets:
        print(f"sheet {ws.title}")
        for name, table in ws.tables.items():
            # items() gives (name, ref) pairs in openpyxl 3.0, tables later.
            ref = table if isinstance(table, str) else table.ref
            print(f"table {name} {ref}")
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                value = cell.value
                if cell.is_date:
                    print(f"{cell.coordinate} d {value.isoformat()} [{cell.number_format}]")
                else:
                    print(f"{cell.coordinate} {cell.data_type} {value!r}")


if __name__ == "__main__":
    main(sys.argv[1])
