#!/usr/bin/python3
"""Makes the Word fixture whose settings ask for its fonts to be embedded.

Run: /usr/bin/python3 tests/OOXML/scripts/word_font_fixtures.py tests/OOXML/data/word_docx
The file is committed; the tests never run this script.
"""
import sys
from pathlib import Path

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn


def embedfonts(out):
    d = docx.Document()
    p = d.add_paragraph()
    r = p.add_run("Sans text ")
    r.font.name = "DejaVu Sans"
    b = p.add_run("and bold")
    b.font.name = "DejaVu Sans"
    b.bold = True
    d.add_paragraph("A second paragraph in the default font.")
    settings = d.settings.element
    embed = OxmlElement("w:embedTrueTypeFonts")
    # Schema order: right after w:zoom (and the switches before it).
    zoom = settings.find(qn("w:zoom"))
    if zoom is not None:
        zoom.addnext(embed)
    else:
        settings.insert(0, embed)
    d.save(out / "embedfonts.docx")


if __name__ == "__main__":
    embedfonts(Path(sys.argv[1]))
