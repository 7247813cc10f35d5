#include "Qestra/xqd/xqtlaccent.h"

#include <algorithm>
#include <cmath>

#include "Qestra/global/CharClass.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

const XQChar* FirstGlyphOf(const XQTextVisual* c) {
  if (!c || !c->string) return nullptr;
  for (int32_t i = 0; i < c->string->length; ++i) {
    if (!xqTextIsGapChar(c->string->chars[i])) return &c->string->chars[i];
  }
  return nullptr;
}

const XQChar* LastGlyphOf(const XQTextVisual* c) {
  if (!c || !c->string) return nullptr;
  for (int32_t i = c->string->length - 1; i >= 0; --i) {
    if (!xqTextIsGapChar(c->string->chars[i])) return &c->string->chars[i];
  }
  return nullptr;
}

bool IsEditControl(const XQTextVisual* c) { return c->font && c->font->isEditControl; }

// Whether glyph `g` of run `c` reads as one accent character (a dieresis,
// an acute, a circumflex as a glyph of its own).
bool ReadsAsAccent(const XQTextVisual* c, const XQChar& g) {
  if (IsEditControl(c)) return false;
  uint32_t value = g.ch;
  if (!(c->flags & kXQTextUnicode) && c->font) {
    ichar text[kXQMaxCodeUnits];
    const int units = xqFontCodeToUnicodeUnits(c->font, g.ch, 0, text);
    if (units != 1) return false;
    value = text[0];
  }
  return value > 32 && value < 0xD800 && yzvIsDiacritic(int32_t(value)) != 0;
}

// The glyph after `g` in run `c`, or null.
const XQChar* GlyphAfter(const XQTextVisual* c, const XQChar* g) {
  for (int32_t i = int32_t(g - c->string->chars) + 1; i < c->string->length; ++i) {
    if (!xqTextIsGapChar(c->string->chars[i])) return &c->string->chars[i];
  }
  return nullptr;
}

// The baseline of `c`: its origin and the unit of its text x axis.
struct Baseline {
  float px, py, ux, uy, size;
  bool Of(const XQTextVisual* c) {
    const float x = std::hypot(c->matrix[0], c->matrix[1]);
    size = std::hypot(c->matrix[2], c->matrix[3]);
    if (!(x > 0) || !(size > 0) || !std::isfinite(x) || !std::isfinite(size)) return false;
    px = c->matrix[4];
    py = c->matrix[5];
    ux = c->matrix[0] / x;
    uy = c->matrix[1] / x;
    return std::isfinite(px) && std::isfinite(py);
  }
  float Along(float x, float y) const { return (x - px) * ux + (y - py) * uy; }
  float Across(float x, float y) const { return (y - py) * ux - (x - px) * uy; }
};

// Whether the accent glyph `a` stands over (or under) glyph `g`, both told
// along `b`: most of the narrower advance lies inside the other's, and the
// accent stands within an em of the letter's baseline (raised over a
// capital, lowered under it for a cedilla).
bool Over(const Baseline& b, const XQChar& a, const XQChar& g) {
  const float a0 = b.Along(a.x0, a.y0), a1 = b.Along(a.x1, a.y1);
  const float g0 = b.Along(g.x0, g.y0), g1 = b.Along(g.x1, g.y1);
  if (!(a1 > a0) || !(g1 > g0)) return false;
  const float overlap = std::min(a1, g1) - std::max(a0, g0);
  if (!(overlap > 0.5f * std::min(a1 - a0, g1 - g0))) return false;
  return std::fabs(b.Across(a.x0, a.y0) - b.Across(g.x0, g.y0)) <= b.size;
}

}  // namespace

bool xqTLGapPastAccent(const XQTextVisual* before, const XQTextVisual* last, const XQTextVisual* next,
                       const XQTextVisual* after, float* gap) {
  if (!last || !next || !gap || IsEditControl(last) || IsEditControl(next)) return false;
  Baseline b;
  if (!b.Of(last)) return false;
  const XQChar* end = LastGlyphOf(last);
  const XQChar* start = FirstGlyphOf(next);
  if (!end || !start) return false;
  // Asked at every gap the line's pieces leave: the places are told first,
  // the glyphs' characters only where one glyph stands over another.
  // The next run opens with the accent, its letter after it in that run or
  // opening the run after it.
  const XQTextVisual* holder = next;
  const XQChar* letter = GlyphAfter(next, start);
  if (!letter && after && !IsEditControl(after)) {
    holder = after;
    letter = FirstGlyphOf(after);
  }
  if (letter && Over(b, *start, *letter) && ReadsAsAccent(next, *start) && !ReadsAsAccent(holder, *letter)) {
    *gap = b.Along(letter->x0, letter->y0) - b.Along(end->x1, end->y1);
    return std::isfinite(*gap);
  }
  // The accent was set back over the letter before it.
  if (before && !IsEditControl(before)) {
    const XQChar* under = LastGlyphOf(before);
    if (under && Over(b, *end, *under) && ReadsAsAccent(last, *end) && !ReadsAsAccent(before, *under)) {
      *gap = b.Along(start->x0, start->y0) - b.Along(under->x1, under->y1);
      return std::isfinite(*gap);
    }
  }
  return false;
}

}  // namespace kyv::Qestra
