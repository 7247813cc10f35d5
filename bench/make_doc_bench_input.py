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

# The picture-and-shape document of about 5 MB: pages of noisy PNG and JPEG
# pictures between drawn rectangles and ovals, written as flat ODF and saved
# as .doc by LibreOffice (pictures_and_shapes.doc).
import base64, io, random
from PIL import Image

rng = random.Random(91)
body = []
for page in range(120):
    im = Image.new('RGB', (160, 120))
    im.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(160 * 120)])
    buf = io.BytesIO()
    im.save(buf, 'PNG' if page % 2 == 0 else 'JPEG', quality=95)
    data = base64.b64encode(buf.getvalue()).decode()
    body.append(f'<text:p>Page {page} with a picture '
                f'<draw:frame text:anchor-type="as-char" svg:width="4cm" svg:height="3cm"><draw:image>'
                f'<office:binary-data>{data}</office:binary-data></draw:image></draw:frame> and shapes.'
                f'<draw:rect text:anchor-type="paragraph" svg:x="1cm" svg:y="{page % 10}cm" svg:width="3cm" '
                f'svg:height="1cm"><text:p>Box {page}</text:p></draw:rect>'
                f'<draw:ellipse text:anchor-type="paragraph" svg:x="6cm" svg:y="{page % 10}cm" svg:width="2cm" '
                f'svg:height="2cm"/></text:p>')
fodt = ('<?xml version="1.0" encoding="UTF-8"?><office:document '
        'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
        'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
        'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
        '<office:body><office:text>' + ''.join(body) + '</office:text></office:body></office:document>')
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, 'pictures_and_shapes.fodt')
    with open(src, 'w') as f:
        f.write(fodt)
    subprocess.run(['soffice', '--headless', '--convert-to', 'doc', '--outdir', out, src], check=True)
