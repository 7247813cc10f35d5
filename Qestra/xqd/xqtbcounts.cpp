#include "Qestra/xqd/xqtbcounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

namespace {

// A line that runs level and upright as shown: only such a line has a foot
// display space can measure against the frame's. A line turned sideways,
// upside down or mirrored grows from another edge: it is measured in its
// box's own axes (xqTBLineOversetIn), a column of vertical writing by its
// box's columns (xqTBBoxColumns).
bool RunsUprightAsShown(const XQTextLine* l) {
  const XQDisplayPoint o = xqPageToDisplay(l->page, l->quad[0]);
  const XQDisplayPoint along = xqPageToDisplay(l->page, l->quad[3]);
  const XQDisplayPoint up = xqPageToDisplay(l->page, l->quad[1]);
  const float dx = along.x - o.x, dy = along.y - o.y;
  const float ux = up.x - o.x, uy = up.y - o.y;
  // A line of no length (one glyph of no width) is read by its height.
  if (std::fabs(dx) + std::fabs(dy) < 1e-3f) return uy > 0 && std::fabs(ux) <= 0.1f * uy;
  return dx > 0 && std::fabs(dy) <= 0.1f * dx && uy > 0;
}

// The unit vector along (x, y) when it lies along one of display space's
// axes (within a thousandth); false for any other, or none.
bool AxisUnit(float x, float y, float* ox, float* oy) {
  const float n = std::hypot(x, y);
  if (!(n > 0) || !std::isfinite(n)) return false;
  x /= n;
  y /= n;
  if (std::fabs(x) <= 1e-3f) {
    *ox = 0;
    *oy = y > 0 ? 1 : -1;
    return true;
  }
  if (std::fabs(y) <= 1e-3f) {
    *ox = x > 0 ? 1 : -1;
    *oy = 0;
    return true;
  }
  return false;
}

// The axes a line's glyphs set it in as shown, when they lie along display
// space's: along its glyphs' x and up their y. False for a line without a
// printing character, one at a slant or skewed, and a column of vertical
// writing, which grows down itself: its box is measured by its columns
// (xqTBBoxColumns).
bool LineAxes(const XQTextLine* l, XQTBAxes* out) {
  XQShownAxes s;
  if (!xqTLShownGlyphAxes(l, &s) || xqTLLineIsVertical(l)) return false;
  XQTBAxes a;
  const bool ok = AxisUnit(s.ax, s.bx, &a.ax, &a.ay) && AxisUnit(s.ay, s.by, &a.ux, &a.uy);
  if (!ok || a.ax * a.ux + a.ay * a.uy != 0) return false;
  *out = a;
  return true;
}

bool SameAxes(const XQTBAxes& a, const XQTBAxes& b) {
  return a.ax == b.ax && a.ay == b.ay && a.ux == b.ux && a.uy == b.uy;
}

// A column's extent along and across its box's axes, from its glyphs'
// quads as shown: `along` the column's run, `up` across it.
struct Extent {
  float lo = 0, hi = 0;
};
Extent Project(const XQPage* page, const XQPoint quad[4], float x, float y) {
  Extent e;
  for (int k = 0; k < 4; ++k) {
    const XQDisplayPoint p = xqPageToDisplay(page, quad[k]);
    const float v = p.x * x + p.y * y;
    e.lo = k == 0 ? v : std::min(e.lo, v);
    e.hi = k == 0 ? v : std::max(e.hi, v);
  }
  return e;
}

// Page-space bounds of quads. Display x depends, never decreasing or never
// increasing, on one page coordinate alone (the page is turned by quarters),
// so the bounds' corners shown reach exactly as far as the quads' own
// corners shown. A coordinate not a number is passed over, as Project
// passes over it, unless it comes first: then the bounds are none.
struct Bounds {
  float left = 0, bottom = 0, right = 0, top = 0;
  explicit Bounds(const XQPoint& first) : left(first.x), bottom(first.y), right(first.x), top(first.y) {}
  void Add(const XQPoint quad[4]) {
    for (int k = 0; k < 4; ++k) {
      left = std::min(left, quad[k].x);
      right = std::max(right, quad[k].x);
      bottom = std::min(bottom, quad[k].y);
      top = std::max(top, quad[k].y);
    }
  }
  // Add for each glyph's quad, along page y (kY) or page x only; glyphs
  // not there are passed over.
  template <bool kY>
  void AddAlong(XQTextVisual* const* chars, int count) {
    float lo = kY ? bottom : left, hi = kY ? top : right;
    for (int i = 0; i < count; ++i) {
      if (!chars[i]) continue;
      const XQPoint* quad = chars[i]->header.quad;
      for (int k = 0; k < 4; ++k) {
        const float v = kY ? quad[k].y : quad[k].x;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    (kY ? bottom : left) = lo;
    (kY ? top : right) = hi;
  }
  Extent ShownX(const XQPage* page) const {
    const float a = xqPageToDisplay(page, {left, bottom}).x, b = xqPageToDisplay(page, {right, top}).x;
    return {std::min(a, b), std::max(a, b)};
  }
};

// Project(page, quad, 1, 0), from two corners where the quad is finite.
Extent ShownX(const XQPage* page, const XQPoint quad[4]) {
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(quad[k].x) || !std::isfinite(quad[k].y)) return Project(page, quad, 1, 0);
  }
  Bounds b(quad[0]);
  b.Add(quad);
  return b.ShownX(page);
}

// Where a line's glyphs put ink, highest or lowest (LineInk below).
float LineInk(const XQTextLine* x, bool top, bool* read, bool outlines_only, const XQTBAxes& axes = XQTBAxes());

}  // namespace

