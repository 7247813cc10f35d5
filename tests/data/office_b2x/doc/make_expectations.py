#!/usr/bin/python3
# Records, for every .doc of this folder, what the peers read in it: the
# structure of LibreOffice's own .docx conversion as python-docx sees it, the
# words of that conversion, and the words antiword extracts. Run by hand at
# development time; the .expect files are committed and the tests compare
# the converter's output with them.
import collections, glob, os, re, subprocess, tempfile, zipfile
import docx

here = os.path.dirname(os.path.abspath(__file__))
SEP = re.compile(r'[\s!-/:-@\[-`{-~\u00a0\u2011\u2013\u2014\u2018\u2019\u201c\u201d]+')


def words(text):
    return [w.lower() if w.isascii() else w for w in SEP.split(text) if w]


def part_text(xml):
    # LibreOffice writes a drawing's text twice: in the DrawingML shape and in
    # its VML fallback.
    xml = re.sub(r'<mc:Fallback>.*?</mc:Fallback>', '', xml, flags=re.S)
    xml = re.sub(r'<w:instrText[^>]*>.*?</w:instrText>|<w:delText[^>]*>.*?</w:delText>', '', xml, flags=re.S)
    out = []
    for m in re.finditer(r'<w:t(?: [^>]*)?>(.*?)</w:t>|(</w:p>|<w:tab/>|<w:br[^>]*/>)', xml, flags=re.S):
        out.append(m.group(1) if m.group(1) is not None else ' ')
    import html
    return html.unescape(''.join(out))


def docx_words(path):
    z = zipfile.ZipFile(path)
    text = [part_text(z.read(n).decode('utf8')) for n in sorted(z.namelist())
            if re.match(r'word/(document|header\d*|footer\d*|footnotes|endnotes)\.xml$', n)]
    return collections.Counter(words(' '.join(text)))


def tables(tabs, depth, out):
    for t in tabs:
        rows = t._tbl.tr_lst
        out.append(f'table {depth} {len(rows)}')
        for tr in rows:
            # The cells as stored, one per w:tc.
            cells = [docx.table._Cell(tc, t) for tc in tr.tc_lst]
            out.append(f'row {len(cells)}')
            for c in cells:
                out.append('cell ' + c.text.replace('\\', '\\\\').replace('\n', '\\n').replace('\t', '\\t'))
                tables(c.tables, depth + 1, out)


for path in sorted(glob.glob(os.path.join(here, '*.doc'))):
    name = os.path.basename(path)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['soffice', '--headless', '--convert-to', 'docx', '--outdir', tmp, path], check=True,
                       capture_output=True)
        lo = os.path.join(tmp, name[:-4] + '.docx')
        d = docx.Document(lo)
        out = [f'# {name}: LibreOffice conversion read by python-docx, antiword words', f'paragraphs {len(d.paragraphs)}']
        tables(d.tables, 0, out)
        for flag in ('bold', 'italic', 'underline', 'strike'):
            ws = []
            for p in d.paragraphs:
                for r in p.runs:
                    v = r.font.strike if flag == 'strike' else getattr(r, flag)
                    if v:
                        ws += words(r.text)
            out.append(f'{flag} ' + ' '.join(sorted(ws)))
        for key, counter in (('lowords', docx_words(lo)),):
            out.append(key + ' ' + ' '.join(f'{w}:{n}' for w, n in sorted(counter.items())))
        anti = subprocess.run(['antiword', '-w', '0', path], capture_output=True).stdout.decode('utf8', 'replace')
        aw = collections.Counter(words(anti))
        out.append('antiwords ' + ' '.join(f'{w}:{n}' for w, n in sorted(aw.items())))
    with open(path[:-4] + '.expect', 'w', encoding='utf8') as f:
        f.write('\n'.join(out) + '\n')
    print(name, out[1])
