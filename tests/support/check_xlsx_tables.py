#!/usr/bin/python3
"""Checks the Excel tables of an xlsx workbook and the structured references
of its formulas, read with openpyxl, as a spreadsheet would need them.

Every table: its column names are non-empty, at most 255 characters, distinct
without regard to letter case, and equal to its header cells. Every formula:
each structured reference (Table[col], Table[[#This Row], [col]],
Table[[#All],[a]:[b]] ...) names a table of the workbook and columns that
table has (compared without regard to case, as Excel does); a reference
without a table name is a fault too. Names are read as a spreadsheet reads
them: "_xHHHH_" in a table name is the escaped character.

Prints one line per fault, then "references <n>", the number of structured
references checked.

    check_xlsx_tables.py <path>
"""
import re
import sys

import openpyxl
from openpyxl.utils.escape import unescape

# Characters of a table name: letters and digits of any script, '_', '.', '\'.
NAME_CHARACTER = re.compile(r"[\w.\\]")
SPECIAL_ITEMS = {"#this row", "#all", "#data", "#headers", "#totals"}


def excel_length(name):
    return len(name.encode("utf-16-le")) // 2


def read_tables(workbook, faults):
    """Table name (lower case) -> set of its column names (lower case)."""
    tables = {}
    for sheet in workbook.worksheets:
        for table in sheet.tables.values():
            name = unescape(table.displayName)
            columns = [column.name for column in table.tableColumns]
            lowered = [column.lower() for column in columns]
            where = f"table {name}"
            for column in columns:
                if not column:
                    faults.append(f"{where}: an empty column name")
                elif excel_length(column) > 255:
                    faults.append(f"{where}: column name of {excel_length(column)} characters")
            if len(set(lowered)) != len(lowered):
                faults.append(f"{where}: column names repeat without regard to case: {columns}")
            first_cell = table.ref.split(":")[0]
            header_row = sheet[first_cell].row
            first_column = sheet[first_cell].column
            header = [sheet.cell(row=header_row, column=first_column + i).value for i in range(len(columns))]
            if header != columns:
                faults.append(f"{where}: header cells {header} differ from the column names {columns}")
            if name.lower() in tables:
                faults.append(f"{where}: a second table of that name")
            tables[name.lower()] = set(lowered)
    return tables


def bracket_end(text, start):
    """The position after the bracket group that opens at text[start]."""
    depth = 0
    at = start
    while at < len(text):
        c = text[at]
        if c == "'":
            at += 2
            continue
        if c == "[":
            depth += 1
        elif c == "]":
            depth -= 1
            if depth == 0:
                return at + 1
        at += 1
    raise ValueError("unbalanced brackets")


def unescaped(item):
    return re.sub(r"'(.)", r"\1", item)


def reference_items(group):
    """The items of a bracket group "[...]": each special item or column."""
    inner = group[1:-1]
    if not inner.lstrip().startswith("["):
        return [unescaped(inner)]
    items = []
    at = 0
    while at < len(inner):
        if inner[at] == "[":
            end = bracket_end(inner, at)
            items.append(unescaped(inner[at + 1:end - 1]))
            at = end
        elif inner[at] in " ,:":
            at += 1
        else:
            raise ValueError(f"unexpected {inner[at]!r} in {group}")
    return items


def structured_references(formula):
    """(table name or "", [items]) of every structured reference."""
    references = []
    at = 0
    while at < len(formula):
        c = formula[at]
        if c == '"':
            at += 1
            while at < len(formula):
                if formula[at] == '"':
                    if formula[at + 1:at + 2] == '"':
                        at += 2
                        continue
                    break
                at += 1
            at += 1
            continue
        if c == "[":
            start = at
            while start > 0 and NAME_CHARACTER.match(formula[start - 1]):
                start -= 1
            end = bracket_end(formula, at)
            references.append((formula[start:at], reference_items(formula[at:end])))
            at = end
            continue
        at += 1
    return references


def formula_text(value):
    text = getattr(value, "text", value)  # an ArrayFormula in later openpyxl
    if isinstance(text, str) and text.startswith("="):
        return text
    return None


def check(path):
    workbook = openpyxl.load_workbook(path)
    faults = []
    tables = read_tables(workbook, faults)
    count = 0
    for sheet in workbook.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                formula = formula_text(cell.value)
                if formula is None:
                    continue
                where = f"{sheet.title}!{cell.coordinate}"
                try:
                    references = structured_references(formula)
                except ValueError as error:
                    faults.append(f"{where}: {error}: {formula}")
                    continue
                for table, items in references:
                    count += 1
                    if not table:
                        faults.append(f"{where}: a reference without a table name: {formula}")
                        continue
                    columns = tables.get(table.lower())
                    if columns is None:
                        faults.append(f"{where}: no table {table}: {formula}")
                        continue
                    for item in items:
                        if item.lower() in SPECIAL_ITEMS:
                            continue
                        if item.lower() not in columns:
                            faults.append(f"{where}: table {table} has no column {item!r}: {formula}")
    for fault in faults:
        print(fault)
    print(f"references {count}")


if __name__ == "__main__":
    check(sys.argv[1])
