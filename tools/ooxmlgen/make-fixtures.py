#!/usr/bin/env python3
"""Makes the round-trip fixtures of the Office schema tests.

Writes a small .docx with python3-docx and a small .xlsx with python3-openpyxl,
takes a few parts of real files, and stores every XML part under
tests/OOXML/data/schema/<fixture>/ with counts.tsv: per part, the number of
elements per (namespace, local name) as lxml reads them. The tests compare
the parser's write-back with these counts; they never run this script.

Usage: tools/ooxmlgen/make-fixtures.py [OFFICE_CORPUS_DIR]
"""
import collections
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import docx
import openpyxl
import openpyxl.chart
from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "OOXML", "data", "schema")
# Small real files whose parts are kept (Apache POI test data, Apache License 2.0).
# Each with the part names kept (prefixes; all parts when none are given).
REAL = [("docx", "FldSimple.docx", ()), ("docx", "Headers.docx", ()), ("xlsx", "50867_with_table.xlsx", ()),
        ("xlsx", "WithConditionalFormatting.xlsx", ()), ("xlsx", "SimpleWithComments.xlsx", ()),
        ("pptx", "hello-world-unsigned.pptx", ()),
        ("pptx", "smartart-simple.pptx", ("ppt/slides/", "ppt/diagrams/")),
        ("pptx", "pie-chart.pptx", ("ppt/slides/", "ppt/charts/")),
        ("pptx", "scatter-chart.pptx", ("ppt/charts/",)),
        ("pptx", "with_japanese.pptx", ("ppt/slides/", "ppt/presentation.xml")),
        ("pptx", "sample_pptx_grouping_issues.pptx", ("ppt/slides/",)),
        ("pptx", "keyframes.pptx", ("ppt/slides/slide2.xml", "ppt/slides/slide15.xml")),
        ("xlsx", "WithChart.xlsx", ("xl/charts/", "xl/drawings/")),
        ("xlsx", "56557.xlsx", ("xl/charts/", "xl/drawings/")),
        ("docx", "61745.docx", ("word/charts/", "word/diagrams/", "word/document.xml")),
        ("xlsx", "SampleSS.strict.xlsx", ("xl/theme/", "xl/worksheets/sheet1.xml"))]
# Presentations LibreOffice writes again (slides, layouts, masters, themes
# and charts in its own style), when soffice is installed.
LIBREOFFICE = [("pptx", "pie-chart.pptx"), ("pptx", "with_japanese.pptx")]


def make_docx():
    d = docx.Document()
    d.core_properties.title = "Round trip"
    d.add_heading("Heading one", 1)
    p = d.add_paragraph("Plain text, ")
    r = p.add_run("bold")
    r.bold = True
    p.add_run(" and ").italic = True
    r = p.add_run("underlined & <escaped>")
    r.underline = True
    d.add_paragraph("First item", style="List Bullet")
    d.add_paragraph("Second item", style="List Number")
    t = d.add_table(rows=2, cols=3)
    t.style = "Table Grid"
    for i, row in enumerate(t.rows):
        for j, cell in enumerate(row.cells):
            cell.text = "r%dc%d" % (i, j)
    d.sections[0].header.paragraphs[0].text = "Header text"
    d.add_page_break()
    d.add_paragraph("After the break")
    buf = io.BytesIO()
    d.save(buf)
    return buf.getvalue()


def make_xlsx():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Name"
    ws["B1"] = "Value"
    for i in range(2, 12):
        ws.cell(row=i, column=1, value="item %d" % i)
        ws.cell(row=i, column=2, value=i * 1.5)
    ws["B12"] = "=SUM(B2:B11)"
    ws["A1"].font = openpyxl.styles.Font(bold=True, color="FF0000")
    ws["B2"].number_format = "0.00%"
    ws.merge_cells("C1:D2")
    ws.column_dimensions["A"].width = 20
    ws.freeze_panes = "A2"
    chart = openpyxl.chart.BarChart()
    chart.title = "Values"
    chart.add_data(openpyxl.chart.Reference(ws, min_col=2, min_row=1, max_row=11), titles_from_data=True)
    chart.set_categories(openpyxl.chart.Reference(ws, min_col=1, min_row=2, max_row=11))
    ws.add_chart(chart, "E2")
    second = wb.create_sheet("Other")
    second["A1"] = "x"
    second.sheet_state = "veryHidden"
    buf = io.BytesIO()
    wb.save(buf)
    return buf.getvalue()


def store(name, data, keep=()):
    folder = os.path.join(OUT, name)
    os.makedirs(folder, exist_ok=True)
    rows = []
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        for info in z.infolist():
            if not (info.filename.endswith(".xml") or info.filename.endswith(".rels")):
                continue
            if keep and not info.filename.startswith(tuple(keep)):
                continue
            if info.filename.endswith(".rels") or info.filename == "[Content_Types].xml":
                continue  # package parts, not schema parts
            if info.file_size > 65536:
                continue  # the template's large style parts; fixtures stay small
            body = z.read(info)
            flat = info.filename.replace("/", "__")
            with open(os.path.join(folder, flat), "wb") as f:
                f.write(body)
            counts = collections.Counter()
            for e in etree.fromstring(body).iter():
                if isinstance(e.tag, str):
                    q = etree.QName(e)
                    counts[(q.namespace or "", q.localname)] += 1
            for (ns, local), n in sorted(counts.items()):
                rows.append("%s\t%s\t%s\t%d" % (flat, ns, local, n))
    with open(os.path.join(folder, "counts.tsv"), "w") as f:
        f.write("# part\tnamespace\tlocal name\telements (lxml)\n")
        f.write("\n".join(rows) + "\n")


def main():
    store("python-docx", make_docx())
    store("openpyxl", make_xlsx())
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "shared", "office-corpus")
    for kind, name, keep in REAL:
        path = os.path.join(corpus, kind, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                store(os.path.splitext(name)[0], f.read(), keep)
    if shutil.which("soffice"):
        for kind, name in LIBREOFFICE:
            path = os.path.join(corpus, kind, name)
            if not os.path.exists(path):
                continue
            with tempfile.TemporaryDirectory() as tmp:
                source = os.path.join(tmp, "in." + kind)
                shutil.copy(path, source)
                subprocess.run(["soffice", "--headless", "--convert-to", kind, "--outdir",
                                os.path.join(tmp, "out"), source], check=True, capture_output=True)
                with open(os.path.join(tmp, "out", "in." + kind), "rb") as f:
                    store("libreoffice-" + os.path.splitext(name)[0], f.read(),
                          ("ppt/slides/", "ppt/charts/", "ppt/slideMasters/", "ppt/theme/",
                           "ppt/slideLayouts/slideLayout1.xml", "ppt/presentation.xml"))


if __name__ == "__main__":
    main()
