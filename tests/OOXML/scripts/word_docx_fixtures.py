#!/usr/bin/python3
"""Makes the .docx fixtures of the Word converter tests with python-docx.

Run: /usr/bin/python3 tests/OOXML/scripts/word_docx_fixtures.py tests/OOXML/data/word_docx
The files are committed; the tests never run this script.
"""
import io
import sys
import zipfile
from pathlib import Path

import docx
from docx.enum.section import WD_ORIENT, WD_SECTION
from docx.enum.style import WD_STYLE_TYPE
from docx.enum.text import WD_ALIGN_PARAGRAPH, WD_BREAK, WD_LINE_SPACING
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Inches, Mm, Pt

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma "
         "tau upsilon phi chi psi omega").split()


def sentence(i, n=12):
    return " ".join(WORDS[(i + k) % len(WORDS)] for k in range(n)) + "."


def plain(out):
    d = docx.Document()
    for i in range(5):
        d.add_paragraph(f"Paragraph{i} " + sentence(i))
    d.save(out / "plain.docx")


def styled(out):
    d = docx.Document()
    d.add_heading("Heading One", level=1)
    p = d.add_paragraph("Normal text then ")
    p.add_run("boldword").bold = True
    p.add_run(" and ")
    p.add_run("italicword").italic = True
    p.add_run(" and ")
    r = p.add_run("bigword")
    r.font.size = Pt(20)
    p.add_run(" and ")
    r = p.add_run("serifword")
    r.font.name = "Cambria"
    p.add_run(" and ")
    r = p.add_run("underlined")
    r.underline = True
    d.add_paragraph("Centred line", style=None).alignment = 1
    d.save(out / "styled.docx")


def table3(out):
    d = docx.Document()
    d.add_paragraph("Before the table")
    t = d.add_table(rows=4, cols=3)
    t.style = "Table Grid"
    for r in range(4):
        for c in range(3):
            t.cell(r, c).text = f"r{r}c{c}"
    d.add_paragraph("After the table")
    d.save(out / "table3.docx")


def style_across_table(out):
    """One indented paragraph style before, inside and after a table whose
    style formats its cells: its paragraphs out of the table keep its indent."""
    d = docx.Document()
    style = d.styles.add_style("Indented", WD_STYLE_TYPE.PARAGRAPH)
    style.paragraph_format.left_indent = Inches(1)
    d.add_paragraph("BeforeTable", style="Indented")
    t = d.add_table(rows=1, cols=2)
    t.style = "Table Grid"
    t.cell(0, 0).paragraphs[0].text = "InCell"
    t.cell(0, 0).paragraphs[0].style = style
    t.cell(0, 1).text = "Other"
    d.add_paragraph("AfterTable", style="Indented")
    d.save(out / "styletable.docx")


def style_by_cell_state(out):
    """One paragraph style used outside a table and, last, in a table cell
    that builds it otherwise: the paragraphs outside keep the style as they
    have it. A left-aligned style based on a centred one stays left in a
    cell its table style formats; a style that keeps with the next paragraph
    does not keep in a repeated header row (Word 2013 layout)."""
    d = docx.Document()
    centred = d.styles.add_style("CentredBase", WD_STYLE_TYPE.PARAGRAPH)
    centred.paragraph_format.alignment = WD_ALIGN_PARAGRAPH.CENTER
    left = d.styles.add_style("LeftChild", WD_STYLE_TYPE.PARAGRAPH)
    left.base_style = centred
    left.paragraph_format.alignment = WD_ALIGN_PARAGRAPH.LEFT
    d.add_paragraph("OutsideLeft", style="LeftChild")
    t = d.add_table(rows=1, cols=2)
    t.style = "Table Grid"
    t.cell(0, 0).paragraphs[0].text = "CellChild"
    t.cell(0, 0).paragraphs[0].style = left
    t.cell(0, 1).text = "Neighbour"
    d.save(out / "stylecellalign.docx")

    d = docx.Document()
    normal = d.styles["Normal"].paragraph_format
    normal.space_after = Pt(0)
    normal.line_spacing_rule = WD_LINE_SPACING.EXACTLY
    normal.line_spacing = Pt(20)
    keep = d.styles.add_style("KeepHead", WD_STYLE_TYPE.PARAGRAPH)
    keep.base_style = d.styles["Normal"]
    keep.paragraph_format.keep_with_next = True
    # 648 pt of text height hold 32 lines of 20 pt: the heading is the
    # last line of page one unless it keeps with the text after it.
    for i in range(31):
        d.add_paragraph(f"Filler{i}")
    d.add_paragraph("KeptHeading", style="KeepHead")
    d.add_paragraph("FollowingText")
    t = d.add_table(rows=2, cols=1)
    t.cell(0, 0).paragraphs[0].text = "HeaderCell"
    t.cell(0, 0).paragraphs[0].style = keep
    t.cell(1, 0).text = "BodyCell"
    tr_pr = t.rows[0]._tr.get_or_add_trPr()
    tr_pr.append(OxmlElement("w:tblHeader"))
    d.save(out / "stylecellkeep.docx")
    rewrite_part(out / "stylecellkeep.docx", "word/settings.xml",
                 lambda x: x.replace('w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="14"',
                                     'w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"'))


