#!/usr/bin/env python3
"""Builds the page-analysis fixtures: small DOCX files written here, turned
into PDF by LibreOffice headless, with pdftotext -bbox-layout output beside
each PDF. Run at development time; the PDFs and .bbox.html files are
committed so that the tests need neither LibreOffice nor poppler."""
import os, struct, subprocess, sys, tempfile, zipfile, zlib, json

HERE = os.path.dirname(os.path.abspath(__file__))
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" ' \
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" ' \
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' \
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"'

WORDS = ("alpha beta gamma delta epsilon zeta theta iota kappa lambda omicron sigma "
         "river stone window garden letter morning silver orange pencil harbour").split()

def sentence(seed, n):
    out = []
    for i in range(n):
        out.append(WORDS[(seed * 7 + i * 3) % len(WORDS)])
    out[0] = out[0].capitalize()
    return " ".join(out) + "."

def paragraph_text(seed, sentences=4, words=11):
    return " ".join(sentence(seed * 5 + k, words) for k in range(sentences))

def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")

def run(text, bold=False, size=None, font="Liberation Serif"):
    props = '<w:rFonts w:ascii="%s" w:hAnsi="%s"/>' % (font, font)
    if bold: props += "<w:b/>"
    if size: props += '<w:sz w:val="%d"/>' % (size * 2)
    return '<w:r><w:rPr>%s</w:rPr><w:t xml:space="preserve">%s</w:t></w:r>' % (props, esc(text))

def para(text, bold=False, size=11, space_after=8, numbered=False, align=None, extra=""):
    ppr = '<w:spacing w:before="0" w:after="%d" w:line="276" w:lineRule="auto"/>' % (space_after * 20)
    if numbered: ppr = '<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>' + ppr
    if align: ppr += '<w:jc w:val="%s"/>' % align
    return '<w:p><w:pPr>%s</w:pPr>%s%s</w:p>' % (ppr, run(text, bold, size), extra)

def column_break():
    return '<w:p><w:r><w:br w:type="column"/></w:r></w:p>'

def sect(cols=1):
    c = '<w:cols w:num="%d" w:space="720"/>' % cols if cols > 1 else ''
    return ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" '
            'w:bottom="1134" w:left="1134" w:header="0" w:footer="0" w:gutter="0"/>%s</w:sectPr>' % c)

def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

def picture(rid, cx_pt, cy_pt):
    cx, cy = int(cx_pt * 12700), int(cy_pt * 12700)
    return ('<w:p><w:pPr><w:jc w:val="center"/><w:spacing w:after="60"/></w:pPr><w:r><w:drawing><wp:inline>'
            '<wp:extent cx="%d" cy="%d"/><wp:docPr id="1" name="Picture 1"/>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            '<pic:pic><pic:nvPicPr><pic:cNvPr id="1" name="image1.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            '<pic:blipFill><a:blip r:embed="%s"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            '<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="%d" cy="%d"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>'
            '</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>' % (cx, cy, rid, cx, cy))

def table(rows):
    border = ''.join('<w:%s w:val="single" w:sz="4" w:space="0" w:color="000000"/>' % s
                     for s in ("top", "left", "bottom", "right", "insideH", "insideV"))
    out = ['<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/><w:tblBorders>%s</w:tblBorders></w:tblPr>'
           '<w:tblGrid>%s</w:tblGrid>' % (border, '<w:gridCol w:w="2400"/>' * len(rows[0]))]
    for r in rows:
        out.append('<w:tr>')
        for cell in r:
            out.append('<w:tc><w:tcPr><w:tcW w:w="2400" w:type="dxa"/></w:tcPr>%s</w:tc>' %
                       para(cell, space_after=0))
        out.append('</w:tr>')
    out.append('</w:tbl>')
    return ''.join(out)

NUMBERING = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering %s>'
             '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/>'
             '<w:numFmt w:val="decimal"/><w:lvlText w:val="%%1."/><w:lvlJc w:val="left"/>'
             '<w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum>'
             '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>' % W)

