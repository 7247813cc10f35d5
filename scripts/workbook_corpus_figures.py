#!/usr/bin/env python3
"""Workbook conversion against LibreOffice on a folder of workbooks.

For every .xlsx (and .xlsm) file: the page count and the words of our PDF
(examples/convert) and of LibreOffice's (soffice --headless --convert-to
pdf), read with pdfinfo and pdftotext. Word overlap is the share of
LibreOffice's words (as a multiset) that our text holds too; pages agree when
ours are within a quarter of LibreOffice's.

  scripts/workbook_corpus_figures.py [--convert build/release/examples/convert]
      [--corpus ../shared/office-corpus/xlsx] [--cache DIR] [--jobs 4] [--tsv OUT]

LibreOffice's PDFs are kept in the cache folder (default
$TMPDIR/workbook-figures-lo), so a second run (another build) reuses them.
"""
import argparse
import collections
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

here = Path(__file__).resolve().parent.parent


def run(command, timeout):
    try:
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return b""


def pages(pdf):
    for line in run(["pdfinfo", str(pdf)], 60).decode("utf-8", "replace").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def words(pdf):
    return collections.Counter(run(["pdftotext", str(pdf), "-"], 120).decode("utf-8", "replace").split())


def libreoffice_pdf(source, cache):
    target = cache / (source.stem + ".pdf")
    if not target.exists():
        # One profile per call: parallel soffice processes must not share one.
        with tempfile.TemporaryDirectory() as profile:
            run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--convert-to", "pdf",
                 "--outdir", str(cache), str(source)], 300)
    return target if target.exists() else None


def our_pdf(source, convert, out_dir):
    target = out_dir / (source.stem + ".pdf")
    run([str(convert), str(source), str(target)], 300)
    return target if target.exists() else None


def measure(source, convert, cache, out_dir):
    lo = libreoffice_pdf(source, cache)
    ours = our_pdf(source, convert, out_dir)
    row = {"file": source.name, "lo_pages": pages(lo) if lo else 0, "our_pages": pages(ours) if ours else 0}
    lo_words = words(lo) if lo else collections.Counter()
    our_words = words(ours) if ours else collections.Counter()
    total = sum(lo_words.values())
    shared = sum(min(n, our_words[w]) for w, n in lo_words.items())
    row["lo_words"] = total
    row["overlap"] = shared / total if total else (1.0 if not our_words else 0.0)
    return row


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--convert", default=str(here / "build/release/examples/convert"))
    parser.add_argument("--corpus", default=str(here.parent / "shared/office-corpus/xlsx"))
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "workbook-figures-lo"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--tsv")
    args = parser.parse_args()
    corpus = Path(args.corpus)
    if not corpus.is_dir():
        print("no workbook corpus at %s" % corpus)
        return 0
    for tool in ("soffice", "pdfinfo", "pdftotext"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            return 1
    cache = Path(args.cache)
    cache.mkdir(parents=True, exist_ok=True)
    files = sorted(p for p in corpus.iterdir() if p.suffix.lower() in (".xlsx", ".xlsm"))
    with tempfile.TemporaryDirectory() as out:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            rows = list(pool.map(lambda f: measure(f, Path(args.convert), cache, Path(out)), files))
    lines = ["file\tlo_pages\tour_pages\tlo_words\toverlap"]
    for r in rows:
        lines.append("%s\t%d\t%d\t%d\t%.3f" % (r["file"], r["lo_pages"], r["our_pages"], r["lo_words"], r["overlap"]))
    if args.tsv:
        Path(args.tsv).write_text("\n".join(lines) + "\n")
    else:
        print("\n".join(lines))
    both = [r for r in rows if r["lo_pages"] > 0]
    agree = [r for r in both if abs(r["our_pages"] - r["lo_pages"]) <= 0.25 * r["lo_pages"]]
    with_words = [r for r in both if r["lo_words"] > 0]
    overlaps = [r["overlap"] for r in with_words]
    print("files %d, printed by LibreOffice %d" % (len(rows), len(both)))
    print("pages within a quarter of LibreOffice's: %d of %d" % (len(agree), len(both)))
    print("pages in all: ours %d, LibreOffice %d" % (sum(r["our_pages"] for r in both), sum(r["lo_pages"] for r in both)))
    if overlaps:
        print("word overlap: mean %.3f, median %.3f, files at 0.95 or more %d of %d" %
              (statistics.mean(overlaps), statistics.median(overlaps), sum(o >= 0.95 for o in overlaps), len(overlaps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