def table_style_justification(out):
    """A table style that centres its paragraphs, over a default paragraph
    style that says left, once with each value of the compatibility setting
    that lets paragraph styles override table styles. Off (older documents),
    the default style's left yields to the table's centre; a style of the
    paragraph's own keeps its left with either value."""
    for name, value in (("tablejc_override.docx", "1"), ("tablejc_legacy.docx", "0")):
        d = docx.Document()
        d.styles["Normal"].paragraph_format.alignment = WD_ALIGN_PARAGRAPH.LEFT
        centred = d.styles.add_style("CentredBase", WD_STYLE_TYPE.PARAGRAPH)
        centred.paragraph_format.alignment = WD_ALIGN_PARAGRAPH.CENTER
        left = d.styles.add_style("LeftChild", WD_STYLE_TYPE.PARAGRAPH)
        left.base_style = centred
        left.paragraph_format.alignment = WD_ALIGN_PARAGRAPH.LEFT
        table_style = d.styles.add_style("CentredTable", WD_STYLE_TYPE.TABLE)
        table_style.base_style = d.styles["Table Grid"]
        p_pr = OxmlElement("w:pPr")
        jc = OxmlElement("w:jc")
        jc.set(qn("w:val"), "center")
        p_pr.append(jc)
        table_style.element.append(p_pr)
        t = d.add_table(rows=2, cols=2)
        t.style = table_style
        t.cell(0, 0).paragraphs[0].text = "NormalCell"
        t.cell(0, 1).paragraphs[0].text = "ChildCell"
        t.cell(0, 1).paragraphs[0].style = left
        t.cell(1, 0).paragraphs[0].text = "BaseCell"
        t.cell(1, 0).paragraphs[0].style = centred
        t.cell(1, 1).paragraphs[0].text = "Filler"
        d.save(out / name)
        rewrite_part(out / name, "word/settings.xml",
                     lambda x, v=value: x.replace('w:name="overrideTableStyleFontSizeAndJustification" '
                                                  'w:uri="http://schemas.microsoft.com/office/word" w:val="1"',
                                                  'w:name="overrideTableStyleFontSizeAndJustification" '
                                                  'w:uri="http://schemas.microsoft.com/office/word" w:val="' + v + '"'))


