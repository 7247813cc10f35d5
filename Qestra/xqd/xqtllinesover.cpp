#include "Qestra/xqd/xqtllinesover.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqtldrawnover.h"

namespace kyv::Qestra {
namespace {

// Set by tests only; at 0 the usual bound holds.
int64_t g_testLinePairBound = 0;

// A line's glyphs and the rectangle they span: only lines whose spans
// meet can hold glyphs that print over each other, and a column's lines
// mostly meet only the lines next to them.
struct Line {
  const XQTextLine* line = nullptr;
  XQRect span{};
  float widest = 0;
  size_t begin = 0, end = 0;  // its glyphs in `glyphs`
};

// The check's lists, kept from one box to the next: it runs on every box a
// replace touches, before and after the change.
constexpr size_t kMaxKeptGlyphs = size_t(1) << 18;
struct LinesOverBuffers {
  XQGalleyInk ink;
  std::vector<XQRect> glyphs;
  std::vector<uint32_t> codes;
  std::vector<size_t> order;
  std::vector<Line> lines;
  std::vector<size_t> byBottom;
};

LinesOverBuffers& Kept() {
  thread_local LinesOverBuffers kept;
  return kept;
}

// A huge box's lists are not kept for the next.
void Trim(LinesOverBuffers& kept) {
  if (kept.glyphs.capacity() > kMaxKeptGlyphs || kept.ink.glyphs.capacity() > kMaxKeptGlyphs) kept = LinesOverBuffers{};
}

// The unit direction a line's glyphs run in (their baseline, from the
// first inked glyph's corners); false for a line without one.
bool LineDirection(const XQTextLine* l, float* dx, float* dy) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const XQPoint* q = c->header.quad;
    const float x = q[3].x - q[0].x, y = q[3].y - q[0].y;
    const float len = std::sqrt(x * x + y * y);
    if (!(len > 0.01f)) continue;
    *dx = x / len;
    *dy = y / len;
    return true;
  }
  return false;
}

// Lines set turned on the page (a frame rotated by some degrees) stand
// one under another across their own direction: their glyphs' page boxes,
// each grown to hold a turned glyph, reach far into the next line's. Where
// every line of the box runs one way that is not across the page, each
// glyph is taken as a box in the lines' own coordinates (along them and
// up from them), and the spans with it. False where the lines run across
// the page, run different ways, or a glyph's corners are not to be had:
// the boxes stay as read.
bool TurnToLines(const XQGalleyInk& ink, LinesOverBuffers& kept) {
  if (ink.lines.empty()) return false;
  float dx = 0, dy = 0;
  if (!LineDirection(ink.lines.front().line, &dx, &dy)) return false;
  // Upright lines (or nearly): the page's boxes are the lines' own.
  if (dx > 0.9998f) return false;
  for (const XQGalleyInk::Line& at : ink.lines) {
    float x = 0, y = 0;
    if (!LineDirection(at.line, &x, &y) || x * dx + y * dy < 0.9998f) return false;
  }
  // Along the lines (u) and up from them (v).
  const float ux = dx, uy = dy, vx = -dy, vy = dx;
  std::vector<XQRect>& glyphs = kept.glyphs;
  glyphs.assign(ink.glyphs.size(), XQRect{});
  std::vector<Line>& lines = kept.lines;
  lines.clear();
  for (const XQGalleyInk::Line& at : ink.lines) {
    // The line's inked glyphs in the order they were read: each the next
    // of its characters whose page box is the one read.
    const XQTextLine* l = at.line;
    size_t k = at.begin;
    for (int i = 0; i < l->count && k < at.end; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c) continue;
      const XQRect& b = c->header.bbox;
      const XQRect& g = ink.glyphs[k];
      if (std::max(b.top, b.bottom) != g.top || std::min(b.left, b.right) != g.left ||
          std::min(b.top, b.bottom) != g.bottom || std::max(b.left, b.right) != g.right) {
        continue;
      }
      const XQPoint* q = c->header.quad;
      float u0 = q[0].x * ux + q[0].y * uy, u1 = u0, v0 = q[0].x * vx + q[0].y * vy, v1 = v0;
      for (int n = 1; n < 4; ++n) {
        const float u = q[n].x * ux + q[n].y * uy, v = q[n].x * vx + q[n].y * vy;
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
      }
      glyphs[k++] = XQRect{v1, u0, v0, u1};
    }
    if (k != at.end) return false;
    Line turned{l, glyphs[at.begin], 0, at.begin, at.end};
    for (size_t j = at.begin; j < at.end; ++j) {
      const XQRect& g = glyphs[j];
      turned.span = XQRect{std::max(turned.span.top, g.top), std::min(turned.span.left, g.left),
                           std::min(turned.span.bottom, g.bottom), std::max(turned.span.right, g.right)};
      turned.widest = std::max(turned.widest, g.right - g.left);
    }
    lines.push_back(turned);
  }
  return true;
}

