#!/usr/bin/python3
"""docx-rpr-order.py DIR: for every .docx/.docm in DIR, whether each run's
properties (w:rPr) come in the schema's element order; prints the files
that break it and a count."""
import os, re, sys, zipfile

ORDER = ["ins", "del", "moveFrom", "moveTo", "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps",
         "strike", "dstrike", "outline", "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish",
         "webHidden", "color", "spacing", "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr",
         "shd", "fitText", "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish", "oMath",
         "rPrChange"]
RANK = {n: i for i, n in enumerate(ORDER)}

def bad_rprs(xml):
    n = 0
    for body in re.findall(r"<w:rPr>(.*?)</w:rPr>", xml, re.S):
        body = re.sub(r"<w:rPrChange.*?</w:rPrChange>", "<w:rPrChange/>", body, flags=re.S)
        names = re.findall(r"<w:(\w+)[ />]", body)
        ranks = [RANK.get(x, len(ORDER)) for x in names]
        if ranks != sorted(ranks):
            n += 1
    return n

total = broken = 0
for name in sorted(os.listdir(sys.argv[1])):
    if not name.endswith((".docx", ".docm")):
        continue
    try:
        z = zipfile.ZipFile(os.path.join(sys.argv[1], name))
    except Exception:
        continue
    total += 1
    n = sum(bad_rprs(z.read(p).decode("utf-8", "replace")) for p in z.namelist()
            if p.startswith("word/") and p.endswith(".xml"))
    if n:
        broken += 1
        print(f"{name:60s} {n}")
print(f"out of order: {broken} of {total} documents")
