#!/usr/bin/env python3
"""Builds seed folders for the document fuzz targets from the shared Office
corpus and the repository's own fixtures:

    tests/fuzz/make-seeds.py OUT [OFFICE_CORPUS]

OUT/<target>/ then holds inputs in the form each target reads (whole files,
parts taken out of packages, tables taken out of documents, a leading mode
byte where the target reads one). Seeds are not committed: they are made
again from the corpus whenever a run starts.
"""
import os
import re
import shutil
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
repo = os.path.dirname(os.path.dirname(here))


def files(folder, *exts):
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(exts))


def put(out, target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def parts(path, prefix):
    try:
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist() if n.startswith(prefix) and n.endswith(".xml")}
    except (zipfile.BadZipFile, OSError, RuntimeError, NotImplementedError, ValueError):
        return {}


def main():
    out = sys.argv[1]
    corpus = sys.argv[2] if len(sys.argv) > 2 else os.path.join(repo, "..", "shared", "office-corpus")
    c = lambda kind: os.path.join(corpus, kind)
    base = os.path.basename
    for f in files(c("docx"), ".docx"):
        data = open(f, "rb").read()
        put(out, "fuzz_docx", base(f), data)
        put(out, "fuzz_opc_package", base(f), data)
        p = parts(f, "word/")
        doc = p.get("word/document.xml", b"")
        # The split form: document, styles and numbering between NUL bytes.
        put(out, "fuzz_docx", base(f) + ".parts",
            doc + b"\0" + p.get("word/styles.xml", b"") + b"\0" + p.get("word/numbering.xml", b""))
        if doc:
            put(out, "fuzz_ooxml_part", base(f) + ".document.xml", doc)
        for i, t in enumerate(re.findall(rb"<w:tbl>.*?</w:tbl>", doc, re.S)[:4]):
            if len(t) < 60000:
                # Mode byte 1: the bytes are the table's own XML.
                put(out, "fuzz_word_tables", "%s.%d" % (base(f), i), b"\x01" + t)
    for f in files(c("xlsx"), ".xlsx") + files(c("xlsm"), ".xlsm"):
        data = open(f, "rb").read()
        put(out, "fuzz_xlsx", base(f), data)
        put(out, "fuzz_opc_package", base(f), data)
        p = parts(f, "xl/")
        sheet = p.get("xl/worksheets/sheet1.xml", b"")
        put(out, "fuzz_xlsx", base(f) + ".parts",
            sheet + b"\0" + p.get("xl/styles.xml", b"") + b"\0" + p.get("xl/sharedStrings.xml", b""))
        if sheet:
            put(out, "fuzz_ooxml_part", base(f) + ".sheet1.xml", sheet)
    for f in files(c("pptx"), ".pptx"):
        data = open(f, "rb").read()
        put(out, "fuzz_pptx", base(f), data)
        put(out, "fuzz_opc_package", base(f), data)
        p = parts(f, "ppt/")
        if "ppt/slides/slide1.xml" in p:
            put(out, "fuzz_ooxml_part", base(f) + ".slide1.xml", p["ppt/slides/slide1.xml"])
    for f in files(c("doc"), ".doc") + files(os.path.join(repo, "tests", "data", "office_b2x", "doc"), ".doc"):
        put(out, "fuzz_doc_to_docx", base(f), open(f, "rb").read())
        put(out, "fuzz_compound_file", base(f), open(f, "rb").read())
    for f in files(c("xls"), ".xls"):
        put(out, "fuzz_xls_convert", base(f), open(f, "rb").read())
        put(out, "fuzz_compound_file", base(f), open(f, "rb").read())
    for f in files(c("ppt"), ".ppt"):
        for t in ("fuzz_ppt_convert", "fuzz_ppt_reader", "fuzz_compound_file"):
            put(out, t, base(f), open(f, "rb").read())
    metafiles = os.path.join(repo, "tests", "PDF", "EMF", "data", "metafiles")
    for f in files(c("emf"), ".emf") + files(metafiles, ".emf"):
        put(out, "fuzz_emf", base(f), open(f, "rb").read())
    for f in files(c("wmf"), ".wmf") + files(metafiles, ".wmf"):
        put(out, "fuzz_wmf", base(f), open(f, "rb").read())
    for f in files(os.path.join(repo, "tests", "OOXML", "data", "word_2003"), ".xml"):
        put(out, "fuzz_word2003", base(f), open(f, "rb").read())
    # Markdown for the provider (mode 2) and inside a template (mode 1).
    for f in [os.path.join(repo, "README.md")] + files(os.path.join(repo, "tests", "data", "office_b2x", "doc"), ".md"):
        text = open(f, "rb").read()[:30000]
        put(out, "fuzz_markup", base(f) + ".provider", b"\x02" + text)
        put(out, "fuzz_markup", base(f) + ".template", b"\x01" + text)
    put(out, "fuzz_markup", "html", b"\x00<p>a <b>b</b> <span style=\"color:red\">c</span></p><ul><li>d</li></ul>")
    put(out, "fuzz_markup", "css", b"\x03color: red; font-size: 12pt; margin: 1em 2px")
    put(out, "fuzz_markup", "rich", b"\x04<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\">"
        b"<p dir=\"ltr\"><span style=\"font-weight:bold\">a</span></p></body>")
    for i, code in enumerate([b" PAGE \\* roman ", b" DATE \\@ \"dddd, MMMM d, yyyy\" ",
                              b" = SUM(1, 2) * 3 \\# \"#,##0.00\" ", b" IF { PAGE } = 2 \"a\" \"b\" ",
                              b" TOC \\o \"1-3\" \\h ", b" PAGEREF _Toc1 \\h "]):
        put(out, "fuzz_word_fields", "code%d" % i, code)
    for i, frag in enumerate([b"<P align=\"center\"><span style=\"font-family: Helvetica; font-size: 14pt\">a <b>b</b></span></P>",
                              b"<UL><LI listlevel=\"2\">x</LI></UL><p><a href=\"https://example.org\">y</a></p>",
                              b"Helvetica->Arial\nTimes->Courier\n"]):
        put(out, "fuzz_formatted_fragment", "frag%d" % i, frag)
    for i, x in enumerate([b"\x10\x00<g id=\"1-1\" ctype=\"x-cstyle\">new</g>\x00second <a href=\"https://example.org\">link</a>",
                           b"\x00\x00<xliff version='1.2'><file><body><trans-unit id='p1-1'><source>x</source>"
                           b"<target>y</target></trans-unit></body></file></xliff>",
                           b"\x01\x01<DOC><STORY galley_ids='1'><P id='1'>Text</P></STORY></DOC>",
                           # A story naming no box becomes a new box (the first byte asks for its rectangle).
                           b"\x08\x00<DOC><STORY><P id='9'>new <b>box</b></P><LI id='10'>item</LI></STORY></DOC>",
                           b"\x04\x02<DOC><STORY galley_oids='1-4'><P id='1'>kept</P></STORY><STORY galley_ids='2'>"
                           b"<UL galley_ids='2'><LI id='2'>a</LI></UL></STORY></DOC>",
                           # Units whose ids are not in the file yet, and the plain-text form.
                           b"\x00\x01<xliff><file><body><trans-unit id='p2-3'><source>a</source><target>"
                           b"<g id='1-1' ctype='x-cstyle'>b</g> <a href='https://example.org'>c</a></target>"
                           b"</trans-unit></body></file></xliff>",
                           b"\x00\x00 1D00D1 1FONTS2 0001Helvetica9F 1P12 text&#13;more"]):
        put(out, "fuzz_translation_file", "unit%d" % i, x)


if __name__ == "__main__":
    main()
