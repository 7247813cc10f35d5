#!/usr/bin/python3
"""Reads an Office Open XML package with zipfile and lxml and prints what the
package tests compare: parts in natural order with their content types, each
relationship with its resolved target, and the core properties.

  opc_listing.py list FILE...   the listing of each file after a line '== FILE'
  opc_listing.py make DIR       writes packages made by python-docx, openpyxl and zipfile
  opc_listing.py check FILE...  zipfile's own integrity test
"""
import functools
import posixpath
import sys
import zipfile

from lxml import etree

CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
CP_NS = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"
DC_NS = "http://purl.org/dc/elements/1.1/"
CORE_TYPE = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
BUILTIN = {"png": "image/png", "jpg": "image/jpeg", "jpeg": "image/jpeg", "jp2": "image/jp2",
           "tiff": "image/tiff", "gif": "image/gif", "bmp": "image/bmp", "wmf": "image/x-wmf",
           "emf": "image/x-emf", "svg": "image/svg+xml", "txt": "text/plain"}


def natural_cmp(a, b):
    a, b = a.encode(), b.encode()
    i = 0
    while i < len(a) and i < len(b):
        if chr(a[i]).isdigit() and chr(b[i]).isdigit():
            ea, eb = i, i
            while ea < len(a) and chr(a[ea]).isdigit():
                ea += 1
            while eb < len(b) and chr(b[eb]).isdigit():
                eb += 1
            va, vb = int(a[i:ea]), int(b[i:eb])
            if va != vb:
                return -1 if va < vb else 1
            if ea != eb:
                return -1 if ea > eb else 1
            i = ea
            continue
        ca, cb = a[i], b[i]
        ca = ca + 32 if 65 <= ca <= 90 else ca
        cb = cb + 32 if 65 <= cb <= 90 else cb
        ca = ca - 256 if ca >= 128 else ca
        cb = cb - 256 if cb >= 128 else cb
        if ca != cb:
            return -1 if ca < cb else 1
        i += 1
    return (len(a) > len(b)) - (len(a) < len(b))


def safe(name):
    if any(ord(c) < 0x20 or ord(c) == 0x7F or c in "\\:" for c in name):
        return False
    return all(seg not in ("", ".", "..") for seg in name[1:].split("/"))


def extension(name):
    if name.endswith(".") or name.endswith("/"):
        return ""
    base = name.rsplit("/", 1)[-1]
    lead = len(name) - len(name.lstrip("."))
    dot = name.rfind(".")
    if dot < lead or dot < name.rfind("/"):
        return ""
    return name[dot + 1:] if "." in base else ""


def parse(data):
    parser = etree.XMLParser(resolve_entities=False, huge_tree=False)
    return etree.fromstring(data, parser)