bool xqTBBoxColumns(XQGalley* g, XQTBColumns* out) {
  if (!g || !g->firstLine || !g->firstLine->page || !out) return false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    XQShownAxes s;
    if (!l->page || !xqTLShownGlyphAxes(l, &s)) continue;
    // The first line with a printing character decides, as for a box of
    // lines across.
    if (!xqTLLineIsVertical(l)) return false;
    // Down the column is against its glyphs' y axis; its glyphs' tops face
    // along their x axis, and the next column stands the other way.
    XQTBColumns c;
    if (!AxisUnit(-s.ay, -s.by, &c.ax, &c.ay) || !AxisUnit(s.ax, s.bx, &c.ux, &c.uy)) return false;
    if (c.ax * c.ux + c.ay * c.uy != 0) return false;
    XQPage* page = l->page;
    const XQDisplayRect f = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    const XQDisplayPoint corners[4] = {{f.left, f.bottom}, {f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}};
    for (int k = 0; k < 4; ++k) {
      const float a = corners[k].x * c.ax + corners[k].y * c.ay, u = corners[k].x * c.ux + corners[k].y * c.uy;
      c.foot = k == 0 ? a : std::max(c.foot, a);
      c.end = k == 0 ? u : std::min(c.end, u);
      c.start = k == 0 ? u : std::max(c.start, u);
    }
    c.page = page;
    *out = c;
    return true;
  }
  return false;
}

bool xqTBColumnGlyphHeld(const XQTBColumns& cols, const XQTextVisual* c) {
  if (!c || !cols.page || xqTLIsControlChar(c)) return false;
  // Its far end past the foot by more than a tenth of its advance: a glyph
  // of the column set upright fills its advance, with no descender to
  // graze the foot.
  const Extent a = Project(cols.page, c->header.quad, cols.ax, cols.ay);
  return a.hi > cols.foot + 0.01f + 0.1f * (a.hi - a.lo);
}

bool xqTBColumnGlyphSpills(const XQTBColumns& cols, const XQTextVisual* c) {
  if (!c || !cols.page || xqTLIsControlChar(c)) return false;
  // Past a side by more than a tenth of its width, as a glyph past the
  // foot is measured.
  const Extent u = Project(cols.page, c->header.quad, cols.ux, cols.uy);
  const float slack = 0.01f + 0.1f * (u.hi - u.lo);
  return u.lo < cols.end - slack || u.hi > cols.start + slack;
}

