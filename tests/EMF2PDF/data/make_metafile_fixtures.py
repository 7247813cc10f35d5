#!/usr/bin/python3
"""Small EMF and WMF pictures written byte by byte, and the expectations the
metafile tests compare our conversion with, taken from LibreOffice.

    make_metafile_fixtures.py [--expect-only] [--only=a.emf,b.emf]

writes metafiles/<name>.emf|.wmf, converts each (and the office corpus's own
metafiles) with `soffice --headless --convert-to pdf`, renders the result with
pdftoppm and writes metafiles/<name>.expect (and, for WMF files, what libwmf's
wmf2svg makes of them to metafiles/<name>.wmf2svg: "aspect" and "text" lines
as below):

    source <path relative to this folder>
    aspect <width / height of the ink's bounding box>
    grid <rows> <cols>
    <rows lines of cols colours rrggbb: the mean colour of each cell of that box>
    text <a word pdftotext finds>            (any number)

LibreOffice places a picture at its natural size in the middle of an A4 page,
so the comparison is made on the inked region, not on the page. A picture
LibreOffice draws nothing of gets "aspect none" and no grid. The tests never
run LibreOffice: they read these files.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "metafiles")
OFFICE_BESIDE = os.path.normpath(os.path.join(HERE, "../../../../../shared/office-corpus"))
# KYV_OFFICE_CORPUS names the corpus when it is not beside the repository;
# the expectations name it as if it were, as the tests look for it there.
OFFICE = os.environ.get("KYV_OFFICE_CORPUS", OFFICE_BESIDE)


def rel(path):
    if path.startswith(OFFICE + os.sep):
        path = OFFICE_BESIDE + path[len(OFFICE):]
    return os.path.relpath(path, HERE)
GRID_ROWS, GRID_COLS = 6, 6


# ---------------------------------------------------------------- EMF writer
class Emf:
    """Records after a header of bounds (pixels) on a 1000 x 1000 pixel
    device of 264 x 264 mm, so that one pixel is 0.264 mm."""

    def __init__(self, width, height, handles=16):
        self.records = []
        self.width, self.height, self.handles = width, height, handles

    def rec(self, rtype, payload=b""):
        while len(payload) % 4:
            payload += b"\0"
        self.records.append(struct.pack("<II", rtype, 8 + len(payload)) + payload)
        return self

    def ints(self, rtype, *values):
        return self.rec(rtype, struct.pack("<%di" % len(values), *values))

    def brush(self, handle, colorref, style=0, hatch=0):
        self.ints(39, handle, style, colorref, hatch)
        return self.ints(37, handle)

    def pen(self, handle, style, width, colorref):
        self.ints(38, handle, style, width, 0, colorref)
        return self.ints(37, handle)

    def null_pen(self):
        return self.ints(37, -0x80000000 + 8)

    def rect(self, l, t, r, b):
        return self.ints(43, l, t, r, b)

    def font(self, handle, face, height, weight=400):
        name = face.encode("utf-16-le")[:62].ljust(64, b"\0")
        payload = struct.pack("<6i", handle, height, 0, 0, 0, weight) + b"\0" * 8 + name
        self.rec(82, payload)
        return self.ints(37, handle)

    def text(self, x, y, s):
        chars = s.encode("utf-16-le")
        payload = struct.pack("<4iIff", 0, 0, -1, -1, 1, 1.0, 1.0)
        payload += struct.pack("<iiIIIiiiiI", x, y, len(s), 76, 0, 0, 0, -1, -1, 0)
        return self.rec(84, payload + chars)

    def dib(self, rtype_rop, x, y, cx, cy, width, height, bpp, bits, colors=b""):
        """STRETCHDIBITS of a bottom-up DIB."""
        bmi = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, len(bits), 0, 0, 0, 0) + colors
        head = struct.pack("<4i", 0, 0, 0, 0)
        head += struct.pack("<6i", x, y, 0, 0, width, height)
        head += struct.pack("<IIIIIIii", 80, len(bmi), 80 + len(bmi), len(bits), 0, rtype_rop, cx, cy)
        return self.rec(81, head + bmi + bits)

    def bytes(self):
        self.ints(14, 0, 16, 20)
        w, h = self.width, self.height
        frame = [int(v * 264 / 10) for v in (0, 0, w, h)]
        body = b"".join(self.records)
        header = struct.pack("<4i4iIIIIHHIIIiiii", 0, 0, w, h, *frame, 0x464D4520, 0x10000,
                             88 + len(body), 1 + len(self.records), self.handles, 0, 0, 0, 0,
                             1000, 1000, 264, 264)
        return struct.pack("<II", 1, 8 + len(header)) + header + body


def rows_24(pixels):
    """Rows of (r, g, b) top to bottom as bottom-up 24-bit DIB bits."""
    out = b""
    for row in reversed(pixels):
        line = b"".join(bytes((b, g, r)) for (r, g, b) in row)
        while len(line) % 4:
            line += b"\0"
        out += line
    return out


def rows_1(bits_rows):
    """Rows of 0/1 top to bottom as bottom-up 1-bit DIB bits."""
    out = b""
    for row in reversed(bits_rows):
        line = bytearray((len(row) + 31) // 32 * 4)
        for i, bit in enumerate(row):
            if bit:
                line[i // 8] |= 0x80 >> (i % 8)
        out += bytes(line)
    return out


MONO = struct.pack("<8B", 0, 0, 0, 0, 255, 255, 255, 0)
RED, GREEN, BLUE, YELLOW = 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF


def square(e, handle, colorref, l, t, r, b):
    e.brush(handle, colorref).null_pen().rect(l, t, r, b)


def map_mode_fixtures():
    """One green square at device pixels (100, 50)-(200, 150) of a 400 x 200
    picture, reached through every mapping mode."""
    out = {}
    dev_mm = 264.0 / 1000  # mm per pixel
    for mode in range(1, 9):
        e = Emf(400, 200)
        e.brush(1, RED).null_pen().rect(0, 0, 400, 200)
        if mode == 1:
            box = (100, 50, 200, 150)
        elif mode in (2, 3, 4, 5, 6):
            per_mm = {2: 10, 3: 100}.get(mode)
            if per_mm is None:
                ext = int(264 * {4: 1000, 5: 10000, 6: 14400}[mode] / 254)
                units_per_px = ext / 1000.0
            else:
                units_per_px = dev_mm * per_mm
            e.ints(17, mode)
            box = tuple(int(round(v * units_per_px)) * (1 if i % 2 == 0 else -1)
                        for i, v in enumerate((100, 50, 200, 150)))
        elif mode == 7:
            e.ints(17, 7).ints(9, 1000, 1000).ints(11, 1000, 1000)
            box = (100, 50, 200, 150)
        else:
            e.ints(17, 8).ints(9, 2000, 1000).ints(11, 1000, 1000)
            box = (200, 50, 400, 150)
        e.brush(2, GREEN).rect(*box)
        out["mapmode_%d.emf" % mode] = e.bytes()
    return out


def transform_fixture():
    e = Emf(400, 200)
    # 30 degrees about the picture's middle, then a wide yellow bar.
    a = math.radians(30)
    xf = (math.cos(a), math.sin(a), -math.sin(a), math.cos(a), 200.0, 100.0)
    e.rec(35, struct.pack("<6f", *xf))
    e.brush(1, YELLOW).pen(2, 0, 4, 0x000000).rect(-150, -30, 150, 30)
    return {"world_transform.emf": e.bytes()}


def rop2_fixture():
    e = Emf(500, 100)
    square(e, 1, 0x808080, 0, 0, 500, 100)
    e.brush(2, RED)
    for i, rop in enumerate((13, 4, 9, 15, 11)):  # copy, not-copy, mask, merge, nop
        e.ints(20, rop)
        e.rect(i * 100 + 10, 10, i * 100 + 90, 90)
    return {"rop2.emf": e.bytes()}


def mask_fixtures():
    out = {}
    w, h = 8, 8
    image = [[(255, 0, 0) if x < 4 else (0, 0, 255) for x in range(w)] for y in range(h)]
    # The AND mask: 0 where the image shows (a diamond), 1 elsewhere.
    mask = [[0 if abs(x - 3.5) + abs(y - 3.5) < 4 else 1 for x in range(w)] for y in range(h)]
    black_outside = [[image[y][x] if mask[y][x] == 0 else (0, 0, 0) for x in range(w)] for y in range(h)]
    # AND/OR: SRCAND mask, then SRCPAINT image black outside the shape.
    e = Emf(200, 200)
    square(e, 1, GREEN, 0, 0, 200, 200)
    e.dib(0x008800C6, 0, 0, 200, 200, w, h, 1, rows_1(mask), MONO)
    e.dib(0x00EE0086, 0, 0, 200, 200, w, h, 24, rows_24(black_outside))
    out["mask_and_or.emf"] = e.bytes()
    # XOR/AND/XOR: image, mask, image again.
    e = Emf(200, 200)
    square(e, 1, GREEN, 0, 0, 200, 200)
    e.dib(0x00660046, 0, 0, 200, 200, w, h, 24, rows_24(image))
    e.dib(0x008800C6, 0, 0, 200, 200, w, h, 1, rows_1(mask), MONO)
    e.dib(0x00660046, 0, 0, 200, 200, w, h, 24, rows_24(image))
    out["mask_xor_and_xor.emf"] = e.bytes()
    # PATINVERT, mask, PATINVERT: the brush through the mask.
    e = Emf(200, 200)
    square(e, 1, GREEN, 0, 0, 200, 200)
    e.brush(2, BLUE)
    bitblt = lambda rop: e.rec(76, struct.pack("<4i4iIii6fIIIIII", 0, 0, 200, 200, 0, 0, 200, 200, rop, 0, 0,
                                               1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0))
    bitblt(0x005A0049)
    e.dib(0x008800C6, 0, 0, 200, 200, w, h, 1, rows_1(mask), MONO)
    bitblt(0x005A0049)
    out["mask_patinvert.emf"] = e.bytes()
    # MASKBLT: the image where the mask is set (the diamond), the picture
    # below where it is clear.
    inside = [[1 - v for v in row] for row in mask]
    e = Emf(200, 200)
    square(e, 1, GREEN, 0, 0, 200, 200)
    src, msk = rows_24(image), rows_1(inside)
    bmi = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(src), 0, 0, 0, 0)
    mbmi = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, len(msk), 0, 0, 2, 0) + MONO
    off = 128
    head = struct.pack("<4i4iIii6fIIIIIIiiIIIII", 0, 0, 200, 200, 0, 0, 200, 200, 0xAACC0020, 0, 0,
                       1, 0, 0, 1, 0, 0, 0, 0, off, len(bmi), off + len(bmi), len(src), 0, 0, 0,
                       off + len(bmi) + len(src), len(mbmi), off + len(bmi) + len(src) + len(mbmi), len(msk))
    e.rec(78, head + bmi + src + mbmi + msk)
    out["mask_blt.emf"] = e.bytes()
    # TRANSPARENTBLT: magenta outside the diamond is left out.
    keyed = [[image[y][x] if mask[y][x] == 0 else (255, 0, 255) for x in range(w)] for y in range(h)]
    e = Emf(200, 200)
    square(e, 1, GREEN, 0, 0, 200, 200)
    src = rows_24(keyed)
    head = struct.pack("<4i4iIii6fIIIIIIii", 0, 0, 200, 200, 0, 0, 200, 200, 0x00FF00FF, 0, 0,
                       1, 0, 0, 1, 0, 0, 0, 0, 108, len(bmi), 108 + len(bmi), len(src), w, h)
    e.rec(116, head + bmi + src)
    out["transparent_blt.emf"] = e.bytes()
    # XOR, a black shape, XOR: the image inside the shape.
    e = Emf(200, 200)
    square(e, 1, GREEN, 0, 0, 200, 200)
    e.dib(0x00660046, 0, 0, 200, 200, w, h, 24, rows_24(image))
    e.ints(37, -0x80000000 + 4)
    e.ints(3, 0, 0, 200, 200, 4, 100, 0, 200, 100, 100, 200, 0, 100)
    e.dib(0x00660046, 0, 0, 200, 200, w, h, 24, rows_24(image))
    out["mask_vector.emf"] = e.bytes()
    return out


def alpha_fixture():
    e = Emf(200, 100)
    square(e, 1, RED, 0, 0, 100, 100)
    image = [[(0, 0, 255)] * 4 for _ in range(4)]
    bits = rows_24(image)
    bmi = struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 24, 0, len(bits), 0, 0, 0, 0)
    blend = 0 | (0 << 8) | (128 << 16) | (0 << 24)
    head = struct.pack("<4i4iIii6fIIIIIIii", 0, 0, 150, 100, 50, 0, 150, 100, blend, 0, 0,
                       1, 0, 0, 1, 0, 0, 0, 0, 108, len(bmi), 108 + len(bmi), len(bits), 4, 4)
    e.rec(114, head + bmi + bits)
    return {"alpha_blend.emf": e.bytes()}


def text_fixture():
    e = Emf(600, 300)
    e.font(1, "Liberation Sans", -40)
    e.ints(24, 0x000000)
    for i, (align, word) in enumerate(((0, "Lefttop"), (6 | 24, "Centerbase"), (2 | 8, "Rightbottom"))):
        e.ints(22, align)
        x = (50, 300, 550)[i]
        e.text(x, 60 + 90 * i, word)
    return {"text_align.emf": e.bytes()}


# ---------------------------------------------------------------- WMF writer
class Wmf:
    CREATE = (0x00F7, 0x01F9, 0x02FA, 0x02FB, 0x02FC, 0x06FF, 0x0142)

    def __init__(self, inch, box):
        self.body = b""
        self.inch, self.box = inch, box
        self.objects, self.largest = 0, 3

    def rec(self, function, *params):
        self.body += struct.pack("<IH", 3 + len(params), function) + struct.pack("<%dH" % len(params), *[p & 0xFFFF for p in params])
        self.largest = max(self.largest, 3 + len(params))
        self.objects += function in self.CREATE
        return self

    def bytes(self):
        self.rec(0)
        l, t, r, b = self.box
        placeable = struct.pack("<IH4hHIH", 0x9AC6CDD7, 0, l, t, r, b, self.inch, 0, 0)
        checksum = 0
        for (word,) in struct.iter_unpack("<H", placeable[:20]):
            checksum ^= word
        placeable = placeable[:20] + struct.pack("<H", checksum)
        # The header's file size, object count and largest record, in words:
        # readers that check records against them refuse zeros.
        header = struct.pack("<HHHIHIH", 1, 9, 0x300, (18 + len(self.body)) // 2, self.objects, self.largest, 0)
        return placeable + header + self.body


def wmf_fixtures():
    out = {}
    w = Wmf(1440, (0, 0, 2880, 1440))
    w.rec(0x020B, 0, 0).rec(0x020C, 1440, 2880)
    w.rec(0x02FC, 0, 0x00FF, 0, 0).rec(0x012D, 0)  # red brush
    w.rec(0x02FA, 5, 0, 0, 0, 0).rec(0x012D, 1)  # null pen
    w.rec(0x041B, 1440, 1440, 0, 0)
    w.rec(0x02FC, 0, 0xFF00, 0, 0).rec(0x012D, 2)  # green brush
    w.rec(0x0418, 1300, 2700, 140, 1600)  # ellipse
    out["wmf_shapes.wmf"] = w.bytes()
    w = Wmf(1440, (0, 0, 2880, 1440))
    w.rec(0x020B, 0, 0).rec(0x020C, -1440, 2880)  # y up
    w.rec(0x02FC, 0, 0x00FF, 0, 0).rec(0x012D, 0)
    w.rec(0x02FA, 5, 0, 0, 0, 0).rec(0x012D, 1)
    w.rec(0x041B, -1440, 1440, 0, 0)
    out["wmf_flipped.wmf"] = w.bytes()
    return out


# ---------------------------------------------------------------- expectations
def ink_grid(ppm_path):
    """The ink's bounding box aspect and the mean colour of each cell of that
    box; None when nothing is inked."""
    with open(ppm_path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    w, h = map(int, parts[1].split())
    px = parts[3]
    x0, y0, x1, y1 = w, h, -1, -1
    for y in range(h):
        row = px[y * w * 3:(y + 1) * w * 3]
        for x in range(w):
            if min(row[3 * x], row[3 * x + 1], row[3 * x + 2]) < 235:
                x0, y0, x1, y1 = min(x0, x), min(y0, y), max(x1, x), max(y1, y)
    if x1 < 0:
        return None, None
    x1, y1 = x1 + 1, y1 + 1
    sums = [[[0, 0, 0, 0] for _ in range(GRID_COLS)] for _ in range(GRID_ROWS)]
    for y in range(y0, y1):
        cy = min(GRID_ROWS - 1, (y - y0) * GRID_ROWS // (y1 - y0))
        for x in range(x0, x1):
            cx = min(GRID_COLS - 1, (x - x0) * GRID_COLS // (x1 - x0))
            o = (y * w + x) * 3
            cell = sums[cy][cx]
            cell[0] += px[o]
            cell[1] += px[o + 1]
            cell[2] += px[o + 2]
            cell[3] += 1
    grid = [["%02x%02x%02x" % tuple(c[i] // max(1, c[3]) for i in range(3)) for c in row] for row in sums]
    return (x1 - x0) / (y1 - y0), grid


def expect(sources):
    tmp = tempfile.mkdtemp(prefix="kyv-metafile-lo-")
    try:
        names = []
        for name, path in sources:
            local = os.path.join(tmp, name)
            shutil.copy(path, local)
            names.append(local)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--convert-to", "pdf", "--outdir", tmp] + names,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for (name, path), local in zip(sources, names):
            pdf = os.path.splitext(local)[0] + ".pdf"
            subprocess.run(["pdftoppm", "-r", "72", pdf, local + "-g"], check=True)
            aspect, grid = ink_grid(local + "-g-1.ppm")
            text = subprocess.run(["pdftotext", "-q", pdf, "-"], capture_output=True, text=True).stdout.split()
            lines = ["source " + rel(path)]
            if aspect is None:
                lines.append("aspect none")
            else:
                lines.append("aspect %.4f" % aspect)
                lines.append("grid %d %d" % (GRID_ROWS, GRID_COLS))
                lines += [" ".join(row) for row in grid]
            # Words of letters only; LibreOffice's text of some CJK pictures
            # carries stray Latin-1 letters, which are not words of the picture.
            lines += ["text " + t for t in text
                      if t.isalpha() and len(t) > 3 and not any(0x80 <= ord(ch) < 0x300 for ch in t)]
            with open(os.path.join(OUT, name + ".expect"), "w") as f:
                f.write("\n".join(lines) + "\n")
            print(name, lines[1])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def expect_libwmf(sources):
    """metafiles/<name>.wmf2svg: the picture's aspect and words as libwmf's
    wmf2svg reads the WMF file."""
    tmp = tempfile.mkdtemp(prefix="kyv-metafile-wmf2svg-")
    try:
        for name, path in sources:
            svg = os.path.join(tmp, name + ".svg")
            if subprocess.run(["wmf2svg", "-o", svg, path], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode != 0 or not os.path.exists(svg):
                continue
            text = open(svg, encoding="utf-8", errors="replace").read()
            size = re.search(r'<svg[^>]*\swidth="([0-9.]+)"[^>]*\sheight="([0-9.]+)"', text)
            if size is None or float(size.group(2)) <= 0:
                continue
            lines = ["source " + rel(path),
                     "aspect %.4f" % (float(size.group(1)) / float(size.group(2)))]
            words = " ".join(re.findall(r"<text[^>]*>([^<]*)</text>", text)).split()
            lines += ["text " + t for t in words if t.isalpha() and len(t) > 3 and t.isascii()]
            with open(os.path.join(OUT, name + ".wmf2svg"), "w") as f:
                f.write("\n".join(lines) + "\n")
            print(name, "wmf2svg", lines[1])
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    fixtures = {}
    if "--expect-only" not in sys.argv:
        for make in (map_mode_fixtures, transform_fixture, rop2_fixture, mask_fixtures, alpha_fixture,
                     text_fixture, wmf_fixtures):
            fixtures.update(make())
        for name, data in fixtures.items():
            with open(os.path.join(OUT, name), "wb") as f:
                f.write(data)
    sources = [(n, os.path.join(OUT, n)) for n in sorted(os.listdir(OUT)) if n.endswith((".emf", ".wmf"))]
    for sub in ("emf", "wmf"):
        folder = os.path.join(OFFICE, sub)
        if os.path.isdir(folder):
            sources += [("corpus_" + n, os.path.join(folder, n)) for n in sorted(os.listdir(folder))]
    # --only a.emf,b.emf: expectations of these alone, the others kept.
    only = next((a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--only=")), None)
    if only is not None:
        sources = [src for src in sources if src[0] in only]
    expect(sources)
    expect_libwmf([src for src in sources if src[0].endswith(".wmf")])


if __name__ == "__main__":
    main()