def table_style_font_size(out):
    """A table style of 16 pt text over a default paragraph style of 12 pt,
    with each value of the same compatibility setting: off, the table's
    size wins."""
    for name, value in (("tablesz_override.docx", "1"), ("tablesz_legacy.docx", "0")):
        d = docx.Document()
        d.styles["Normal"].font.size = Pt(12)
        table_style = d.styles.add_style("LargeTable", WD_STYLE_TYPE.TABLE)
        table_style.base_style = d.styles["Table Grid"]
        r_pr = OxmlElement("w:rPr")
        sz = OxmlElement("w:sz")
        sz.set(qn("w:val"), "32")
        r_pr.append(sz)
        table_style.element.append(r_pr)
        t = d.add_table(rows=1, cols=2)
        t.style = table_style
        t.cell(0, 0).paragraphs[0].text = "SizeCell"
        t.cell(0, 1).paragraphs[0].text = "Other"
        d.add_paragraph("OutsideText")
        d.save(out / name)
        rewrite_part(out / name, "word/settings.xml",
                     lambda x, v=value: x.replace('w:name="overrideTableStyleFontSizeAndJustification" '
                                                  'w:uri="http://schemas.microsoft.com/office/word" w:val="1"',
                                                  'w:name="overrideTableStyleFontSizeAndJustification" '
                                                  'w:uri="http://schemas.microsoft.com/office/word" w:val="' + v + '"'))


