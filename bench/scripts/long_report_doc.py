#!/usr/bin/python3
"""Makes bench/data/word/long_report.docx with python-docx: a report of some
sixty pages (headings, paragraphs of English prose in two styles, a data
table of a few pages, a page-number field in the footer), for the per-page
cost of a long document.
Run: /usr/bin/python3 bench/scripts/long_report_doc.py bench/data/word
"""
import sys
from pathlib import Path

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Pt

SENTENCES = (
    "The committee met on the first Monday of each month to review the progress of the programme.",
    "Most of the delays reported in the spring were caused by late deliveries from two suppliers.",
    "Where the figures differ from last year's, the note beside the table explains the change.",
    "Staff in the northern offices asked for clearer guidance on how travel costs are approved.",
    "A second survey, sent in September, reached almost twice as many households as the first.",
    "The board agreed that the maintenance budget should be set for three years rather than one.",
    "Several readers pointed out that the earlier edition of this report left out rural schools.",
    "Energy use in the main building fell by a fifth after the heating controls were replaced.",
    "Volunteers continued to run the evening classes, which were again fully booked by October.",
    "None of the recommendations made in the interim review has been rejected outright so far.",
    "The new procurement rules apply to every contract signed after the end of the financial year.",
    "Questions about the data should be sent to the statistics team rather than to the authors.",
)


def paragraph_text(i, n):
    return " ".join(SENTENCES[(i * 5 + k) % len(SENTENCES)] for k in range(n))


def add_page_field(paragraph):
    run = paragraph.add_run()
    begin = OxmlElement("w:fldChar")
    begin.set(qn("w:fldCharType"), "begin")
    instr = OxmlElement("w:instrText")
    instr.set(qn("xml:space"), "preserve")
    instr.text = " PAGE "
    separate = OxmlElement("w:fldChar")
    separate.set(qn("w:fldCharType"), "separate")
    shown = OxmlElement("w:t")
    shown.text = "1"
    end = OxmlElement("w:fldChar")
    end.set(qn("w:fldCharType"), "end")
    for element in (begin, instr, separate, shown, end):
        run._r.append(element)


def long_report(out):
    d = docx.Document()
    d.styles["Normal"].font.size = Pt(11)
    footer = d.sections[0].footer.paragraphs[0]
    footer.text = "Annual report, page "
    add_page_field(footer)
    d.add_heading("Annual report of the regional programme", level=0)
    for chapter in range(14):
        d.add_heading(f"{chapter + 1}. Chapter {chapter + 1}", level=1)
        for section in range(3):
            d.add_heading(f"{chapter + 1}.{section + 1} Findings", level=2)
            for k in range(7):
                i = chapter * 100 + section * 10 + k
                p = d.add_paragraph(paragraph_text(i, 4 + i % 3))
                if k % 3 == 0:
                    p.add_run(" This point is taken up again in the conclusions.").italic = True
        if chapter == 5:
            table = d.add_table(rows=1, cols=4)
            table.style = "Table Grid"
            for cell, text in zip(table.rows[0].cells, ("Region", "Budget", "Spent", "Remark")):
                cell.text = text
            for r in range(120):
                cells = table.add_row().cells
                cells[0].text = f"District {r + 1}"
                cells[1].text = f"{(r * 7919) % 90000 + 10000:,}"
                cells[2].text = f"{(r * 104729) % 80000 + 5000:,}"
                cells[3].text = SENTENCES[r % len(SENTENCES)][:40]
    d.save(out / "long_report.docx")


if __name__ == "__main__":
    long_report(Path(sys.argv[1] if len(sys.argv) > 1 else "bench/data/word"))
