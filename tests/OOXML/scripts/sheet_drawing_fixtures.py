#!/usr/bin/python3
"""Makes the sheet drawing fixtures of the workbook converter tests.

openpyxl writes the cells and charts; pictures, shapes, groups and the
sheet background are added to its package afterwards (openpyxl needs an
imaging library for pictures and writes no shapes).

Run: tests/OOXML/scripts/sheet_drawing_fixtures.py tests/OOXML/data/workbooks
"""
import struct
import sys
import zipfile
import zlib
from pathlib import Path

import openpyxl
from openpyxl.chart import BarChart, Reference

XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL_DRAWING = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing"
REL_IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"


def png(width, height, rgb):
    """A solid PNG of one colour."""
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def marker(tag, col, row, col_off=0, row_off=0):
    return ("<xdr:%s><xdr:col>%d</xdr:col><xdr:colOff>%d</xdr:colOff><xdr:row>%d</xdr:row>"
            "<xdr:rowOff>%d</xdr:rowOff></xdr:%s>" % (tag, col, col_off, row, row_off, tag))


def rect(ident, name, rgb, text=None, x=0, y=0, cx=0, cy=0):
    body = ""
    if text is not None:
        body = ('<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="1100">'
                '<a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></a:rPr><a:t>%s</a:t></a:r></a:p>'
                '</xdr:txBody>' % text)
    return ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="%d" name="%s"/><xdr:cNvSpPr/></xdr:nvSpPr>'
            '<xdr:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="%s"/></a:solidFill>'
            '<a:ln><a:noFill/></a:ln></xdr:spPr>%s</xdr:sp>' % (ident, name, x, y, cx, cy, rgb, body))


def picture(ident, rel):
    return ('<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="%d" name="Picture %d"/><xdr:cNvPicPr/></xdr:nvPicPr>'
            '<xdr:blipFill><a:blip r:embed="%s"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
            '<xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic>' % (ident, ident, rel))


def add_to_sheet(path, sheet_xml_tail, sheet_rels, extra_parts, content_types, sheet="sheet1"):
    """Rewrites the package with elements added at the end of a sheet."""
    with zipfile.ZipFile(path) as z:
        items = {n: z.read(n) for n in z.namelist()}
    part = "xl/worksheets/%s.xml" % sheet
    xml = items[part].decode()
    if 'xmlns:r=' not in xml.split(">", 2)[1]:
        xml = xml.replace("<worksheet ", '<worksheet xmlns:r="%s" ' % R, 1)
    xml = xml.replace("</worksheet>", sheet_xml_tail + "</worksheet>")
    items[part] = xml.encode()
    rels = "".join('<Relationship Id="%s" Type="%s" Target="%s"/>' % r for r in sheet_rels)
    items["xl/worksheets/_rels/%s.xml.rels" % sheet] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>'
        % rels).encode()
    items.update(extra_parts)
    types = items["[Content_Types].xml"].decode()
    types = types.replace("</Types>", content_types + "</Types>")
    items["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in items.items():
            z.writestr(name, data)


def base_sheet(title):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = title
    for r in range(1, 5):
        for c in range(1, 4):
            ws.cell(row=r, column=c, value="r%dc%d" % (r, c))
    return wb, ws


def drawings(out):
    """A picture over D5:E8 (two-cell), a blue text box at A11 (one-cell,
    72 x 36 pt), a group of a green square at G1, a square of the theme's
    second accent at I11, an absolute red square at 3 x 3 inches and a
    hidden square at U41."""
    wb, ws = base_sheet("Drawings")
    ws["A20"] = "end"
    path = out / "drawings.xlsx"
    wb.save(path)
    anchors = [
        '<xdr:twoCellAnchor editAs="oneCell">%s%s%s<xdr:clientData/></xdr:twoCellAnchor>' %
        (marker("from", 3, 4), marker("to", 5, 8), picture(2, "rId1")),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="914400" cy="457200"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
        (marker("from", 0, 10), rect(3, "Text box", "0000FF", "boxed")),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="457200" cy="457200"/>'
        '<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="4" name="Group"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
        '<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="457200" cy="457200"/><a:chOff x="0" y="0"/>'
        '<a:chExt cx="457200" cy="457200"/></a:xfrm></xdr:grpSpPr>%s</xdr:grpSp><xdr:clientData/>'
        '</xdr:oneCellAnchor>' % (marker("from", 6, 0), rect(5, "Green", "00FF00", None, 0, 0, 457200, 457200)),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="457200" cy="457200"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
        (marker("from", 8, 10), rect(7, "Theme", "000000").replace('<a:srgbClr val="000000"/>',
                                                                   '<a:schemeClr val="accent2"/>')),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="457200" cy="457200"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
        (marker("from", 20, 40), rect(8, "Hidden", "FF0000").replace('name="Hidden"', 'name="Hidden" hidden="1"')),
        '<xdr:absoluteAnchor><xdr:pos x="2743200" y="2743200"/><xdr:ext cx="228600" cy="228600"/>%s'
        '<xdr:clientData/></xdr:absoluteAnchor>' % rect(6, "Red", "FF0000", None),
    ]
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' % (XDR, A, R, "".join(anchors)))
    drawing_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                    '<Relationship Id="rId1" Type="%s" Target="../media/image1.png"/></Relationships>' % REL_IMAGE)
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
        "xl/drawings/_rels/drawing1.xml.rels": drawing_rels.encode(),
        "xl/media/image1.png": png(8, 8, (255, 0, 0)),
    }, '<Default Extension="png" ContentType="image/png"/>'
       '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')