def rewrite_part(path, part, fn):
    """Rewrites one part of a package in place."""
    with zipfile.ZipFile(path) as zin:
        items = [(item, zin.read(item.filename)) for item in zin.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for item, data in items:
            if item.filename == part:
                data = fn(data.decode("utf-8")).encode("utf-8")
            zout.writestr(item, data)


def pagebreak(out):
    d = docx.Document()
    d.add_paragraph("FirstPageText")
    p = d.add_paragraph()
    p.add_run().add_break(WD_BREAK.PAGE)
    p.add_run("SecondPageText")
    d.save(out / "pagebreak.docx")


def headers(out):
    d = docx.Document()
    d.settings.odd_and_even_pages_header_footer = True
    s = d.sections[0]
    s.different_first_page_header_footer = True
    s.first_page_header.paragraphs[0].text = "FirstHeader"
    s.first_page_footer.paragraphs[0].text = "FirstFooter"
    s.header.paragraphs[0].text = "OddHeader"
    s.footer.paragraphs[0].text = "OddFooter"
    s.even_page_header.paragraphs[0].text = "EvenHeader"
    s.even_page_footer.paragraphs[0].text = "EvenFooter"
    for page in range(4):
        d.add_paragraph(f"Body{page}")
        if page < 3:
            d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
    d.save(out / "headers.docx")


def landscape(out):
    d = docx.Document()
    s = d.sections[0]
    s.orientation = WD_ORIENT.LANDSCAPE
    s.page_width = Mm(297)
    s.page_height = Mm(210)
    d.add_paragraph("Landscape page")
    d.save(out / "landscape.docx")


def columns(out):
    d = docx.Document()
    sect_pr = d.sections[0]._sectPr
    cols = sect_pr.xpath("./w:cols")
    col = cols[0] if cols else OxmlElement("w:cols")
    col.set(qn("w:num"), "2")
    col.set(qn("w:space"), "720")
    if not cols:
        sect_pr.append(col)
    for i in range(60):
        d.add_paragraph(f"Line{i} " + sentence(i, 4))
    d.save(out / "columns.docx")


def lists(out):
    d = docx.Document()
    for w in ("one", "two", "three"):
        d.add_paragraph(f"Numbered {w}", style="List Number")
    for w in ("apple", "pear"):
        d.add_paragraph(f"Bullet {w}", style="List Bullet")
    d.save(out / "lists.docx")


def sections(out):
    d = docx.Document()
    for s in range(4):
        if s > 0:
            d.add_section(WD_SECTION.NEW_PAGE)
        for i in range(40):
            d.add_paragraph(f"S{s}P{i} " + sentence(i + s, 10))
    d.save(out / "sections4.docx")


def rewrite(src, dst, fn):
    """Copies a package with word/document.xml changed by fn."""
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "word/document.xml":
                data = fn(data.decode("utf-8")).encode("utf-8")
            zout.writestr(item, data)


def variants(out):
    import re
    base = out / "plain.docx"
    # No sectPr: the default page applies.
    rewrite(base, out / "nosect.docx", lambda x: re.sub(r"<w:sectPr.*?</w:sectPr>", "", x, flags=re.S))
    # No body at all.
    rewrite(base, out / "nobody.docx", lambda x: re.sub(r"<w:body>.*</w:body>", "", x, flags=re.S))


def add_field(paragraph, code, cached):
    """A complex field: begin, the code, separate, a cached result, end."""
    def char(kind):
        r = paragraph.add_run()
        f = OxmlElement("w:fldChar")
        f.set(qn("w:fldCharType"), kind)
        r._r.append(f)

    char("begin")
    r = paragraph.add_run()
    t = OxmlElement("w:instrText")
    t.set(qn("xml:space"), "preserve")
    t.text = f" {code} "
    r._r.append(t)
    char("separate")
    paragraph.add_run(cached)
    char("end")


def fields(out):
    d = docx.Document()
    d.core_properties.author = "Ada Writer"
    d.core_properties.title = "Field Sampler"
    s = d.sections[0]
    footer = s.footer.paragraphs[0]
    footer.add_run("Page ")
    add_field(footer, "PAGE", "1")
    footer.add_run(" of ")
    add_field(footer, "NUMPAGES \\* MERGEFORMAT", "1")
    header = s.header.paragraphs[0]
    header.add_run("Sheet ")
    add_field(header, "PAGE \\* roman", "i")
    for page in range(3):
        p = d.add_paragraph("Figure ")
        add_field(p, "SEQ Figure \\* ARABIC", "9")
        p.add_run(f" caption{page}")
        if page < 2:
            d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
    p = d.add_paragraph("Written by ")
    add_field(p, "AUTHOR", "Nobody")
    p.add_run(" as ")
    add_field(p, "DOCPROPERTY Title \\* MERGEFORMAT", "Untitled")
    p.add_run(" sum ")
    add_field(p, "= 6 * 7", "0")
    d.save(out / "fields.docx")


def png(width, height, rgb):
    """A solid-colour PNG."""
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


TEXT_BOX = """<w:r><mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">
<mc:Choice Requires="wps"><w:drawing><wp:anchor xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
 distT="0" distB="0" distL="114300" distR="114300" simplePos="0" relativeHeight="2" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">
<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="page"><wp:posOffset>3657600</wp:posOffset></wp:positionH>
<wp:positionV relativeFrom="page"><wp:posOffset>5486400</wp:posOffset></wp:positionV>
<wp:extent cx="1828800" cy="914400"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapSquare wrapText="bothSides"/>
<wp:docPr id="7" name="Text Box 7"/><wp:cNvGraphicFramePr/>
<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">
<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">
<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:cNvSpPr txBox="1"/>
<wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="914400"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>
<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill><a:ln w="12700"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr>
<wps:txbx><w:txbxContent><w:p><w:r><w:t>BoxedWords inside</w:t></w:r></w:p></w:txbxContent></wps:txbx>
<wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720" rIns="91440" bIns="45720" anchor="t"/></wps:wsp>
</a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>
<mc:Fallback><w:pict><v:shape xmlns:v="urn:schemas-microsoft-com:vml" style="position:absolute;width:144pt;height:72pt">
<v:textbox><w:txbxContent><w:p><w:r><w:t>FallbackWords</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>
</mc:AlternateContent></w:r>"""

VML_PICTURE = """<w:r><w:pict><v:shape xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office"
 id="_x0000_i1025" type="#_x0000_t75" style="width:72pt;height:36pt"><v:imagedata r:id="{rid}" o:title=""/></v:shape></w:pict></w:r>"""


def drawings(out):
    """An inline picture, an anchored text box (with its VML fallback) and a VML picture."""
    d = docx.Document()
    image = io.BytesIO(png(8, 4, (255, 0, 0)))
    d.add_paragraph("BeforePicture")
    d.add_paragraph().add_run().add_picture(image, width=Mm(50.8), height=Mm(25.4))
    d.add_paragraph("AfterPicture")
    p = d.add_paragraph("Anchor paragraph")
    p._p.append(docx.oxml.parse_xml('<w:root xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">' +
                                    TEXT_BOX + "</w:root>")[0])
    rid, _ = d.part.get_or_add_image(io.BytesIO(png(4, 4, (0, 0, 255))))
    p = d.add_paragraph("VmlBefore ")
    p._p.append(docx.oxml.parse_xml('<w:root xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
                                    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
                                    VML_PICTURE.format(rid=rid) + "</w:root>")[0])
    p.add_run(" VmlAfter")
    # A picture in the header: its image is the header part's.
    header = d.sections[0].header.paragraphs[0]
    header.add_run("HeaderPicture ")
    header.add_run().add_picture(io.BytesIO(png(4, 4, (0, 160, 0))), width=Mm(25.4), height=Mm(12.7))
    d.save(out / "drawings.docx")


CONTROLS_BODY = """
<w:sdt><w:sdtPr><w:id w:val="17"/>
<w:dataBinding w:xpath="/ns0:root[1]/ns0:title[1]" w:storeItemID="{AAAA0000-1111-2222-3333-444455556666}"/>
<w:date w:fullDate="notadate"><w:dateFormat w:val="dd.MM.yyyy"/></w:date></w:sdtPr>
<w:sdtContent><w:p><w:r><w:t>CachedBadDate</w:t></w:r></w:p></w:sdtContent></w:sdt>
<w:sdt><w:sdtPr><w:alias w:val="Title"/><w:id w:val="11"/>
<w:dataBinding w:prefixMappings="xmlns:ns0='urn:kyv:test'" w:xpath="/ns0:root[1]/ns0:title[1]" w:storeItemID="{AAAA0000-1111-2222-3333-444455556666}"/>
<w:text/></w:sdtPr><w:sdtContent><w:p><w:r><w:t>CachedTitle</w:t></w:r><w:r><w:t> MoreCached</w:t></w:r></w:p></w:sdtContent></w:sdt>
<w:p><w:r><w:t xml:space="preserve">Status: </w:t></w:r><w:sdt><w:sdtPr><w:id w:val="12"/>
<w:dataBinding w:xpath="/ns0:root[1]/ns0:status[1]" w:storeItemID="{AAAA0000-1111-2222-3333-444455556666}"/>
<w:dropDownList w:lastValue="x"><w:listItem w:displayText="ApprovedShown" w:value="ok"/><w:listItem w:displayText="Rejected" w:value="no"/></w:dropDownList>
</w:sdtPr><w:sdtContent><w:r><w:t>CachedStatus</w:t></w:r></w:sdtContent></w:sdt></w:p>
<w:p><w:r><w:t xml:space="preserve">Missing: </w:t></w:r><w:sdt><w:sdtPr><w:id w:val="13"/>
<w:dataBinding w:xpath="/ns0:root[1]/ns0:title[5]" w:storeItemID="{AAAA0000-1111-2222-3333-444455556666}"/><w:text/>
</w:sdtPr><w:sdtContent><w:r><w:t>KeptWhenPastTheEnd</w:t></w:r></w:sdtContent></w:sdt></w:p>
<w:p><w:r><w:t xml:space="preserve">Lines: </w:t></w:r><w:sdt><w:sdtPr><w:id w:val="14"/>
<w:dataBinding w:xpath="/ns0:root[1]/ns0:lines[1]" w:storeItemID="{AAAA0000-1111-2222-3333-444455556666}"/><w:text/>
</w:sdtPr><w:sdtContent><w:r><w:t>CachedLines</w:t></w:r></w:sdtContent></w:sdt></w:p>
<w:p><w:r><w:t xml:space="preserve">Box: </w:t></w:r><w:sdt><w:sdtPr><w:id w:val="15"/>
<w14:checkbox xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w14:checked w14:val="1"/>
<w14:checkedState w14:val="2612" w14:font="MS Gothic"/><w14:uncheckedState w14:val="2610" w14:font="MS Gothic"/></w14:checkbox>
</w:sdtPr><w:sdtContent><w:r><w:t>☐</w:t></w:r></w:sdtContent></w:sdt></w:p>
<w:p><w:r><w:t xml:space="preserve">When: </w:t></w:r><w:sdt><w:sdtPr><w:id w:val="16"/>
<w:date w:fullDate="2024-03-05T00:00:00Z"><w:dateFormat w:val="dd.MM.yyyy"/></w:date></w:sdtPr>
<w:sdtContent><w:r><w:t>CachedDate</w:t></w:r></w:sdtContent></w:sdt></w:p>
"""

CUSTOM_XML = """<?xml version="1.0" encoding="UTF-8"?><root xmlns="urn:kyv:test"><title>BoundTitle</title>
<status>ok</status><lines>first line
second line</lines></root>"""

CUSTOM_XML_PROPS = """<?xml version="1.0" encoding="UTF-8"?><ds:datastoreItem ds:itemID="{AAAA0000-1111-2222-3333-444455556666}"
 xmlns:ds="http://schemas.openxmlformats.org/officeDocument/2006/customXml"><ds:schemaRefs/></ds:datastoreItem>"""


def controls(out):
    """Content controls bound to a custom XML part, a dropdown, a checkbox and a date."""
    d = docx.Document()
    d.add_paragraph("ControlsStart")
    tmp = out / "controls_base.docx"
    d.save(tmp)
    rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    with zipfile.ZipFile(tmp) as zin, zipfile.ZipFile(out / "controls.docx", "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "word/document.xml":
                x = data.decode("utf-8")
                x = x.replace("<w:sectPr", CONTROLS_BODY + "<w:sectPr", 1)
                data = x.encode("utf-8")
            elif item.filename == "word/_rels/document.xml.rels":
                x = data.decode("utf-8")
                x = x.replace("</Relationships>", '<Relationship Id="rIdCustom1" Type="' + rel_ns +
                              '/customXml" Target="../customXml/item9.xml"/></Relationships>')
                data = x.encode("utf-8")
            elif item.filename == "[Content_Types].xml":
                x = data.decode("utf-8")
                x = x.replace("</Types>", '<Override PartName="/customXml/itemProps9.xml" ContentType='
                              '"application/vnd.openxmlformats-officedocument.customXmlProperties+xml"/></Types>')
                data = x.encode("utf-8")
            zout.writestr(item, data)
        zout.writestr("customXml/item9.xml", CUSTOM_XML)
        zout.writestr("customXml/itemProps9.xml", CUSTOM_XML_PROPS)
        zout.writestr("customXml/_rels/item9.xml.rels",
                      '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
                      'package/2006/relationships"><Relationship Id="rId1" Type="' + rel_ns +
                      '/customXmlProps" Target="itemProps9.xml"/></Relationships>')
    tmp.unlink()


M = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'


def mrun(text):
    return f"<m:r><m:t>{text}</m:t></m:r>"


def math(out):
    """Office math: a fraction, scripts, an n-ary sum, a delimiter, a radical, and an equation nested too deeply."""
    d = docx.Document()
    fraction = f"<m:f><m:num>{mrun('a+1')}</m:num><m:den>{mrun('b')}</m:den></m:f>"
    script = f"<m:sSup><m:e>{mrun('x')}</m:e><m:sup>{mrun('2')}</m:sup></m:sSup>"
    nary = (f"<m:nary><m:naryPr><m:chr m:val=\"\u2211\"/></m:naryPr><m:sub>{mrun('i=1')}</m:sub>"
            f"<m:sup>{mrun('n')}</m:sup><m:e>{mrun('i')}</m:e></m:nary>")
    delimiter = f"<m:d><m:e>{mrun('p')}</m:e><m:e>{mrun('q')}</m:e></m:d>"
    radical = f"<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>{mrun('y')}</m:e></m:rad>"
    deep = mrun("deep")
    for _ in range(70):
        deep = f"<m:d><m:e>{deep}</m:e></m:d>"
    rows = [
        ("MathStart ", f"<m:oMath {M}>{fraction}{mrun('=')}{script}</m:oMath>", " MathEnd"),
        ("Sum ", f"<m:oMath {M}>{nary}{delimiter}{radical}</m:oMath>", " SumEnd"),
        ("DeepBefore ", f"<m:oMath {M}>{deep}</m:oMath>", " DeepAfter"),
    ]
    for before, xml, after in rows:
        p = d.add_paragraph(before)
        p._p.append(docx.oxml.parse_xml(xml))
        p.add_run(after)
    p = d.add_paragraph("EqBefore ")
    add_field(p, "EQ \\f(1,2) \\s\\up8(9) \\b\\bc\\{(w)", "")
    p.add_run(" EqAfter")
    p = d.add_paragraph("EqDeep ")
    add_field(p, "EQ " + "\\b(" * 70 + "z" + ")" * 70, "")
    p.add_run(" EqDeepAfter")
    d.save(out / "math.docx")


def add_form_field(paragraph, code, ff_data, cached=None):
    """A complex field whose begin character carries form-field data."""
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    begin = paragraph.add_run()
    begin._r.append(docx.oxml.parse_xml(f'<w:fldChar {w} w:fldCharType="begin">{ff_data}</w:fldChar>'))
    r = paragraph.add_run()
    t = OxmlElement("w:instrText")
    t.set(qn("xml:space"), "preserve")
    t.text = f" {code} "
    r._r.append(t)
    if cached is not None:
        sep = OxmlElement("w:fldChar")
        sep.set(qn("w:fldCharType"), "separate")
        paragraph.add_run()._r.append(sep)
        paragraph.add_run(cached)
    end = OxmlElement("w:fldChar")
    end.set(qn("w:fldCharType"), "end")
    paragraph.add_run()._r.append(end)


def forms(out):
    """Form fields, buttons, a hyperlink field and a QR code."""
    d = docx.Document()
    p = d.add_paragraph("Checked ")
    add_form_field(p, "FORMCHECKBOX", '<w:ffData><w:name w:val="c1"/><w:checkBox><w:size w:val="20"/>'
                   '<w:default w:val="0"/><w:checked/></w:checkBox></w:ffData>')
    p.add_run(" Unchecked ")
    add_form_field(p, "FORMCHECKBOX", '<w:ffData><w:name w:val="c2"/><w:checkBox><w:sizeAuto/>'
                   '<w:default w:val="0"/></w:checkBox></w:ffData>')
    p.add_run(" EndBoxes")
    p = d.add_paragraph("Choice: ")
    add_form_field(p, "FORMDROPDOWN", '<w:ffData><w:name w:val="d1"/><w:ddList><w:result w:val="1"/>'
                   '<w:listEntry w:val="FirstEntry"/><w:listEntry w:val="SecondEntry"/></w:ddList></w:ffData>',
                   "CachedEntry")
    p = d.add_paragraph("Link: ")
    add_field(p, 'HYPERLINK "https://example.com/page" \\l "part"', "LinkedWords")
    p = d.add_paragraph("Buttons: ")
    add_field(p, "MACROBUTTON NoMacro Press this button", "")
    p.add_run(" then ")
    add_field(p, "GOTOBUTTON Target Jump there now", "")
    p = d.add_paragraph("Code: ")
    add_field(p, "DISPLAYBARCODE \"https://example.com\" QR \\q 3", "")
    p.add_run(" AfterCode")
    d.save(out / "forms.docx")


def add_bookmark(paragraph, name, bid):
    """A bookmark around the paragraph's runs so far."""
    start = OxmlElement("w:bookmarkStart")
    start.set(qn("w:id"), str(bid))
    start.set(qn("w:name"), name)
    end = OxmlElement("w:bookmarkEnd")
    end.set(qn("w:id"), str(bid))
    p = paragraph._p
    first = p.find(qn("w:r"))
    if first is not None:
        first.addprevious(start)
    else:
        p.append(start)
    p.append(end)


def add_open_field(paragraph, code):
    """A field's begin, code and separator; the caller adds the result and
    the end."""
    for kind, text in (("begin", None), (None, code), ("separate", None)):
        r = paragraph.add_run()
        if kind:
            f = OxmlElement("w:fldChar")
            f.set(qn("w:fldCharType"), kind)
            r._r.append(f)
        else:
            t = OxmlElement("w:instrText")
            t.set(qn("xml:space"), "preserve")
            t.text = f" {code} "
            r._r.append(t)


def end_field(paragraph):
    r = paragraph.add_run()
    f = OxmlElement("w:fldChar")
    f.set(qn("w:fldCharType"), "end")
    r._r.append(f)


def internal_link(paragraph, anchor, text):
    """A w:hyperlink to a bookmark."""
    link = OxmlElement("w:hyperlink")
    link.set(qn("w:anchor"), anchor)
    r = OxmlElement("w:r")
    t = OxmlElement("w:t")
    t.text = text
    r.append(t)
    link.append(r)
    paragraph._p.append(link)


def references(out):
    """A cached table of contents whose page numbers are stale, headings on
    pages 2 to 4, page references, REF and internal links to a bookmark on
    page 3, and a footer with a large page number and a per-page IF."""
    d = docx.Document()
    d.add_paragraph("Contents")
    headings = [("Chapter Alpha", 2), ("Chapter Beta", 3), ("Chapter Gamma", 4)]
    for i, (title, _) in enumerate(headings):
        p = d.add_paragraph()
        if i == 0:
            add_open_field(p, 'TOC \\o "1-3" \\h \\z \\u')
        add_open_field(p, f"HYPERLINK \\l \"_Toc{i + 1}\"")
        p.add_run(title)
        p.add_run("\t")
        add_open_field(p, f"PAGEREF _Toc{i + 1} \\h")
        p.add_run("9")
        end_field(p)
        end_field(p)
        if i == len(headings) - 1:
            end_field(p)
    p = d.add_paragraph("See page ")
    add_open_field(p, "PAGEREF Target \\h")
    p.add_run("7")
    end_field(p)
    p.add_run(" and roman ")
    add_open_field(p, "PAGEREF Target \\* roman")
    p.add_run("vii")
    end_field(p)
    p.add_run(" for ")
    add_open_field(p, "REF Target \\h")
    p.add_run("RefText")
    end_field(p)
    p.add_run(" or ")
    internal_link(p, "Target", "LinkText")
    p.add_run(" and missing ")
    add_open_field(p, "PAGEREF Nowhere")
    p.add_run("5")
    end_field(p)
    for i, (title, _) in enumerate(headings):
        d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
        h = d.add_heading(title, level=1)
        add_bookmark(h, f"_Toc{i + 1}", 10 + i)
        d.add_paragraph(sentence(i))
        if i == 1:
            t = d.add_paragraph("The target paragraph")
            add_bookmark(t, "Target", 20)
    footer = d.sections[0].footer.paragraphs[0]
    footer.add_run("Folio ")
    add_open_field(footer, "PAGE")
    r = footer.add_run("1")
    r.font.size = Pt(24)
    end_field(footer)
    footer.add_run(" ")
    # IF PAGE = 1 "FirstPage" "LaterPage"
    r = footer.add_run()
    f = OxmlElement("w:fldChar")
    f.set(qn("w:fldCharType"), "begin")
    r._r.append(f)
    r = footer.add_run()
    t = OxmlElement("w:instrText")
    t.set(qn("xml:space"), "preserve")
    t.text = " IF "
    r._r.append(t)
    add_open_field(footer, "PAGE")
    footer.add_run("1")
    end_field(footer)
    r = footer.add_run()
    t = OxmlElement("w:instrText")
    t.set(qn("xml:space"), "preserve")
    t.text = ' = 1 "FirstPage" "LaterPage" '
    r._r.append(t)
    r = footer.add_run()
    f = OxmlElement("w:fldChar")
    f.set(qn("w:fldCharType"), "separate")
    r._r.append(f)
    footer.add_run("FirstPage")
    end_field(footer)
    d.save(out / "references.docx")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for make in (plain, styled, table3, style_across_table, style_by_cell_state, table_style_justification, table_style_font_size, pagebreak, headers, landscape, columns, lists, sections, variants, fields, drawings, controls, math, forms, references):
        make(out)


if __name__ == "__main__":
    main()