def write_docx(path, body, cols=1, image=None, numbering=False):
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document %s><w:body>%s%s</w:body>'
           '</w:document>' % (W, body, sect(cols)))
    ct = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
          '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
          '%s</Types>' % ('<Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>' if numbering else ''))
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    drels = ['<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">']
    if image: drels.append('<Relationship Id="rIdImg" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>')
    if numbering: drels.append('<Relationship Id="rIdNum" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>')
    drels.append('</Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", ct)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", doc)
        z.writestr("word/_rels/document.xml.rels", "".join(drels))
        if image: z.writestr("word/media/image1.png", image)
        if numbering: z.writestr("word/numbering.xml", NUMBERING)

def fixtures():
    f = {}
    # One column of plain paragraphs.
    paras = [paragraph_text(i) for i in range(5)]
    f["one_column"] = dict(body="".join(para(p) for p in paras), paragraphs=paras)
    # Two and three columns: column breaks put known paragraphs in each.
    for cols in (2, 3):
        per = [[paragraph_text(10 * cols + c * 3 + k, 3, 6) for k in range(2)] for c in range(cols)]
        body = column_break().join("".join(para(p) for p in col) for col in per)
        f["%s_columns" % ("two" if cols == 2 else "three")] = dict(
            body=body, cols=cols, paragraphs=[p for col in per for p in col])
    # Headings in a larger bold face.
    items = []
    body = ""
    for h in range(2):
        title = "Chapter %s %s" % (("One", "Two")[h], WORDS[h * 5].capitalize())
        body += para(title, bold=True, size=18, space_after=6)
        items.append(("heading", title))
        for k in range(2):
            p = paragraph_text(40 + h * 2 + k, 3)
            body += para(p)
            items.append(("text", p))
    f["headings"] = dict(body=body, items=items, paragraphs=[t for _, t in items])
    # A numbered list between two paragraphs.
    intro, outro = paragraph_text(60, 2), paragraph_text(61, 2)
    entries = [sentence(70 + i, 6) for i in range(4)]
    body = para(intro) + "".join(para(e, numbered=True, space_after=2) for e in entries) + para(outro)
    f["numbered_list"] = dict(body=body, numbering=True,
                              paragraphs=[intro] + ["%d. %s" % (i + 1, e) for i, e in enumerate(entries)] + [outro])
    # A picture with a caption under it.
    caption = "Figure 1: An orange square above its caption."
    before, after = paragraph_text(80, 3), paragraph_text(81, 3)
    body = (para(before) + picture("rIdImg", 180, 120) +
            para(caption, size=9, align="center", space_after=12) + para(after))
    f["picture_caption"] = dict(body=body, image=png(60, 40, (230, 120, 20)),
                                paragraphs=[before, caption, after], caption=caption)
    # A table.
    rows = [["Name", "Colour", "Count"], ["river", "silver", "12"], ["stone", "orange", "7"]]
    body = para(paragraph_text(90, 2)) + table(rows) + para(paragraph_text(91, 2))
    f["table"] = dict(body=body, rows=rows, tagged=True,
                      paragraphs=[paragraph_text(90, 2), paragraph_text(91, 2)])
    # Eight pages of text for the benchmark.
    body = "".join(para(paragraph_text(200 + i, 5)) for i in range(80))
    f["eight_pages"] = dict(body=body, bench=True)
    return f

def main():
    out = HERE
    tmp = tempfile.mkdtemp()
    manifest = {}
    only = os.environ.get("FIXTURES", "").split(",") if os.environ.get("FIXTURES") else None
    old = os.path.join(out, "fixtures.json")
    if only and os.path.exists(old):
        manifest = json.load(open(old))
    for name, fixture in fixtures().items():
        if only and name not in only:
            continue
        docx = os.path.join(tmp, name + ".docx")
        write_docx(docx, fixture["body"], fixture.get("cols", 1), fixture.get("image"), fixture.get("numbering", False))
        filt = "pdf"
        if fixture.get("tagged"):
            filt = 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}'
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", filt, "--outdir", out, docx], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pdf = os.path.join(out, name + ".pdf")
        if not fixture.get("bench"):  # the benchmark's document needs no tool output
            subprocess.run(["pdftotext", "-bbox-layout", pdf, pdf[:-4] + ".bbox.html"], check=True)
            subprocess.run(["pdftotext", pdf, pdf[:-4] + ".txt"], check=True)
        manifest[name] = {k: v for k, v in fixture.items() if k not in ("body", "image")}
    with open(os.path.join(out, "fixtures.json"), "w") as f:
        json.dump(manifest, f, indent=1)

if __name__ == "__main__":
    main()