XQLinesOver LinesOverOf(const XQGalleyInk& ink, LinesOverBuffers& kept) {
  XQLinesOver out;
  out.known = ink.known;
  std::vector<Line>& lines = kept.lines;
  lines.clear();
  // The codes in step with the glyphs; a read without them gives none.
  const bool with_codes = ink.codes.size() == ink.glyphs.size();
  const uint32_t* codes = with_codes ? ink.codes.data() : nullptr;
  const XQRect* glyphs = ink.glyphs.data();
  if (TurnToLines(ink, kept)) {
    glyphs = kept.glyphs.data();
    if (with_codes) {
      kept.codes.assign(ink.codes.begin(), ink.codes.end());
      codes = kept.codes.data();
    }
  } else {
    lines.clear();
    for (const XQGalleyInk::Line& at : ink.lines) lines.push_back({at.line, at.span, at.widest, at.begin, at.end});
  }
  // A line's glyphs by left; most lines read that way already. Those that
  // do not are sorted in a copy: the read ink stays as the other checks
  // take it.
  const auto by_left = [](const XQRect& a, const XQRect& b) { return a.left < b.left; };
  std::vector<XQRect> line_glyphs;
  std::vector<uint32_t> line_codes;
  for (const Line& l : lines) {
    if (std::is_sorted(glyphs + l.begin, glyphs + l.end, by_left)) continue;
    if (glyphs != kept.glyphs.data()) {
      kept.glyphs.assign(ink.glyphs.begin(), ink.glyphs.end());
      glyphs = kept.glyphs.data();
      if (with_codes) {
        kept.codes.assign(ink.codes.begin(), ink.codes.end());
        codes = kept.codes.data();
      }
    }
    line_glyphs.assign(kept.glyphs.begin() + ptrdiff_t(l.begin), kept.glyphs.begin() + ptrdiff_t(l.end));
    if (with_codes) line_codes.assign(kept.codes.begin() + ptrdiff_t(l.begin), kept.codes.begin() + ptrdiff_t(l.end));
    std::vector<size_t>& order = kept.order;
    order.resize(l.end - l.begin);
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return line_glyphs[a].left < line_glyphs[b].left; });
    for (size_t k = 0; k < order.size(); ++k) {
      kept.glyphs[l.begin + k] = line_glyphs[order[k]];
      if (with_codes) kept.codes[l.begin + k] = line_codes[order[k]];
    }
  }
  const int64_t max_pairs = g_testLinePairBound > 0 ? g_testLinePairBound : kXQMaxInkPairs;
  int64_t pairs = 0;
  // A glyph of one line against those of the other that stand beside it
  // across: both lists run by left, so each glyph looks at the few of the
  // other line from the first that still reaches it.
  auto compare = [&](const Line& p, const Line& q) {
    size_t from = q.begin;
    for (size_t i = p.begin; i < p.end; ++i) {
      const XQRect& a = glyphs[i];
      // Lefts only grow along p: a glyph of q ending before this one's
      // left (its left plus q's widest) ends before every later one's.
      while (from < q.end && glyphs[from].left + q.widest <= a.left) ++from;
      for (size_t j = from; j < q.end && glyphs[j].left < a.right; ++j) {
        if (++pairs > max_pairs) return false;
        const XQRect& b = glyphs[j];
        const float w = std::min(a.right, b.right) - std::max(a.left, b.left);
        if (w <= 0.3f * std::min(a.right - a.left, b.right - b.left)) continue;
        ++out.columnPairs;
        const float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
        if (h <= 0) continue;
        if (h > out.deepest) {
          out.deepest = h;
          out.deepestLines[0] = p.line;
          out.deepestLines[1] = q.line;
        }
        const float share = h / std::min(a.top - a.bottom, b.top - b.bottom);
        if (share > kXQLinesOverShare) {
          ++out.overPairs;
          if (w * h > out.overLargest) {
            out.overLargest = w * h;
            out.overPoints = h;
            out.overLines[0] = p.line;
            out.overLines[1] = q.line;
          }
        }
        // A glyph over half or more of another's height (a glyph set twice
        // at one place is a copy, not a line over another).
        if (share >= kXQLinesMetShare &&
            !(std::fabs(a.left - b.left) < 1.0f && std::fabs(a.bottom - b.bottom) < 1.0f)) {
          if (out.met.size() < kXQLinesMetKept) {
            const uint32_t ca = codes ? codes[i] : 0, cb = codes ? codes[j] : 0;
            out.met.push_back({std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right),
                               std::min(a.top, b.top), {p.line, q.line}, {std::min(ca, cb), std::max(ca, cb)}});
          } else {
            out.allMet = false;
          }
        } else if (share < kXQLinesMetShare) {
          if (h > out.lowDeepest) {
            out.lowDeepest = h;
            out.lowDeepestLines[0] = p.line;
            out.lowDeepestLines[1] = q.line;
          }
          if (share > out.lowShare || (share == out.lowShare && h > out.lowPoints)) {
            out.lowShare = share;
            out.lowPoints = h;
          }
        }
        if (share > out.share || (share == out.share && h > out.points)) {
          out.share = share;
          out.points = h;
        }
      }
    }
    return true;
  };
  std::vector<size_t>& by_bottom = kept.byBottom;
  by_bottom.resize(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) by_bottom[k] = k;
  std::sort(by_bottom.begin(), by_bottom.end(),
            [&](size_t a, size_t b) { return lines[a].span.bottom < lines[b].span.bottom; });
  for (size_t x = 0; x < by_bottom.size(); ++x) {
    // Each line looked at counts against the bound as a pair compared does.
    if (++pairs > max_pairs) {
      out.known = false;
      return out;
    }
    const Line& p = lines[by_bottom[x]];
    for (size_t y = x + 1; y < by_bottom.size() && lines[by_bottom[y]].span.bottom < p.span.top; ++y) {
      if (++pairs > max_pairs) {
        out.known = false;
        return out;
      }
      const Line& q = lines[by_bottom[y]];
      if (q.span.left >= p.span.right || p.span.left >= q.span.right) continue;
      if (!compare(p, q)) {
        out.known = false;
        return out;
      }
    }
  }
  return out;
}

}  // namespace

