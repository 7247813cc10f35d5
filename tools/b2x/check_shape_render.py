#!/usr/bin/env python3
"""Renders the preset shape-type package with LibreOffice and reports empty cells.

    KYV_B2X_WRITE_SHAPES=/tmp/shapes.docx build/release/tests/b2x_tests \
        --gtest_filter='ShapeTypeRenderTest.*'
    tools/b2x/check_shape_render.py /tmp/shapes.docx

The package (written by tests/office_b2x/Common/OfficeDrawing/ShapeTypeRenderTest.cpp)
places one shape per cell, eight to a row and ten rows to a page. Each cell of
the rendered pages must hold ink; the codes expected to render are listed in
tests/office_b2x/Common/OfficeDrawing/shape_render_expected.txt. Exits 1 when a
cell the list names comes out empty. Needs soffice and pdftoppm; CI does not run it.
"""
import os
import re
import subprocess
import sys
import tempfile
import zipfile

COLUMNS, ROWS, CELL, SHAPE, LEFT, TOP = 8, 10, 64, 44, 50, 60  # points, as the test places them
DPI = 60
HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "..", "..", "tests", "office_b2x", "Common", "OfficeDrawing", "shape_render_expected.txt")


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(parts.group(1)), int(parts.group(2))
    return width, height, data[parts.end():]


def inked(page, index):
    width, height, pixels = page
    cell = index % (COLUMNS * ROWS)
    x0 = LEFT + (cell % COLUMNS) * CELL + (CELL - SHAPE) / 2
    y0 = TOP + (cell // COLUMNS) * CELL + (CELL - SHAPE) / 2
    scale = DPI / 72.0
    dark = 0
    for y in range(int(y0 * scale), min(height, int((y0 + SHAPE) * scale))):
        row = pixels[y * width:(y + 1) * width]
        dark += sum(1 for x in range(int(x0 * scale), min(width, int((x0 + SHAPE) * scale))) if row[x] < 200)
    return dark


def main():
    docx = sys.argv[1]
    document = zipfile.ZipFile(docx).read("word/document.xml").decode("utf-8")
    codes = [int(c) for c in re.findall(r'<v:(?:shape|oval|line) id="s(\d+)"', document)]
    expected = {int(line.split()[0]) for line in open(EXPECTED) if line.strip() and not line.startswith("#")}
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", out, docx], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        pdf = os.path.join(out, os.path.splitext(os.path.basename(docx))[0] + ".pdf")
        subprocess.run(["pdftoppm", "-r", str(DPI), "-gray", pdf, os.path.join(out, "page")], check=True)
        pages = sorted(f for f in os.listdir(out) if f.endswith(".pgm"))
        images = [read_pgm(os.path.join(out, p)) for p in pages]
    empty = []
    for index, code in enumerate(codes):
        page = index // (COLUMNS * ROWS)
        if page >= len(images) or inked(images[page], index) == 0:
            empty.append(code)
    print("%d shapes, %d pages, empty: %s" % (len(codes), len(images), " ".join(map(str, empty)) or "none"))
    missing = sorted(expected & set(empty))
    if missing:
        print("expected to render but empty: " + " ".join(map(str, missing)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