bool xqTBColumnSpills(const XQTBColumns& cols, const XQTextLine* l) {
  if (!l || !xqTLHasInk(l) || xqTBColumnOverset(cols, l)) return false;
  for (int i = 0; i < l->count; ++i) {
    if (xqTBColumnGlyphSpills(cols, l->chars[i])) return true;
  }
  return false;
}

bool xqTBColumnPastEnd(const XQTBColumns& cols, const XQTextLine* l) {
  if (!l || !cols.page || !xqTLHasInk(l)) return false;
  // Its middle beyond the box's last edge across: the column stands in the
  // next box's place, or off the page.
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) continue;
    const Extent u = Project(cols.page, c->header.quad, cols.ux, cols.uy);
    return (u.lo + u.hi) / 2 < cols.end - 0.01f;
  }
  return false;
}

bool xqTBColumnOverset(const XQTBColumns& cols, const XQTextLine* l) {
  if (!l || !xqTLHasInk(l)) return false;
  if (xqTBColumnPastEnd(cols, l)) return true;
  for (int i = 0; i < l->count; ++i) {
    if (xqTBColumnGlyphHeld(cols, l->chars[i])) return true;
  }
  return false;
}

XQDisplayRect xqTBColumnShownPart(const XQDisplayRect& frame, const XQTBColumns& cols, const XQTextLine* l) {
  XQDisplayRect shown = frame;
  if (!l || !cols.page) return shown;
  // The part of the frame before the column's first held glyph along it,
  // or, for a column past the box's end, before the column across: what
  // the column holds from there on is not shown.
  const bool past = xqTBColumnPastEnd(cols, l);
  float cut = 0;
  bool any = false;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) continue;
    if (past) {
      const Extent u = Project(cols.page, c->header.quad, cols.ux, cols.uy);
      cut = any ? std::max(cut, u.hi) : u.hi;
      any = true;
    } else if (xqTBColumnGlyphHeld(cols, c)) {
      const Extent a = Project(cols.page, c->header.quad, cols.ax, cols.ay);
      cut = any ? std::min(cut, a.lo) : a.lo;
      any = true;
    }
  }
  if (!any) return shown;
  // What shows is where p·w <= c, w one of display space's axes: the
  // frame's side facing the held part moves to the cut, no further than
  // its other side.
  const float sign = past ? -1.0f : 1.0f;  // held beyond the cut along, short of it across
  const float wx = sign * (past ? cols.ux : cols.ax), wy = sign * (past ? cols.uy : cols.ay);
  const float c = sign * cut;
  if (wy < 0) {
    shown.bottom = std::min(shown.top, std::max(shown.bottom, -c));
  } else if (wy > 0) {
    shown.top = std::max(shown.bottom, std::min(shown.top, c));
  } else if (wx > 0) {
    shown.right = std::max(shown.left, std::min(shown.right, c));
  } else {
    shown.left = std::min(shown.right, std::max(shown.left, -c));
  }
  return shown;
}

bool xqTBColumnsShown(XQGalley* g, XQDisplayRect* out) {
  XQTBColumns cols;
  if (!out || !xqTBBoxColumns(g, &cols)) return false;
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l) || xqTBColumnPastEnd(cols, l)) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTBColumnGlyphHeld(cols, c)) continue;
      for (const XQPoint& q : c->header.quad) {
        const XQDisplayPoint p = xqPageToDisplay(cols.page, q);
        *out = any ? XQDisplayRect{std::max(out->top, p.y), std::min(out->left, p.x), std::min(out->bottom, p.y),
                                   std::max(out->right, p.x)}
                   : XQDisplayRect{p.y, p.x, p.y, p.x};
        any = true;
      }
    }
  }
  return any;
}

bool xqTBLineOverset(const XQTextLine* l, float foot) {
  if (!l || !l->page) return false;
  if (!RunsUprightAsShown(l)) return false;
  const float height = std::max(0.0f, l->bbox.top - l->baseline);
  if (!(l->bbox.bottom < foot - 0.01f - 0.2f * height)) return false;
  return xqTLHasInk(l);
}

