"""Reads a .pptx as other readers would: every XML part namespace-aware,
every internal relationship target present. Prints one line per slide, in
presentation order, with the slide's a:t texts joined by " | "."""
import posixpath
import sys
import xml.dom.minidom
import xml.sax
import zipfile

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"


def parse(z, name):
    data = z.read(name)
    parser = xml.sax.make_parser()
    parser.setFeature(xml.sax.handler.feature_namespaces, True)
    parser.setContentHandler(xml.sax.handler.ContentHandler())
    import io
    parser.parse(io.BytesIO(data))  # fails on an undeclared prefix
    return xml.dom.minidom.parseString(data)


def rels(z, part):
    folder, file = posixpath.split(part)
    name = posixpath.join(folder, "_rels", file + ".rels")
    out = {}
    if name not in z.namelist():
        return out
    for r in parse(z, name).getElementsByTagNameNS(PR, "Relationship"):
        if r.getAttribute("TargetMode") == "External":
            continue
        target = r.getAttribute("Target")
        full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
        if full not in z.namelist():
            raise SystemExit("missing target %s of %s" % (full, part))
        out[r.getAttribute("Id")] = full
    return out


def main(path):
    z = zipfile.ZipFile(path)
    if z.testzip() is not None:
        raise SystemExit("bad zip entry")
    for name in z.namelist():
        if name.endswith(".xml") or name.endswith(".rels"):
            parse(z, name)
            if not name.endswith(".rels") and name != "[Content_Types].xml":
                rels(z, name)
    pres = "ppt/presentation.xml"
    prels = rels(z, pres)
    doc = parse(z, pres)
    for sld in doc.getElementsByTagNameNS(P, "sldId"):
        slide = prels[sld.getAttributeNS(R, "id")]
        texts = [t.firstChild.data if t.firstChild else "" for t in parse(z, slide).getElementsByTagNameNS(A, "t")]
        print(" | ".join(texts))


main(sys.argv[1])
