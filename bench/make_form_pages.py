#!/usr/bin/python3
"""Writes the display-list cache's benchmark file: four pages, each drawing
one vector form (a few hundred curves) 1,000 times.
  bench/make_form_pages.py OUT.pdf [forms-per-page]
"""
import random, sys


def main():
    out = sys.argv[1]
    per_page = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    rnd = random.Random(36)
    # The form: 300 closed cubic curves, filled and stroked.
    parts = ["0.2 w"]
    for i in range(300):
        x, y = rnd.uniform(0, 90), rnd.uniform(0, 90)
        pts = " ".join(f"{rnd.uniform(0, 100):.2f}" for _ in range(6))
        parts.append(f"{rnd.random():.3f} {rnd.random():.3f} {rnd.random():.3f} rg {x:.2f} {y:.2f} m {pts} c h B")
    form = "\n".join(parts).encode()
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    kids = []
    n = 5
    form_num = 3
    objs[form_num] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length %d >>\nstream\n" % len(form)
                      + form + b"\nendstream")
    per_row = 40
    for p in range(4):
        cells = []
        for k in range(per_page):
            col, row = k % per_row, k // per_row
            s = 0.14 + 0.01 * p
            cells.append(f"q {s:.2f} 0 0 {s:.2f} {col * 15:.1f} {row * 31.6:.1f} cm /F Do Q")
        content = "\n".join(cells).encode()
        page_num, content_num = n, n + 1
        n += 2
        objs[page_num] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                          b"/Resources << /XObject << /F %d 0 R >> >> >>" % (content_num, form_num))
        objs[content_num] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"
        kids.append(page_num)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{k} 0 R" for k in kids).encode(), len(kids))
    body = bytearray(b"%PDF-1.7\n")
    offsets = {}
    for num in sorted(objs):
        offsets[num] = len(body)
        body += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
    xref = len(body)
    top = max(objs) + 1
    body += b"xref\n0 %d\n0000000000 65535 f \n" % top
    for num in range(1, top):
        body += (b"%010d 00000 n \n" % offsets[num]) if num in offsets else b"0000000000 65535 f \n"
    body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (top, xref)
    open(out, "wb").write(body)


if __name__ == "__main__":
    main()
