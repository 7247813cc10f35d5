#!/usr/bin/python3
"""Makes the presentation fixtures of the presentation converter tests and
benchmark, written as plain packages (no presentation library needed).

Run: tests/OOXML/scripts/presentation_fixtures.py tests/OOXML/data/presentations
"""
import struct
import sys
import zlib
import zipfile
from pathlib import Path

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
CT = "application/vnd.openxmlformats-officedocument.presentationml."
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

THEME = HEAD + f'''<a:theme {NS} name="Fixture"><a:themeElements><a:clrScheme name="Fixture">
<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>
<a:dk2><a:srgbClr val="44546A"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2>
<a:accent1><a:srgbClr val="4472C4"/></a:accent1><a:accent2><a:srgbClr val="ED7D31"/></a:accent2>
<a:accent3><a:srgbClr val="A5A5A5"/></a:accent3><a:accent4><a:srgbClr val="FFC000"/></a:accent4>
<a:accent5><a:srgbClr val="5B9BD5"/></a:accent5><a:accent6><a:srgbClr val="70AD47"/></a:accent6>
<a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme>
<a:fontScheme name="Fixture"><a:majorFont><a:latin typeface="Caladea"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>
<a:minorFont><a:latin typeface="Carlito"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme>
<a:fmtScheme name="Fixture"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst>
<a:lnStyleLst><a:ln w="6350"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
<a:ln w="12700"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>
<a:ln w="19050"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>
<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle>
<a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>
<a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>'''


def tree(shapes):
    return ('<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            + shapes + '</p:spTree>')


def xfrm(x, y, cx, cy):
    return (f'<a:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>')


def para(text, lvl=0):
    ppr = f'<a:pPr lvl="{lvl}"/>' if lvl else ''
    return f'<a:p>{ppr}<a:r><a:rPr lang="en-US"/><a:t>{text}</a:t></a:r></a:p>'


def shape(sid, ph, geometry, fill, paragraphs=''):
    s = (f'<p:sp><p:nvSpPr><p:cNvPr id="{sid}" name="Shape {sid}"/><p:cNvSpPr/><p:nvPr>{ph}</p:nvPr></p:nvSpPr>'
         f'<p:spPr>{geometry}{fill}</p:spPr>')
    if paragraphs:
        s += f'<p:txBody><a:bodyPr/><a:lstStyle/>{paragraphs}</p:txBody>'
    return s + '</p:sp>'


MASTER = HEAD + f'''<p:sldMaster {NS}><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg>''' + tree(
    shape(2, '<p:ph type="title"/>', xfrm(457200, 274638, 8229600, 1143000), '', para('Title prompt'))
    + shape(3, '<p:ph type="body" idx="1"/>', xfrm(457200, 1600200, 8229600, 4525963), '', para('Body prompt'))
    + shape(4, '<p:ph type="sldNum" sz="quarter" idx="12"/>', xfrm(6553200, 6356350, 2133600, 365125), '',
            '<a:p><a:pPr algn="r"/><a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum"><a:rPr lang="en-US"/>'
            '<a:t>&lt;#&gt;</a:t></a:fld></a:p>')
    + shape(5, '', xfrm(0, 6629400, 9144000, 228600), '<a:solidFill><a:schemeClr val="accent1"/></a:solidFill>')) + '''</p:cSld>
<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4"
 accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>
<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst><p:txStyles>
<p:titleStyle><a:lvl1pPr algn="l"><a:defRPr sz="4000"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>
<a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle>
<p:bodyStyle><a:lvl1pPr marL="228600" indent="-228600"><a:buChar char="&#8226;"/><a:defRPr sz="2400">
<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr>
<a:lvl2pPr marL="685800" indent="-228600"><a:buChar char="&#8211;"/><a:defRPr sz="2000">
<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/></a:defRPr></a:lvl2pPr></p:bodyStyle>
<p:otherStyle><a:lvl1pPr><a:defRPr sz="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>
<a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>'''

LAYOUT = HEAD + f'<p:sldLayout {NS} type="obj"><p:cSld name="Title and Content">' + tree(
    shape(2, '<p:ph type="title"/>', '', '', para('Layout title prompt'))
    + shape(3, '<p:ph idx="1"/>', '', '', para('Layout body prompt'))
    + shape(4, '<p:ph type="sldNum" sz="quarter" idx="12"/>', '', '', para('#'))) + \
    '</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>'


def png(width, height, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * width for _ in range(height))
    chunk = lambda kind, data: (struct.pack('>I', len(data)) + kind + data
                                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def table(sid, rows, cols):
    grid = ''.join('<a:gridCol w="2000000"/>' for _ in range(cols))
    body = ''
    for r in range(rows):
        body += '<a:tr h="370840">' + ''.join(
            f'<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>{para(f"Cell {r}.{c}")}</a:txBody><a:tcPr/></a:tc>'
            for c in range(cols)) + '</a:tr>'
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{sid}" name="Table {sid}"/><p:cNvGraphicFramePr/><p:nvPr/>'
            '</p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="1828800"/><a:ext cx="6000000" cy="1483360"/></p:xfrm>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl>'
            '<a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>'
            f'<a:tblGrid>{grid}</a:tblGrid>{body}</a:tbl></a:graphicData></a:graphic></p:graphicFrame>')


def picture(sid, rid):
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="{sid}" name="Picture {sid}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
            f'<p:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>'
            f'<p:spPr>{xfrm(5486400, 3657600, 2743200, 1828800)}</p:spPr></p:pic>')