def listing(path):
    z = zipfile.ZipFile(path)
    items = {}
    for info in z.infolist():
        if info.filename.endswith("/"):
            continue
        items.setdefault(info.filename.lower().replace("\\", "/"), info.filename)

    def read(name):
        key = name.lstrip("/").lower().replace("\\", "/")
        return z.read(items[key]) if key in items else None

    defaults, overrides = {}, {}
    types = read("/[Content_Types].xml")
    if types:
        root = parse(types)
        if root.tag == "{%s}Types" % CT_NS:
            for e in root:
                if e.tag == "{%s}Default" % CT_NS:
                    defaults[e.get("Extension", "").lower()] = e.get("ContentType", "")
                elif e.tag == "{%s}Override" % CT_NS:
                    overrides[e.get("PartName", "").lower()] = e.get("ContentType", "")
    defaults.setdefault("xml", "application/xml")
    defaults.setdefault("rels", "application/vnd.openxmlformats-package.relationships+xml")

    parts = []
    for info in z.infolist():
        name = "/" + info.filename.replace("\\", "/")
        if info.filename.endswith("/") or name == "/_rels/.rels":
            continue
        if "[" in name or "]" in name or name.endswith(".") or name.endswith(".rels") or not safe(name):
            continue
        parts.append(name)
    parts.sort(key=functools.cmp_to_key(natural_cmp))
    by_lower = {p.lower(): p for p in parts}

    def content_type(name):
        if name.lower() in overrides:
            return overrides[name.lower()]
        ext = extension(name)
        if ext and ext.lower() in defaults:
            return defaults[ext.lower()]
        if ext in BUILTIN:
            return BUILTIN[ext]
        return "application/octet-stream"

    out = []
    for p in parts:
        out.append("part\t%s\t%s" % (p, content_type(p)))

    def rels_of(source, data):
        if data is None:
            return []
        root = parse(data)
        if root.tag != "{%s}Relationships" % REL_NS:
            return []
        base = posixpath.dirname(source) if source != "/" else "/"
        rows = []
        for e in root:
            if e.tag != "{%s}Relationship" % REL_NS:
                continue
            target = e.get("Target", "")
            external = e.get("TargetMode") == "External"
            if not external:
                joined = target if target.startswith("/") else posixpath.join(base, target)
                target = posixpath.normpath(joined.replace("\\", "/"))
            rows.append((e.get("Id", ""), e.get("Type", ""), target, external))
        return rows

    package_rels = rels_of("/", read("/_rels/.rels"))
    for rid, rtype, target, external in package_rels:
        out.append("rel\t/\t%s\t%s\t%s\t%d" % (rid, rtype, target, external))
    for p in parts:
        d, f = posixpath.split(p)
        for rid, rtype, target, external in rels_of(p, read(posixpath.join(d, "_rels", f + ".rels"))):
            out.append("rel\t%s\t%s\t%s\t%s\t%d" % (p, rid, rtype, target, external))

    core = None
    for rid, rtype, target, external in package_rels:
        if rtype == CORE_TYPE and not external and target.lower() in by_lower:
            core = by_lower[target.lower()]
            break
    if core:
        try:
            root = parse(read(core))
        except etree.XMLSyntaxError:
            root = None
        if root is not None and root.tag == "{%s}coreProperties" % CP_NS:
            def text(local):
                e = root.find("{%s}%s" % (DC_NS, local))
                return (e.text or "") if e is not None else ""
            out.append("core\ttitle\t%s" % text("title"))
            out.append("core\tcreator\t%s" % text("creator"))
            out.append("core\tsubject\t%s" % text("subject"))
            kw = root.find("{%s}keywords" % CP_NS)
            if kw is not None:
                values = [v.text or "" for v in kw.findall("{%s}value" % CP_NS)]
                if not values and (kw.text or "").strip():
                    values = [(kw.text or "").strip(" \t\r\n")]
                for v in values:
                    out.append("core\tkeyword\t%s" % v)
    return "\n".join(out) + "\n"


def make(folder):
    import docx
    import openpyxl
    d = docx.Document()
    d.core_properties.title = "Made & tested"
    d.core_properties.author = "python-docx"
    d.core_properties.subject = "OPC"
    d.core_properties.keywords = "alpha, beta"
    d.add_paragraph("Hello")
    d.add_paragraph().add_run().add_break()
    d.save(folder + "/docx-made.docx")
    wb = openpyxl.Workbook()
    wb.active["A1"] = 1
    wb.create_sheet("Second")["B2"] = "x"
    wb.properties.title = "Sheets"
    wb.properties.creator = "openpyxl"
    wb.save(folder + "/openpyxl-made.xlsx")
    with zipfile.ZipFile(folder + "/zipfile-made.docx", "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<Types xmlns="%s"><Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/Word/Document.XML" ContentType="application/'
                   'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>' % CT_NS)
        z.writestr("_rels/.rels", '<Relationships xmlns="%s"><Relationship Id="rId1" Type="http://schemas.'
                   'openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
                   'Target="word/document.xml"/></Relationships>' % REL_NS)
        z.writestr("word/document.xml", "<document/>")
        z.writestr("word/_rels/document.xml.rels",
                   '<Relationships xmlns="%s">' % REL_NS + "".join(
                       '<Relationship Id="rId%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                       'relationships/image" Target="media/image%d.png"/>' % (i, i) for i in (10, 2, 1)) +
                   '<Relationship Id="rId4" Type="t" Target="../x/./y.bin"/></Relationships>')
        for i in (10, 2, 1):
            z.writestr("word/media/image%d.png" % i, b"\x89PNG" + bytes([i]) * 40)
        z.writestr("x/y.bin", b"\x00\x01")
        z.writestr("media/", b"")


if __name__ == "__main__":
    if sys.argv[1] == "list":
        for path in sys.argv[2:]:
            try:
                text = listing(path)
            except Exception as e:  # damaged inputs are listed as such
                text = "error\t%s\n" % type(e).__name__
            sys.stdout.write("== %s\n%s" % (path, text))
    elif sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "check":
        for path in sys.argv[2:]:
            if zipfile.ZipFile(path).testzip() is not None:
                sys.exit(1)