XQLinesOver xqTLGalleyLinesOver(XQGalley* g) {
  if (!g) return {};
  LinesOverBuffers& kept = Kept();
  xqTLReadGalleyInk(g, &kept.ink);
  const XQLinesOver out = LinesOverOf(kept.ink, kept);
  Trim(kept);
  return out;
}

XQLinesOver xqTLLinesOverOf(const XQGalleyInk& ink) {
  LinesOverBuffers& kept = Kept();
  const XQLinesOver out = LinesOverOf(ink, kept);
  Trim(kept);
  return out;
}

float xqTLLinesNewlyOver(const XQLinesOver& now, const XQLinesOver& was) {
  const XQTextLine* which[2];
  return xqTLLinesNewlyOver(now, was, which);
}

namespace {

// Whether a line's glyphs stand upright on the page as shown (display
// space, where their ink is compared): a page its /Rotate turns shows
// upright the glyphs its content sets turned against it.
bool Upright(const XQTextLine* l) {
  int inked = 0;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const XQDisplayPoint foot = xqPageToDisplay(l->page, c->header.quad[0]);
    const XQDisplayPoint head = xqPageToDisplay(l->page, c->header.quad[1]);
    const float up = head.y - foot.y;
    if (!(up > 0) || !(std::fabs(head.x - foot.x) <= 0.01f * up)) return false;
    ++inked;
  }
  return inked > 0;
}