def chart_frame(sid, rid):
    return (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{sid}" name="Chart {sid}"/><p:cNvGraphicFramePr/><p:nvPr/>'
            '</p:nvGraphicFramePr><p:xfrm><a:off x="914400" y="3657600"/><a:ext cx="4114800" cy="2286000"/></p:xfrm>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">'
            f'<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" r:id="{rid}"/>'
            '</a:graphicData></a:graphic></p:graphicFrame>')


CHART = HEAD + '''<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart"
 xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart><c:plotArea><c:layout/>
<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:ser><c:idx val="0"/><c:order val="0"/>
<c:tx><c:v>Sales</c:v></c:tx><c:cat><c:strLit><c:ptCount val="3"/><c:pt idx="0"><c:v>A</c:v></c:pt>
<c:pt idx="1"><c:v>B</c:v></c:pt><c:pt idx="2"><c:v>C</c:v></c:pt></c:strLit></c:cat><c:val><c:numLit>
<c:ptCount val="3"/><c:pt idx="0"><c:v>3</c:v></c:pt><c:pt idx="1"><c:v>5</c:v></c:pt><c:pt idx="2"><c:v>4</c:v></c:pt>
</c:numLit></c:val></c:ser><c:axId val="1"/><c:axId val="2"/></c:barChart>
<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>
<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>
</c:plotArea></c:chart></c:chartSpace>'''


def rels(entries):
    body = ''.join(f'<Relationship Id="{i}" Type="{REL}{t}" Target="{target}"/>' for i, t, target in entries)
    return HEAD + f'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">{body}</Relationships>'


def write(path, slides):
    """slides: list of (spTree shapes, extra parts [(rid, type, target name, bytes)])."""
    overrides = [('/ppt/presentation.xml', CT + 'presentation.main+xml'), ('/ppt/theme/theme1.xml',
                 'application/vnd.openxmlformats-officedocument.theme+xml'),
                 ('/ppt/slideMasters/slideMaster1.xml', CT + 'slideMaster+xml'),
                 ('/ppt/slideLayouts/slideLayout1.xml', CT + 'slideLayout+xml')]
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        files = {}
        pres_rels = [('rId1', 'slideMaster', 'slideMasters/slideMaster1.xml'), ('rId2', 'theme', 'theme/theme1.xml')]
        ids = ''
        for n, (shapes, extra) in enumerate(slides, start=1):
            pres_rels.append((f'rId{n + 2}', 'slide', f'slides/slide{n}.xml'))
            ids += f'<p:sldId id="{255 + n}" r:id="rId{n + 2}"/>'
            overrides.append((f'/ppt/slides/slide{n}.xml', CT + 'slide+xml'))
            files[f'ppt/slides/slide{n}.xml'] = HEAD + f'<p:sld {NS}><p:cSld>{tree(shapes)}</p:cSld></p:sld>'
            slide_rels = [('rIdL', 'slideLayout', '../slideLayouts/slideLayout1.xml')]
            for rid, kind, target, data in extra:
                slide_rels.append((rid, kind, '../' + target))
                files['ppt/' + target] = data
                if kind == 'chart':
                    overrides.append(('/ppt/' + target, 'application/vnd.openxmlformats-officedocument.drawingml.chart+xml'))
            files[f'ppt/slides/_rels/slide{n}.xml.rels'] = rels(slide_rels)
        files['ppt/presentation.xml'] = HEAD + (
            f'<p:presentation {NS}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
            f'<p:sldIdLst>{ids}</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>'
            '</p:presentation>')
        files['ppt/_rels/presentation.xml.rels'] = rels(pres_rels)
        files['ppt/theme/theme1.xml'] = THEME
        files['ppt/slideMasters/slideMaster1.xml'] = MASTER
        files['ppt/slideMasters/_rels/slideMaster1.xml.rels'] = rels(
            [('rId1', 'slideLayout', '../slideLayouts/slideLayout1.xml'), ('rId2', 'theme', '../theme/theme1.xml')])
        files['ppt/slideLayouts/slideLayout1.xml'] = LAYOUT
        files['ppt/slideLayouts/_rels/slideLayout1.xml.rels'] = rels(
            [('rId1', 'slideMaster', '../slideMasters/slideMaster1.xml')])
        types = HEAD + ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                        '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
                        + ''.join(f'<Override PartName="{n}" ContentType="{t}"/>' for n, t in overrides) + '</Types>')
        z.writestr('[Content_Types].xml', types)
        z.writestr('_rels/.rels', rels([('rId1', 'officeDocument', 'ppt/presentation.xml')]))
        for name, data in files.items():
            z.writestr(name, data)


