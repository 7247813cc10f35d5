#!/usr/bin/python3
# Records, for every .doc of this folder, the formatting that LibreOffice's
# own .docx conversion gives: per body paragraph its style, alignment,
# indents, spacing, line spacing, keep-with-next, tab stops and list
# membership (each resolved through the style chain and the document
# defaults), per table its grid and per cell its span, vertical merge and
# shading, and the image parts with the pictures' displayed sizes. Run by
# hand at development time; the .props files are committed and the tests
# build the same lines from the converter's output.
import glob, os, re, subprocess, tempfile, zipfile
from lxml import etree

here = os.path.dirname(os.path.abspath(__file__))
W = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'


def attr(e, name):
    return None if e is None else e.get(W + name)


class Package:
    def __init__(self, path):
        z = zipfile.ZipFile(path)
        self.names = z.namelist()
        self.doc = etree.fromstring(z.read('word/document.xml'))
        self.styles = etree.fromstring(z.read('word/styles.xml'))
        self.numbering = etree.fromstring(z.read('word/numbering.xml')) if 'word/numbering.xml' in self.names else None
        self.byId = {s.get(W + 'styleId'): s for s in self.styles.iter(W + 'style')}
        self.defaultPara = None
        for s in self.styles.iter(W + 'style'):
            if s.get(W + 'type') == 'paragraph' and s.get(W + 'default') in ('1', 'true'):
                self.defaultPara = s.get(W + 'styleId')
        d = self.styles.find(W + 'docDefaults/' + W + 'pPrDefault/' + W + 'pPr')
        self.defaults = d

    def chain(self, sid):
        out, seen = [], set()
        while sid and sid not in seen and sid in self.byId:
            seen.add(sid)
            out.append(self.byId[sid].find(W + 'pPr'))
            b = self.byId[sid].find(W + 'basedOn')
            sid = attr(b, 'val')
        return out

    def lookup(self, ppr, sid, path, names):
        for e in [ppr] + self.chain(sid) + [self.defaults]:
            if e is None:
                continue
            x = e.find(path) if path else e
            if x is None:
                continue
            for n in names:
                v = x.get(W + n)
                if v is not None:
                    return v
        return None

    def element(self, ppr, sid, name):
        for e in [ppr] + self.chain(sid) + [self.defaults]:
            if e is not None and e.find(W + name) is not None:
                return e.find(W + name)
        return None

    def fmt(self, numid, ilvl):
        if self.numbering is None or numid in (None, '0'):
            return None
        for n in self.numbering.iter(W + 'num'):
            if n.get(W + 'numId') == numid:
                a = attr(n.find(W + 'abstractNumId'), 'val')
                for an in self.numbering.iter(W + 'abstractNum'):
                    if an.get(W + 'abstractNumId') == a:
                        for lv in an.iter(W + 'lvl'):
                            if lv.get(W + 'ilvl') == ilvl:
                                return attr(lv.find(W + 'numFmt'), 'val')
        return None

    def paragraph(self, p):
        ppr = p.find(W + 'pPr')
        sid = attr(ppr.find(W + 'pStyle') if ppr is not None else None, 'val') or self.defaultPara
        # Without a style the paragraph has the implicit Normal style.
        name = attr(self.byId[sid].find(W + 'name'), 'val') if sid in self.byId else 'Normal'
        name = re.sub(r'\s', '', name).lower()
        jc = self.lookup(ppr, sid, W + 'jc', ['val']) or 'left'
        jc = {'start': 'left', 'end': 'right', 'justify': 'both', 'distribute': 'both'}.get(jc, jc)
        left = self.lookup(ppr, sid, W + 'ind', ['left', 'start']) or '0'
        right = self.lookup(ppr, sid, W + 'ind', ['right', 'end']) or '0'
        first = self.lookup(ppr, sid, W + 'ind', ['firstLine'])
        hanging = self.lookup(ppr, sid, W + 'ind', ['hanging'])
        first = str(-int(hanging)) if hanging not in (None, '0') else (first or '0')
        before = self.lookup(ppr, sid, W + 'spacing', ['before']) or '0'
        after = self.lookup(ppr, sid, W + 'spacing', ['after']) or '0'
        line = self.lookup(ppr, sid, W + 'spacing', ['line']) or '240'
        rule = self.lookup(ppr, sid, W + 'spacing', ['lineRule']) or 'auto'
        k = self.element(ppr, sid, 'keepNext')
        kwn = '1' if k is not None and attr(k, 'val') not in ('0', 'false', 'off') else '0'
        tabs = []
        t = ppr.find(W + 'tabs') if ppr is not None else None
        if t is not None:
            for tab in t.findall(W + 'tab'):
                if tab.get(W + 'val') != 'clear':
                    tabs.append(tab.get(W + 'pos') + tab.get(W + 'val'))
        np_ = self.element(ppr, sid, 'numPr')
        numid = attr(np_.find(W + 'numId'), 'val') if np_ is not None else None
        ilvl = attr(np_.find(W + 'ilvl'), 'val') if np_ is not None and np_.find(W + 'ilvl') is not None else '0'
        f = self.fmt(numid, ilvl)
        lst = '-' if f in (None, 'none') else ('bullet' if f == 'bullet' else 'number') + '/' + ilvl
        return (f'p style={name} jc={jc} ind={left},{right},{first} sp={before},{after} line={line}/{rule} '
                f'kwn={kwn} tabs={",".join(tabs) or "-"} list={lst}')

    def lines(self):
        body = self.doc.find(W + 'body')
        out = []
        for e in body:
            if e.tag == W + 'p':
                out.append(self.paragraph(e))
            elif e.tag == W + 'tbl':
                self.table(e, out)
        return out

    def table(self, t, out):
        out.append('grid ' + ' '.join(g.get(W + 'w') for g in t.find(W + 'tblGrid')))
        for tr in t.findall(W + 'tr'):
            cells = []
            for tc in tr.findall(W + 'tc'):
                pr = tc.find(W + 'tcPr')
                span = attr(pr.find(W + 'gridSpan') if pr is not None else None, 'val') or '1'
                v = pr.find(W + 'vMerge') if pr is not None else None
                merge = '-' if v is None else (attr(v, 'val') or 'continue')
                fill = attr(pr.find(W + 'shd') if pr is not None else None, 'fill')
                fill = '-' if fill in (None, 'auto') else fill.upper()
                cells.append(f'{span}/{merge}/{fill}')
                for inner in tc.findall(W + 'tbl'):
                    self.table(inner, out)
            out.append('cells ' + ' '.join(cells))


