#!/usr/bin/python3
# Makes the input of the binary Word benchmark: a text-and-table document of
# about 2 MB, written by python-docx and saved as .doc by LibreOffice.
# Usage: make_doc_bench_input.py OUTPUT_DIR  (writes text_and_tables.doc)
import os, subprocess, sys, tempfile
import docx

out = sys.argv[1] if len(sys.argv) > 1 else '.'
d = docx.Document()
words = 'alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu'.split()
for block in range(270):
    d.add_heading(f'Section {block}', 2)
    for k in range(12):
        p = d.add_paragraph(' '.join(words[(block + k + i) % len(words)] for i in range(40)))
        if k % 3 == 0:
            p.add_run(' bold tail').bold = True
    if block % 2 == 0:
        t = d.add_table(rows=6, cols=4)
        for i in range(6):
            for j in range(4):
                t.cell(i, j).text = f'cell {block}.{i}.{j}'
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'text_and_tables.docx')
    d.save(src)
    subprocess.run(['soffice', '--headless', '--convert-to', 'doc', '--outdir', out, src], check=True)
