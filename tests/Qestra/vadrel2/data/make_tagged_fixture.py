#!/usr/bin/env python3
"""Writes tagged.pdf: one page of tagged Helvetica text whose lines all stand
at the normal line spacing, so that only the structure tells its paragraphs
apart. The first paragraph's two lines share one marked-content sequence;
the second paragraph is a structure element of its own; the third is one
element shown in two sequences, one per line. Run at development time; the
PDF is committed."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

LINES = [  # (MCID, y, text)
    (0, 700, "Alpha beta gamma."),
    (0, 686, "Delta epsilon."),
    (1, 672, "Zeta eta theta."),
    (2, 658, "Iota kappa"),
    (3, 644, "lambda mu."),
]

content = []
for mcid in sorted({m for m, _, _ in LINES}):
    content.append("/P << /MCID %d >> BDC" % mcid)
    for m, y, s in LINES:
        if m == mcid:
            content.append("BT /F1 12 Tf 72 %d Td (%s) Tj ET" % (y, s))
    content.append("EMC")
page = "\n".join(content).encode("latin-1")

objects = [
    b"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
    b"/Contents 5 0 R /StructParents 0 >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Length %d >>\nstream\n" % len(page) + page + b"\nendstream",
    b"<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [8 0 R 9 0 R 10 0 R 10 0 R]] >> >>",
    b"<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R 10 0 R] >>",
    b"<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
    b"<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 1 >>",
    b"<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K [2 3] >>",
]

out = bytearray(b"%PDF-1.7\n")
offsets = []
for i, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for o in offsets:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
with open(os.path.join(HERE, "tagged.pdf"), "wb") as f:
    f.write(out)