def image_bytes(data):
    # LibreOffice writes some JPEG parts with bytes after the end-of-image
    # marker; the picture ends there.
    if data[:2] == b'\xff\xd8' and b'\xff\xd9' in data:
        return data[:data.rindex(b'\xff\xd9') + 2]
    return data


def fnv1a(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xffffffffffffffff
    return h


def drawn_shapes(pkg):
    # VML groups and shapes that are no picture (LibreOffice writes them as
    # the fallback of its DrawingML shapes).
    V = '{urn:schemas-microsoft-com:vml}'
    R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
    n = 0
    for e in pkg.doc.iter():
        if e.tag in (V + 'group', V + 'shape', V + 'rect', V + 'oval', V + 'line', V + 'roundrect'):
            data = e.find(V + 'imagedata')
            if e.tag == V + 'group' or data is None or data.get(R + 'id') is None:
                n += 1
    return n


def picture_sizes(pkg):
    # The displayed size in points of each picture, in document order.
    sizes = []
    for e in pkg.doc.iter():
        if e.tag.endswith('}extent') and e.getparent().tag.endswith('}inline'):
            sizes.append((int(e.get('cx')) / 12700.0, int(e.get('cy')) / 12700.0))
        elif e.tag == '{urn:schemas-microsoft-com:vml}shape' and e.find('{urn:schemas-microsoft-com:vml}imagedata') is not None:
            st = dict(kv.split(':') for kv in e.get('style', '').split(';') if ':' in kv)
            pt = lambda v: float(v[:-2]) * (1 if v.endswith('pt') else 72 if v.endswith('in') else 72 / 2.54 if v.endswith('cm') else 1)
            sizes.append((pt(st['width']), pt(st['height'])))
    return sizes


for path in sorted(glob.glob(os.path.join(here, '*.doc'))):
    name = os.path.basename(path)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['soffice', '--headless', '--convert-to', 'docx', '--outdir', tmp, path], check=True,
                       capture_output=True)
        pkg = Package(os.path.join(tmp, name[:-4] + '.docx'))
        out = [f'# {name}: LibreOffice conversion, properties resolved through styles and defaults'] + pkg.lines()
        images = [n for n in pkg.names if n.startswith('word/media/')]
        out.append(f'images {len(images)}')
        z = zipfile.ZipFile(os.path.join(tmp, name[:-4] + '.docx'))
        for n in sorted(images):
            data = image_bytes(z.read(n))
            out.append(f'media {len(data)} {fnv1a(data):016x}')
        if 'word/comments.xml' in pkg.names:
            comments = etree.fromstring(z.read('word/comments.xml'))
            for c in comments.iter(W + 'comment'):
                paras = [''.join(t.text or '' for t in p.iter(W + 't')) for p in c.iter(W + 'p')]
                out.append(f"comment {c.get(W + 'author')}|{c.get(W + 'initials') or ''}|{'/'.join(paras)}")
        out.append(f'drawn {drawn_shapes(pkg)}')
        for w, h in picture_sizes(pkg):
            out.append(f'picture {w:.2f} {h:.2f}')
    with open(path[:-4] + '.props', 'w', encoding='utf8') as f:
        f.write('\n'.join(out) + '\n')
    print(name, len(out))