def title_body(n, title, bullets, sid=10):
    return (shape(2, '<p:ph type="title"/>', '', '', para(title))
            + shape(3, '<p:ph idx="1"/>', '', '', ''.join(para(b, lvl) for b, lvl in bullets))
            + shape(4, '<p:ph type="sldNum" sz="quarter" idx="12"/>', '', '',
                    '<a:p><a:pPr algn="r"/><a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum">'
                    f'<a:rPr lang="en-US"/><a:t>{n}</a:t></a:fld></a:p>'))


def main(out):
    out.mkdir(parents=True, exist_ok=True)
    write(out / 'two_slides.pptx', [
        (title_body(1, 'Routes by type', [('Reached through the registry', 0)]), []),
        (title_body(2, 'Second slide', [('Still here', 0), ('A second level', 1)]), []),
    ])
    slides = []
    picture_bytes = png(64, 32, (0x30, 0x90, 0xD0))
    for n in range(1, 31):
        kind = n % 3
        shapes = title_body(n, f'Benchmark slide {n}', [(f'Point {n}.{i} with some words to lay out', i % 2)
                                                         for i in range(1, 6)])
        extra = []
        if kind == 0:
            shapes = shape(2, '<p:ph type="title"/>', '', '', para(f'Table slide {n}')) + table(20, 4, 3)
        elif kind == 1:
            shapes += picture(21, 'rIdP')
            extra.append(('rIdP', 'image', f'media/image{n}.png', picture_bytes))
        else:
            shapes += chart_frame(22, 'rIdC')
            extra.append(('rIdC', 'chart', f'charts/chart{n}.xml', CHART))
        slides.append((shapes, extra))
    write(out / 'bench_30_slides.pptx', slides)
    reference(out)


def reference(out):
    """A deck of known colours and its LibreOffice thumbnails (64 x 48 grey,
    one PGM per page), made when soffice and pdftoppm are installed."""
    import shutil
    import subprocess
    import tempfile
    red = shape(10, '', xfrm(914400, 1828800, 1828800, 914400), '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>')
    accent = shape(11, '', xfrm(5486400, 1828800, 1828800, 914400), '<a:solidFill><a:schemeClr val="accent2"/></a:solidFill>')
    dark = shape(12, '', xfrm(0, 0, 9144000, 6629400), '<a:solidFill><a:srgbClr val="203864"/></a:solidFill>')
    write(out / 'reference_deck.pptx', [
        (shape(2, '<p:ph type="title"/>', '', '', para('Known colours')) + red + accent, []),
        (dark + shape(3, '', xfrm(914400, 2743200, 7315200, 1371600), '<a:solidFill><a:srgbClr val="FFC000"/></a:solidFill>'),
         []),
    ])
    if not shutil.which('soffice') or not shutil.which('pdftoppm'):
        return
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['soffice', f'-env:UserInstallation=file://{tmp}/profile', '--headless', '--convert-to', 'pdf',
                        '--outdir', tmp, str(out / 'reference_deck.pptx')], check=True, capture_output=True)
        subprocess.run(['pdftoppm', '-gray', '-scale-to-x', '64', '-scale-to-y', '48', f'{tmp}/reference_deck.pdf',
                        f'{tmp}/page'], check=True)
        for n, pgm in enumerate(sorted(Path(tmp).glob('page-*.pgm')), start=1):
            shutil.copy(pgm, out / f'reference_deck_lo_64x48_{n}.pgm')


if __name__ == '__main__':
    main(Path(sys.argv[1] if len(sys.argv) > 1 else 'tests/OOXML/data/presentations'))
