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


def add_field(paragraph, code, cached):
    from docx.oxml import OxmlElement
    from docx.oxml.ns import qn

    def char(kind):
        f = OxmlElement("w:fldChar")
        f.set(qn("w:fldCharType"), kind)
        paragraph.add_run()._r.append(f)

    char("begin")
    t = OxmlElement("w:instrText")
    t.set(qn("xml:space"), "preserve")
    t.text = f" {code} "
    paragraph.add_run()._r.append(t)
    char("separate")
    paragraph.add_run(cached)
    char("end")


def fields_math_controls(out):
    """About 200 pages: a table of contents, page fields in the footer, 500 equations and 200 content controls."""
    from docx.oxml import parse_xml
    m = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    d = docx.Document()
    footer = d.sections[0].footer.paragraphs[0]
    footer.add_run("Page ")
    add_field(footer, "PAGE", "1")
    footer.add_run(" of ")
    add_field(footer, "NUMPAGES", "1")
    toc = d.add_paragraph()
    add_field(toc, 'TOC \\o "1-3" \\h \\z \\u', "Table of contents")
    equation = (f'<m:oMath {m}><m:f><m:num><m:r><m:t>a+b</m:t></m:r></m:num><m:den><m:r><m:t>c</m:t></m:r></m:den></m:f>'
                '<m:r><m:t>=</m:t></m:r><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup>'
                '</m:sSup></m:oMath>')
    control = (f'<w:sdt {w}><w:sdtPr><w:alias w:val="Field"/><w:text/></w:sdtPr><w:sdtContent><w:r><w:t>control value'
               '</w:t></w:r></w:sdtContent></w:sdt>')
    for i in range(2200):
        if i % 100 == 0:
            d.add_heading(f"Chapter {i // 100 + 1}", level=1)
        p = d.add_paragraph(sentence(i, 40) + " ")
        if i % 4 == 0 and i < 2000:
            p._p.append(parse_xml(equation))
        if i % 11 == 0:
            p._p.append(parse_xml(control))
    d.save(out / "fields_math_controls.docx")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for make in (long_text, lists, tables, headers, fields_math_controls):
        make(out)


if __name__ == "__main__":
    main()
