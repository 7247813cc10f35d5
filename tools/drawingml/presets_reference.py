#!/usr/bin/env python3
"""Makes the presets page fixture and LibreOffice's thumbnail of it.

usage: presets_reference.py REPO_ROOT

Writes tests/OOXML/data/drawingml/presets_tree.xml (every preset of
OOXML/Geometry/PresetShapeTable.cpp, with fill and outline, in a grid) and
tests/OOXML/data/drawingml/presets_lo_64x48.pgm: LibreOffice's rendering of
the same tree in a .pptx (make_pptx.py), reduced to 64 x 48 grey pixels by
box averages of a 640 x 480 pdftoppm rendering. Run at development time;
tests compare the converter's own thumbnail with it.
"""
import os
import re
import subprocess
import sys
import tempfile

root = sys.argv[1]
names = re.findall(r'^    \{"([A-Za-z0-9]+)", \d+, \d+, \d+', open(os.path.join(root, "OOXML/Geometry/PresetShapeTable.cpp")).read(),
                   re.M)
names = sorted(set(names))
assert len(names) == 187, len(names)

def emu(points):
    return str(int(round(points * 12700)))

shapes = []
for i, name in enumerate(names):
    x, y = 5 + (i % 16) * 44.5, 5 + (i // 16) * 44
    shapes.append(
        f'<p:sp><p:nvSpPr><p:cNvPr id="{i + 2}" name="{name}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
        f'<a:xfrm><a:off x="{emu(x)}" y="{emu(y)}"/><a:ext cx="{emu(36)}" cy="{emu(30)}"/></a:xfrm>'
        f'<a:prstGeom prst="{name}"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="4472C4"/></a:solidFill>'
        '<a:ln w="12700"><a:solidFill><a:srgbClr val="1F3864"/></a:solidFill></a:ln></p:spPr></p:sp>')
tree = ('<p:spTree xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:nvGrpSpPr><p:cNvPr id="1" name=""/>'
        '<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>' + "\n".join(shapes) + '</p:spTree>\n')
data = os.path.join(root, "tests/OOXML/data/drawingml")
with open(os.path.join(data, "presets_tree.xml"), "w") as f:
    f.write(tree)

with tempfile.TemporaryDirectory() as tmp:
    pptx = os.path.join(tmp, "presets.pptx")
    subprocess.run([sys.executable, os.path.join(root, "tools/drawingml/make_pptx.py"),
                    os.path.join(data, "presets_tree.xml"), pptx], check=True)
    subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless", "--convert-to", "pdf",
                    "--outdir", tmp, pptx], check=True, capture_output=True)
    subprocess.run(["pdftoppm", "-r", str(640 / 10), "-gray", "-scale-to-x", "640", "-scale-to-y", "480",
                    os.path.join(tmp, "presets.pdf"), os.path.join(tmp, "page")], check=True)
    page = [p for p in os.listdir(tmp) if p.startswith("page") and p.endswith(".pgm")][0]
    raw = open(os.path.join(tmp, page), "rb").read()
    header = raw.split(b"\n", 3)
    w, h = map(int, header[1].split())
    pixels = header[3]
    out = bytearray()
    for ty in range(48):
        for tx in range(64):
            total = 0
            for y in range(ty * h // 48, (ty + 1) * h // 48):
                row = y * w
                total += sum(pixels[row + tx * w // 64: row + (tx + 1) * w // 64])
            count = (h // 48) * (w // 64)
            out.append(min(255, round(total / count)))
    with open(os.path.join(data, "presets_lo_64x48.pgm"), "wb") as f:
        f.write(b"P5\n64 48\n255\n" + bytes(out))