def bad_drawings(out):
    """Anchors far outside the sheet, a huge extent, an anchor without its
    markers and a picture whose part is missing, beside one good square;
    a second sheet whose drawing part is missing altogether."""
    wb, ws = base_sheet("Bad")
    wb.create_sheet("Missing")["A1"] = "still here"
    path = out / "bad_drawings.xlsx"
    wb.save(path)
    anchors = [
        '<xdr:twoCellAnchor>%s%s%s<xdr:clientData/></xdr:twoCellAnchor>' %
        (marker("from", 16000, 1048000), marker("to", 16383, 1048575), rect(2, "Far", "FF0000")),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="999999999999999" cy="999999999999999"/>%s<xdr:clientData/>'
        '</xdr:oneCellAnchor>' % (marker("from", 1, 1, -5, 99999999999), rect(3, "Huge", "FF0000")),
        '<xdr:twoCellAnchor>%s<xdr:clientData/></xdr:twoCellAnchor>' % rect(4, "No markers", "FF0000"),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="228600" cy="228600"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
        (marker("from", 5, 5), picture(5, "rId9")),
        '<xdr:oneCellAnchor>%s<xdr:ext cx="228600" cy="228600"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
        (marker("from", 4, 0), rect(6, "Good", "00FF00")),
    ]
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' % (XDR, A, R, "".join(anchors)))
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
    }, '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/missing.xml")], {}, "",
                 sheet="sheet2")


def across_pages(out):
    """A red rectangle over J3:M5, which the page break after column K
    cuts: its right part prints on the next page, which holds no cell."""
    wb, ws = base_sheet("Across")
    path = out / "object_across_pages.xlsx"
    wb.save(path)
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s"><xdr:twoCellAnchor>%s%s%s'
               '<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>' %
               (XDR, A, R, marker("from", 9, 2), marker("to", 13, 5), rect(2, "Across", "FF0000")))
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
    }, '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')


def translated_offsets(out):
    """A drawing as the binary-workbook translator writes it (objects named
    "[b2x]"): a red rectangle from half-way into B2 (column offset 512 of
    1024) to half-way into D4."""
    wb, ws = base_sheet("Translated")
    path = out / "translated_offsets.xlsx"
    wb.save(path)
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s"><xdr:twoCellAnchor>%s%s%s'
               '<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>' %
               (XDR, A, R, marker("from", 1, 1, 512), marker("to", 3, 3, 512), rect(2, "[b2x]", "FF0000")))
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
    }, '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')


def right_to_left(out):
    """A right-to-left sheet with a red square an inch wide at A1."""
    wb, ws = base_sheet("RTL")
    ws.sheet_view.rightToLeft = True
    path = out / "rtl_drawing.xlsx"
    wb.save(path)
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s"><xdr:oneCellAnchor>%s'
               '<xdr:ext cx="914400" cy="457200"/>%s<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>' %
               (XDR, A, R, marker("from", 0, 0), rect(2, "Square", "FF0000")))
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
    }, '<Override PartName="/xl/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')


def background(out):
    """A 20 x 20 pixel grey picture behind the cells."""
    wb, ws = base_sheet("Background")
    path = out / "background.xlsx"
    wb.save(path)
    add_to_sheet(path, '<picture r:id="rId1"/>', [("rId1", REL_IMAGE, "../media/image1.png")],
                 {"xl/media/image1.png": png(20, 20, (128, 128, 128))},
                 '<Default Extension="png" ContentType="image/png"/>')


