#!/usr/bin/env python3
"""Writes links.pdf: two pages of Helvetica text with a web link, a link to
a place on page 2 and an outline item pointing at the top of page 2, for the link and anchor output tests. Run at
development time; the PDF is committed."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Helvetica widths (per 1000) of the letters used, so that words sit one
# space apart.
WIDTHS = dict(zip("VisteaxmplodyRrnpgwFTbhc.", [667, 222, 500, 278, 556, 556, 500, 833, 556, 222, 556, 556, 500,
                                                 722, 333, 556, 556, 556, 722, 611, 556, 556, 500, 278, 722]))

def line(x, y, size, words):
    out = []
    for w in words:
        out.append((x, y, size, w))
        x += sum(WIDTHS[c] for c in w) * size / 1000 + 0.278 * size
    return out

def text(pieces):
    # pieces: (x, y, size, string); each its own text object, so that each
    # becomes its own fragment.
    out = []
    for x, y, size, s in pieces:
        out.append("BT /F1 %d Tf %g %g Td (%s) Tj ET" % (size, x, y, s))
    return "\n".join(out).encode("latin-1")

page1 = text(line(72, 700, 12, ["Visit", "example", "site", "today."]) +
             line(72, 684, 12, ["Read", "more", "on", "page", "two."]))
page2 = text(line(72, 760, 12, ["First", "lines", "stand", "here."]) +
             line(72, 640, 12, ["Target", "text", "below."]))

objects = [
    b"<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
    b"/Contents 6 0 R /Annots [8 0 R 9 0 R] >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
    b"/Contents 7 0 R >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Length %d >>\nstream\n" % len(page1) + page1 + b"\nendstream",
    b"<< /Length %d >>\nstream\n" % len(page2) + page2 + b"\nendstream",
    b"<< /Type /Annot /Subtype /Link /Rect [96 695 167 712] /Border [0 0 0] "
    b"/A << /S /URI /URI (https://example.com/a?b=1) >> >>",
    b"<< /Type /Annot /Subtype /Link /Rect [150 680 206 696] /Border [0 0 0] "
    b"/Dest [4 0 R /XYZ 0 700 0] >>",
    b"<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
    b"<< /Title (Page two) /Parent 10 0 R /Dest [4 0 R /XYZ 0 780 0] >>",
]

out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
with open(os.path.join(HERE, "links.pdf"), "wb") as f:
    f.write(out)
