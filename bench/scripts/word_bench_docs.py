#!/usr/bin/python3
"""Makes the Word documents of the Word-to-PDF benchmark with python-docx:
long text, lists, tables, and headers and footers over many pages.
Run: /usr/bin/python3 bench/scripts/word_bench_docs.py bench/data/word
"""
import sys
from pathlib import Path

import docx
from docx.shared import Pt

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore "
         "et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi").split()


def sentence(i, n):
    return " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(n)) + "."


def long_text(out):
    d = docx.Document()
    for i in range(600):
        if i % 40 == 0:
            d.add_heading(f"Chapter {i // 40 + 1}", level=1)
        p = d.add_paragraph(sentence(i, 60))
        if i % 5 == 0:
            p.add_run(" emphasised").bold = True
    d.save(out / "long_text.docx")


def lists(out):
    d = docx.Document()
    for i in range(500):
        style = "List Number" if i % 3 else "List Bullet"
        d.add_paragraph(sentence(i, 14), style=style)
    d.save(out / "lists.docx")


def tables(out):
    d = docx.Document()
    for t in range(12):
        d.add_paragraph(f"Table {t + 1}")
        table = d.add_table(rows=30, cols=5)
        table.style = "Table Grid"
        for r in range(30):
            for c in range(5):
                table.cell(r, c).text = sentence(r * 5 + c, 3)
    d.save(out / "tables.docx")


def headers(out):
    d = docx.Document()
    s = d.sections[0]
    s.different_first_page_header_footer = True
    s.first_page_header.paragraphs[0].text = "First page header"
    s.header.paragraphs[0].text = "Running header of the benchmark document"
    s.footer.paragraphs[0].text = "Running footer"
    for i in range(400):
        d.add_paragraph(sentence(i, 40)).runs[0].font.size = Pt(11)
    d.save(out / "headers.docx")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for make in (long_text, lists, tables, headers):
        make(out)


if __name__ == "__main__":
    main()
