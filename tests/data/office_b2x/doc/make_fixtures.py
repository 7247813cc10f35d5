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

def paragraphs():
    from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_TAB_ALIGNMENT, WD_LINE_SPACING
    from docx.shared import Pt, Twips
    d = docx.Document()
    d.add_heading('Paragraph formats', 1)
    d.add_heading('A second level', 2)
    for i, align in enumerate([WD_ALIGN_PARAGRAPH.LEFT, WD_ALIGN_PARAGRAPH.CENTER, WD_ALIGN_PARAGRAPH.RIGHT,
                               WD_ALIGN_PARAGRAPH.JUSTIFY]):
        p = d.add_paragraph(f'Aligned paragraph {i} with enough words to fill a line when justified, and more.')
        p.alignment = align
        f = p.paragraph_format
        f.left_indent = Twips(360 * i)
        f.right_indent = Twips(180 * i)
        f.first_line_indent = Twips(-360 if i % 2 else 720)
        f.space_before = Twips(120 * i)
        f.space_after = Twips(60 + 60 * i)
    p = d.add_paragraph('Exact line spacing and keep with next.')
    p.paragraph_format.line_spacing_rule = WD_LINE_SPACING.EXACTLY
    p.paragraph_format.line_spacing = Pt(18)
    p.paragraph_format.keep_with_next = True
    p = d.add_paragraph('At least line spacing.')
    p.paragraph_format.line_spacing_rule = WD_LINE_SPACING.AT_LEAST
    p.paragraph_format.line_spacing = Pt(20)
    p = d.add_paragraph('Double spaced.')
    p.paragraph_format.line_spacing = 2.0
    p = d.add_paragraph('Tabs:\tleft\tcentre\tright\tdecimal 1.5')
    ts = p.paragraph_format.tab_stops
    ts.add_tab_stop(Twips(1440))
    ts.add_tab_stop(Twips(2880), WD_TAB_ALIGNMENT.CENTER)
    ts.add_tab_stop(Twips(4320), WD_TAB_ALIGNMENT.RIGHT)
    ts.add_tab_stop(Twips(5760), WD_TAB_ALIGNMENT.DECIMAL)
    p = d.add_paragraph('Starts a new page.')
    p.paragraph_format.page_break_before = True
    d.add_paragraph('Quoted style paragraph.', style='Quote')
    return d


def lists():
    d = docx.Document()
    d.add_paragraph('Lists follow.')
    for i in range(3):
        d.add_paragraph(f'Bullet item {i}', style='List Bullet')
    d.add_paragraph('Second level bullet', style='List Bullet 2')
    d.add_paragraph('Between the lists.')
    for i in range(3):
        d.add_paragraph(f'Numbered item {i}', style='List Number')
    d.add_paragraph('Second level number', style='List Number 2')
    d.add_paragraph('After the lists.')
    return d


def tablefmt():
    from docx.shared import Twips
    from docx.oxml import parse_xml
    from docx.oxml.ns import nsdecls
    d = docx.Document()
    d.add_paragraph('A table with spans, merges and shading.')
    t = d.add_table(rows=4, cols=3)
    t.style = 'Table Grid'
    for i in range(4):
        for j in range(3):
            t.cell(i, j).text = f'c{i}{j}'
    for j, w in enumerate([1440, 2880, 2160]):
        for i in range(4):
            t.cell(i, j).width = Twips(w)
    t.cell(0, 0).merge(t.cell(0, 1)).text = 'spans two'
    t.cell(1, 2).merge(t.cell(3, 2)).text = 'merged down'
    for (i, j), fill in {(1, 0): 'FF0000', (2, 1): '00FF00', (3, 0): '0000FF'}.items():
        t.cell(i, j)._tc.get_or_add_tcPr().append(parse_xml(f'<w:shd {nsdecls("w")} w:val="clear" w:color="auto" w:fill="{fill}"/>'))
    d.add_paragraph('After the table.')
    return d


def pictures():
    from PIL import Image, ImageDraw
    from docx.shared import Twips
    png = os.path.join(work, 'picture.png')
    jpg = os.path.join(work, 'picture.jpg')
    im = Image.new('RGB', (120, 80), 'white')
    dr = ImageDraw.Draw(im)
    dr.rectangle([10, 10, 60, 60], fill='red')
    dr.ellipse([50, 20, 110, 70], fill='blue')
    im.save(png)
    im.rotate(90, expand=True).save(jpg, quality=85)
    d = docx.Document()
    d.add_paragraph('A PNG picture:')
    d.add_paragraph().add_run().add_picture(png, width=Twips(2880))
    d.add_paragraph('A JPEG picture:')
    d.add_paragraph().add_run().add_picture(jpg, height=Twips(1440))
    d.add_paragraph('Both in one line: ').add_run().add_picture(png, width=Twips(1440))
    return d


def formfields():
    from docx.oxml import parse_xml
    from docx.oxml.ns import nsdecls
    d = docx.Document()

    def field(p, ffdata, code, result):
        for xml in (f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="begin">{ffdata}</w:fldChar></w:r>',
                    f'<w:r {nsdecls("w")}><w:instrText xml:space="preserve"> {code} </w:instrText></w:r>',
                    f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="separate"/></w:r>',
                    f'<w:r {nsdecls("w")}><w:t xml:space="preserve">{result}</w:t></w:r>',
                    f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="end"/></w:r>'):
            p._p.append(parse_xml(xml))

    p = d.add_paragraph('Name: ')
    field(p, '<w:ffData><w:name w:val="FullName"/><w:enabled/><w:calcOnExit w:val="0"/>'
             '<w:textInput><w:maxLength w:val="40"/><w:default w:val="Jane Doe"/></w:textInput></w:ffData>',
          'FORMTEXT', 'Jane Doe')
    p = d.add_paragraph('Agree: ')
    field(p, '<w:ffData><w:name w:val="Agree"/><w:enabled/><w:calcOnExit w:val="0"/>'
             '<w:checkBox><w:sizeAuto/><w:default w:val="1"/></w:checkBox></w:ffData>', 'FORMCHECKBOX', '')
    p = d.add_paragraph('Colour: ')
    field(p, '<w:ffData><w:name w:val="Colour"/><w:enabled/><w:calcOnExit w:val="0"/>'
             '<w:ddList><w:result w:val="1"/><w:listEntry w:val="Red"/><w:listEntry w:val="Green"/>'
             '<w:listEntry w:val="Blue"/></w:ddList></w:ffData>', 'FORMDROPDOWN', 'Green')
    return d


for name, make in [('formfields', formfields), ('paragraphs', paragraphs), ('lists', lists), ('tablefmt', tablefmt), ('pictures', pictures)]:
    make().save(os.path.join(work, name + '.docx'))
    subprocess.run(['soffice', '--headless', '--convert-to', 'doc', '--outdir', here,
                    os.path.join(work, name + '.docx')], check=True)
for name in ('comments', 'shapes', 'formfields'):
    if os.path.exists(os.path.join(here, name + '.fodt')):
        subprocess.run(['soffice', '--headless', '--convert-to', 'doc', '--outdir', here,
                        os.path.join(here, name + '.fodt')], check=True)
