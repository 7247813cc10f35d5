#!/usr/bin/env python3
"""mark-check.py IN.pdf OUT.pdf [--pages=1,2] [--strict]
   mark-check.py --audit DIR...

Where each mark a file draws as a glyph of its own (an accent over or a
cedilla under a letter, as typesetting programs compose accented letters)
sits, relative to the letter under (or over) it, in IN and OUT (mutool
trace). A mark's letter is the glyph of the nearest line under it that its
advance covers most. A mark of OUT is
  ok        over a letter of its own kind at an offset some mark of IN had
            over that kind of letter (within 0.08 em), or (not --strict, for
            new text) over the middle of a letter, within 0.15 em,
  misplaced over a letter, at an offset no mark of IN had over it,
  floating  over no letter at all (IN's own floating marks are symbols
            drawn apart: compare the counts).
Prints one JSON line: counts for IN and OUT, and examples.
With --audit, every job folder of edit-audit.py's output DIRs that holds
marks: one line each, --strict for all jobs but translate (their new text
holds no marks: every mark must keep its own letter)."""
import collections, html, json, math, re, subprocess, sys, unicodedata

ACCENT_NAMES = re.compile(r"(acute|grave|dieresis|circumflex|tilde|caron|cedilla|ring|breve|macron|dotaccent|"
                          r"hungarumlaut|ogonek|negationslash|uni03[0-6][0-9A-Fa-f])$")
SPACING = set("\u00b4`\u00a8\u00b8\u00af\u02c6\u02c7\u02d8\u02d9\u02da\u02db\u02dc\u02dd\u02ca\u02cb\u02c9")


def is_mark(u, g):
    if len(u) == 1 and (u in SPACING or unicodedata.combining(u)):
        return True
    return bool(ACCENT_NAMES.match(g or ""))


def mul(m, x, y):
    return m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]


def trace(pdf, pages=None):
    """{page: [glyph]}: glyph = dict(u, g, mark, ox, oy, ux, uy, adv (page units), size)."""
    args = ["mutool", "trace", pdf]
    if pages:
        args.append(",".join(map(str, pages)))
    r = subprocess.run(args, capture_output=True, text=True, errors="replace", timeout=600)
    out = collections.defaultdict(list)
    page, ctm, trm, kind = 0, None, None, None
    for line in r.stdout.splitlines():
        s = line.lstrip()
        if s.startswith("<page "):
            page = int(re.search(r'number="(\d+)"', s).group(1))
        elif s.startswith(("<fill_text", "<stroke_text", "<clip_text", "<clip_stroke_text", "<ignore_text")):
            kind = s[1:s.index(" ")]
            m = re.search(r'transform="([^"]*)"', s)
            ctm = [float(v) for v in m.group(1).split()] if m else [1, 0, 0, 1, 0, 0]
        elif s.startswith("<span "):
            m = re.search(r'trm="([^"]*)"', s)
            trm = [float(v) for v in m.group(1).split()] if m else [1, 0, 0, 1]
            wm = re.search(r'wmode="(\d)"', s)
            vertical = wm and wm.group(1) == "1"
        elif s.startswith("<g ") and kind in ("fill_text", "stroke_text") and not vertical:
            a = dict(re.findall(r' (unicode|glyph|x|y|adv)="([^"]*)"', s))
            if "x" not in a or "y" not in a:
                continue
            u = html.unescape(a.get("unicode", ""))
            g = a.get("glyph", "")
            x, y, adv = float(a["x"]), float(a["y"]), float(a.get("adv", "0"))
            ox, oy = mul(ctm, x, y)
            ex, ey = mul(ctm, x + adv * trm[0], y + adv * trm[1])
            # the em's direction along the baseline and across it
            bx, by = ctm[0] * trm[0] + ctm[2] * trm[1], ctm[1] * trm[0] + ctm[3] * trm[1]
            vx, vy = ctm[0] * trm[2] + ctm[2] * trm[3], ctm[1] * trm[2] + ctm[3] * trm[3]
            size = math.hypot(vx, vy)
            n = math.hypot(bx, by)
            if size <= 0 or n <= 0:
                continue
            out[page].append(dict(u=u, g=g, mark=is_mark(u, g), ox=ox, oy=oy, ux=bx / n, uy=by / n,
                                  adv=math.hypot(ex - ox, ey - oy), size=size))
    return out