XQTBAxes xqTBBoxAxes(XQGalley* g) {
  XQTBAxes axes;
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    XQShownAxes s;
    if (!l->page || !xqTLShownGlyphAxes(l, &s)) continue;
    // The first line with a printing character decides; one at a slant
    // leaves the box measured as shown.
    if (!LineAxes(l, &axes)) axes = XQTBAxes();
    break;
  }
  return axes;
}

float xqTBBoxFoot(XQGalley* g, const XQTBAxes& axes) {
  if (!g || !g->firstLine || !g->firstLine->page) return 0;
  const XQDisplayRect f = xqPageRectToDisplay(g->firstLine->page, g->group.header.bbox);
  if (axes.Upright()) return f.bottom;
  const XQDisplayPoint corners[4] = {{f.left, f.bottom}, {f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}};
  float foot = axes.Up(corners[0]);
  for (const XQDisplayPoint& p : corners) foot = std::min(foot, axes.Up(p));
  return foot;
}

bool xqTBLineOversetIn(const XQTextLine* l, const XQTBAxes& axes, float foot) {
  if (axes.Upright()) return xqTBLineOverset(l, foot);
  if (!l || !l->page) return false;
  XQTBAxes own;
  if (!LineAxes(l, &own) || !SameAxes(own, axes)) return false;
  float bottom = 0, top = 0;
  for (int k = 0; k < 4; ++k) {
    const float v = axes.Up(xqPageToDisplay(l->page, l->quad[k]));
    bottom = k == 0 ? v : std::min(bottom, v);
    top = k == 0 ? v : std::max(top, v);
  }
  // Its height above its baseline, as the upright rule takes it.
  const float base = axes.Up(xqPageToDisplay(l->page, l->origin));
  const float height = base >= bottom && base <= top ? top - base : (top - bottom) / 2;
  if (!(bottom < foot - 0.01f - 0.2f * height)) return false;
  return xqTLHasInk(l);
}

bool xqTBLineInkInCell(const XQGalley* g, const XQTextLine* l, const XQTBAxes& axes) {
  if (!g || !g->holdsAtFoot || !l || !l->page) return false;
  // Turned by its page, the cell's foot and the letters' ink are taken
  // down its own lines, as upright.
  if (!axes.Upright()) {
    XQTBAxes own;
    if (!LineAxes(l, &own) || !SameAxes(own, axes)) return false;
  }
  bool outlined = true;
  const float ink_foot = LineInk(l, false, &outlined, true, axes);
  return outlined && ink_foot >= xqTBBoxFoot(const_cast<XQGalley*>(g), axes);
}

XQDisplayRect xqTBShownPart(const XQDisplayRect& frame, const XQTBAxes& axes, const XQTextLine* held) {
  XQDisplayRect shown = frame;
  if (!held) return shown;
  const XQRect& b = held->bbox;
  if (axes.uy > 0) {
    shown.bottom = std::min(shown.top, std::max(frame.bottom, b.top));
  } else if (axes.uy < 0) {
    shown.top = std::max(shown.bottom, std::min(frame.top, b.bottom));
  } else if (axes.ux > 0) {
    shown.left = std::min(shown.right, std::max(frame.left, b.right));
  } else {
    shown.right = std::max(shown.left, std::min(frame.right, b.left));
  }
  return shown;
}

int xqTBLineCounts(XQGalley* g, int* set, int* overset) {
  if (set) *set = 0;
  if (overset) *overset = 0;
  if (!g || !g->firstLine) {
    YZV_REPORT(19, "No text box");
    return 19;
  }
  // A box of vertical writing: a column is overset when it runs past the
  // box's foot or stands past its last edge.
  XQTBColumns cols;
  if (xqTBBoxColumns(g, &cols)) {
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      if (xqTBColumnOverset(cols, l)) {
        if (overset) ++*overset;
      } else if (set) {
        ++*set;
      }
    }
    return 0;
  }
  // The frame's foot in the box's own axes: display space, as the fitting
  // measures, for upright text.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (xqTBLineOversetIn(l, axes, foot) && !xqTBLineInkInCell(g, l, axes)) {
      if (overset) ++*overset;
    } else if (set) {
      ++*set;
    }
  }
  return 0;
}

