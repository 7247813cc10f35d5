#!/usr/bin/python3
"""Makes the find, replace and translation fixtures.

Run at development time with python3-docx and LibreOffice:
    /usr/bin/python3 make_fixtures.py
Each document becomes NAME.pdf (LibreOffice headless, private profile) and
NAME.bbox.html (pdftotext -bbox-layout); the tests read the committed files.
"""
import os
import random
import subprocess
import sys

import docx
from docx.enum.text import WD_BREAK
from docx.shared import Pt

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILE = "file:///tmp/lo_w99b_fixtures"


def new_doc():
    d = docx.Document()
    style = d.styles["Normal"]
    style.font.name = "Liberation Serif"
    style.font.size = Pt(12)
    return d


def page_break(d):
    d.add_paragraph().add_run().add_break(WD_BREAK.PAGE)


def find_doc():
    d = new_doc()
    d.add_paragraph("Concatenate the cat and the dog before the cat sleeps.")
    d.add_paragraph("The cat\u2019s toy lies between abc and abbc but not ac.")
    d.add_paragraph("The \ufb01nal \ufb01le was filed with a fine fee.")
    d.add_paragraph("Nothing else is here but the cat")
    for n in range(2, 7):
        page_break(d)
        d.add_paragraph("Page %d holds the marker word once." % n)
        d.add_paragraph("Plain words follow on page %d for the reader." % n)
    return d


def translate_doc():
    d = new_doc()
    d.add_paragraph("The first paragraph speaks of apples.")
    d.add_paragraph("A second paragraph speaks of pears & plums.")
    d.add_paragraph("The third paragraph is left as it stands.")
    page_break(d)
    d.add_paragraph("On the second page a paragraph speaks of cherries.")
    d.add_paragraph("The last paragraph closes the document.")
    return d


WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey yankee zulu").split()


def long_doc():
    rng = random.Random(99)
    d = new_doc()
    for page in range(50):
        if page:
            page_break(d)
        for _ in range(6):
            words = [rng.choice(WORDS) for _ in range(45)]
            if page % 5 == 0:
                words[rng.randrange(len(words))] = "needle"
            d.add_paragraph(" ".join(words).capitalize() + ".")
    return d


def build(name, d, with_boxes=True):
    path = os.path.join(HERE, name + ".docx")
    d.save(path)
    subprocess.run(["soffice", "-env:UserInstallation=" + PROFILE, "--headless", "--convert-to", "pdf",
                    "--outdir", HERE, path], check=True, stdout=subprocess.DEVNULL)
    os.remove(path)
    pdf = os.path.join(HERE, name + ".pdf")
    if with_boxes:
        subprocess.run(["pdftotext", "-bbox-layout", pdf, os.path.join(HERE, name + ".bbox.html")], check=True)


if __name__ == "__main__":
    build("find", find_doc())
    build("translate", translate_doc())
    build("pages50", long_doc(), with_boxes=False)  # the benchmark runs pdftotext itself
    sys.exit(0)
