// Text geometry: the start and end of every character of a text object
// from its font's widths and the text state, its quad, word-gap characters
// in letter-spaced text, and building text objects during the import.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqvertical.h"

namespace kyv::Qestra {

namespace {

// The file's own copies of the small public helpers below, which the
// import calls for every text run: a public function is not inlined
// within its own file (it might be replaced at link time).
inline XQMatrix Concat(const XQMatrix& f, const XQMatrix& t) {
  XQMatrix r;
  r.a = f.a * t.a + f.b * t.c;
  r.b = f.a * t.b + f.b * t.d;
  r.c = f.c * t.a + f.d * t.c;
  r.d = f.c * t.b + f.d * t.d;
  r.e = f.e * t.a + f.f * t.c + t.e;
  r.f = f.e * t.b + f.f * t.d + t.f;
  return r;
}

// The point through the matrix, inline: the import places every glyph
// with it.
inline XQPoint Apply(const XQMatrix& m, float x, float y) {
  return XQPoint{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

inline void UpdateMatrix(XQTextState& s) {
  const XQMatrix size{s.Tfs * s.Tz / 100.0f, 0, 0, s.Tfs, 0, s.Trise};
  s.Trm = Concat(Concat(size, s.Tm), s.ctm);
}

}  // namespace

XQMatrix xqMatrixConcat(const XQMatrix& f, const XQMatrix& t) { return Concat(f, t); }

XQPoint xqMatrixApply(const XQMatrix& m, float x, float y) { return Apply(m, x, y); }

XQMatrix xqMatrixFromArray(const float m[6]) { return XQMatrix{m[0], m[1], m[2], m[3], m[4], m[5]}; }

void xqMatrixToArray(const XQMatrix& m, float out[6]) {
  out[0] = m.a;
  out[1] = m.b;
  out[2] = m.c;
  out[3] = m.d;
  out[4] = m.e;
  out[5] = m.f;
}

void xqTextStateUpdateMatrix(XQTextState& s) { UpdateMatrix(s); }

void xqTextStatePlacePen(XQTextState& s, float x, float y, const XQMatrix& text_matrix, bool moved_only) {
  if (!moved_only) {
    s.Tm = Concat(XQMatrix{1, 0, 0, 1, x, y}, text_matrix);
    UpdateMatrix(s);
    return;
  }
  // The products' other entries do not depend on the pen: only the
  // translations are reckoned again, as Concat and UpdateMatrix reckon them.
  const XQMatrix& t = text_matrix;
  s.Tm.e = x * t.a + y * t.c + t.e;
  s.Tm.f = x * t.b + y * t.d + t.f;
  const float zero = 0;  // the size matrix's translation across
  const float sized_e = zero * s.Tm.a + s.Trise * s.Tm.c + s.Tm.e;
  const float sized_f = zero * s.Tm.b + s.Trise * s.Tm.d + s.Tm.f;
  s.Trm.e = sized_e * s.ctm.a + sized_f * s.ctm.c + s.ctm.e;
  s.Trm.f = sized_e * s.ctm.b + sized_f * s.ctm.d + s.ctm.f;
}

XQChar xqTextGapChar() {
  XQChar c{};
  c.ch = c.code = uint16_t(-4);
  c.x0 = 99;
  c.y0 = 98;
  c.x1 = 97;
  c.y1 = 96;
  return c;
}

void xqObjSetElementId(XQVisual* v, int32_t id) {
  if (v) v->contentIndex = v->orderIndex = id;
}

namespace {

// xqFontAdvance of a code the font has not kept a width for.
float UncachedAdvance(PDF::YzvFont* font, uint32_t c, int* flag) {
  const uint32_t value = xqFontCodeToUnicode(font, c);
  float w = xqFontCharWidth(font, c, value, flag, nullptr);
  if (w == 0) {
    if (font->isEditControl) return c == kXQUndefinedChar ? 250.0f : 0.0f;
    // An Arabic vowel sign stands over its letter: it has no advance.
    if (value >= 0x0610 && xqArabicJoiningType(value) == 'T') return 0;
    w = float(font->GetMissingWidth());
  }
  return w;
}

// A width the font keeps needs no mapping to Unicode first.
inline float Advance(PDF::YzvFont* font, uint32_t c) {
  const float cached = font->CachedWidth(c);
  return cached > 0 ? cached : UncachedAdvance(font, c, nullptr);
}

// The depth and height (text space over the size) of a run whose font's
// glyphs take boxes of their own: as far as any of its glyphs reaches.
void GlyphsReach(PDF::YzvFont* font, const XQString* string, bool unicode, float& d, float& height) {
  const float m3 = font->fontMatrix[3];
  bool any = false;
  for (int32_t i = 0; i < string->length; ++i) {
    const XQChar& c = string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    const int32_t code = unicode ? xqFontCodeForUnicode(font, c.ch) : int32_t(c.code);
    if (code < 0) continue;
    const PDF::YzvRect reach = font->GetGlyphReach(uint32_t(code));
    const float lo = m3 * float(reach.y1), hi = m3 * float(reach.y2);
    d = any ? std::min(d, lo) : lo;
    height = any ? std::max(height, hi) : hi;
    any = true;
  }
}

inline void Quad(PDF::YzvFont* font, float end_x, XQPoint quad[4], const XQMatrix& m) {
  const float m3 = font ? font->fontMatrix[3] : 0.001f;
  const PDF::YzvRect extent = font ? font->GetGlyphExtent() : PDF::YzvRect{0, 0, 0, 1000};
  const float d = m3 * float(extent.y1);
  const float height = m3 * float(extent.y2);
  quad[0] = Apply(m, 0, d);
  quad[1] = Apply(m, 0, height);
  quad[2] = Apply(m, end_x, height);
  quad[3] = Apply(m, end_x, d);
}

}  // namespace

float xqFontAdvance(PDF::YzvFont* font, int32_t code, int* flag) {
  if (flag) *flag = 0;
  if (code == -1 || !font) return 0;
  const uint32_t c = uint32_t(code);
  if (const float cached = font->CachedWidth(c); cached > 0) return cached;
  return UncachedAdvance(font, c, flag);
}

void xqTextQuad(PDF::YzvFont* font, float end_x, XQPoint quad[4], const XQMatrix& m) { Quad(font, end_x, quad, m); }

bool xqTextTakeGlyphReaches(XQTextVisual* t) {
  PDF::YzvFont* font = t ? t->font : nullptr;
  if (!font || !t->string || !font->HasGlyphReaches()) return false;
  const float m3 = font->fontMatrix[3];
  const PDF::YzvRect extent = font->GetGlyphExtent();
  const float d0 = m3 * float(extent.y1), h0 = m3 * float(extent.y2);
  float d = d0, height = h0;
  GlyphsReach(font, t->string, xqTextIsUnicode(t), d, height);
  if (d == d0 && height == h0) return false;
  // The quad's foot and head move along the matrix's upright.
  const float c = t->matrix[2], up = t->matrix[3];
  for (int k : {0, 3}) {
    t->header.quad[k].x += (d - d0) * c;
    t->header.quad[k].y += (d - d0) * up;
  }
  for (int k : {1, 2}) {
    t->header.quad[k].x += (height - h0) * c;
    t->header.quad[k].y += (height - h0) * up;
  }
  std::memcpy(t->rangeQuad, t->header.quad, sizeof(t->rangeQuad));
  xqRectGrowByQuad(t->header.bbox, t->header.quad, true);
  return true;
}

namespace {

// xqTextPlaceNew, the font's glyph extent kept in `memo` (when given).
inline void PlaceNew(const XQTextState& s, XQPoint quad[4], XQString* string, XQPoint* end, float word_spacing,
                     XQTextContext* memo) {
  if (!s.font || !string) return;
  const float m0 = s.font->fontMatrix[0];
  const float tfs = std::fabs(s.Tfs) < 0.0005f ? 1.0f : s.Tfs;
  float advance = 0, spacing = 0, last = 0;
  for (int32_t i = 0; i < string->length; ++i) {
    XQChar& c = string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    const float w = Advance(s.font, c.code);
    const XQPoint start = Apply(s.Trm, spacing / tfs + m0 * advance, 0);
    const XQPoint stop = Apply(s.Trm, spacing / tfs + m0 * (advance + w), 0);
    c.x0 = start.x;
    c.y0 = start.y;
    c.x1 = stop.x;
    c.y1 = stop.y;
    advance += w;
    last = s.Tc + (c.code == 32 ? word_spacing : 0.0f);
    spacing += last;
  }
  const float end_x = spacing / tfs + m0 * advance;
  if (end) *end = Apply(s.Trm, end_x, 0);
  if (!quad) return;
  if (!memo) {
    Quad(s.font, end_x - last / tfs, quad, s.Trm);
    if (!s.font->HasGlyphReaches()) return;
    const PDF::YzvRect extent = s.font->GetGlyphExtent();
    float d = s.font->fontMatrix[3] * float(extent.y1), height = s.font->fontMatrix[3] * float(extent.y2);
    GlyphsReach(s.font, string, false, d, height);
    const float quad_x = end_x - last / tfs;
    quad[0] = Apply(s.Trm, 0, d);
    quad[1] = Apply(s.Trm, 0, height);
    quad[2] = Apply(s.Trm, quad_x, height);
    quad[3] = Apply(s.Trm, quad_x, d);
    return;
  }
  if (memo->extentFont != s.font) {
    const PDF::YzvRect extent = s.font->GetGlyphExtent();
    memo->extentFont = extent.IsZero() ? nullptr : s.font;
    memo->extentLow = extent.y1;
    memo->extentHigh = extent.y2;
  }
  // Quad, with the extent kept.
  const float m3 = s.font->fontMatrix[3];
  const float d = m3 * float(memo->extentLow);
  const float height = m3 * float(memo->extentHigh);
  const float quad_x = end_x - last / tfs;
  quad[0] = Apply(s.Trm, 0, d);
  quad[1] = Apply(s.Trm, 0, height);
  quad[2] = Apply(s.Trm, quad_x, height);
  quad[3] = Apply(s.Trm, quad_x, d);
}

}  // namespace

void xqTextPlaceNew(const XQTextState& s, XQPoint quad[4], XQString* string, XQPoint* end, float word_spacing) {
  PlaceNew(s, quad, string, end, word_spacing, nullptr);
}

void xqTextPlaceInContext(XQTextContext& ctx, XQPoint quad[4], XQString* string, float word_spacing) {
  XQPoint end{0, 0};
  PlaceNew(ctx.state, quad, string, &end, word_spacing, &ctx);
  ctx.state.currentPoint = end;
}

namespace {

void GrowBounds(XQRect& r, const XQPoint quad[4], bool empty) { xqRectGrowByQuad(r, quad, empty); }

bool IsEmptyRect(const XQRect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

uint32_t UnicodeOf(PDF::YzvFont* font, const XQChar& c) { return xqFontCodeToUnicode(font, c.ch); }

// Alike in all a document colour is matched on (its kind, its components
// bit for bit, a named colorant): such colours find the same document
// colour.
bool SameColourKey(const XQColour& a, const XQColour& b) {
  if (a.type != b.type || a.count != b.count) return false;
  for (int i = 0; i < a.count && i < 4; ++i) {
    if (std::memcmp(&a.c[i], &b.c[i], sizeof(float)) != 0) return false;
  }
  if (a.type == 12 && (a.pattern != b.pattern || a.patternSpace != b.patternSpace)) return false;
  return !((a.type == 9 || a.type == 10) && std::strncmp(a.colorant, b.colorant, sizeof(a.colorant)) != 0);
}

// xqTextColourInit, its answer for the run before kept where the colour is
// alike: document colours are only added to, so the first that matches
// stays the first.
void InitColour(XQTextColourMemo& memo, XQTextColourRef* ref, XQDoc* doc, const XQColour& colour) {
  if (memo.valid && memo.doc == doc && SameColourKey(memo.colour, colour)) {
    *ref = memo.ref;
    return;
  }
  xqTextColourInit(ref, doc, &colour);
  memo.valid = true;
  memo.doc = doc;
  memo.colour = colour;
  memo.ref = *ref;
}

}  // namespace

XQTextLayoutShared xqTextLayoutShared(const XQTextVisual* t, const XQMatrix& m) {
  XQTextLayoutShared g;
  PDF::YzvFont* font = t->font;
  g.m0 = font->fontMatrix[0];
  const float m3 = font->fontMatrix[3];
  const PDF::YzvRect extent = font->GetGlyphExtent();
  g.d = m3 * float(extent.y1);
  g.height = m3 * float(extent.y2);
  g.glyphReaches = font->HasGlyphReaches();
  g.unicode = xqTextIsUnicode(t);
  g.editControl = xqFontIsEditControl(font);
  g.tabLeader = xqTextHasTabLeaderKey(t);
  g.risen = std::fabs(t->rise) > 0.0005f;
  if (g.risen) {
    const float angle = std::atan2(m.b, m.a);
    const float dy = t->size * t->rise;
    g.riseX = -std::sin(angle) * dy;
    g.riseY = std::cos(angle) * dy;
  }
  return g;
}

void xqTextLayoutWith(XQTextVisual* t, XQMatrix& m, const XQTextLayoutShared& g) {
  PDF::YzvFont* font = t->font;
  if (g.risen) {
    m.e += g.riseX;
    m.f += g.riseY;
  }
  const float m0 = g.m0;
  const bool tab = (g.editControl && t->string->length > 0 && t->string->chars[0].ch == 9) || g.tabLeader;
  float advance = 0, spacing = 0, s = 0;
  auto offset = [&](float sum) { return t->fontSize != 0 ? sum / t->fontSize : sum; };
  bool first = true;
  for (int32_t i = 0; i < t->string->length; ++i) {
    XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    const int32_t code = g.unicode ? xqFontCodeForUnicode(font, c.ch) : int32_t(c.ch);
    float w = xqFontAdvance(font, code, nullptr);
    s = t->charSpacing;
    const float x = m0 * advance + offset(spacing);
    const XQPoint start = Apply(m, x, 0);
    if (first && tab) {
      s = 0;
      w = m0 != 0 ? t->tabWidth / m0 : 0;
    } else if (c.ch == 32 || c.ch == kXQUndefinedChar) {
      s += t->wordSpacing;
    }
    const XQPoint stop = Apply(m, x + m0 * w, 0);
    c.x0 = start.x;
    c.y0 = start.y;
    c.x1 = stop.x;
    c.y1 = stop.y;
    advance += w;
    spacing += s;
    first = false;
  }
  const float end_x = m0 * advance + offset(spacing);
  const XQMatrix start_matrix = m;
  const XQPoint end = Apply(m, end_x, 0);
  m.e = end.x;
  m.f = end.y;
  const float quad_x = end_x - offset(s);
  float d = g.d, height = g.height;
  if (g.glyphReaches) GlyphsReach(font, t->string, g.unicode, d, height);
  XQPoint quad[4];
  quad[0] = Apply(start_matrix, 0, d);
  quad[1] = Apply(start_matrix, 0, height);
  quad[2] = Apply(start_matrix, quad_x, height);
  quad[3] = Apply(start_matrix, quad_x, d);
  std::memcpy(t->rangeQuad, quad, sizeof(quad));
  std::memcpy(t->header.quad, quad, sizeof(quad));
  GrowBounds(t->header.bbox, quad, IsEmptyRect(t->header.bbox));
}

namespace {

// The run's Type 0 font when it writes vertically, else null (a font that
// cannot be read gives none).
PDF::Type0Font* VerticalType0(const XQTextVisual* t) {
  PDF::Type0Font* type0 = nullptr;
  try {
    type0 = dynamic_cast<PDF::Type0Font*>(t->font->GetFontImpl());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return nullptr;
  }
  return type0 && !type0->IsHorizontalMode() ? type0 : nullptr;
}

// The run's Type 0 font when it writes vertically and its quad stands as a
// column's does (turned a quarter: its baseline runs down the matrix's y
// axis), else null. A glyph set across in a vertical font keeps an upright
// quad and is laid out as horizontal text is.
PDF::Type0Font* ColumnFont(const XQTextVisual* t, const XQMatrix& m) {
  const XQPoint* q = t->header.quad;
  const float bx = q[3].x - q[0].x, by = q[3].y - q[0].y;
  const float base = std::hypot(bx, by), up = std::hypot(m.c, m.d);
  if (!(base > 0) || !(up > 0) || !std::isfinite(base) || !std::isfinite(up)) return nullptr;
  if (bx * m.c + by * m.d >= 0 || std::fabs(bx * m.d - by * m.c) > 1e-3f * base * up) return nullptr;
  if (t->font->isEditControl || !t->font->GetSDFObj() || !xqTLCharIsVertical(t)) return nullptr;
  return VerticalType0(t);
}

// Lays a column out down from M's origin, the pen at the first glyph's top
// centre, as the import places a column: each glyph starts and stops on
// the centre line, one vertical advance (and the spacing) below the one
// before, its box the glyph's width across, shifted by its position
// vector. False (nothing changed) when a glyph's metrics are unusable.
bool LayoutColumn(XQTextVisual* t, XQMatrix& m, PDF::Type0Font* type0) {
  const XQTextLayoutShared g = xqTextLayoutShared(t, m);
  XQMatrix at = m;
  if (g.risen) {
    at.e += g.riseX;
    at.f += g.riseY;
  }
  // A glyph unit across and down in the matrix's units: the matrix holds
  // the horizontal scaling, which the page draws the glyphs with.
  const double across = xqColumnAcrossUnit(t->hScale), down = 0.001;
  auto offset = [&](float sum) { return t->fontSize != 0 ? sum / t->fontSize : sum; };
  double pen = 0, left = 0, right = 0, top = 0, bottom = 0;
  bool any = false;
  const int32_t n = t->string->length;
  for (int32_t i = 0; i < n; ++i) {
    const XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    const int32_t code = g.unicode ? xqFontCodeForUnicode(t->font, c.ch) : int32_t(c.ch);
    double w1y, vx, w0;
    if (code < 0 || !xqFontColumnMetrics(type0, uint32_t(code), w1y, vx, w0)) return false;
    const double l = -vx * across, r = (w0 - vx) * across;
    const double a = xqColumnBoxAdvance(w1y);
    const double hi = pen + std::max(a, 0.0) * down, lo = pen + std::min(a, 0.0) * down;
    left = any ? std::min(left, l) : l;
    right = any ? std::max(right, r) : r;
    top = any ? std::max(top, hi) : hi;
    bottom = any ? std::min(bottom, lo) : lo;
    any = true;
    const float s = t->charSpacing + (c.ch == 32 ? t->wordSpacing : 0.0f);
    pen += w1y * down - double(offset(s));
  }
  if (!any || !std::isfinite(pen) || !std::isfinite(left) || !std::isfinite(right)) return false;
  // Every place is known: set them.
  pen = 0;
  for (int32_t i = 0; i < n; ++i) {
    XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    const int32_t code = g.unicode ? xqFontCodeForUnicode(t->font, c.ch) : int32_t(c.ch);
    double w1y, vx, w0;
    xqFontColumnMetrics(type0, uint32_t(code), w1y, vx, w0);
    const XQPoint start = Apply(at, 0, float(pen + std::max(w1y, 0.0) * down));
    const XQPoint stop = Apply(at, 0, float(pen + std::min(w1y, 0.0) * down));
    c.x0 = start.x;
    c.y0 = start.y;
    c.x1 = stop.x;
    c.y1 = stop.y;
    const float s = t->charSpacing + (c.ch == 32 ? t->wordSpacing : 0.0f);
    pen += w1y * down - double(offset(s));
  }
  const XQPoint end = Apply(at, 0, float(pen));
  m.e = end.x;
  m.f = end.y;
  const XQPoint quad[4] = {Apply(at, float(left), float(top)), Apply(at, float(right), float(top)),
                           Apply(at, float(right), float(bottom)), Apply(at, float(left), float(bottom))};
  std::memcpy(t->rangeQuad, quad, sizeof(quad));
  std::memcpy(t->header.quad, quad, sizeof(quad));
  GrowBounds(t->header.bbox, quad, IsEmptyRect(t->header.bbox));
  return true;
}

// A vertical font's glyph set across hangs from its pen as the page draws
// it, and as the import places it: it starts its position vector left of
// the pen, and its box is its vertical advance down from the pen's height.
// Laid out as horizontal text it stood at the pen, half a glyph right of
// where the page draws it. `at` is the matrix the layout started from.
void HangFromPen(XQTextVisual* t, const XQMatrix& at, bool fresh) {
  if (!xqTLCharIsVertical(t) || t->string->length <= 0 || t->string->chars[0].ch == 9 || xqTextHasTabLeaderKey(t)) {
    return;
  }
  PDF::Type0Font* type0 = VerticalType0(t);
  if (!type0) return;
  const double det = double(at.a) * at.d - double(at.b) * at.c;
  if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return;
  const double across = xqColumnAcrossUnit(t->hScale), down = 0.001;
  const bool unicode = xqTextIsUnicode(t);
  // A position vector or advance past a hundred ems is no glyph's: the
  // file's metrics are not to be trusted that far.
  constexpr double kMaxUnits = 1e5;
  auto metrics = [&](const XQChar& c, double& w1y, double& vx) {
    const int32_t code = unicode ? xqFontCodeForUnicode(t->font, c.ch) : int32_t(c.ch);
    double w0;
    return code >= 0 && xqFontColumnMetrics(type0, uint32_t(code), w1y, vx, w0) && std::fabs(vx) <= kMaxUnits &&
           std::fabs(w1y) <= kMaxUnits;
  };
  auto finite = [](float v) { return std::isfinite(v); };
  // First every glyph's metrics and new place are read and checked, so that
  // a glyph refused leaves the whole run as the layout set it.
  double first_vx = 0, low = 0, high = 0;
  bool any = false;
  for (int32_t i = 0; i < t->string->length; ++i) {
    const XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    double w1y, vx;
    if (!metrics(c, w1y, vx)) return;
    const float dx = float(-vx * across * at.a), dy = float(-vx * across * at.b);
    if (!finite(c.x0 + dx) || !finite(c.y0 + dy) || !finite(c.x1 + dx) || !finite(c.y1 + dy)) return;
    if (!any) first_vx = vx;
    const double a = xqColumnBoxAdvance(w1y);
    low = any ? std::min(low, std::min(a, 0.0)) : std::min(a, 0.0);
    high = any ? std::max(high, std::max(a, 0.0)) : std::max(a, 0.0);
    any = true;
  }
  if (!any) return;
  // The quad in the matrix's units, moved left by the first glyph's
  // position vector and given the glyphs' advance box down from the pen.
  XQPoint quad[4];
  for (int k = 0; k < 4; ++k) {
    const double px = double(t->header.quad[k].x) - at.e, py = double(t->header.quad[k].y) - at.f;
    const double lx = (px * at.d - py * at.c) / det - first_vx * across;
    const double ly = (k == 0 || k == 3) ? low * down : high * down;
    quad[k] = Apply(at, float(lx), float(ly));
    if (!finite(quad[k].x) || !finite(quad[k].y)) return;
  }
  // Every place is known: set them.
  for (int32_t i = 0; i < t->string->length; ++i) {
    XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    double w1y, vx;
    metrics(c, w1y, vx);
    const float dx = float(-vx * across * at.a), dy = float(-vx * across * at.b);
    c.x0 += dx;
    c.y0 += dy;
    c.x1 += dx;
    c.y1 += dy;
  }
  std::memcpy(t->rangeQuad, quad, sizeof(quad));
  std::memcpy(t->header.quad, quad, sizeof(quad));
  if (fresh) t->header.bbox = XQRect{};
  GrowBounds(t->header.bbox, quad, fresh);
}

}  // namespace

void xqTextLayout(XQTextVisual* t, XQMatrix& m) {
  if (!t || !t->font || !t->string) return;
  // A run in a column goes down it; a tab keeps the layout across.
  if (PDF::Type0Font* type0 = ColumnFont(t, m); type0 && !xqTextHasTabLeaderKey(t) &&
                                                 !(t->string->length > 0 && t->string->chars[0].ch == 9)) {
    if (LayoutColumn(t, m, type0)) return;
  }
  const XQMatrix at = m;
  const bool fresh = IsEmptyRect(t->header.bbox);
  xqTextLayoutWith(t, m, xqTextLayoutShared(t, m));
  HangFromPen(t, at, fresh);
}

XQString* xqTextInsertGapChars(XQTextContext& ctx, const XQString* string) {
  const XQTextState& s = ctx.state;
  if (!s.font || s.unitSize == 0 || !string || string->length < 2) return nullptr;
  const float tfs = std::fabs(s.Tfs) < 0.0005f ? 0.1f : s.Tfs;
  const int32_t space_code = xqFontCodeForUnicode(s.font, 0x20);
  int flag = 0;
  float space = space_code >= 0 ? xqFontAdvance(s.font, space_code, &flag) : 0;
  if (space_code < 0 || flag || space == 0 || space_code == kXQUndefinedChar) space = 270;
  const float gap = s.Tc * 1000.0f / tfs;
  const float space_gap = gap + s.Tw * 1000.0f / tfs;
  std::vector<XQChar> out;
  out.reserve(size_t(string->length) * 2);
  bool added = false;
  for (int32_t i = 0; i < string->length; ++i) {
    const XQChar& c = string->chars[i];
    out.push_back(c);
    if (i + 1 >= string->length) break;
    const float threshold = c.code == 32 ? space_gap : gap;
    const uint32_t here = UnicodeOf(s.font, c), next = UnicodeOf(s.font, string->chars[i + 1]);
    if (space < threshold && here != 0x20 && here != kXQUndefinedChar && next != 0x20 && next != kXQUndefinedChar) {
      out.push_back(xqTextGapChar());
      added = true;
    }
  }
  if (!added || out.size() > 9356) return nullptr;
  return xqStringFromChars(ctx.pool, out.data(), int32_t(out.size()));
}

int xqTextFinishObject(XQTextContext& ctx) {
  XQVisual* v = ctx.current;
  if (!v || v->type != XQ_VIS_TEXT || !ctx.pool) return 0;
  auto* t = reinterpret_cast<XQTextVisual*>(v);
  if (!t->string || t->string->owner == 1) return 0;
  XQString* copy = xqStringFromChars(ctx.pool, t->string->chars, t->string->length);
  if (!copy) return yzvErrorGet() ? yzvErrorGet() : 4;
  // The heap string goes with the page's memory from now on.
  xqStringFree(t->string);
  t->string = copy;
  return 0;
}

namespace {

// Whether a run whose codes are not all of one byte still takes the word
// spacing on its code 32: readers add the spacing to the single-byte code
// 32 alone, which a composite font has where its encoding reads that code
// from one byte (the one-byte ranges of the mixed-width encodings). Asked
// as the writer asks it, so that a code 32 placed with the spacing is
// written back as the one byte that takes it.
bool OneByteSpace(const PDF::YzvFont* font) {
  if (!font || !font->GetImpl()) return false;
  const UChar two[2] = {0, 32};
  UInt32 read = 0;
  if (font->NextCode(two, 2, read) == 2 && read == 32) return false;
  const UChar one[1] = {32};
  return font->NextCode(one, 1, read) == 1 && read == 32;
}

}  // namespace

int xqTextBuildObject(XQTextContext& ctx, XQString* string, bool gaps, bool multi_byte, XQTextVisual** out) {
  if (out) *out = nullptr;
  XQTextState& s = ctx.state;
  auto* t = reinterpret_cast<XQTextVisual*>(xqVisCreate(ctx.pool, XQ_VIS_TEXT, 0));
  if (!t) return yzvErrorGet() ? yzvErrorGet() : 4;
  t->header.contentIndex = t->header.orderIndex = -1;
  t->endId = -1;
  t->font = s.font;
  t->fontDict = s.font ? s.font->GetSDFObj() : nullptr;
  t->render = uint8_t(s.renderMode & 0x0F);
  XQDoc* doc = xqPageGetDoc(ctx.page);
  t->colourDoc = doc;
  if (ctx.coloursAsBefore && ctx.fillMemo.valid && ctx.fillMemo.doc == doc && ctx.strokeMemo.valid &&
      ctx.strokeMemo.doc == doc) {
    // The colours the memos were last given or matched: they match again.
    t->fill = ctx.fillMemo.ref;
    t->stroke = ctx.strokeMemo.ref;
  } else {
    InitColour(ctx.fillMemo, &t->fill, doc, s.fill);
    InitColour(ctx.strokeMemo, &t->stroke, doc, s.stroke);
  }
  if (s.fill.type == 0) {
    if (XQColour* own = xqTextColourModify(&t->fill, t->colourDoc)) {
      own->type = s.stroke.type;
      own->count = s.stroke.count;
    }
  }
  if (s.stroke.type == 0) {
    if (XQColour* own = xqTextColourModify(&t->stroke, t->colourDoc)) {
      own->type = s.fill.type;
      own->count = s.fill.count;
    }
  }
  t->lineWidth = s.lineWidth;
  t->charSpacing = s.Tc;
  t->rise = s.Trise;
  t->matrix[0] = s.Trm.a;
  t->matrix[1] = s.Trm.b;
  t->matrix[2] = s.Trm.c;
  t->matrix[3] = s.Trm.d;
  t->matrix[4] = s.Trm.e;
  t->matrix[5] = s.Trm.f;
  t->flags = s.pendingFlags;
  if (s.pendingParaStyle && (s.pendingFlags & kXQPendingParaBreak)) {
    if (XQParaStyleMarks* marks = xqPageParaStyleMarks(ctx.page); marks && marks->byChar.size() < 1000000) {
      marks->byChar[t] = s.pendingParaStyle;
    }
  }
  s.pendingParaStyle = nullptr;
  s.pendingFlags = 0;
  t->tabWidth = float(s.pendingTabWidth);
  s.pendingTabWidth = 0;
  t->galleyNumber = s.galleyNumber;
  t->galleyRef = s.galleyRef;
  if (s.underHeldClip && s.galleyNumber > 0) t->flags |= kXQTextHeldByGalley;
  if (s.pendingLineBreaks >= 256) {
    YZV_REPORT(28, "Parse Info lineBreakCount %u > 255", unsigned(s.pendingLineBreaks));
    return 28;
  }
  t->lineBreaks = uint8_t(s.pendingLineBreaks);
  s.pendingLineBreaks = 0;
  if (s.props) {
    t->props = s.props;
    if (xqDictGetBool(s.props, "TextIsUnicode", false)) t->flags |= kXQTextUnicode;
  }
  t->string = string;
  t->wordSpacing = multi_byte && (s.Tw == 0 || !OneByteSpace(s.font)) ? 0.0f : s.Tw;
  XQPoint end{0, 0};
  PlaceNew(s, t->header.quad, string, &end, t->wordSpacing, &ctx);
  std::memcpy(t->rangeQuad, t->header.quad, sizeof(t->rangeQuad));
  const XQPoint o = Apply(s.Trm, 0, 0), up = Apply(s.Trm, 0, 1);
  // The runs of a line share their matrix's upright, and so its length.
  const float up_x = up.x - o.x, up_y = up.y - o.y;
  if (!ctx.uprightKnown || std::memcmp(&ctx.uprightX, &up_x, sizeof up_x) != 0 ||
      std::memcmp(&ctx.uprightY, &up_y, sizeof up_y) != 0) {
    ctx.uprightX = up_x;
    ctx.uprightY = up_y;
    ctx.uprightLength = std::hypot(up_x, up_y);
    ctx.uprightKnown = true;
  }
  float unit = ctx.uprightLength;
  if (unit < 1 && s.font) {
    // A Type 3 font's box is in its own glyph space, which its matrix (often
    // text space itself, the size set at 1 and the text matrix scaling it)
    // takes to text space; its glyphs' reach is in thousandths already.
    const bool type3 = s.font->GetKind() == PDF::kYzvKindType3;
    const PDF::YzvRect box = type3 ? s.font->GetGlyphExtent() : s.font->GetBBox();
    const XQPoint tall = Apply(s.Trm, 0, float(box.y2 - box.y1) * (type3 ? 0.001f : s.font->fontMatrix[3]));
    const float u = std::hypot(tall.x - o.x, tall.y - o.y);
    if (u < 40) unit = u;
  }
  s.unitSize = unit;
  t->size = unit;
  t->fontSize = s.Tfs;
  t->hScale = s.Tz;
  if (gaps && s.renderMode != 3) {
    if (XQString* spaced = xqTextInsertGapChars(ctx, string)) {
      if (spaced->length == 0) return 0;  // "*** adjustText reduced string to NULL"
      t->string = spaced;
      PlaceNew(s, t->header.quad, spaced, &end, t->wordSpacing, &ctx);
    }
  }
  GrowBounds(t->header.bbox, t->header.quad, true);
  if (ctx.parent) {
    xqVisAppendChild(ctx.parent, &t->header);
  } else {
    xqVisInsertAfter(ctx.page, xqPageGetTail(ctx.page), &t->header);
  }
  ctx.current = &t->header;
  s.currentPoint = end;
  if (out) *out = t;
  return 0;
}

}  // namespace kyv::Qestra