namespace {

// Where the glyphs of a character whose font's box reaches implausibly
// far (over 1.3 em from its descent to its ascent) put ink below and above
// the baseline (lo, hi, in 1/1000 of text space; lo above hi for none);
// false for any other character, or one whose outlines are not to be had.
// With `any_font`, whatever its box's reach.
bool GlyphsInk(const XQTextVisual* c, double& lo, double& hi, bool any_font = false) {
  PDF::YzvFont* font = c->font;
  if (!font || font->isEditControl || !c->string || c->glyphList || font->HasGlyphReaches()) return false;
  const PDF::YzvRect extent = font->GetGlyphExtent();
  // A vertical font's boxes run across its column, not up from a baseline.
  if ((!any_font && !(extent.y2 - extent.y1 > 1300)) || !(extent.y2 > extent.y1) || xqFontWritesVertically(font)) {
    return false;
  }
  lo = 1;
  hi = 0;
  const bool unicode = xqTextIsUnicode(c);
  for (int32_t i = 0; i < c->string->length; ++i) {
    const XQChar& ch = c->string->chars[i];
    if (xqTextIsGapChar(ch)) continue;
    const int32_t code = unicode ? xqFontCodeForUnicode(font, ch.ch) : int32_t(ch.code);
    double l = 0, h = 0;
    if (code < 0 || !font->GetGlyphInk(uint32_t(code), l, h)) return false;
    if (l > h) continue;
    if (lo > hi) {
      lo = l;
      hi = h;
    } else {
      lo = std::min(lo, l);
      hi = std::max(hi, h);
    }
  }
  return true;
}

}  // namespace

namespace {

// Measured up `axes` (display y for upright lines).
float LineInk(const XQTextLine* x, bool top, bool* read, bool outlines_only, const XQTBAxes& axes) {
  float v = top ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  bool boxed = false, any = false;
  auto take = [&](const XQDisplayRect& b) {
    for (const XQDisplayPoint p : {XQDisplayPoint{b.left, b.bottom}, XQDisplayPoint{b.right, b.bottom},
                                   XQDisplayPoint{b.left, b.top}, XQDisplayPoint{b.right, b.top}}) {
      v = top ? std::max(v, axes.Up(p)) : std::min(v, axes.Up(p));
    }
  };
  for (int i = 0; i < x->count; ++i) {
    const XQTextVisual* c = x->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    double lo = 0, hi = 0;
    if (GlyphsInk(c, lo, hi, outlines_only)) {
      if (lo > hi) continue;  // a space: no ink
      // Along the box's upright edges, which run from the font's
      // depth to its height.
      const PDF::YzvRect extent = c->font->GetGlyphExtent();
      take(xqPageRectToDisplay(x->page, xqTBGlyphSpan(c, extent.y1, extent.y2, lo, hi)));
      any = true;
      continue;
    }
    boxed = true;
    if (outlines_only) break;
    take(xqPageRectToDisplay(x->page, xqRectNormalised(c->header.bbox)));
  }
  if (boxed || !any) {
    if (read) *read = false;
    if (outlines_only) return v;
    take(XQDisplayRect{x->bbox.top, x->bbox.left, x->bbox.bottom, x->bbox.right});
  }
  return v;
}

}  // namespace

float xqTBLineInk(const XQTextLine* x, bool top, bool* read) { return LineInk(x, top, read, false); }

float xqTBLineOutlineInk(const XQTextLine* x, bool top, bool* read) { return LineInk(x, top, read, true); }

bool xqTBGlyphsInk(const XQTextVisual* c, double& lo, double& hi, bool any_font) {
  return GlyphsInk(c, lo, hi, any_font);
}

XQRect xqTBGlyphSpan(const XQTextVisual* c, double y1, double y2, double lo, double hi) {
  const float span = float(y2 - y1);
  const float t_lo = float(lo - y1) / span, t_hi = float(hi - y1) / span;
  const XQPoint* q = c->header.quad;
  XQRect r{};
  bool first = true;
  for (const auto& [foot, head] : {std::pair{q[0], q[1]}, std::pair{q[3], q[2]}}) {
    for (const float t : {t_lo, t_hi}) {
      const float px = foot.x + t * (head.x - foot.x), py = foot.y + t * (head.y - foot.y);
      r = first ? XQRect{py, px, py, px}
                : XQRect{std::max(r.top, py), std::min(r.left, px), std::min(r.bottom, py), std::max(r.right, px)};
      first = false;
    }
  }
  return r;
}

