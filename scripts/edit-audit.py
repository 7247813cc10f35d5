#!/usr/bin/env python3
"""edit-audit.py SERVER OUTDIR [FILE...] [--only=JOB,...]: runs edit sequences of
pelmorserver on real PDFs of the corpus and checks each result against
pdftotext -bbox of the input:
words lost (every word not meant to change must still be there), words added
unexpectedly, new overprinting word pairs, words outside the page, the
statuses (warnings) and the run's exit code, time and output size.
One line per (file, job), also in OUTDIR/summary.tsv; each job's folder keeps
its commands, results, output and check.json (the words lost and added, the
new overprinting pairs). Jobs: repl-longer, repl-shorter, repl-wild (Replace
Text over the document), translate (Translate Export, then Import of units
upper-cased and 30 % longer), export-save, fontsize2x (Set Font Size twice the
size on a box's first paragraph), insert, delete (DeleteObject of the box),
move-replace (TransformOID, then Replace Text), reopen (save, reopen, edit).
Columns: lost words/letters (letters are blind to where pdftotext splits
words), extra words, lost words run together with a neighbour in an extra
one (glued), new overprinting pairs, those of the translate and font size
jobs no warning names (unwarned), new words off the page, output/input size,
the notes, and last the unwarned pairs whose glyphs' own ink meets (unwarned_inked: each
word's glyphs drawn alone under the page's clips, within 0.3 pt), totals of
both printed at the end.
"""
import collections, html, json, os, re, shutil, subprocess, sys, time, unicodedata

CORPUS = "/work/shared/corpus"
DEFAULT_FILES = [
    "ocrmypdf-multipage.pdf",                      # OCR, invisible text, CID TrueType
    "pysample-002-trivial-libre-office-writer.pdf",  # TrueType
    "pdflib-us_constitution.pdf",                 # CID CFF, 19 pages
    "pysample-google-doc-document.pdf",           # Type 3 + CID TrueType
    "pdfjs-pr4922.pdf",                            # Type 3 / MM
    "plumber-scotus-transcript-p1.pdf",           # unembedded standard fonts
    "pdf20-Simple-PDF-2.0-file.pdf",              # base14
    "qpdf-rotated.pdf",                            # /Rotate 90/180/270
    "plumber-issue-1054-example.pdf",             # rotate 270, CFF
    "pdfbox-test-landscape2.pdf",                 # rotate 90
    "pdflib-form_to_flatten.pdf",                 # form
    "pdfminer-AcroForm_TEST_compiled.pdf",        # form
    "pdfjs-tracemonkey_with_editable_annotations.pdf",  # two columns, 14 pages
    "tabula-us-001.pdf",                           # tables
    "pdfium-vertical_text.pdf",                   # vertical CID
    "pysample-pdflatex-image.pdf",                # Type 1
    "plumber-word365_structure.pdf",              # std-alias TrueType
    "pdfjs-text_clip_cff_cid.pdf",                # CID CFF clip
]
TIMEOUT = 300
WORD_RE = re.compile(r'<word xMin="([\d.\-e]+)" yMin="([\d.\-e]+)" xMax="([\d.\-e]+)" yMax="([\d.\-e]+)">(.*?)</word>')
PAGE_RE = re.compile(r'<page width="([\d.]+)" height="([\d.]+)">')


def bbox_words(pdf):
    """[(page, word, x0, y0, x1, y1)], [(w, h)] of pdftotext -bbox."""
    r = subprocess.run(["pdftotext", "-bbox", pdf, "-"], capture_output=True, text=True, errors="replace")
    words, pages = [], []
    for chunk in r.stdout.split("<page ")[1:]:
        m = PAGE_RE.match("<page " + chunk)
        pages.append((float(m.group(1)), float(m.group(2))) if m else (0, 0))
        for w in WORD_RE.finditer(chunk):
            words.append((len(pages), html.unescape(w.group(5)), *map(float, w.group(1, 2, 3, 4))))
    return words, pages


