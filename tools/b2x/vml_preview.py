#!/usr/bin/env python3
"""Draws the VML shape types of a Word package from their own path and formulas.

    tools/b2x/vml_preview.py shapes.docx out.png

A reader that knows the preset codes may draw its own geometry in place of the
shape type's; this one evaluates the formulas and the path as written, so the
derived geometry of ShapeTypePresets.inc can be looked at. Writes PostScript and
renders it with gs. A development aid; CI does not run it.
"""
import math
import re
import subprocess
import sys
import zipfile

W = H = 21600.0
FD = 65536.0
TWO = ("nf", "ns", "qx", "qy", "at", "ar", "wa", "wr", "al", "ae")


def tokens(path):
    groups = []
    i, have, last_comma = 0, False, False
    while i < len(path):
        ch = path[i]
        if ch.isalpha():
            cmd = path[i:i + 2] if path[i:i + 2] in TWO else ch
            if groups and last_comma:
                groups[-1][1].append("0")
            groups.append([cmd, []])
            i += len(cmd)
            have = last_comma = False
        elif ch == ",":
            if not have:
                groups[-1][1].append("0")
            have, last_comma = False, True
            i += 1
        elif ch.isspace():
            i += 1
        else:
            m = re.match(r"@\d+|#\d+|-?\d+", path[i:])
            groups[-1][1].append(m.group(0))
            i += len(m.group(0))
            have, last_comma = True, False
    return groups


def evaluate(formulas, adj):
    res = []

    def arg(a):
        if a.startswith("#"):
            k = int(a[1:])
            return adj[k] if k < len(adj) else 0.0
        if a.startswith("@"):
            k = int(a[1:])
            return res[k] if k < len(res) else 0.0
        named = {"width": W, "height": H, "pixelWidth": 440.0, "pixelHeight": 440.0, "pixelLineWidth": 1.0,
                 "lineDrawn": 1.0, "xcenter": W / 2, "ycenter": H / 2, "xrange": W, "yrange": H}
        return named[a] if a in named else float(a)

    for f in formulas:
        parts = f.split()
        op, a = parts[0], [arg(x) for x in parts[1:]] + [0.0, 0.0, 0.0]
        x, y, z = a[0], a[1], a[2]
        if op == "val": v = x
        elif op == "sum": v = x + y - z
        elif op == "prod": v = x * y / z if z else 0.0
        elif op == "mid": v = (x + y) / 2
        elif op == "abs": v = abs(x)
        elif op == "min": v = min(x, y)
        elif op == "max": v = max(x, y)
        elif op == "if": v = y if x > 0 else z
        elif op == "mod": v = math.sqrt(x * x + y * y + z * z)
        elif op == "sqrt": v = math.sqrt(max(0.0, x))
        elif op == "sin": v = x * math.sin(math.radians(y / FD))
        elif op == "cos": v = x * math.cos(math.radians(y / FD))
        elif op == "tan": v = x * math.tan(math.radians(y / FD))
        elif op == "atan2": v = math.degrees(math.atan2(y, x)) * FD
        elif op == "cosatan2": v = x * math.cos(math.atan2(z, y))
        elif op == "sinatan2": v = x * math.sin(math.atan2(z, y))
        elif op == "sumangle": v = x + y * FD - z * FD
        elif op == "ellipse": v = z * math.sqrt(max(0.0, 1 - (x / y) ** 2)) if y else 0.0
        else: raise ValueError(op)
        res.append(v)
    return res


def arc_points(cx, cy, rx, ry, a0, a1, steps=24):
    return [(cx + rx * math.cos(a0 + (a1 - a0) * k / steps), cy + ry * math.sin(a0 + (a1 - a0) * k / steps))
            for k in range(1, steps + 1)]