bool xqTBHeldClipCutsShown(XQGalley* g) {
  if (!g || g->holdsAtFoot) return false;
  const XQTBAxes axes = xqTBBoxAxes(g);
  if (!axes.Upright()) return false;
  const float foot = xqTBBoxFoot(g, axes);
  const XQTextLine* last_shown = nullptr;
  int walked = 0;
  for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 100000;
       l = l->next, ++walked) {
    if (!xqTBLineOversetIn(l, axes, foot)) {
      if (xqTLHasInk(l)) last_shown = l;
      continue;
    }
    if (!last_shown) return false;
    bool read = true;
    const float top = xqTBLineInk(l, true, &read);
    const float bottom = xqTBLineInk(last_shown, false, &read);
    return read && bottom <= top;
  }
  return false;
}

namespace {

// The text for a box of vertical writing whose columns, none overset,
// reach past its sides: they are shown clipped to the box.
bool SpillMessage(XQGalley* g, const char* name, char* out, size_t size) {
  XQTBColumns cols;
  if (!xqTBBoxColumns(g, &cols)) return false;
  int spilt = 0, walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    spilt += xqTBColumnSpills(cols, l);
  }
  if (spilt <= 0) return false;
  if (out && size) {
    const bool one = spilt == 1;
    char page[32] = "";
    if (!name || !std::strstr(name, "page")) std::snprintf(page, sizeof page, " on page %d", xqPageGetIndex(cols.page) + 1);
    std::snprintf(out, size, "Clipped: %d %s of the text box %s%s %s past its sides and %s shown only within them",
                  spilt, one ? "column" : "columns", name ? name : "", page, one ? "reaches" : "reach",
                  one ? "is" : "are");
  }
  return true;
}

// The text for an upright box with lines, none overset, that show letters
// on the page wholly past its sides: a word wider than the box has a line
// of its own and runs on outside the box, over whatever stands beside it.
// (Letters past the page's edge are the overset report's.)
bool PastSidesMessage(XQGalley* g, const char* name, char* out, size_t size) {
  if (!g || !g->firstLine || !g->firstLine->page || !xqTBBoxAxes(g).Upright()) return false;
  XQPage* page = g->firstLine->page;
  const XQDisplayRect f = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const float left = std::min(f.left, f.right), right = std::max(f.left, f.right);
  const XQDisplayRect media = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
  const float page_left = std::min(media.left, media.right), page_right = std::max(media.left, media.right);
  int past = 0, walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!l->page) continue;
    // Most lines stand wholly between the sides: all their glyphs together
    // tell so, and neither the line's axes nor its glyphs alone need be
    // looked at.
    int first = 0;
    while (first < l->count && !l->chars[first]) ++first;
    if (first == l->count) continue;
    // Display x follows one page coordinate alone (the page turns by
    // quarters): only that coordinate's reach over the glyphs is gathered.
    Bounds all(l->chars[first]->header.quad[0]);
    if (xqPageGetQuadrant(l->page) % 2 == 0) {
      all.AddAlong<false>(l->chars + first, l->count - first);
    } else {
      all.AddAlong<true>(l->chars + first, l->count - first);
    }
    const Extent whole = all.ShownX(l->page);
    if (whole.lo >= left - 0.5f && whole.hi <= right + 0.5f) continue;
    XQTBAxes own;
    if (!LineAxes(l, &own) || !own.Upright()) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c) continue;
      const Extent x = ShownX(l->page, c->header.quad);
      if (!(x.hi - x.lo > 0.01f) || x.lo < page_left || x.hi > page_right) continue;
      if (!(x.lo > right + 0.5f || x.hi < left - 0.5f)) continue;
      // A space that ends the line may hang past the side: it shows nothing.
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      ++past;
      break;
    }
  }
  if (past <= 0) return false;
  if (out && size) {
    const bool one = past == 1;
    char on_page[32] = "";
    if (!name || !std::strstr(name, "page")) std::snprintf(on_page, sizeof on_page, " on page %d", xqPageGetIndex(page) + 1);
    std::snprintf(out, size, "Overflow: %d %s of the text box %s%s %s past its sides and %s shown outside it",
                  past, one ? "line" : "lines", name ? name : "", on_page, one ? "runs" : "run", one ? "is" : "are");
  }
  return true;
}

}  // namespace