// Whether the ink of two upright lines, read from their glyphs' outlines,
// stands apart up and down the page: their glyphs' boxes (the font's, far
// taller than its letters) share height where the letters do not, as
// lines set close do. False where an outline is not to be had.
bool InkApart(const XQTextLine* a, const XQTextLine* b) {
  if (!a || !b || a == b || !a->page || !b->page || !Upright(a) || !Upright(b)) return false;
  bool read = true;
  const float a_top = xqTBLineOutlineInk(a, true, &read), a_foot = xqTBLineOutlineInk(a, false, &read);
  const float b_top = xqTBLineOutlineInk(b, true, &read), b_foot = xqTBLineOutlineInk(b, false, &read);
  if (!read) {
    yzvErrorClear();
    return false;
  }
  if (!(a_top >= a_foot) || !(b_top >= b_foot)) return false;
  return a_foot >= b_top || b_foot >= a_top;
}

}  // namespace

float xqTLLinesNewlyOver(const XQLinesOver& now, const XQLinesOver& was, const XQTextLine* which[2]) {
  which[0] = which[1] = nullptr;
  // A margin over what they shared before: a box whose lines stood a hair
  // into each other is not reported for a hair more. Lines whose letters
  // stay apart print over nothing, however their boxes meet.
  if (now.share > std::max(kXQLinesOverShare, was.share + 0.05f) && now.points > was.deepest + 0.5f &&
      !InkApart(now.deepestLines[0], now.deepestLines[1])) {
    which[0] = now.deepestLines[0];
    which[1] = now.deepestLines[1];
    return now.points;
  }
  // The same of the pairs that share less than half: maxima a meeting of
  // the box's own glyphs held high hide lines newly run a third into each
  // other.
  if (now.lowShare > std::max(kXQLinesOverShare, was.lowShare + 0.05f) && now.lowPoints > was.lowDeepest + 0.5f &&
      !InkApart(now.lowDeepestLines[0], now.lowDeepestLines[1])) {
    which[0] = now.lowDeepestLines[0];
    which[1] = now.lowDeepestLines[1];
    return now.lowPoints;
  }
  // A box whose glyphs met whole before (a mark set over a letter) keeps
  // the maxima high: two lines set on one baseline anew, the paragraph's
  // text run on over a line beside it, are told by where they meet.
  // (Where more met before than were kept, none is told by place.)
  float deepest = 0;
  for (const XQLinesOver::Met& m : now.met) {
    if (!was.allMet) break;
    const float area = (m.right - m.left) * (m.top - m.bottom);
    bool before = false;
    for (const XQLinesOver::Met& w : was.met) {
      const float x = std::min(m.right, w.right) - std::max(m.left, w.left);
      const float y = std::min(m.top, w.top) - std::max(m.bottom, w.bottom);
      if (x > 0 && y > 0 && x * y >= 0.5f * area && m.codes[0] == w.codes[0] && m.codes[1] == w.codes[1]) {
        before = true;
        break;
      }
    }
    if (before || !(m.top - m.bottom > deepest)) continue;
    deepest = m.top - m.bottom;
    which[0] = m.lines[0];
    which[1] = m.lines[1];
  }
  if (deepest > 0) return deepest;
  // Lines that stood into each other at a few glyphs before (a raised word
  // into the line above) keep the maxima: a greater part of the glyphs
  // standing over each other meeting now, by a few glyphs more (a raised
  // phrase set there), is told.
  const auto part = [](const XQLinesOver& o) {
    return o.columnPairs > 0 ? float(o.overPairs) / float(o.columnPairs) : 0.0f;
  };
  if (now.overPairs >= was.overPairs + 3 && part(now) > part(was) + 0.25f &&
      !InkApart(now.overLines[0], now.overLines[1])) {
    which[0] = now.overLines[0];
    which[1] = now.overLines[1];
    return now.overPoints;
  }
  return 0.0f;
}

std::string xqTLLinesOverNotCheckedMessage(int page, float left, float top) {
  char text[200];
  std::snprintf(text, sizeof text,
                "Not checked: the text box at %.0f, %.0f on page %d holds too many glyphs to tell whether its "
                "lines print over each other",
                double(left), double(top), page);
  return text;
}

void xqTLTestSetLinePairBound(int64_t pairs) { g_testLinePairBound = std::max<int64_t>(pairs, 0); }

}  // namespace kyv::Qestra