def subpaths(path, values):
    """Yields (points, closed, filled, stroked) for each sub-path, curves flattened."""
    def val(t):
        if t.startswith("@"):
            k = int(t[1:])
            return values["f"][k] if k < len(values["f"]) else 0.0
        if t.startswith("#"):
            k = int(t[1:])
            return values["adj"][k] if k < len(values["adj"]) else 0.0
        return float(t)
    out, cur, pos = [], [], (0.0, 0.0)
    filled = stroked = True
    closed = False

    def flush():
        nonlocal cur, closed, filled, stroked
        if len(cur) > 1:
            out.append((cur, closed, filled, stroked))
        cur, closed = [], False
    for cmd, raw in tokens(path):
        v = [val(t) for t in raw]
        if cmd == "m":
            flush(); filled = stroked = True
            pos = (v[0], v[1]); cur = [pos]
        elif cmd == "t":
            flush(); pos = (pos[0] + v[0], pos[1] + v[1]); cur = [pos]
        elif cmd in ("l", "r"):
            for k in range(0, len(v) - 1, 2):
                pos = (v[k], v[k + 1]) if cmd == "l" else (pos[0] + v[k], pos[1] + v[k + 1])
                cur.append(pos)
        elif cmd in ("c", "v"):
            for k in range(0, len(v) - 5, 6):
                p0 = pos
                if cmd == "c":
                    p1, p2, p3 = (v[k], v[k + 1]), (v[k + 2], v[k + 3]), (v[k + 4], v[k + 5])
                else:
                    p1, p2, p3 = [(pos[0] + v[k + j], pos[1] + v[k + j + 1]) for j in (0, 2, 4)]
                for s in range(1, 17):
                    t = s / 16.0
                    cur.append(tuple((1 - t) ** 3 * a + 3 * (1 - t) ** 2 * t * b + 3 * (1 - t) * t * t * c + t ** 3 * d
                                     for a, b, c, d in zip(p0, p1, p2, p3)))
                pos = p3
        elif cmd in ("qx", "qy"):
            horizontal = cmd == "qx"
            for k in range(0, len(v) - 1, 2):
                end = (v[k], v[k + 1])
                if horizontal:
                    cx, cy = pos[0], end[1]
                else:
                    cx, cy = end[0], pos[1]
                a0 = math.atan2(pos[1] - cy, pos[0] - cx) if (pos[0], pos[1]) != (cx, cy) else 0
                a1 = math.atan2(end[1] - cy, end[0] - cx)
                while a1 - a0 > math.pi: a1 -= 2 * math.pi
                while a0 - a1 > math.pi: a1 += 2 * math.pi
                rx, ry = abs(end[0] - pos[0]), abs(end[1] - pos[1])
                cur += [(cx + rx * math.cos(a0 + (a1 - a0) * s / 12), cy + ry * math.sin(a0 + (a1 - a0) * s / 12))
                        for s in range(1, 13)]
                pos = end
                horizontal = not horizontal
        elif cmd in ("at", "ar", "wa", "wr"):
            for k in range(0, len(v) - 7, 8):
                l, t, r, b, sx, sy, ex, ey = v[k:k + 8]
                cx, cy, rx, ry = (l + r) / 2, (t + b) / 2, abs(r - l) / 2, abs(b - t) / 2
                a0 = math.atan2((sy - cy) / (ry or 1), (sx - cx) / (rx or 1))
                a1 = math.atan2((ey - cy) / (ry or 1), (ex - cx) / (rx or 1))
                clockwise = cmd in ("wa", "wr")
                if clockwise:
                    while a1 <= a0: a1 += 2 * math.pi
                else:
                    while a1 >= a0: a1 -= 2 * math.pi
                start = (cx + rx * math.cos(a0), cy + ry * math.sin(a0))
                if cmd in ("ar", "wr"):
                    flush(); cur = [start]
                else:
                    cur.append(start)
                cur += arc_points(cx, cy, rx, ry, a0, a1)
                pos = cur[-1]
        elif cmd in ("al", "ae"):
            for k in range(0, len(v) - 5, 6):
                cx, cy, rx, ry, st, sw = v[k:k + 6]
                # Angles of "al" and "ae" turn counter-clockwise on the page (y grows downwards).
                a0, a1 = -math.radians(st / FD), -math.radians((st + sw) / FD)
                start = (cx + rx * math.cos(a0), cy + ry * math.sin(a0))
                if cmd == "al":
                    flush(); cur = [start]
                else:
                    cur.append(start)
                cur += arc_points(cx, cy, rx, ry, a0, a1, 48)
                pos = cur[-1]
        elif cmd == "x":
            closed = True
        elif cmd == "e":
            flush()
            filled = stroked = True
        elif cmd == "nf":
            filled = False
        elif cmd == "ns":
            stroked = False
    flush()
    return out


def main():
    docx, png = sys.argv[1], sys.argv[2]
    xml = zipfile.ZipFile(docx).read("word/document.xml").decode("utf-8")
    types = re.findall(r"<v:shapetype (.*?)</v:shapetype>", xml, re.S)
    cols, cell = 10, 60
    ps = ["%!PS", "/Helvetica findfont 6 scalefont setfont"]
    rows = (len(types) + cols - 1) // cols
    height = rows * cell + 20
    for i, t in enumerate(types):
        code = re.search(r'o:spt="(\d+)"', t).group(1)
        path = re.search(r' path="([^"]*)"', t)
        adj = re.search(r' adj="([^"]*)"', t)
        text_path = "textpathok" in t
        formulas = [f.replace("&amp;", "&") for f in re.findall(r'<v:f eqn="([^"]*)"/>', t)]
        adjv = [float(a) if a else 0.0 for a in adj.group(1).split(",")] if adj else []
        x0, y0 = 10 + (i % cols) * cell, height - 10 - (i // cols + 1) * cell
        s = 44.0 / W
        ps.append("0 setgray %d %d moveto (%s) show" % (x0, y0 + 2, code))
        if not path:
            continue
        values = {"adj": adjv}
        values["f"] = evaluate(formulas, adjv)
        parts = subpaths(path.group(1), values)
        def ps_line(pts, closed):
            return " ".join("%.2f %.2f %s" % (x0 + 8 + px * s, y0 + 52 - py * s, "moveto" if k == 0 else "lineto")
                            for k, (px, py) in enumerate(pts)) + (" closepath" if closed else "")
        fill = " ".join(ps_line(p, True) for p, closed, filled, stroked in parts if filled)
        if fill and not text_path:
            ps.append("newpath %s 0.31 0.51 0.74 setrgbcolor eofill" % fill)
        for pts, closed, filled, stroked in parts:
            line, close = ps_line(pts, False), " closepath" if closed else ""
            if stroked or text_path:
                ps.append("newpath %s%s %s setrgbcolor 0.4 setlinewidth stroke" % (line, close, "0.8 0 0" if text_path else "0 0 0"))
    ps.append("showpage")
    with open(png + ".ps", "w") as f:
        f.write("\n".join(ps))
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r144",
                    "-g%dx%d" % (int((cols * cell + 20) * 2), int(height * 2)), "-sOutputFile=" + png, png + ".ps"],
                   check=True)


if __name__ == "__main__":
    main()