namespace {

// The first line of a box with ink past its foot (or, in vertical writing,
// past its last edge), as xqTBLineCounts counts them; null for none.
const XQTextLine* FirstOversetLine(XQGalley* g) {
  XQTBColumns cols;
  const bool columns = xqTBBoxColumns(g, &cols);
  const XQTBAxes axes = columns ? XQTBAxes{} : xqTBBoxAxes(g);
  const float foot = columns ? 0 : xqTBBoxFoot(g, axes);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (columns ? xqTBColumnOverset(cols, l) : xqTBLineOversetIn(l, axes, foot) && !xqTBLineInkInCell(g, l, axes)) {
      return l;
    }
  }
  return nullptr;
}

// What a box of vertical writing holds back: its overset columns, the
// characters of theirs not shown (a column past the box's foot shows down
// to it, one past its last edge not at all), and the first of those
// characters quoted. `whole` when no overset column shows any of its own.
struct ColumnsHeld {
  int columns = 0, chars = 0;
  bool whole = true;
  std::string words;
};

bool ReadColumnsHeld(XQGalley* g, ColumnsHeld* out) {
  XQTBColumns cols;
  if (!xqTBBoxColumns(g, &cols)) return false;
  constexpr int kLetters = 32;
  int walked = 0, quoted = 0;
  bool more = false;
  std::u16string words;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l) || !xqTBColumnOverset(cols, l)) continue;
    ++out->columns;
    const bool past = xqTBColumnPastEnd(cols, l);
    const bool first = out->columns == 1;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      if (!past && !xqTBColumnGlyphHeld(cols, c)) {
        out->whole = false;
        continue;
      }
      ++out->chars;
      if (!first || xqTLIsSpaceChar(c)) continue;
      if (quoted == kLetters) {
        more = true;
        continue;
      }
      const uint32_t code = xqTLCharCode(c);
      if (code >= 0x10000 && code <= 0x10FFFF) {
        words += char16_t(0xD800 + ((code - 0x10000) >> 10));
        words += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        words += char16_t(code);
      }
      ++quoted;
    }
  }
  out->words = yzvUtf16ToUtf8(reinterpret_cast<const ichar*>(words.data()), words.size());
  if (more && !out->words.empty()) out->words += "…";
  return out->columns > 0;
}

// "N characters of M columns past the foot", for a box whose overset
// columns show part of themselves.
std::string HeldCharsText(const ColumnsHeld& h) {
  const bool one = h.columns == 1;
  return std::to_string(h.chars) + (h.chars == 1 ? " character" : " characters") + " of " +
         std::to_string(h.columns) + (one ? " column" : " columns") + " past the foot";
}

}  // namespace