def overprints(words, instances=None):
    """Multiset of (page, a, b) word pairs whose boxes overlap by more than 31 %
    of the smaller box (a word drawn twice at one place, a fake bold, is not counted).
    Lines set solid (leading as the size) in a font whose pdftotext box is
    1.43 em tall overlap by 30.0-30.1 %, and a fitted paragraph's lines a
    little more: lines at their own font's leading print over nothing.
    instances, when given, gets each pair's word indices: key -> [(i, j)]."""
    out = collections.Counter()
    grid = collections.defaultdict(list)
    for i, (p, t, x0, y0, x1, y1) in enumerate(words):
        if x1 - x0 <= 0 or y1 - y0 <= 0:
            continue
        for gx in range(int(x0 // 50), int(x1 // 50) + 1):
            for gy in range(int(y0 // 50), int(y1 // 50) + 1):
                grid[(p, gx, gy)].append(i)
    seen = set()
    for cell in grid.values():
        for a in range(len(cell)):
            for b in range(a + 1, len(cell)):
                i, j = cell[a], cell[b]
                if (i, j) in seen:
                    continue
                seen.add((i, j))
                A, B = words[i], words[j]
                ix = min(A[4], B[4]) - max(A[2], B[2])
                iy = min(A[5], B[5]) - max(A[3], B[3])
                if ix <= 0 or iy <= 0:
                    continue
                small = min((A[4] - A[2]) * (A[5] - A[3]), (B[4] - B[2]) * (B[5] - B[3]))
                if ix * iy <= 0.31 * small:
                    continue
                if A[1] == B[1] and abs(A[2] - B[2]) < 1 and abs(A[3] - B[3]) < 1:
                    continue
                out[(A[0],) + tuple(sorted((A[1], B[1])))] += 1
                if instances is not None:
                    instances[(A[0],) + tuple(sorted((A[1], B[1])))].append((i, j))
    return out


def small_reach(words, instances):
    """{(page, word): [share, ...]}: of each overprinting pair (`instances`
    as overprints() gives them) whose smaller word is a raised or lowered
    one over or under the other (small_of: a subscript, a note's number),
    how far into that word's height the other reaches, by the word's page
    and text."""
    out = collections.defaultdict(list)
    for pairs in instances.values():
        for i, j in pairs:
            s = small_of(words[i], words[j])
            if s:
                out[(s[0][0], s[0][1])].append(s[1])
    return out


def small_of(A, B):
    """(the smaller word, the share of its height the other reaches into)
    of an overprinting pair whose smaller word is at most 3/4 as tall as
    the other and stands over or under it, the other spanning it across
    (a subscript over a word of the line below), else None."""
    ha, hb = A[5] - A[3], B[5] - B[3]
    s, o = (A, B) if (A[4] - A[2]) * ha <= (B[4] - B[2]) * hb else (B, A)
    if s[5] - s[3] > 0.75 * (o[5] - o[3]):
        return None
    ix = min(A[4], B[4]) - max(A[2], B[2])
    iy = min(A[5], B[5]) - max(A[3], B[3])
    if ix < 0.9 * (s[4] - s[2]):
        return None
    return s, iy / (s[5] - s[3])


def ink_of_short_only(pdf, A, B):
    """True when an overprinting pair is a tall word's box reaching down
    into a shorter word's while no ink meets there. The taller box is at
    least 1.4 times as tall, as a symbol font's is, and of a word holding a
    maths sign, a symbol or a bracket (words of letters alone, a heading
    over a smaller line or a line set twice in two sizes, stay counted); it
    overlaps the other only in its lower 45 %, below its glyph's baseline;
    and every inked patch the page shows at 300 dpi within that overlap, or
    within a point above it, lies inside the shorter word's box (that
    word's own letters). Ink of the taller word there, or a patch reaching
    out of the shorter box, which two touching glyphs make, keeps the pair
    counted."""
    t, s = (A, B) if A[5] - A[3] >= B[5] - B[3] else (B, A)
    ht, hs = t[5] - t[3], s[5] - s[3]
    if hs <= 0 or ht < 1.4 * hs or not any(unicodedata.category(c) in ("Sm", "So", "Ps", "Pe") or c in "\\|" for c in t[1]):
        return False
    ox0, ox1 = max(A[2], B[2]), min(A[4], B[4])
    oy0, oy1 = max(A[3], B[3]), min(A[5], B[5])
    if ox1 <= ox0 or oy1 <= oy0 or oy0 < t[3] + 0.55 * ht:
        return False
    k, m = 300 / 72.0, 3.0
    ux0, uy0 = min(A[2], B[2]) - m, min(A[3], B[3]) - m
    ux1, uy1 = max(A[4], B[4]) + m, max(A[5], B[5]) + m
    X, Y = max(0, int(ux0 * k)), max(0, int(uy0 * k))
    W, H = int((ux1 - ux0) * k) + 1, int((uy1 - uy0) * k) + 1
    r = subprocess.run(["pdftoppm", "-r", "300", "-gray", "-f", str(t[0]), "-l", str(t[0]), "-x", str(X), "-y", str(Y),
                        "-W", str(W), "-H", str(H), pdf], capture_output=True)
    head = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", r.stdout)
    if r.returncode or not head:
        return False
    w, h = int(head.group(1)), int(head.group(2))
    px = r.stdout[head.end():]
    if len(px) < w * h:
        return False
    ink = lambda x, y: px[y * w + x] < 128
    inside = lambda x0, y0, x1, y1, b: (x0 >= (b[2] - 0.5) * k - X and x1 <= (b[4] + 0.5) * k - X and
                                         y0 >= (b[3] - 0.5) * k - Y and y1 <= (b[5] + 0.5) * k - Y)
    seen = set()
    # from a point above the overlap: the taller word's ink stands clear
    # of it, not just out of it (a label's digit set on a smaller one)
    for y in range(max(0, int((oy0 - 1.0) * k) - Y), min(h, int(oy1 * k) - Y + 1)):
        for x in range(max(0, int(ox0 * k) - X), min(w, int(ox1 * k) - X + 1)):
            if (x, y) in seen or not ink(x, y):
                continue
            # the inked patch (8 neighbours) this pixel belongs to
            stack, bx0, by0, bx1, by1 = [(x, y)], x, y, x, y
            seen.add((x, y))
            while stack:
                cx, cy = stack.pop()
                if cx in (0, w - 1) or cy in (0, h - 1):
                    return False
                bx0, by0, bx1, by1 = min(bx0, cx), min(by0, cy), max(bx1, cx), max(by1, cy)
                for nx in (cx - 1, cx, cx + 1):
                    for ny in (cy - 1, cy, cy + 1):
                        if (nx, ny) not in seen and ink(nx, ny):
                            seen.add((nx, ny))
                            stack.append((nx, ny))
            if not inside(bx0, by0, bx1 + 1, by1 + 1, s):
                return False
    return True


# mutool run: for each pair of words of one page, whether their glyphs'
# own ink meets, each word's glyphs drawn alone under the page's clips
INK_JS = r"""
// mutool run ink.js PDF JOB.json: for each pair of words of one page,
// whether their glyphs' own ink meets (within a tolerance), each word's
// glyphs drawn alone, under the page's clips, at the job's resolution.
// JOB: {page, res, tol, offset (of the crop box from pdftotext's corner),
// words: [[x0, y0, x1, y1, text]] (pdftotext's boxes), pairs: [[i, j]]}
// Prints a line per pair: "i j meets glyphs_of_i glyphs_of_j".
var doc = new Document(scriptArgs[0]);
var job = JSON.parse(read(scriptArgs[1]));
var page = doc.loadPage(job.page - 1);
var k = job.res / 72, words = job.words;
// pdftotext measures from the media box's corner, mupdf from the crop box's
var at0 = [1, 0, 0, 1, job.offset[0], job.offset[1]];

function apply(m, x, y) { return [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]; }

// Pass 1: each inked glyph's word, by the middle of its body lying in the
// word's box (a letter the word holds preferred, the nearest box's middle).
// A run of letters set on forward one after another that spells a word
// whose box holds the run's ends goes to that word whole: the box of a
// word clipped away, met by a word shown, would take letters of the shown
// word (its own too) nearer its middle, and their ink, drawn for it, meet
// the rest of that word's.
var owner = [], n = 0, runs = [], run = null, lastAt = null;
function inBox(b, c) { return !(c[0] < b[0] - 0.5 || c[0] > b[2] + 0.5 || c[1] < b[1] - 0.5 || c[1] > b[3] + 0.5); }
// Every word of the page takes part, not only the pairs': a glyph of a
// word left out (a drop cap's) went to the pair's word its body lay in.
// The words by 20-point cells of their boxes (0.5 point wider), for the
// words that may hold a point.
var cell = 20, grid = {};
for (var w = 0; w < words.length; ++w) {
  var b = words[w];
  for (var gx = Math.floor((b[0] - 0.5) / cell); gx <= Math.floor((b[2] + 0.5) / cell); ++gx)
    for (var gy = Math.floor((b[1] - 0.5) / cell); gy <= Math.floor((b[3] + 0.5) / cell); ++gy)
      (grid[gx + "," + gy] = grid[gx + "," + gy] || []).push(w);
}
function cellOf(c) { return grid[Math.floor(c[0] / cell) + "," + Math.floor(c[1] / cell)] || []; }
function endRun() {
  if (run) runs.push(run);
  run = null;
}
function note(text, ctm) {
  text.walk({showGlyph: function(font, trm, gid, ucs, wmode) {
    var m = [trm[0], trm[1], trm[2], trm[3], trm[4], trm[5]];
    // a vertical glyph's matrix already sets it at its own left foot
    var c = apply(m, font.advanceGlyph(gid, 0) / 2, 0.3);
    c = apply(ctm, c[0], c[1]);
    var ch = ucs > 32 ? String.fromCharCode(ucs).toUpperCase() : "", best = -1, bestHolds = false, bestD = 1e9;
    var cand = cellOf(c);
    for (var q = 0; q < cand.length; ++q) {
      var w = cand[q], b = words[w];
      if (!inBox(b, c)) continue;
      var holds = ch !== "" && b[4].toUpperCase().indexOf(ch) >= 0;
      var d = Math.abs(c[0] - (b[0] + b[2]) / 2) + Math.abs(c[1] - (b[1] + b[3]) / 2);
      if ((holds && !bestHolds) || (holds === bestHolds && d < bestD)) { best = w; bestHolds = holds; bestD = d; }
    }
    // the way the text runs on the page, its length the font's size
    var dir = [ctm[0] * m[0] + ctm[2] * m[1], ctm[1] * m[0] + ctm[3] * m[1]];
    var em = Math.sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    var step = lastAt ? ((c[0] - lastAt[0]) * dir[0] + (c[1] - lastAt[1]) * dir[1]) / (em || 1) : -1;
    var side = lastAt ? Math.abs((c[0] - lastAt[0]) * dir[1] - (c[1] - lastAt[1]) * dir[0]) / (em || 1) : 0;
    if (ch === "" || !(step > 0 && step < 1.5 * em && side < 0.2 * em)) endRun();
    if (ch !== "") {
      if (!run) run = {first: n, count: 0, text: "", from: c};
      run.text += ch;
      ++run.count;
      run.to = c;
    }
    lastAt = c;
    owner[n++] = best;
  }});
}
page.run({fillText: function(t, ctm) { note(t, ctm); }, strokeText: function(t, s, ctm) { note(t, ctm); }}, at0);
endRun();
for (var r = 0; r < runs.length; ++r) {
  var R = runs[r], best = -1, bestD = 1e9, cand = cellOf(R.from);
  for (var q = 0; q < cand.length; ++q) {
    var w = cand[q], b = words[w];
    if (b[4].toUpperCase() !== R.text || !inBox(b, R.from) || !inBox(b, R.to)) continue;
    var d = Math.abs((R.from[0] + R.to[0]) / 2 - (b[0] + b[2]) / 2) + Math.abs((R.from[1] + R.to[1]) / 2 - (b[1] + b[3]) / 2);
    if (d < bestD) { best = w; bestD = d; }
  }
  if (best >= 0) for (var g = R.first; g < R.first + R.count; ++g) owner[g] = best;
}

// Pass 2: the glyphs of each pair's two words, each word into its own
// pixmap over the pair's boxes; clips reach every pixmap.
var draws = [], byWord = {}, glyphs = {};
for (var p = 0; p < job.pairs.length; ++p) {
  var A = words[job.pairs[p][0]], B = words[job.pairs[p][1]], m = 3;
  var r = [Math.floor((Math.min(A[0], B[0]) - m) * k), Math.floor((Math.min(A[1], B[1]) - m) * k),
           Math.ceil((Math.max(A[2], B[2]) + m) * k), Math.ceil((Math.max(A[3], B[3]) + m) * k)];
  for (var s = 0; s < 2; ++s) {
    var pix = new Pixmap(DeviceGray, r, false);
    pix.clear(255);
    var w = job.pairs[p][s];
    draws.push({pix: pix, dev: new DrawDevice(Scale(k, k), pix), word: w});
    (byWord[w] = byWord[w] || []).push(draws.length - 1);
    glyphs[w] = 0;
  }
}
for (var g = 0; g < n; ++g) if (owner[g] in glyphs) glyphs[owner[g]]++;
var at = 0;
function split(text, draw) {
  var parts = {};
  text.walk({showGlyph: function(font, trm, gid, ucs, wmode) {
    var ds = byWord[owner[at++]] || [];
    for (var i = 0; i < ds.length; ++i) (parts[ds[i]] = parts[ds[i]] || new Text()).showGlyph(font, trm, gid, ucs, wmode);
  }});
  for (var d in parts) draw(draws[d].dev, parts[d]);
}
function every(f) { for (var i = 0; i < draws.length; ++i) f(draws[i].dev); }
page.run({
  fillText: function(t, ctm) { split(t, function(dev, sub) { dev.fillText(sub, ctm, DeviceGray, [0], 1); }); },
  strokeText: function(t, st, ctm) { split(t, function(dev, sub) { dev.strokeText(sub, st, ctm, DeviceGray, [0], 1); }); },
  clipPath: function(path, eo, ctm) { every(function(dev) { dev.clipPath(path, eo, ctm); }); },
  clipStrokePath: function(path, st, ctm) { every(function(dev) { dev.clipStrokePath(path, st, ctm); }); },
  clipText: function(t, ctm) { every(function(dev) { dev.clipText(t, ctm); }); },
  clipStrokeText: function(t, st, ctm) { every(function(dev) { dev.clipStrokeText(t, st, ctm); }); },
  clipImageMask: function(img, ctm) { every(function(dev) { dev.clipImageMask(img, ctm); }); },
  popClip: function() { every(function(dev) { dev.popClip(); }); },
}, at0);
every(function(dev) { dev.close(); });

// Ink meets where a pixel of one word's ink lies within the tolerance of
// the other's (pixel centres within tol + 1 pixel).
var reach = Math.floor(job.tol * k + 1);
for (var p = 0; p < job.pairs.length; ++p) {
  var a = draws[2 * p].pix, b = draws[2 * p + 1].pix, W = a.getWidth(), H = a.getHeight();
  var inkA = {}, any = false, x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (var y = 0; y < H; ++y) for (var x = 0; x < W; ++x) {
    if (a.getSample(x, y, 0) < 128) {
      inkA[y * W + x] = 1; any = true;
      if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y;
    }
  }
  var meets = 0;
  if (any) {
    for (var y = Math.max(0, y0 - reach); y <= Math.min(H - 1, y1 + reach); ++y)
      for (var x = Math.max(0, x0 - reach); x <= Math.min(W - 1, x1 + reach); ++x) {
        if (b.getSample(x, y, 0) >= 128) continue;
        var near = false;
        for (var dy = -reach; dy <= reach && !near; ++dy)
          for (var dx = -reach; dx <= reach && !near; ++dx)
            if (inkA[(y + dy) * W + x + dx] && x + dx >= 0 && x + dx < W) near = true;
        if (near) ++meets;
      }
  }
  print(job.pairs[p][0] + " " + job.pairs[p][1] + " " + meets + " " + glyphs[job.pairs[p][0]] + " " + glyphs[job.pairs[p][1]]);
}
"""


def ink_meets(pdf, d, pg, words, pairs, res=300, tol=0.3):
    """{(i, j): True/False/None} for pairs of word indices of page pg:
    whether the ink of word i's glyphs and of word j's, each drawn alone
    at res dpi under the page's clip paths, comes within tol points (a
    glyph clipped away draws none), None when a word's glyphs were not
    found (the pair is then taken as meeting). One mutool run per page;
    d: a folder for its script and job."""
    # every word of the page, so that each glyph finds its own word (a
    # drop cap's letter, of no pair, went to the word its body lay in)
    idx = sorted({i for i, w in enumerate(words) if w[0] == pg} | {i for ij in pairs for i in ij})
    # the crop box's corner as pdftotext places it (from the media box's)
    r = subprocess.run(["pdfinfo", "-box", "-f", str(pg), "-l", str(pg), pdf], capture_output=True, text=True,
                       errors="replace")
    box = lambda name: re.search(r"Page\s+%d %s:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)" % (pg, name), r.stdout)
    rot = re.search(r"Page\s+%d rot:\s+(-?\d+)" % pg, r.stdout)
    offset = (0.0, 0.0)
    if box("MediaBox") and box("CropBox"):
        media = tuple(map(float, box("MediaBox").groups())) + (int(rot.group(1)) % 360 if rot else 0,)
        crop = tuple(map(float, box("CropBox").groups())) + media[4:]
        offset = tuple(a - b for a, b in zip(from_page(media, *crop[:2]), from_page(crop, *crop[:2])))
    at = {i: n for n, i in enumerate(idx)}
    job = {"page": pg, "res": res, "tol": tol, "offset": offset, "words": [list(words[i][2:6]) + [words[i][1]] for i in idx],
           "pairs": [[at[i], at[j]] for i, j in pairs]}
    js, jf = os.path.join(d, "ink.js"), os.path.join(d, "ink%d.json" % pg)
    with open(js, "w") as fh:
        fh.write(INK_JS)
    with open(jf, "w") as fh:
        json.dump(job, fh)
    try:
        r = subprocess.run(["mutool", "run", js, pdf, jf], capture_output=True, text=True, errors="replace",
                           timeout=TIMEOUT)
        text = r.stdout
    except subprocess.TimeoutExpired:
        text = ""
    out = {ij: None for ij in pairs}
    for line in text.splitlines():
        v = line.split()
        if len(v) == 5 and all(x.isdigit() for x in v):
            a, b, meets, ga, gb = map(int, v)
            if a < len(idx) and b < len(idx):
                out[(idx[a], idx[b])] = (meets > 0) if ga and gb else None
    return out


def page_frames(pdf, pages):
    """[(x0, y0, x1, y1, rotate)] of each page: its media box in page space,
    which pdftotext measures from (its top left corner as shown), and its
    turn. A box need not start at 0, 0 (/MediaBox [0 0 612 -792]). pages:
    bbox_words()'s sizes, for a page pdfinfo does not give."""
    r = subprocess.run(["pdfinfo", "-box", "-f", "1", "-l", "1000000", pdf], capture_output=True, text=True,
                       errors="replace")
    boxes, rot = {}, {}
    for m in re.finditer(r"Page\s+(\d+) MediaBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)", r.stdout):
        boxes[int(m.group(1))] = tuple(map(float, m.group(2, 3, 4, 5)))
    for m in re.finditer(r"Page\s+(\d+) rot:\s+(-?\d+)", r.stdout):
        rot[int(m.group(1))] = int(m.group(2)) % 360
    return [boxes[k] + (rot.get(k, 0),) if k in boxes else (0, 0, w, h, 0) for k, (w, h) in enumerate(pages, 1)]


def to_page(frame, dx, dy):
    """A point pdftotext gives (from the shown page's top left corner) in
    page space."""
    x0, y0, x1, y1, rot = frame
    if rot == 90:
        return x0 + dy, y0 + dx
    if rot == 180:
        return x1 - dx, y0 + dy
    if rot == 270:
        return x1 - dy, y1 - dx
    return x0 + dx, y1 - dy


def from_page(frame, x, y):
    """A point of page space as pdftotext gives it (to_page undone)."""
    x0, y0, x1, y1, rot = frame
    if rot == 90:
        return y - y0, x - x0
    if rot == 180:
        return x1 - x, y - y0
    if rot == 270:
        return y1 - y, x1 - x
    return x - x0, y1 - y


G_RE = re.compile(r'<g unicode="([^"]*)"[^>]*? x="([-\d.e]+)" y="([-\d.e]+)"')


def invisible_words(pdf, words, pages):
    """Indices of the words of `pages` that are drawn invisibly (text render
    mode 3, as OCR layers and hidden form text are): a word whose first
    letter is a glyph mutool trace lists as ignored text at its start."""
    out = set()
    for pg in pages:
        r = subprocess.run(["mutool", "trace", pdf, str(pg)], capture_output=True, text=True, errors="replace")
        starts = []
        ctm = None
        for line in r.stdout.splitlines():
            m = re.match(r'\s*<ignore_text transform="([^"]+)"', line)
            if m:
                ctm = [float(v) for v in m.group(1).split()]
                continue
            if "</ignore_text>" in line:
                ctm = None
                continue
            g = G_RE.search(line) if ctm else None
            if g:
                x, y = float(g.group(2)), float(g.group(3))
                a, b, c, d, e, f = ctm
                starts.append((html.unescape(g.group(1)).upper(), a * x + c * y + e, b * x + d * y + f))
        at = collections.defaultdict(list)
        for ch, px, py in starts:
            at[int(px)].append((ch, px, py))
        for i, (p, t, x0, y0, x1, y1) in enumerate(words):
            if p != pg or not t or not at:
                continue
            near = at.get(int(x0 - 0.6), []) + (at.get(int(x0 + 0.6), []) if int(x0 + 0.6) != int(x0 - 0.6) else [])
            if any(ch == t[0].upper() and abs(px - x0) < 0.6 and y0 - 0.5 <= py <= y1 + 0.5 for ch, px, py in near):
                out.add(i)
    return out


# a turned box's Object carries its Angle after the OID
BOX_RE = re.compile(r'<Object Type="Group" Subtype="Text" OID="([^"]+)"([^>]*)>\s*<Quad>(.*?)</Quad>', re.S)
ANGLE_RE = re.compile(r'Angle="([-\d.e]+)"')
POINT_RE = re.compile(r'Name="(\w+)" X="([-\d.e]+)" Y="([-\d.e]+)"')


def page_boxes(res):
    """{page: {oid: (x0, y0, x1, y1, tl, angle)}} of the "Edit Page" results in
    res, the page the n-th result's StartPage gave (from its command file), the
    box by its corners' extent in page space, tl its top left corner, angle its
    turn in degrees (anticlockwise; 0 upright)."""
    out = {}
    for m in re.finditer(r'<Result Name="Edit Page"[^>]*>(.*?)</Result>', res, re.S):
        boxes = {}
        for b in BOX_RE.finditer(m.group(1)):
            pts = {n: (float(x), float(y)) for n, x, y in POINT_RE.findall(b.group(3))}
            if len(pts) < 4:
                continue
            xs = [q[0] for q in pts.values()]
            ys = [q[1] for q in pts.values()]
            a = ANGLE_RE.search(b.group(2))
            boxes[b.group(1)] = (min(xs), min(ys), max(xs), max(ys), pts.get("TL"), float(a.group(1)) if a else 0.0)
        out[len(out)] = boxes
    return out


def warned_boxes(res):
    """The boxes a result's warnings name, each with how far its text may
    reach past its frame: {(page, left, top) or oid: (down, sideways)}.
    "Overset by N points ... in the text box at X, Y": N down; "Overflow: ...
    runs past its sides": half the box's width each side; "Overset: n lines
    ... not shown", "Clipped" and a box another's text is named printing
    over ("... of the text box at X, Y", its page the warning's): none."""
    out = {}
    for m in re.finditer(r'<(?:Detail|Error)[^>]*>(.*?)</(?:Detail|Error)>', res, re.S):
        t = html.unescape(m.group(1))
        keys = []
        for b in re.finditer(r"text box at (-?\d+), (-?\d+)(?: on page (\d+))?", t):
            if b.group(3):
                keys.append((int(b.group(3)), int(b.group(1)), int(b.group(2))))
                continue
            # a box named without its page ("prints over the text … of the
            # text box at X, Y") is on the page the warning named before it;
            # a size reduced to fit names a box whose text fits
            before = re.findall(r"on page (\d+)", t[:b.start()])
            if before and not t.startswith("Font size reduced"):
                keys.append((int(before[-1]), int(b.group(1)), int(b.group(2))))
        keys += re.findall(r"text box ([A-Za-z0-9]+-[A-Za-z0-9]+)", t)
        reach = (0.0, 0.0)
        for amount, pg, x, y, oid in re.findall(
                r"Overset by ([\d.]+) points on page (\d+) in the text box at (-?\d+), (-?\d+)"
                r"(?: \(([A-Za-z0-9]+-[A-Za-z0-9]+)[;)])?", t):
            out[(int(pg), int(x), int(y))] = (float(amount), 0.0)
            # the box by its id too: its place is its frame's left and top
            # before the edit, which a turned box's own top left corner
            # (set anew turned with its lines) no longer is
            if oid:
                out[oid] = (float(amount), 0.0)
        if t.startswith("Overflow"):
            reach = (0.0, 0.5)
        for k in keys:
            out.setdefault(k, reach)
    return out


def unwarned_overprints(words, frames, pairs, instances, after, res, texts=None, by_extent=False):
    """How many of the new overprinting pairs have no word in a box that a
    warning of res names. after: the boxes as the edit left them (page ->
    oid -> extent; a box grows downwards as it is turned, its top left
    corner, which the warnings give, stays); frames: page_frames() of the output, where its
    words are placed in page space. A word belongs to each box whose extent
    holds its middle, a warned box's extent taken as far as its warning says
    its text reaches past it; a word in none, to the nearest box within 3
    points.
    texts, when given (page -> oid -> the box's text as the edit left it,
    upper-cased, blanks taken out): a word belongs only to boxes whose text
    holds it. A box's frame does not follow its lines: a turned label's
    line grown along itself, or a formula's piece grown sideways, runs out
    of its frame into a neighbour's, where the word is not the neighbour's;
    such a word goes to the nearest box whose text holds it within 50 points
    of the word's box.
    by_extent: a warning's "at X, Y" is also taken as the box's corner in
    the engine's own frame, the left and top of its extent in page space
    (a turned box's top left corner of its own lies elsewhere).
    Returns the count, the boxes of the unwarned pairs and the unwarned
    pairs (key -> count)."""
    named = warned_boxes(res)
    def warning(pg, oid):
        if oid in named:
            return named[oid]
        b = after.get(pg, {}).get(oid)
        if not b or not b[4]:
            return None
        for x, y in [b[4]] + ([(b[0], b[3])] if by_extent else []):
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    k = (pg, int(round(x)) + dx, int(round(y)) + dy)
                    if k in named:
                        return named[k]
        return None
    def boxes_of(pg, w, by_text=True):
        cx, cy = to_page(frames[pg - 1], (w[2] + w[4]) / 2, (w[3] + w[5]) / 2)
        held = texts.get(pg) if texts is not None and by_text else None
        word = re.sub(r"\s+", "", w[1].upper())
        holds = lambda oid: held is None or oid not in held or word in held[oid]
        inside, near, holder = [], (3.0, None), (50.0, None)
        for oid, (x0, y0, x1, y1, _, angle) in after.get(pg, {}).items():
            reach = warning(pg, oid)
            if reach:
                # down and along the box's lines as it is turned: a label
                # turned a quarter runs its overset text along the page's x
                turn = round(angle / 90.0) % 4
                if turn % 2 == 0:
                    down, along = (y0, y1), (x0, x1)
                else:
                    down, along = (x0, x1), (y0, y1)
                lo, hi = down
                if turn in (0, 3):
                    lo -= reach[0]
                else:
                    hi += reach[0]
                a0, a1 = along
                a0, a1 = a0 - reach[1] * (a1 - a0), a1 + reach[1] * (a1 - a0)
                if turn % 2 == 0:
                    x0, x1, y0, y1 = a0, a1, lo, hi
                else:
                    x0, x1, y0, y1 = lo, hi, a0, a1
            d = max(x0 - cx, cx - x1, 0) + max(y0 - cy, cy - y1, 0)
            if not holds(oid):
                continue
            if d <= 0:
                inside.append(oid)
            elif d < near[0]:
                near = (d, oid)
            if held is not None and oid in held:
                # from the word's nearer end: a long word's middle stands far
                x0w, y0w = to_page(frames[pg - 1], w[2], w[3])
                x1w, y1w = to_page(frames[pg - 1], w[4], w[5])
                dw = max(x0 - max(x0w, x1w), min(x0w, x1w) - x1, 0) + max(y0 - max(y0w, y1w), min(y0w, y1w) - y1, 0)
                if dw < holder[0]:
                    holder = (dw, oid)
        if held is not None and not any(word in t for t in held.values()):
            # no box's text holds it as pdftotext split it: by place alone
            return boxes_of(pg, w, False)
        if inside:
            return inside
        if near[1]:
            return [near[1]]
        return [holder[1]] if holder[1] else []
    count, where, keys = 0, collections.Counter(), {}
    for (pg, a, b), k in pairs.items():
        # which of the key's instances are the new ones is not known: a pair
        # is taken as warned when any box of any instance is
        hits = set()
        for i, j in instances.get((pg, a, b), []):
            hits.update(boxes_of(pg, words[i]))
            hits.update(boxes_of(pg, words[j]))
        if not any(warning(pg, o) for o in hits):
            count += k
            where[(pg, ",".join(sorted(hits)) or "no box")] += k
            keys[(pg, a, b)] = k
    return count, where, keys


def outside(words, pages):
    n = 0
    for p, t, x0, y0, x1, y1 in words:
        w, h = pages[p - 1]
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        # pdftotext may give a turned page's words in either orientation
        if (cx < -1 or cy < -1 or cx > w + 1 or cy > h + 1) and (cx < -1 or cy < -1 or cx > h + 1 or cy > w + 1):
            n += 1
    return n


def run_server(server, d, commands, infile="in.pdf", name="cmd"):
    xml = ("<PelmorServer><Input><File>%s</File></Input><Commands>\n%s\n</Commands></PelmorServer>\n"
           % (infile, "\n".join(commands)))
    with open(os.path.join(d, name + ".xml"), "w") as f:
        f.write(xml)
    t = time.time()
    try:
        p = subprocess.run([server, name + ".xml", "-o", name + ".res.xml"], cwd=d, capture_output=True,
                           timeout=TIMEOUT)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        rc = "TIMEOUT"
    el = time.time() - t
    try:
        res = open(os.path.join(d, name + ".res.xml"), errors="replace").read()
    except OSError:
        res = ""
    return rc, el, res


def statuses(res):
    """[(command, [status, ...], [detail, ...])] from a results file."""
    out = []
    for m in re.finditer(r'<Result Name="([^"]*)"[^>]*>(.*?)</Result>', res, re.S):
        body = m.group(2)
        st = re.findall(r"<Status>([^<]*)</Status>", body)
        det = re.findall(r"<Detail[^>]*>(.*?)</Detail>", body, re.S) + re.findall(r"<Error[^>]*>(.*?)</Error>", body, re.S)
        out.append((m.group(1), st, [html.unescape(x.strip())[:160] for x in det]))
    return out


def esc(s):
    return html.escape(s, quote=True)


def pick_words(words):
    """The most frequent words of 4+ letters (letters only), most frequent first."""
    c = collections.Counter(t for _, t, *_ in words if re.fullmatch(r"[A-Za-z]{4,}", t))
    return [w for w, _ in c.most_common(10)]


def first_text_box(res):
    """OIDs of text boxes of an Edit Page result, in page order."""
    return re.findall(r'<Object Type="Group" Subtype="Text" OID="([^"]+)"', res)


def copy_text(res):
    m = re.findall(r"<Text>(.*?)</Text>", res, re.S)
    return [html.unescape(x) for x in m]


class Job:
    def __init__(self, name):
        self.name = name
        self.expect = None   # Counter of words expected in the output
        self.allow_missing = collections.Counter()  # words that may go (deleted box)
        self.note = ""


def cancel_hyphens(lost, extra):
    """Takes out of lost and extra a word hyphenated at a line end on one side
    and whole on the other (a reflowed paragraph joins or breaks words anew)."""
    for a, b in ((lost, extra), (extra, lost)):
        heads = [t for t in list(a) if t.endswith("-") and len(t) > 1]
        for h in heads:
            stem = h[:-1]
            for whole in [w for w in list(b) if w.startswith(stem) and len(w) > len(stem)]:
                tail = whole[len(stem):]
                while a[h] > 0 and a[tail] > 0 and b[whole] > 0:
                    a[h] -= 1
                    a[tail] -= 1
                    b[whole] -= 1
    for c in (lost, extra):
        for k in [k for k, v in c.items() if v <= 0]:
            del c[k]


def glued_words(lost, extra, expect):
    """[(lost word, extra word)]: each lost word found run together with
    another word of the text in an extra one, the two one after the other
    ("law.That" for "law." and "That"). A compound a line's end parted at
    its own hyphen ("free-" over "software") or a word hyphenated there
    ("proper-" over "ty.") whole again runs no words together, nor is a lost
    word found inside another by chance ("ing" in "According")."""
    vocab = {t for t, k in expect.items() if k > 0}
    out = []
    for t in lost:
        for e in extra:
            if e == t or t not in e:
                continue
            if e.startswith(t) and e[len(t):] in vocab:
                a, b = t, e[len(t):]
            elif e.endswith(t) and e[:-len(t)] in vocab:
                a, b = e[:-len(t)], t
            else:
                continue
            if a not in vocab or a.endswith(("-", "\u2010")) or a + "-" in vocab:
                continue
            out.append((t, e))
            break
    return out


def tokens(words):
    return collections.Counter(t for _, t, *_ in words)


def sub_tokens(cnt, pattern, repl):
    out = collections.Counter()
    rx = re.compile(pattern)
    n = 0
    for t, k in cnt.items():
        new, m = rx.subn(repl, t)
        n += m * k
        for piece in new.split():
            out[piece] += k
    return out, n


def replace_cmd(frm, to, whole=True, regexp=False, pages=None):
    opts = "<MatchCase>1</MatchCase>" + ("<WholeWords>1</WholeWords>" if whole else "") + \
           ("<UseRegExp>1</UseRegExp>" if regexp is True else "") + \
           ("<UseWildcards>1</UseWildcards>" if regexp == "wild" else "")
    rng = "" if not pages else "<StartPage>%d</StartPage><EndPage>%d</EndPage>" % pages
    return ('<Command Name="Replace Text">%s%s<Replace><From><Text>%s</Text></From><To><Text>%s</Text></To>'
            '</Replace></Command>' % (rng, opts, esc(frm), esc(to)))


def audit_file(server, out, f, only=None):
    # A file given by its path keeps its job folder in OUTDIR too, never
    # beside the file.
    base = os.path.join(out, re.sub(r"\.pdf$", "", os.path.basename(f)))
    os.makedirs(base, exist_ok=True)
    src = os.path.join(CORPUS, f)
    in_words, in_pages = bbox_words(src)
    in_tok = tokens(in_words)
    # The translate job's output is upper-cased: its pairs are keyed so
    in_inst, in_inst_up = collections.defaultdict(list), collections.defaultdict(list)
    in_over = overprints(in_words, in_inst)
    in_words_up = [(p, t.upper(), *r) for p, t, *r in in_words]
    in_over_up = overprints(in_words_up, in_inst_up)
    # How far each subscript of the input reached into its neighbour: a
    # reflow sets another word beside it, a pair of words new to the
    # input where nothing reaches further than it did.
    in_reach, in_reach_up = small_reach(in_words, in_inst), small_reach(in_words_up, in_inst_up)
    in_out = outside(in_words, in_pages)
    cand = pick_words(in_words)
    rows = []
    if not cand:
        rows.append((f, "-", "no words", "", "", "", "", "", "", "", "", ""))
        return rows
    w1 = cand[0]
    w2 = cand[1] if len(cand) > 1 else cand[0]
    size_in = os.path.getsize(src)

    def job_dir(name):
        d = os.path.join(base, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        shutil.copy(src, os.path.join(d, "in.pdf"))
        return d

    def check(name, d, rc, el, res, expect, allow=collections.Counter(), outpdf="out.pdf", note="", upper=False,
              boxes=None):
        st = statuses(res)
        warn = ["%s:%s%s" % (c, "/".join(s), (" [" + "; ".join(x)[:200] + "]") if x else "")
                for c, s, x in st if any(v != "OK" for v in s)]
        p = os.path.join(d, outpdf)
        if not os.path.exists(p):
            rows.append((f, name, "NO OUTPUT", rc, "%.1f" % el, "", "", "", "", "", " | ".join(warn), ""))
            return
        ow, op = bbox_words(p)
        ot = tokens(ow)
        if upper:
            ot = collections.Counter({k.upper(): 0 for k in ot}) + collections.Counter()
            for k, v in tokens(ow).items():
                ot[k.upper()] += v
        lost = expect - ot - allow
        extra = ot - expect
        cancel_hyphens(lost, extra)
        glued_at = glued_words(lost, extra, expect)
        glued = len(glued_at)
        # letters lost, blind to where pdftotext splits words
        def letters(c):
            out = collections.Counter()
            for t, k in c.items():
                for ch in t:
                    if ch.isalnum():
                        out[ch] += k
            return out
        lostch = sum((letters(expect - allow) - letters(ot)).values())
        inst = collections.defaultdict(list)
        # the translate job's words are keyed upper-cased on both sides (the
        # text it does not translate, as a field's value, keeps its case)
        oo = overprints([(p, t.upper(), *r) for p, t, *r in ow] if upper else ow, inst)
        new_over = oo - (in_over_up if upper else in_over)
        unwarned, unwarned_at = "", collections.Counter()
        if new_over:
            # a pair with a word no one sees is no overprint: of a key, no
            # more are new than it has pairs of seen words
            hidden = invisible_words(p, ow, sorted({k[0] for k in new_over}))
            for k in list(new_over) if hidden else []:
                inst[k] = [ij for ij in inst[k] if ij[0] not in hidden and ij[1] not in hidden]
                new_over[k] = min(new_over[k], len(inst[k]))
            new_over += collections.Counter()
        if new_over:
            # a subscript over or under a word of the next line (small_of)
            # whose boxes share less than half its height, as much as the
            # same word's shared with a word next to it on that page of the
            # input (within 0.05), is no new overprint: the reflow only set
            # another word under it (a subscript's box reaches a third
            # into the line below, as its figure never does)
            reach, words_now = (in_reach_up, [(p, t.upper(), *r) for p, t, *r in ow]) if upper else (in_reach, ow)
            for k in list(new_over):
                kept = []
                for i, j in inst[k]:
                    sm = small_of(words_now[i], words_now[j])
                    if not (sm and sm[1] < 0.5 and
                            any(abs(sm[1] - r) <= 0.05 for r in reach.get((sm[0][0], sm[0][1]), ()))):
                        kept.append((i, j))
                inst[k] = kept
                new_over[k] = min(new_over[k], len(kept))
            new_over += collections.Counter()
        if new_over:
            # a symbol font's tall box reaching below its baseline into the
            # next line's word, where only that word draws (ink_of_short_only),
            # is no overprint: a font's bounding box is not its ink
            words_now = [(p, t.upper(), *r) for p, t, *r in ow] if upper else ow
            for k in list(new_over):
                kept = [(i, j) for i, j in inst[k] if not ink_of_short_only(p, words_now[i], words_now[j])]
                inst[k] = kept
                new_over[k] = min(new_over[k], len(kept))
            new_over += collections.Counter()
        inked, inked_at = "", []
        if boxes and new_over:
            after, texts = boxes(sorted({k[0] for k in new_over}))
            frames = page_frames(p, op)
            unwarned, unwarned_at, _ = unwarned_overprints(ow, frames, new_over, inst, after, res, texts)
            # of the pairs no warning names, tying a turned box's warning
            # by its corner in the engine's frame, those whose glyphs' ink
            # meets: pdftotext's boxes are the fonts' bodies, not the ink
            _, _, keys = unwarned_overprints(ow, frames, new_over, inst, after, res, texts, by_extent=True)
            meets = {}
            for pg in sorted({k[0] for k in keys}):
                ij = sorted({ij for k in keys if k[0] == pg for ij in inst[k]})
                meets.update(ink_meets(p, d, pg, ow, ij))
            inked = 0
            for k, n in sorted(keys.items()):
                met = [ij for ij in inst[k] if meets.get(ij) is not False]
                inked += min(n, len(met))
                # each pair's words with their boxes, and whether ink meets
                inked_at.append([k[0], k[1], k[2], n, min(n, len(met)),
                                 [[list(ow[i][2:6]), list(ow[j][2:6]), meets.get((i, j))] for i, j in inst[k]]])
        elif boxes:
            unwarned, inked = 0, 0
        ratio = os.path.getsize(p) / max(1, size_in)
        with open(os.path.join(d, "check.json"), "w") as fh:
            json.dump({"lost": lost.most_common(60), "extra": extra.most_common(60),
                       "glued": glued_at[:200],
                       "new_overprints": [list(k) + [v] for k, v in new_over.most_common(60)],
                       "unwarned_overprints": [list(k) + [v] for k, v in unwarned_at.most_common(60)],
                       # the unwarned pairs, with how many of them are inked
                       "unwarned_ink": inked_at[:200],
                       "statuses": st, "note": note}, fh, indent=1)
        rows.append((f, name, "ok" if rc == 0 else "rc=%s" % rc, "%d/%d" % (sum(lost.values()), lostch), sum(extra.values()),
                     glued, sum(new_over.values()), unwarned, outside(ow, op) - in_out, "%.2f" % ratio,
                     ("%.1fs " % el) + note + (" | " if warn else "") + " | ".join(warn), inked))

    def boxes_after(d, edit_cmds):
        """A function giving, for a list of pages, the text boxes of those
        pages as the edit leaves them (the edit run again, each page then
        listed), and each box's text (upper-cased, blanks taken out:
        pdftotext's words are found in it), read in a third run."""
        def boxes(pages):
            eds = ['<Command Name="Edit Page"><StartPage>%d</StartPage></Command>' % p for p in pages]
            _, _, r1 = run_server(server, d, edit_cmds + eds, name="boxes")
            b1 = page_boxes(r1)
            # the edit's own Edit Page results come first
            skip = sum('Name="Edit Page"' in c for c in edit_cmds)
            after = {p: b1.get(skip + k, {}) for k, p in enumerate(pages)}
            cmds, order = list(edit_cmds), []
            for p in pages:
                cmds.append('<Command Name="Edit Page"><StartPage>%d</StartPage></Command>' % p)
                for oid in after[p]:
                    cmds.append('<Command Name="Copy Text" OID="%s" Pos="0" GlyphCount="1000000"/>' % oid)
                    order.append((p, oid))
            _, _, r2 = run_server(server, d, cmds, name="texts")
            got = re.findall(r'<Result Name="Copy Text"[^>]*>(.*?)</Result>', r2, re.S)
            texts = collections.defaultdict(dict)
            if len(got) == len(order):
                for (p, oid), body in zip(order, got):
                    t = copy_text(body)
                    texts[p][oid] = re.sub(r"\s+", "", t[0].upper()) if t else ""
            return after, (texts if len(got) == len(order) else None)
        return boxes

    def want(name):
        return only is None or name in only

    # 1-3: Replace longer / shorter / regular expression, whole document.
    for name, frm, to, whole, regexp, pat, rep in [
        ("repl-longer", w1, w1 + "extra", True, False, r"\b%s\b" % re.escape(w1), w1 + "extra"),
        ("repl-shorter", w1, w1[:2], True, False, r"\b%s\b" % re.escape(w1), w1[:2]),
        ("repl-wild", w2[0] + "?" + w2[2:], "Wx" + w2.upper(), True, "wild",
         r"\b%s\S%s\b" % (re.escape(w2[0]), re.escape(w2[2:])), "Wx" + w2.upper()),
    ]:
        if not want(name):
            continue
        d = job_dir(name)
        rc, el, res = run_server(server, d, [replace_cmd(frm, to, whole, regexp),
                                             '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        expect, n = sub_tokens(in_tok, pat, rep)
        rep_count = re.findall(r"<Replaced>(\d+)</Replaced>", res)
        check(name, d, rc, el, res, expect, note="%s->%s py=%d srv=%s" % (frm, to, n, ",".join(rep_count)))

    # 4: Translate Export, then Import 30 % longer, upper-cased units.
    if want("translate"):
        d = job_dir("translate")
        rc, el, res = run_server(server, d, ['<Command Name="Translate Export"><File>t.xlf</File></Command>'],
                                 name="export")
        xlf = open(os.path.join(d, "t.xlf"), encoding="utf-8-sig", errors="replace").read() \
            if os.path.exists(os.path.join(d, "t.xlf")) else ""
        src_tok, tgt_tok = collections.Counter(), collections.Counter()
        units = 0

        def make_target(m):
            nonlocal units
            units += 1
            raw = m.group(2)
            plain = html.unescape(re.sub(r"<[^>]*>", "", raw))
            ws = plain.split()
            add = []
            while len(" ".join(ws + add)) < 1.3 * len(plain) and ws:
                add.append(ws[len(add) % len(ws)])
            # upper-case the text between the inline tags, keep the tags
            up = re.sub(r"(^|>)([^<]*)", lambda t: t.group(1) + esc(html.unescape(t.group(2)).upper()), raw)
            t = up + ((" " + esc(" ".join(add).upper())) if add else "")
            for x in ws:
                src_tok[x] += 1
            for x in (plain.upper() + " " + " ".join(add).upper()).split():
                tgt_tok[x] += 1
            return m.group(1) + "<target>" + t + "</target>"

        new = re.sub(r"(<source>(.*?)</source>\s*)<target\s*/>", make_target, xlf, flags=re.S)
        with open(os.path.join(d, "t2.xlf"), "w", encoding="utf-8") as fh:
            fh.write(new)
        rc, el2, res = run_server(server, d, ['<Command Name="Translate Import"><File>t2.xlf</File></Command>',
                                              '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        # pdftotext splits differently from the units; compare as upper case.
        up = collections.Counter()
        for t, k in in_tok.items():
            up[t.upper()] += k
        src_up = collections.Counter()
        for k, v in src_tok.items():
            src_up[k.upper()] += v
        expect = up - src_up + tgt_tok

        boxes = boxes_after(d, ['<Command Name="Translate Import"><File>t2.xlf</File></Command>'])
        check("translate", d, rc, el + el2, res, expect, note="units=%d" % units, upper=True, boxes=boxes)

    # 5: Export and save with no edit: page text unchanged.
    if want("export-save"):
        d = job_dir("export-save")
        rc, el, res = run_server(server, d, ['<Command Name="Translate Export"><File>t.xlf</File></Command>',
                                             '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        check("export-save", d, rc, el, res, in_tok)

    # Text box commands on the first page that has a text box with text.
    d0 = os.path.join(base, "probe")
    os.makedirs(d0, exist_ok=True)
    shutil.copy(src, os.path.join(d0, "in.pdf"))
    page, oid, text = None, None, ""
    for pg in range(1, min(len(in_pages), 4) + 1):
        rc, el, res = run_server(server, d0, ['<Command Name="Edit Page"><StartPage>%d</StartPage></Command>' % pg],
                                 name="probe%d" % pg)
        oids = first_text_box(res)
        best = None
        for o in oids[:30]:
            rc, el, r2 = run_server(server, d0, [
                '<Command Name="Edit Page"><StartPage>%d</StartPage></Command>' % pg,
                '<Command Name="Copy Text" OID="%s" Pos="0" GlyphCount="1000000"/>' % o], name="copy")
            t = copy_text(r2)
            t = t[0] if t else ""
            if len(t.split()) >= 3 and (best is None or len(t) > len(best[1])):
                best = (o, t)
        if best:
            page, oid, text = pg, best[0], best[1]
            break
    if oid is None:
        rows.append((f, "textbox", "no text box found", "", "", "", "", "", "", "", "", ""))
        return rows
    edit = '<Command Name="Edit Page"><StartPage>%d</StartPage></Command>' % page
    box_tok = collections.Counter(text.split())
    para = text.split("\n")[0]

    # 6: Set Font Size x2 on the box's first paragraph.
    if want("fontsize2x"):
        d = job_dir("fontsize2x")
        rc, el, res = run_server(server, d, [edit, '<Command Name="Get Text Attribs" OID="%s" Pos="0" GlyphCount="1">'
                                             '<Key Name="FontSize"/></Command>' % oid], name="attr")
        m = re.search(r'<Key Name="FontSize"[^>]*>([\d.]+)</Key>', res)
        size = float(m.group(1)) if m else 10.0
        setsize = ('<Command Name="Set Font Size" OID="%s" Pos="0" GlyphCount="%d"><FontSize>%g</FontSize></Command>'
                   % (oid, len(para), 2 * size))
        rc, el, res = run_server(server, d, [edit, setsize, '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        check("fontsize2x", d, rc, el, res, in_tok, note="p%d %s size %g->%g para %d chars" % (page, oid, size, 2 * size, len(para)),
              boxes=boxes_after(d, [edit, setsize]))

    # 7: Insert Text at the box's start.
    if want("insert"):
        d = job_dir("insert")
        ins = "Zorblat quixotic marmalade "
        rc, el, res = run_server(server, d, [
            edit, '<Command Name="Insert Text" OID="%s" Pos="0"><Text>%s</Text></Command>' % (oid, ins),
            '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        # the first word of the box may be joined to the last inserted one
        check("insert", d, rc, el, res, in_tok + collections.Counter(ins.split()), note="p%d %s" % (page, oid))

    # 8: DeleteObject of the box.
    if want("delete"):
        d = job_dir("delete")
        rc, el, res = run_server(server, d, [edit, '<Command Name="DeleteObject"><OID>%s</OID></Command>' % oid,
                                             '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        check("delete", d, rc, el, res, in_tok, allow=box_tok, note="p%d %s" % (page, oid))
        # the box's words must be gone
        p = os.path.join(d, "out.pdf")
        if os.path.exists(p):
            ow, _ = bbox_words(p)
            pw = tokens(w for w in ow if w[0] == page)
            iw = tokens(w for w in in_words if w[0] == page)
            left = sum(((iw - (iw - box_tok)) & pw).values())
            rows[-1] = rows[-1][:10] + (rows[-1][10] + " box-words-left=%d/%d" % (left, sum(box_tok.values())),) + \
                rows[-1][11:]

    # 9: TransformOID (move) then Replace on that page.
    if want("move-replace"):
        d = job_dir("move-replace")
        rc, el, res = run_server(server, d, [
            edit, '<Command Name="TransformOID"><OID>%s</OID><Matrix>1 0 0 1 10 -10</Matrix></Command>' % oid,
            replace_cmd(w1, w1 + "extra", pages=(page, page)),
            '<Command Name="SavePDF"><File>out.pdf</File></Command>'])
        other = collections.Counter(t for p, t, *_ in in_words if p != page)
        on = collections.Counter(t for p, t, *_ in in_words if p == page)
        e_on, n = sub_tokens(on, r"\b%s\b" % re.escape(w1), w1 + "extra")
        check("move-replace", d, rc, el, res, other + e_on, note="p%d %s" % (page, oid))

    # 10: Save, reopen, edit again.
    if want("reopen"):
        d = job_dir("reopen")
        rc, el, res = run_server(server, d, [replace_cmd(w1, w1 + "one"),
                                             '<Command Name="SavePDF"><File>mid.pdf</File></Command>'], name="first")
        r0, _, pres = run_server(server, d, [edit], infile="mid.pdf", name="probe")
        oids2 = first_text_box(pres)
        oid2 = oids2[0] if oids2 else oid
        for o in oids2[:30]:
            _, _, r2 = run_server(server, d, [edit, '<Command Name="Copy Text" OID="%s" Pos="0" GlyphCount="1000000"/>' % o],
                                  infile="mid.pdf", name="copy")
            t = copy_text(r2)
            if t and len(t[0].split()) >= 3:
                oid2 = o
                break
        rc2, el2, res2 = run_server(server, d, [edit,
                                                '<Command Name="Insert Text" OID="%s" Pos="0"><Text>Zorblat </Text></Command>' % oid2,
                                                replace_cmd(w2, w2 + "two"),
                                                '<Command Name="SavePDF"><File>out.pdf</File></Command>'],
                                    infile="mid.pdf", name="second")
        e, _ = sub_tokens(in_tok, r"\b%s\b" % re.escape(w1), w1 + "one")
        e, _ = sub_tokens(e, r"\b%s\b" % re.escape(w2), w2 + "two")
        e["Zorblat"] += 1
        check("reopen", d, rc if rc != 0 else rc2, el + el2, res + res2, e, note="p%d %s" % (page, oid2))
    return rows


def main():
    server, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    files = [a for a in sys.argv[3:] if not a.startswith("--")] or DEFAULT_FILES
    only = None
    for a in sys.argv[3:]:
        if a.startswith("--only="):
            only = set(a[7:].split(","))
    os.makedirs(out, exist_ok=True)
    allrows = []
    for f in files:
        try:
            rows = audit_file(server, out, f, only)
        except Exception as e:  # a fault of this script must not stop the run
            rows = [(f, "-", "SCRIPT ERROR %r" % e, "", "", "", "", "", "", "", "", "")]
        for r in rows:
            print("\t".join(map(str, r)), flush=True)
        allrows += rows
    with open(os.path.join(out, "summary.tsv"), "w") as fh:
        fh.write("file\tjob\trun\tlost(words/letters)\textra\tglued\tnew_overprints\tunwarned_overprints\tnew_outside\tsize_ratio\tnotes\tunwarned_inked\n")
        for r in allrows:
            fh.write("\t".join(map(str, r)) + "\n")
    total = lambda c: sum(r[c] for r in allrows if len(r) > 11 and isinstance(r[c], int))
    print("total\tunwarned_overprints %d\tunwarned_inked %d" % (total(7), total(11)), flush=True)


if __name__ == "__main__":
    main()
