#!/usr/bin/python3
"""Makes the Word table fixtures of the table builder tests with python-docx.

Each table goes into <name>.docx (for checks against LibreOffice) and its
word/document.xml into <name>.document.xml (read by the tests).
Run: tests/OOXML/scripts/word_table_fixtures.py tests/OOXML/data/word_tables
"""
import sys
import zipfile
from pathlib import Path

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Twips


def row_property(row, name, val=None):
    tr_pr = row._tr.get_or_add_trPr()
    e = OxmlElement(name)
    if val is not None:
        e.set(qn("w:val"), val)
    tr_pr.append(e)


def grid3x3(d):
    t = d.add_table(rows=3, cols=3)
    t.style = "Table Grid"
    for r in range(3):
        for c in range(3):
            t.cell(r, c).text = f"r{r}c{c}"


def merged(d):
    t = d.add_table(rows=3, cols=4)
    t.style = "Table Grid"
    for r in range(3):
        for c in range(4):
            t.cell(r, c).text = f"r{r}c{c}"
    a = t.cell(0, 0).merge(t.cell(0, 1))
    a.text = "wide"
    b = t.cell(1, 2).merge(t.cell(2, 2))
    b.text = "tall"


def header_hidden(d):
    t = d.add_table(rows=5, cols=2)
    t.style = "Table Grid"
    for r in range(5):
        for c in range(2):
            t.cell(r, c).text = f"r{r}c{c}"
    row_property(t.rows[0], "w:tblHeader")
    row_property(t.rows[1], "w:tblHeader")
    # An empty hidden row goes; a hidden row with text stays.
    for c in range(2):
        t.cell(2, c).text = ""
    row_property(t.rows[2], "w:hidden")
    row_property(t.rows[4], "w:hidden")


def widths(d):
    t = d.add_table(rows=2, cols=2)
    t.style = "Table Grid"
    t.autofit = False
    for r in range(2):
        for c, w in enumerate((1440, 2880)):
            cell = t.cell(r, c)
            cell.width = Twips(w)
            cell.text = f"r{r}c{c}"


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    for make in (grid3x3, merged, header_hidden, widths):
        d = docx.Document()
        make(d)
        path = out / f"{make.__name__}.docx"
        d.save(path)
        with zipfile.ZipFile(path) as z:
            (out / f"{make.__name__}.document.xml").write_bytes(z.read("word/document.xml"))


if __name__ == "__main__":
    main(Path(sys.argv[1]))
