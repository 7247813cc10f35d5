#!/usr/bin/env python3
"""Word overlap per .docx file between our conversion and LibreOffice's.

usage: docx-word-overlap.py CONVERT_BINARY DOCX_FOLDER [CACHE_FOLDER]

Both PDFs are read with pdftotext; the figure per file is the multiset
intersection of the two word lists over the longer list (1.0: the same
words, as often). LibreOffice's PDFs are kept in CACHE_FOLDER between runs.
Prints one line per file (tab separated: overlap, our words, LibreOffice's
words, name) and the median at the end. A file we fail to convert counts 0.
"""
import collections
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile


def words(pdf):
    try:
        out = subprocess.run(["pdftotext", "-q", str(pdf), "-"], capture_output=True, timeout=120).stdout
    except subprocess.TimeoutExpired:
        return []
    return out.decode("utf-8", "replace").split()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    convert = sys.argv[1]
    folder = pathlib.Path(sys.argv[2])
    cache = pathlib.Path(sys.argv[3] if len(sys.argv) > 3 else tempfile.gettempdir() + "/docx-overlap-lo")
    cache.mkdir(parents=True, exist_ok=True)
    figures = []
    with tempfile.TemporaryDirectory() as tmp:
        for docx in sorted(folder.glob("*.docx")):
            lo_pdf = cache / (docx.stem + ".pdf")
            if not lo_pdf.exists():
                subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", str(cache), str(docx)],
                               capture_output=True, timeout=300)
            ours = pathlib.Path(tmp) / (docx.stem + ".pdf")
            try:
                subprocess.run([convert, str(docx), str(ours)], capture_output=True, timeout=300)
            except subprocess.TimeoutExpired:
                pass
            a = words(ours) if ours.exists() else []
            b = words(lo_pdf) if lo_pdf.exists() else []
            if not b and not lo_pdf.exists():
                continue  # LibreOffice could not read it either: nothing to compare
            longer = max(len(a), len(b))
            common = sum((collections.Counter(a) & collections.Counter(b)).values())
            figure = 1.0 if longer == 0 else common / longer
            figures.append(figure)
            print(f"{figure:.3f}\t{len(a)}\t{len(b)}\t{docx.name}", flush=True)
            if ours.exists():
                os.remove(ours)
    if figures:
        print(f"median\t{statistics.median(figures):.3f}\tfiles\t{len(figures)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
