#!/usr/bin/env python3
"""Writes small Word documents and converts them to PDF with LibreOffice.

The PDFs are committed beside this script; run it again only to remake them:
    python3 make_office_docs.py && soffice --headless --convert-to pdf *.docx
"""
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>"""
RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>"""

TEXT = ("The engine reads every glyph of the page and gathers the glyphs into lines, "
        "the lines into paragraphs and the paragraphs into frames that flow from column to column. "
        "Each paragraph keeps its leading, its space after, its indents and its alignment, "
        "so that an edit can lay the text out again as it was set.")


def para(text, align, font, size=24, after=240, indent=None):
    ind = f'<w:ind w:firstLine="{indent}"/>' if indent else ""
    return (f'<w:p><w:pPr><w:jc w:val="{align}"/><w:spacing w:after="{after}" w:line="276" w:lineRule="auto"/>{ind}</w:pPr>'
            f'<w:r><w:rPr><w:rFonts w:ascii="{font}" w:hAnsi="{font}"/><w:sz w:val="{size}"/></w:rPr>'
            f'<w:t xml:space="preserve">{text}</w:t></w:r></w:p>')


def document(paras):
    body = "".join(paras)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
            + body +
            '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr>'
            '</w:body></w:document>')


def write(name, paras):
    with zipfile.ZipFile(name, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", RELS)
        z.writestr("word/document.xml", document(paras))


write("aligned.docx", [para(TEXT, "left", "Arial"), para(TEXT, "center", "Arial"),
                       para(TEXT, "right", "Arial"), para(TEXT, "both", "Arial")])
write("times.docx", [para(TEXT, "left", "Times New Roman", indent=360),
                     para(TEXT, "both", "Times New Roman", indent=360),
                     para("A short closing line.", "left", "Times New Roman")])
pages = []
for i in range(120):
    pages.append(para(f"{i + 1}. " + TEXT + " " + TEXT, "both" if i % 2 else "left", "Times New Roman", size=22))
write("long.docx", pages)