def marks_of(glyphs):
    """[(mark glyph, base glyph or None, along offset, across offset)] in ems of the base."""
    grid = collections.defaultdict(list)
    C = 24.0
    for i, g in enumerate(glyphs):
        if g["mark"] or not g["u"].strip():
            continue
        grid[(int(g["ox"] // C), int(g["oy"] // C))].append(i)
    res = []
    for m in glyphs:
        if not m["mark"]:
            continue
        ux, uy = m["ux"], m["uy"]
        a0 = m["ox"] * ux + m["oy"] * uy
        a1 = a0 + m["adv"]
        cands = []
        cx, cy = int(m["ox"] // C), int(m["oy"] // C)
        for gx in range(cx - 2, cx + 3):
            for gy in range(cy - 2, cy + 3):
                for i in grid.get((gx, gy), ()):
                    b = glyphs[i]
                    if b["ux"] * ux + b["uy"] * uy < 0.99:
                        continue
                    # across the baseline: how far the mark's origin stands from the letter's
                    dv = (m["ox"] - b["ox"]) * -uy + (m["oy"] - b["oy"]) * ux
                    if abs(dv) > 0.75 * max(b["size"], m["size"]):
                        continue
                    b0 = b["ox"] * ux + b["oy"] * uy
                    b1 = b0 + b["adv"]
                    ov = min(a1, b1) - max(a0, b0)
                    if ov <= 0.15 * min(m["adv"], b["adv"]) and ov <= 0.1 * b["size"]:
                        continue
                    cands.append((round(abs(dv) / (0.3 * b["size"])), -ov, b, dv / b["size"],
                                  ((a0 + a1) / 2 - (b0 + b1) / 2) / b["size"]))
        if not cands:
            res.append((m, []))
            continue
        # the letters of the nearest line it covers, most covered first
        near = min(c[0] for c in cands)
        cands = sorted((c for c in cands if c[0] == near), key=lambda c: c[1])
        res.append((m, [(c[2], c[4], c[3]) for c in cands]))
    return res


def classify(inmarks, outmarks, strict=False):
    known = collections.defaultdict(list)
    for m, cands in inmarks:
        if cands:
            b, da, dv = cands[0]
            known[(m["u"] or m["g"], b["u"])].append((da, dv))
    counts = collections.Counter()
    examples = []
    for m, cands in outmarks:
        if not cands:
            counts["floating"] += 1
            examples.append(("floating", m["u"], round(m["ox"], 2), round(m["oy"], 2)))
            continue
        ok = any(abs(da - a) <= 0.08 and abs(dv - v) <= 0.08
                 for b, da, dv in cands for a, v in known.get((m["u"] or m["g"], b["u"]), ()))
        # a pair the input never had: over its letter's middle, close above or below it
        centred = not ok and not strict and any(abs(da) <= 0.15 and abs(dv) <= 0.6 for b, da, dv in cands)
        if centred:
            ok = True
            counts["centred"] += 1
        counts["ok" if ok else "misplaced"] += 1
        if not ok:
            b, da, dv = cands[0]
            examples.append(("misplaced", m["u"], b["u"], round(da, 3), round(dv, 3), round(m["ox"], 2),
                             round(m["oy"], 2)))
    return counts, examples


def check(inpdf, outpdf, pages=None, strict=False):
    a, b = trace(inpdf, pages), trace(outpdf, pages)
    inm = [x for p in sorted(a) for x in marks_of(a[p])]
    outm_by_page = {p: marks_of(b[p]) for p in sorted(b)}
    outm = [x for p in sorted(outm_by_page) for x in outm_by_page[p]]
    cin, _ = classify(inm, inm)
    cout, ex = classify(inm, outm, strict)
    # examples with their page
    exp = []
    for p in sorted(outm_by_page):
        _, e = classify(inm, outm_by_page[p], strict)
        exp += [(p,) + x for x in e]
    return {"in": len(inm), "out": len(outm), "in_floating": cin["floating"], "in_misplaced": cin["misplaced"],
            "out_ok": cout["ok"], "out_new_centred": cout["centred"], "out_floating": cout["floating"], "out_misplaced": cout["misplaced"],
            "examples": [e for e in exp if e[1] != "floating"][:30] + [e for e in exp if e[1] == "floating"][:10]}


def audit(dirs):
    import os
    tot = collections.Counter()
    for d in dirs:
        for f in sorted(os.listdir(d)):
            for j in sorted(os.listdir(os.path.join(d, f))) if os.path.isdir(os.path.join(d, f)) else ():
                jd = os.path.join(d, f, j)
                if not os.path.exists(os.path.join(jd, "out.pdf")):
                    continue
                c = check(os.path.join(jd, "in.pdf"), os.path.join(jd, "out.pdf"), strict=j != "translate")
                if not c["in"] and not c["out"]:
                    continue
                bad = c["out_floating"] - c["in_floating"] + c["out_misplaced"] - c["in_misplaced"]
                print("%-45s %-12s in=%d out=%d floating %d->%d misplaced %d->%d%s" % (
                    f, j, c["in"], c["out"], c["in_floating"], c["out_floating"], c["in_misplaced"],
                    c["out_misplaced"], "  BAD %+d" % bad if bad else ""))
                for k in ("out_floating", "out_misplaced", "in_floating"):
                    tot[(j, k)] += c[k]
    for j in sorted({j for j, _ in tot}):
        print("TOTAL %-12s floating %d (input %d) misplaced %d" % (
            j, tot[(j, "out_floating")], tot[(j, "in_floating")], tot[(j, "out_misplaced")]))


if __name__ == "__main__":
    if sys.argv[1:2] == ["--audit"]:
        audit(sys.argv[2:])
        sys.exit(0)
    pages = None
    args = [x for x in sys.argv[1:] if not x.startswith("--")]
    for x in sys.argv[1:]:
        if x.startswith("--pages="):
            pages = [int(v) for v in x[8:].split(",")]
    print(json.dumps(check(args[0], args[1], pages, '--strict' in sys.argv)))
