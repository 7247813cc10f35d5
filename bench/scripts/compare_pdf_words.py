#!/usr/bin/python3
"""Compares PDFs of the same documents made by two converters: page counts
and the multiset overlap of their words (pdftotext)."""
import collections, subprocess, sys
from pathlib import Path

def pages(p):
    out = subprocess.run(["pdfinfo", str(p)], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0

def words(p):
    out = subprocess.run(["pdftotext", str(p), "-"], capture_output=True, text=True, errors="replace").stdout
    return collections.Counter(out.split())

ours, ref = Path(sys.argv[1]), Path(sys.argv[2])
rows = []
for r in sorted(ref.glob("*.pdf")):
    o = ours / (r.stem + ".docx.pdf")
    if not o.exists():
        print(f"{r.stem}: ours missing (LibreOffice {pages(r)} pages)")
        continue
    wo, wr = words(o), words(r)
    common = sum((wo & wr).values())
    total = sum(wr.values())
    overlap = common / total if total else 1.0
    po, pr = pages(o), pages(r)
    ok_pages = abs(po - pr) <= max(1, pr / 4)
    rows.append((r.stem, po, pr, overlap, ok_pages))
    print(f"{r.stem}: pages {po}/{pr} {'ok' if ok_pages else 'OFF'} overlap {overlap:.3f} ({common}/{total})")
n = len(rows)
print(f"files {n}, page agreement {sum(r[4] for r in rows)}, overlap>=0.9 {sum(r[3] >= 0.9 for r in rows)}, "
      f"mean overlap {sum(r[3] for r in rows)/max(1,n):.3f}")
