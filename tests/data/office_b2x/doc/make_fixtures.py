#!/usr/bin/python3
# Makes the generated .doc fixtures of this folder: python-docx writes a
# .docx, LibreOffice saves it as a Word 97 document. Run by hand at
# development time (needs python3-docx and soffice); the results are
# committed, and make_expectations.py records what the peers read in them.
import os, subprocess, sys
import docx

here = os.path.dirname(os.path.abspath(__file__))
work = os.path.join(here, 'build')
os.makedirs(work, exist_ok=True)


def features():
    d = docx.Document()
    d.add_heading('Binary Word fixture', 1)
    p = d.add_paragraph('Plain text with ')
    p.add_run('bold').bold = True
    p.add_run(' and ')
    p.add_run('italic').italic = True
    p.add_run(' and ')
    p.add_run('underlined').underline = True
    p.add_run(' and ')
    p.add_run('struck').font.strike = True
    p.add_run(' words.')
    p = d.add_paragraph('Tab\there and a line break')
    p.add_run().add_break()
    p.add_run('after the break. Non\u2011breaking hyphen and\u00a0nbsp.')
    t = d.add_table(rows=2, cols=3)
    for i in range(2):
        for j in range(3):
            t.cell(i, j).text = f'Cell {i}{j}'
    inner = t.cell(1, 1).add_table(rows=2, cols=2)
    for i in range(2):
        for j in range(2):
            inner.cell(i, j).text = f'Inner {i}{j}'
    d.add_paragraph('After the table.')
    sec = d.sections[0]
    sec.header.paragraphs[0].text = 'Header text here'
    sec.footer.paragraphs[0].text = 'Footer text here'
    d.add_page_break()
    d.add_paragraph('Second page paragraph with Unicode: Grüße, Ελληνικά, 日本語.')
    return d


def simple():
    d = docx.Document()
    for i in range(3):
        d.add_paragraph(f'Paragraph number {i + 1} of the simple document.')
    return d


def emphasis():
    d = docx.Document()
    h = d.add_heading('', 1)
    h.add_run('Heading words then ')
    h.add_run('not bold').bold = False
    p = d.add_paragraph()
    p.add_run('Mixed ')
    r = p.add_run('bold italic')
    r.bold = True
    r.italic = True
    p.add_run(' plain ')
    r = p.add_run('double struck underlined')
    r.font.double_strike = False
    r.font.strike = True
    r.underline = True
    d.add_paragraph('Strong run: ').add_run('emphasised', style='Strong')
    return d


def tables():
    d = docx.Document()
    d.add_paragraph('Before the tables.')
    t = d.add_table(rows=3, cols=2)
    for i in range(3):
        for j in range(2):
            t.cell(i, j).text = f'r{i}c{j}'
    d.add_paragraph('Between the tables.')
    t = d.add_table(rows=1, cols=4)
    for j in range(4):
        t.cell(0, j).text = f'wide {j}'
    n = t.cell(0, 2).add_table(rows=1, cols=2)
    n.cell(0, 0).text = 'deep a'
    n.cell(0, 1).text = 'deep b'
    d.add_paragraph('After the tables.')
    return d


def sections():
    d = docx.Document()
    d.add_paragraph('First section text.')
    s = d.add_section()
    s.orientation = 1
    s.page_width, s.page_height = s.page_height, s.page_width
    s.header.is_linked_to_previous = False
    s.header.paragraphs[0].text = 'Landscape header'
    d.add_paragraph('Second section, landscape.')
    d.sections[0].header.paragraphs[0].text = 'Portrait header'
    return d


for name, make in [('features', features), ('simple', simple), ('emphasis', emphasis), ('tables', tables),
                   ('sections', sections)]:
    make().save(os.path.join(work, name + '.docx'))
    subprocess.run(['soffice', '--headless', '--convert-to', 'doc', '--outdir', here,
                    os.path.join(work, name + '.docx')], check=True)
subprocess.run(['soffice', '--headless', '--convert-to', 'doc', '--outdir', here, os.path.join(here, 'notes.fodt')],
               check=True)