def chart(out):
    """A bar chart with a title and three categories over E2:L16."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Chart"
    for row in (("Region", "Sales"), ("North", 10), ("South", 30), ("East", 20)):
        ws.append(row)
    c = BarChart()
    c.title = "Quarterly"
    c.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    c.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    c.legend = None
    ws.add_chart(c, "E2")
    path = out / "chart.xlsx"
    wb.save(path)
    # openpyxl names text categories as numbers; a spreadsheet program names
    # them as strings. Neither saves the values.
    with zipfile.ZipFile(path) as z:
        items = {n: z.read(n) for n in z.namelist()}
    name = "xl/charts/chart1.xml"
    items[name] = items[name].replace(b"<cat><numRef>", b"<cat><strRef>").replace(b"</numRef></cat>", b"</strRef></cat>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, data in items.items():
            z.writestr(n, data)


def chart_sheet(out):
    """A chart sheet with a pie chart after a worksheet with its data."""
    from openpyxl.chart import PieChart
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    for row in (("Fruit", "Count"), ("Apples", 3), ("Pears", 5)):
        ws.append(row)
    cs = wb.create_chartsheet("Pie")
    c = PieChart()
    c.title = "Harvest"
    c.add_data(Reference(ws, min_col=2, min_row=1, max_row=3), titles_from_data=True)
    cs.add_chart(c)
    wb.save(out / "chart_sheet.xlsx")


def shape_font(out):
    """A rounded button whose text names no face: its style's font
    reference (the theme's minor face) sets it, so "RESET" at 16 pt fits
    on one line of the 68 x 30 pt box."""
    wb, ws = base_sheet("Buttons")
    path = out / "shape_font.xlsx"
    wb.save(path)
    button = ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="2" name="Button"/><xdr:cNvSpPr/>'
              '</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="863600" cy="379253"/></a:xfrm>'
              '<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="D8D2C4"/>'
              '</a:solidFill></xdr:spPr><xdr:style><a:lnRef idx="0"><a:schemeClr val="accent1"/></a:lnRef>'
              '<a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="0">'
              '<a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="lt1"/>'
              '</a:fontRef></xdr:style><xdr:txBody><a:bodyPr wrap="square" anchor="ctr"/><a:lstStyle/><a:p>'
              '<a:r><a:rPr lang="en-US" sz="1600"><a:solidFill><a:srgbClr val="4F5858"/></a:solidFill>'
              '</a:rPr><a:t>RESET</a:t></a:r></a:p></xdr:txBody></xdr:sp>')
    anchor = ('<xdr:oneCellAnchor>%s<xdr:ext cx="863600" cy="379253"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
              (marker("from", 0, 6), button))
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' % (XDR, A, R, anchor))
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
    }, '<Override PartName="/xl/drawings/drawing1.xml" '
       'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')


def coarse_group(out):
    """A group over B6:D10 whose children use units 1,000 times coarser
    than its own (chExt 2 x 1 for 2 x 1 inches): a green box holding the
    word "grouped"."""
    wb, ws = base_sheet("Group")
    path = out / "coarse_group.xlsx"
    wb.save(path)
    child = rect(3, "Box", "00FF00", "grouped", 0, 0, 2, 1).replace('<a:bodyPr/>',
                                                                       '<a:bodyPr lIns="0" tIns="0" rIns="0" bIns="0"/>')
    group = ('<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id="2" name="Group"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>'
             '<xdr:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1828800" cy="914400"/><a:chOff x="0" y="0"/>'
             '<a:chExt cx="2" cy="1"/></a:xfrm></xdr:grpSpPr>%s</xdr:grpSp>' % child)
    anchor = ('<xdr:oneCellAnchor>%s<xdr:ext cx="1828800" cy="914400"/>%s<xdr:clientData/></xdr:oneCellAnchor>' %
              (marker("from", 1, 5), group))
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' % (XDR, A, R, anchor))
    add_to_sheet(path, '<drawing r:id="rId1"/>', [("rId1", REL_DRAWING, "../drawings/drawing1.xml")], {
        "xl/drawings/drawing1.xml": drawing.encode(),
    }, '<Override PartName="/xl/drawings/drawing1.xml" '
       'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>')


def object_pictures(out):
    """An OLE object whose markup-compatibility choice names a blue preview
    over D2:F6, its legacy picture (red, at A8:B10) standing for the same
    shape; and, in a block around the whole controls element, a control
    with a green preview over H2:I4."""
    wb, ws = base_sheet("Objects")
    path = out / "object_pictures.xlsx"
    wb.save(path)
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    xdr_markers = lambda c0, r0, c1, r1: (
        '<anchor moveWithCells="1"><from><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row>'
        '<xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row>'
        '<xdr:rowOff>0</xdr:rowOff></to></anchor>' % (c0, r0, c1, r1))
    tail = ('<legacyDrawing r:id="rId2"/>'
            '<oleObjects><mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14">'
            '<oleObject progId="Package" shapeId="1025" r:id="rId3"><objectPr defaultSize="0" r:id="rId4">%s'
            '</objectPr></oleObject></mc:Choice><mc:Fallback><oleObject progId="Package" shapeId="1025" r:id="rId3"/>'
            '</mc:Fallback></mc:AlternateContent></oleObjects>'
            '<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><controls>'
            '<mc:AlternateContent><mc:Choice Requires="x14"><control shapeId="1026" r:id="rId5" name="Control 1">'
            '<controlPr defaultSize="0" r:id="rId6">%s</controlPr></control></mc:Choice></mc:AlternateContent>'
            '</controls></mc:Choice></mc:AlternateContent>'
            % (mc, xdr_markers(3, 1, 6, 6), mc, xdr_markers(7, 1, 9, 4)))
    tail = tail.replace("<oleObjects>", '<oleObjects xmlns:xdr="%s">' % XDR).replace(
        "<controls>", '<controls xmlns:xdr="%s">' % XDR)
    vml = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
           'xmlns:x="urn:schemas-microsoft-com:office:excel">'
           '<v:shape id="_x0000_s1025" type="#_x0000_t75" style="position:absolute;width:96pt;height:45pt" '
           'filled="t"><v:imagedata o:relid="rId1" o:title=""/><x:ClientData ObjectType="Pict">'
           '<x:Anchor>0, 0, 7, 0, 2, 0, 10, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape></xml>')
    vml_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="%s" Target="../media/image1.png"/></Relationships>' % REL_IMAGE)
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    add_to_sheet(path, tail, [
        ("rId2", rel + "vmlDrawing", "../drawings/vmlDrawing1.vml"),
        ("rId3", rel + "oleObject", "../embeddings/oleObject1.bin"),
        ("rId4", REL_IMAGE, "../media/image2.png"),
        ("rId5", rel + "control", "../activeX/activeX1.xml"),
        ("rId6", REL_IMAGE, "../media/image3.png"),
    ], {
        "xl/drawings/vmlDrawing1.vml": vml.encode(),
        "xl/drawings/_rels/vmlDrawing1.vml.rels": vml_rels.encode(),
        "xl/embeddings/oleObject1.bin": b"\0" * 16,
        "xl/media/image1.png": png(8, 8, (255, 0, 0)),
        "xl/media/image2.png": png(8, 8, (0, 0, 255)),
        "xl/media/image3.png": png(8, 8, (0, 255, 0)),
    }, '<Default Extension="png" ContentType="image/png"/><Default Extension="vml" '
       'ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>'
       '<Default Extension="bin" ContentType="application/vnd.openxmlformats-officedocument.oleObject"/>')


def form_controls(out):
    """Form controls as Excel saves them: hidden shapes in a
    markup-compatibility choice of the drawing, with their states in
    control-properties parts. A checked check box "Alpha" at B7, an
    unchecked one "Beta" at B9, a chosen option button "Gamma" at B11 and a
    button "Delta" at E7 (buttons do not print), and a check box of a
    converted binary workbook "Epsilon" at B13, checked by its name."""
    wb, ws = base_sheet("Controls")
    path = out / "form_controls.xlsx"
    wb.save(path)
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    a14 = "http://schemas.microsoft.com/office/drawing/2010/main"
    x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
    controls = [(1025, "Check Box 1", "Alpha", "CheckBox", True, 1, 6),
                (1026, "Check Box 2", "Beta", "CheckBox", False, 1, 8),
                (1027, "Option Button 3", "Gamma", "Radio", True, 1, 10),
                (1028, "Button 4", "Delta", "Button", False, 4, 6),
                (1029, "[b2x]CheckBox:1", "Epsilon", None, True, 1, 12)]
    anchors, parts, rels, entries = [], {}, [], []
    for n, (sid, name, label, kind, checked, col, row) in enumerate(controls, 1):
        shape = ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="%d" name="%s" hidden="1"/><xdr:cNvSpPr/>'
                 '</xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1219200" cy="190500"/></a:xfrm>'
                 '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr>'
                 '<xdr:txBody><a:bodyPr wrap="square" lIns="27432" tIns="18288" rIns="0" bIns="18288" anchor="ctr"/>'
                 '<a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="800"><a:solidFill><a:srgbClr val="000000"/>'
                 '</a:solidFill><a:latin typeface="Carlito"/></a:rPr><a:t>%s</a:t></a:r></a:p></xdr:txBody></xdr:sp>'
                 % (sid, name, label))
        anchors.append('<mc:AlternateContent xmlns:mc="%s"><mc:Choice xmlns:a14="%s" Requires="a14">'
                       '<xdr:twoCellAnchor editAs="oneCell">%s%s%s<xdr:clientData/></xdr:twoCellAnchor></mc:Choice>'
                       '<mc:Fallback/></mc:AlternateContent>'
                       % (mc, a14, marker("from", col, row), marker("to", col + 2, row + 1), shape))
        if kind is None:
            entries.append('<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><control shapeId="%d" '
                           'name="%s"/></mc:Choice></mc:AlternateContent>' % (mc, sid, name))
            continue
        state = ' checked="Checked"' if checked else ''
        parts["xl/ctrlProps/ctrlProp%d.xml" % n] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><formControlPr xmlns="%s" objectType="%s"%s '
            'lockText="1"/>' % (x14, kind, state)).encode()
        rels.append(("rId%d" % (n + 1), "http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp",
                     "../ctrlProps/ctrlProp%d.xml" % n))
        entries.append('<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><control shapeId="%d" '
                       'r:id="rId%d" name="%s"/></mc:Choice></mc:AlternateContent>' % (mc, sid, n + 1, name))
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' % (XDR, A, R, "".join(anchors)))
    parts["xl/drawings/drawing1.xml"] = drawing.encode()
    tail = ('<drawing r:id="rId1"/><mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><controls>%s'
            '</controls></mc:Choice></mc:AlternateContent>' % (mc, "".join(entries)))
    add_to_sheet(path, tail, [("rId1", REL_DRAWING, "../drawings/drawing1.xml")] + rels, parts,
                 '<Override PartName="/xl/drawings/drawing1.xml" '
                 'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>' +
                 "".join('<Override PartName="/xl/ctrlProps/ctrlProp%d.xml" '
                         'ContentType="application/vnd.ms-excel.controlproperties+xml"/>' % n for n in range(1, 5)))


def form_lists(out):
    """A list box over E6:F9 listing H1:H3 (Blue, Green, Black), a drop-down
    list at E11 on I1:I3 with its second entry (Two) chosen, and a check box
    "Hidden" at E13 whose control is set not to print; all saved hidden, as
    Excel saves form controls. Then a checked check box "Zeta" at E15 as the
    binary-workbook translator writes it: a shown shape whose name carries
    its kind and state, with no control entry."""
    wb, ws = base_sheet("Lists")
    for r, (colour, number) in enumerate((("Blue", "One"), ("Green", "Two"), ("Black", "Three")), 1):
        ws.cell(row=r, column=8, value=colour)
        ws.cell(row=r, column=9, value=number)
    path = out / "form_lists.xlsx"
    wb.save(path)
    mc = "http://schemas.openxmlformats.org/markup-compatibility/2006"
    a14 = "http://schemas.microsoft.com/office/drawing/2010/main"
    x14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
    controls = [(1025, "List Box 1", "", 'objectType="List" fmlaRange="$H$1:$H$3"', True, (4, 5, 6, 9)),
                (1026, "Drop Down 2", "", 'objectType="Drop" fmlaRange="$I$1:$I$3" sel="2"', True, (4, 10, 6, 11)),
                (1027, "Check Box 3", "Hidden", 'objectType="CheckBox"', False, (4, 12, 6, 13))]
    anchors, parts, rels, entries = [], {}, [], []
    for n, (sid, name, label, props, prints, (c0, r0, c1, r1)) in enumerate(controls, 1):
        text = ('<xdr:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US" sz="800"/><a:t>%s</a:t></a:r>'
                '</a:p></xdr:txBody>' % label) if label else ""
        shape = ('<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="%d" name="%s" hidden="1"/><xdr:cNvSpPr/>'
                 '</xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/>'
                 '<a:ln w="9525"><a:solidFill><a:srgbClr val="000000"/></a:solidFill></a:ln></xdr:spPr>%s</xdr:sp>'
                 % (sid, name, text))
        anchors.append('<mc:AlternateContent xmlns:mc="%s"><mc:Choice xmlns:a14="%s" Requires="a14">'
                       '<xdr:twoCellAnchor>%s%s%s<xdr:clientData/></xdr:twoCellAnchor></mc:Choice>'
                       '<mc:Fallback/></mc:AlternateContent>'
                       % (mc, a14, marker("from", c0, r0), marker("to", c1, r1), shape))
        parts["xl/ctrlProps/ctrlProp%d.xml" % n] = (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><formControlPr xmlns="%s" %s/>'
            % (x14, props)).encode()
        rels.append(("rId%d" % (n + 1), "http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp",
                     "../ctrlProps/ctrlProp%d.xml" % n))
        pr = '' if prints else '<controlPr print="0"/>'
        entries.append('<mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><control shapeId="%d" '
                       'r:id="rId%d" name="%s">%s</control></mc:Choice></mc:AlternateContent>'
                       % (mc, sid, n + 1, name, pr))
    anchors.append('<xdr:twoCellAnchor>%s%s<xdr:sp macro="" textlink=""><xdr:nvSpPr><xdr:cNvPr id="1028" '
                   'name="[b2x]CheckBox:1"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst="rect"><a:avLst/>'
                   '</a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></xdr:spPr><xdr:txBody><a:bodyPr/><a:lstStyle/>'
                   '<a:p><a:r><a:rPr lang="en-US" sz="800"/><a:t>Zeta</a:t></a:r></a:p></xdr:txBody></xdr:sp>'
                   '<xdr:clientData/></xdr:twoCellAnchor>' % (marker("from", 4, 14), marker("to", 6, 15)))
    drawing = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
               '<xdr:wsDr xmlns:xdr="%s" xmlns:a="%s" xmlns:r="%s">%s</xdr:wsDr>' % (XDR, A, R, "".join(anchors)))
    parts["xl/drawings/drawing1.xml"] = drawing.encode()
    tail = ('<drawing r:id="rId1"/><mc:AlternateContent xmlns:mc="%s"><mc:Choice Requires="x14"><controls>%s'
            '</controls></mc:Choice></mc:AlternateContent>' % (mc, "".join(entries)))
    add_to_sheet(path, tail, [("rId1", REL_DRAWING, "../drawings/drawing1.xml")] + rels, parts,
                 '<Override PartName="/xl/drawings/drawing1.xml" '
                 'ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>' +
                 "".join('<Override PartName="/xl/ctrlProps/ctrlProp%d.xml" '
                         'ContentType="application/vnd.ms-excel.controlproperties+xml"/>' % n for n in range(1, 4)))


def header_picture(out):
    """A header with a blue picture of 72 x 36 pt at its left (&G, the
    legacy header drawing's shape "LH", written in lower case) and the
    word "Title" in its centre."""
    wb, ws = base_sheet("Header")
    ws.oddHeader.left.text = "&G"
    ws.oddHeader.center.text = "Title"
    path = out / "header_picture.xlsx"
    wb.save(path)
    vml = ('<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
           'xmlns:x="urn:schemas-microsoft-com:office:excel">'
           '<v:shape id="lh" o:spid="_x0000_s1025" type="#_x0000_t75" '
           'style="position:absolute;margin-left:0;margin-top:0;width:72pt;height:36pt;z-index:1">'
           '<v:imagedata o:relid="rId1" o:title="logo"/><o:lock v:ext="edit" rotation="t"/></v:shape></xml>')
    vml_rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                '<Relationship Id="rId1" Type="%s" Target="../media/image1.png"/></Relationships>' % REL_IMAGE)
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing"
    add_to_sheet(path, '<legacyDrawingHF r:id="rId1"/>', [("rId1", rel, "../drawings/vmlDrawingHF1.vml")], {
        "xl/drawings/vmlDrawingHF1.vml": vml.encode(),
        "xl/drawings/_rels/vmlDrawingHF1.vml.rels": vml_rels.encode(),
        "xl/media/image1.png": png(8, 8, (0, 0, 255)),
    }, '<Default Extension="png" ContentType="image/png"/><Default Extension="vml" '
       'ContentType="application/vnd.openxmlformats-officedocument.vmlDrawing"/>')


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for f in (drawings, bad_drawings, across_pages, translated_offsets, right_to_left, background, chart, chart_sheet, shape_font, coarse_group, object_pictures, form_controls, form_lists, header_picture):
        f(out)


if __name__ == "__main__":
    main()