bool xqTBOversetMessage(XQGalley* g, const char* name, char* out, size_t size) {
  if (out && size) *out = 0;
  int set = 0, overset = 0;
  if (xqTBLineCounts(g, &set, &overset) != 0) {
    yzvErrorClear();
    return false;
  }
  if (overset <= 0) return SpillMessage(g, name, out, size) || PastSidesMessage(g, name, out, size);
  if (!out || !size) return true;
  const bool one = overset == 1;
  // The page, unless the name gives it, and the first line not shown by its
  // words: an edit of one box can hold back a line the reader did not
  // touch, which the count alone does not say.
  char on_page[32] = "";
  if ((!name || !std::strstr(name, "page")) && g->firstLine && g->firstLine->page) {
    std::snprintf(on_page, sizeof on_page, " on page %d", xqPageGetIndex(g->firstLine->page) + 1);
  }
  // A box of columns says what of them is held: a column past the box's
  // foot shows down to it, and only the rest of it is not shown.
  ColumnsHeld held;
  if (ReadColumnsHeld(g, &held) && !held.whole) {
    const std::string words = held.words.empty() ? std::string() : std::string(": “") + held.words + "”";
    for (const std::string& named : {words, std::string()}) {
      const int n = std::snprintf(out, size, "Overset: %s of the text box %s%s %s not fit and %s not shown%s",
                                  HeldCharsText(held).c_str(), name ? name : "", on_page,
                                  held.chars == 1 ? "does" : "do", held.chars == 1 ? "is" : "are", named.c_str());
      if (n >= 0 && size_t(n) < size) break;
    }
    return true;
  }
  const bool columns = held.columns > 0;
  const XQTextLine* first = FirstOversetLine(g);
  const std::string words = first ? xqTLLineWords(first) : std::string();
  const char* cut = xqTBHeldClipCutsShown(g) ? "; the foot of its last shown line is cut" : "";
  std::string quoted;
  if (!words.empty()) quoted = std::string(one ? ": “" : ", from “") + words + "”";
  for (const std::string& named : {quoted, std::string()}) {
    // A message past the room given keeps its count and drops the words.
    const int n = std::snprintf(out, size, "Overset: %d %s of the text box %s%s %s not fit and %s not shown%s%s",
                                overset, columns ? (one ? "column" : "columns") : (one ? "line" : "lines"),
                                name ? name : "", on_page, one ? "does" : "do",
                                one ? "is" : "are", named.c_str(), cut);
    if (n >= 0 && size_t(n) < size) break;
  }
  return true;
}

void xqTBOversetByMessage(float amount, int page, float left, float top, char* out, size_t size) {
  xqTBOversetByMessage(nullptr, amount, page, left, top, out, size);
}

void xqTBOversetByMessage(XQGalley* g, float amount, int page, float left, float top, char* out, size_t size) {
  if (!out || !size) return;
  const int n = std::snprintf(out, size, "Overset by %.2f points on page %d in the text box at %.0f, %.0f",
                              double(amount), page, double(left), double(top));
  if (!g || n < 0 || size_t(n) >= size) return;
  // The box by its id, as the other warnings name it, and the lines held
  // past its foot by their first words: the points alone do not say what
  // the reader will miss, and the line held may be one the edit did not
  // touch.
  std::string named;
  if (XQPage* p = g->firstLine ? g->firstLine->page : nullptr) {
    char oid[32] = "";
    XQVisual* v = reinterpret_cast<XQVisual*>(g);
    xqVisGetOID(p, v);
    xqVisOIDString(oid, p, v);
    named = oid;
  }
  int set = 0, overset = 0;
  if (xqTBLineCounts(g, &set, &overset) != 0) {
    yzvErrorClear();
    overset = 0;
  }
  std::string hidden;
  ColumnsHeld held;
  if (overset > 0 && ReadColumnsHeld(g, &held)) {
    // Columns are named as they are held: past the foot, only their ends.
    const bool one = held.columns == 1;
    hidden = held.whole ? std::to_string(held.columns) + (one ? " column" : " columns") : HeldCharsText(held);
    hidden += " not shown";
    if (!held.words.empty()) hidden += ": “" + held.words + "”";
  } else if (overset > 0) {
    const bool one = overset == 1;
    hidden = std::to_string(overset) + (one ? " line" : " lines") + " not shown";
    const XQTextLine* first = FirstOversetLine(g);
    const std::string words = first ? xqTLLineWords(first) : std::string();
    if (!words.empty()) hidden += std::string(one ? ": “" : ", from “") + words + "”";
  }
  const std::string sep = named.empty() || hidden.empty() ? "" : "; ";
  for (const std::string& more : {named + sep + hidden, named}) {
    if (more.empty()) break;
    // Past the room given, the words go first, then all but the points.
    const std::string tail = " (" + more + ")";
    if (size_t(n) + tail.size() < size) {
      std::memcpy(out + n, tail.c_str(), tail.size() + 1);
      break;
    }
  }
}

}  // namespace kyv::Qestra
