#include "Qestra/xqd/xqtline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlaccent.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvertical.h"

namespace kyv::Qestra {
namespace {

constexpr float kPi = 3.14159265358979f;

XQTextVisual* AsText(XQVisual* v) { return v && v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v) : nullptr; }

int Status() { return yzvErrorGet() ? yzvErrorGet() : 4; }

bool Reserve(XQTextLine* line, int need) {
  if (need <= line->capacity) return true;
  int capacity = std::max(16, line->capacity * 2);
  while (capacity < need) capacity *= 2;
  // The buffer lives in the page's chain like the line: it goes with the
  // page, and a grown buffer leaves the old one behind in the chain.
  auto* chars = static_cast<XQTextVisual**>(
      xqChainAlloc(xqPageGetObjectChain(line->page), sizeof(XQTextVisual*) * size_t(capacity), __FILE__, __LINE__));
  if (!chars) return false;
  if (line->count) std::memcpy(chars, line->chars, sizeof(XQTextVisual*) * size_t(line->count));
  line->chars = chars;
  line->capacity = capacity;
  return true;
}

bool Push(XQTextLine* line, XQTextVisual* c) {
  if (!Reserve(line, line->count + 1)) return false;
  line->chars[line->count++] = c;
  return true;
}

const XQChar* FirstGlyph(const XQTextVisual* c) { return tlchar::FirstGlyph(c); }

const XQChar* LastGlyph(const XQTextVisual* c) {
  if (!c || !c->string) return nullptr;
  for (int32_t i = c->string->length - 1; i >= 0; --i) {
    if (!xqTextIsGapChar(c->string->chars[i])) return &c->string->chars[i];
  }
  return nullptr;
}

XQPoint GlyphStart(const XQTextVisual* c) {
  const XQChar* g = FirstGlyph(c);
  return g ? XQPoint{g->x0, g->y0} : c->header.quad[0];
}

XQPoint GlyphEnd(const XQTextVisual* c) {
  const XQChar* g = LastGlyph(c);
  return g ? XQPoint{g->x1, g->y1} : c->header.quad[3];
}

float CharSize(const XQTextVisual* c) { return c->size > 0 ? c->size : std::fabs(c->fontSize); }

XQPoint TurnBy(XQPoint p, float c, float s) { return {p.x * c - p.y * s, p.x * s + p.y * c}; }

XQPoint Rotate(XQPoint p, float degrees) {
  const float r = degrees * kPi / 180.0f, c = std::cos(r), s = std::sin(r);
  return TurnBy(p, c, s);
}

float QuadAngle(const XQPoint q[4]) {
  const float dx = q[3].x - q[0].x, dy = q[3].y - q[0].y;
  if (std::fabs(dx) < 1e-6f && std::fabs(dy) < 1e-6f) return 0;
  return std::atan2(dy, dx) * 180.0f / kPi;
}

// The length of (dx, dy): as the library's hypot, which is the magnitude
// alone when one side is zero, as it is between glyphs on one baseline.
float Distance(float dx, float dy) {
  if (dy == 0) return std::fabs(dx);
  if (dx == 0) return std::fabs(dy);
  return std::hypot(dx, dy);
}

XQRect BoundsOf(const XQPoint q[4]) {
  return xqBoundsOf<XQRect>(std::span<const XQPoint, 4>(q, 4));
}

bool IsEmpty(const XQRect& r) { return r.top == r.bottom && r.left == r.right; }

XQRect Unite(const XQRect& a, const XQRect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return {std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right)};
}

// As xqTLIsControlChar, inlined where every character of a line is asked.
inline bool IsControl(const XQTextVisual* c) { return tlchar::IsControl(c); }

// The extent of the corners of a line's characters up to `last`, each
// taken through `map`: the first character's and those of every later one
// but control characters. `box` is top, left, bottom, right.
template <class Map>
void LineExtent(float box[4], const XQTextLine* line, int last, Map map) {
  // The first corner opens the box (taking it in again changes nothing,
  // not even for a corner that is not a number); the running extent stays
  // in locals through the walk.
  XQTextVisual* const* chars = line->chars;
  const XQPoint open = map(chars[0]->header.quad[0]);
  float top = open.y, bottom = open.y, left = open.x, right = open.x;
  const auto take = [&](const XQPoint& corner) {
    const XQPoint p = map(corner);
    top = std::max(top, p.y);
    bottom = std::min(bottom, p.y);
    left = std::min(left, p.x);
    right = std::max(right, p.x);
  };
  {
    const XQPoint* quad = chars[0]->header.quad;
    take(quad[1]);
    take(quad[2]);
    take(quad[3]);
  }
  for (int k = 1; k <= last; ++k) {
    const XQTextVisual* c = chars[k];
    if (IsControl(c)) continue;
    const XQPoint* quad = c->header.quad;
    take(quad[0]);
    take(quad[1]);
    take(quad[2]);
    take(quad[3]);
  }
  box[0] = top;
  box[1] = left;
  box[2] = bottom;
  box[3] = right;
}

// The union of the quads of a line's characters up to `last` in the frame
// turned by the angle.
void UniteQuads(XQPoint out[4], const XQTextLine* line, int last, float angle) {
  float box[4] = {0, 0, 0, 0};
  // The turn is the same for every corner: its cosine and sine are taken once.
  const float r = -angle * kPi / 180.0f, c = std::cos(r), s = std::sin(r);
  LineExtent(box, line, last, [c, s](const XQPoint& p) { return TurnBy(p, c, s); });
  const float top = box[0], left = box[1], bottom = box[2], right = box[3];
  out[0] = Rotate({left, bottom}, angle);
  out[1] = Rotate({left, top}, angle);
  out[2] = Rotate({right, top}, angle);
  out[3] = Rotate({right, bottom}, angle);
}

// The box of a line on an upright baseline, as UniteQuads and the turns
// around it give it for angle 0 but without them: an upright turn moves no
// finite coordinate but the sign of a zero, so a box with a zero side, or
// a corner not finite (which the turn spreads to its other coordinate), is
// left to the turns (false).
#if defined(__SSE2__)
// LineExtent of an upright line, two corners at a time, when every corner
// is a number of at most 2^80 (false otherwise, the box not given). Such
// corners sum to a finite probe however many a line holds, and their
// extent is LineExtent's: an extreme of numbers is the same in any order
// but for the sign of a zero, and a zero side is left to the turns.
static_assert(sizeof(XQPoint) == 2 * sizeof(float));

bool BoundedUprightExtent(float box[4], const XQTextLine* line, int last) {
  if (line->count >= (1 << 24)) return false;
  XQTextVisual* const* chars = line->chars;
  const XQPoint open = chars[0]->header.quad[0];
  // Lanes x, y, x, y: the greatest and least of each, and the sum of all.
  // maxps(v, h) is std::max(h, v) lane by lane.
  __m128 high = _mm_set_ps(open.y, open.x, open.y, open.x);
  __m128 low = high;
  __m128 sum = _mm_setzero_ps();
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 bound = _mm_set1_ps(0x1p80f);
  const auto take = [&](const XQPoint* two) {
    const __m128 v = _mm_loadu_ps(&two->x);
    high = _mm_max_ps(v, high);
    low = _mm_min_ps(v, low);
    sum = _mm_add_ps(sum, v);
  };
  take(&chars[0]->header.quad[0]);
  take(&chars[0]->header.quad[2]);
  for (int k = 1; k <= last; ++k) {
    const XQTextVisual* c = chars[k];
    if (IsControl(c)) continue;
    take(&c->header.quad[0]);
    take(&c->header.quad[2]);
  }
  // Every corner is a number of at most 2^80 when the extremes are within
  // 2^80, as every corner lies between them, and the sum is finite: a
  // corner not a number or not finite leaves it so, while corners within
  // 2^80 sum to less than 2^105 however many a line holds.
  const auto within = [&](__m128 v, __m128 limit) {
    return _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(v, magnitude), limit)) == 0xF;
  };
  if (!within(sum, _mm_set1_ps(std::numeric_limits<float>::max())) || !within(high, bound) || !within(low, bound)) {
    return false;
  }
  alignas(16) float h[4], l[4];
  _mm_store_ps(h, high);
  _mm_store_ps(l, low);
  box[0] = std::max(h[1], h[3]);
  box[1] = std::min(l[0], l[2]);
  box[2] = std::min(l[1], l[3]);
  box[3] = std::max(h[0], h[2]);
  return true;
}
#endif

bool UprightBox(XQPoint out[4], const XQTextLine* line, int last) {
  float box[4] = {0, 0, 0, 0};
  bool extent = false;
#if defined(__SSE2__)
  extent = BoundedUprightExtent(box, line, last);
#endif
  if (!extent) {
    float probe = 0;  // not finite once any coordinate is not
    LineExtent(box, line, last, [&probe](const XQPoint& p) {
      probe += p.x + p.y;
      return p;
    });
    if (!std::isfinite(probe)) return false;
  }
  const float top = box[0], left = box[1], bottom = box[2], right = box[3];
  if (top == 0 || bottom == 0 || left == 0 || right == 0) return false;
  // The box reaches a tenth of its height below the glyphs' own (a foot
  // beyond the numbers turns into none, on the turns' way).
  const float foot = bottom - 0.1f * (top - bottom);
  if (!std::isfinite(foot)) return false;
  out[0] = {left, foot};
  out[1] = {left, top};
  out[2] = {right, top};
  out[3] = {right, foot};
  return true;
}

// A value xqTextUnicode gives a glyph prints (it is no space, control or
// gap mark, U+0020 standing for the controls below it).
bool PrintingValue(uint32_t v) { return v > 32 && v != kXQCharSyntheticSpace; }

// Whether xqTextUnicode of the character holds a printing value, read
// glyph by glyph as it maps them (its values, a ligature composed, a value
// it cannot hold kept as the code's own, one beyond the plane as its two
// halves), without making the string: the box of every line asks its last
// characters.
bool IsPrinting(const XQTextVisual* c) {
  if (xqTLIsControlChar(c)) return false;
  const XQString* s = c->string;
  if (!s) return false;
  // Glyphs that are their own values.
  if (!c->font || (c->flags & kXQTextUnicode)) {
    for (int32_t i = 0; i < s->length; ++i) {
      if (!xqTextIsGapChar(s->chars[i]) && PrintingValue(s->chars[i].ch)) return true;
    }
    return false;
  }
  const PDF::YzvFont* font = c->font;
  for (int32_t i = 0; i < s->length; ++i) {
    const XQChar& g = s->chars[i];
    // Every value of a gap mark keeps its place, and so reads as one.
    if (xqTextIsGapChar(g)) continue;
    // A space whose font maps it to U+0020 alone (as the font has told
    // once) reads as that space: the lines a box measures mostly end in one.
    if (!g.attributes && g.code == 32 && font->spaceMapsToSpace == 1) continue;
    UInt32 values[10];
    int n = 0;
    if (g.attributes) {
      values[0] = g.attributes;
      n = 1;
    } else {
      n = int(font->MapToUnicode(g.code, values, 10));
      if (n >= 2) {
        uint8_t bytes[10];
        const int k = std::min(n, 10);
        for (int b = 0; b < k; ++b) bytes[b] = uint8_t(values[b] & 0xFF);
        const int32_t composed = xqLigatureLookup(bytes, size_t(k));
        if (composed >= 0) {
          values[0] = uint32_t(composed);
          n = 1;
        }
      }
    }
    if (n <= 0) {
      if (PrintingValue(g.ch)) return true;
      continue;
    }
    for (int k = 0; k < std::min(n, 10); ++k) {
      const uint32_t v = values[k];
      // Its two halves are neither spaces nor controls.
      if (v > 0xFFFF && v <= 0x10FFFF) return true;
      const bool held = !(v >= 0xE000 && v <= 0xF8FF) && v <= 0xFFFF;
      if (PrintingValue(held ? v : g.ch)) return true;
    }
  }
  return false;
}

void MoveChar(XQTextVisual* c, XQPoint d) {
  c->matrix[4] += d.x;
  c->matrix[5] += d.y;
#if defined(__SSE2__)
  // Four lanes to an add, each lane's sum the one the steps below make: a
  // line moved down after a paragraph above it grew moves every character.
  static_assert(offsetof(XQChar, y1) == offsetof(XQChar, x0) + 3 * sizeof(float));
  static_assert(sizeof(XQPoint) == 2 * sizeof(float) && sizeof(XQRect) == 4 * sizeof(float));
  static_assert(offsetof(XQRect, left) == sizeof(float) && offsetof(XQRect, right) == 3 * sizeof(float));
  const __m128 along = _mm_set_ps(d.y, d.x, d.y, d.x);  // lanes x, y, x, y
  if (c->string) {
    const __m128 gap = _mm_set_ps(96, 97, 98, 99);  // xqTextIsGapChar's places
    for (int32_t i = 0; i < c->string->length; ++i) {
      float* at = &c->string->chars[i].x0;
      const __m128 places = _mm_loadu_ps(at);
      if (_mm_movemask_ps(_mm_cmpeq_ps(places, gap)) == 0xF) continue;
      _mm_storeu_ps(at, _mm_add_ps(places, along));
    }
  }
  float* quad = &c->header.quad[0].x;
  float* range = &c->rangeQuad[0].x;
  float* box = &c->header.bbox.top;  // lanes top, left, bottom, right
  _mm_storeu_ps(quad, _mm_add_ps(_mm_loadu_ps(quad), along));
  _mm_storeu_ps(quad + 4, _mm_add_ps(_mm_loadu_ps(quad + 4), along));
  _mm_storeu_ps(range, _mm_add_ps(_mm_loadu_ps(range), along));
  _mm_storeu_ps(range + 4, _mm_add_ps(_mm_loadu_ps(range + 4), along));
  _mm_storeu_ps(box, _mm_add_ps(_mm_loadu_ps(box), _mm_set_ps(d.x, d.y, d.x, d.y)));
#else
  for (int32_t i = 0; c->string && i < c->string->length; ++i) {
    XQChar& g = c->string->chars[i];
    if (xqTextIsGapChar(g)) continue;
    g.x0 += d.x;
    g.y0 += d.y;
    g.x1 += d.x;
    g.y1 += d.y;
  }
  for (int i = 0; i < 4; ++i) {
    c->header.quad[i].x += d.x;
    c->header.quad[i].y += d.y;
    c->rangeQuad[i].x += d.x;
    c->rangeQuad[i].y += d.y;
  }
  c->header.bbox.top += d.y;
  c->header.bbox.bottom += d.y;
  c->header.bbox.left += d.x;
  c->header.bbox.right += d.x;
#endif
}

thread_local int g_undo_suspended = 0;

// How far the line reaches along the way its first printing glyph runs,
// from its start, where that way is up, down or leftwards as shown; 0 for
// a line that runs rightwards or at a slant as shown, or without a
// printing glyph.
float SidewaysLength(const XQTextLine* line, bool leftwards_only = false) {
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    const XQDisplayPoint o = xqPageToDisplay(line->page, XQPoint{0, 0});
    const XQDisplayPoint x = xqPageToDisplay(line->page, XQPoint{c->matrix[0], c->matrix[1]});
    const float ux = x.x - o.x, uy = x.y - o.y;
    const float n = std::hypot(ux, uy);
    const bool sideways = std::fabs(ux) < 1e-3f * std::fabs(uy);
    const bool leftwards = ux < 0 && std::fabs(uy) < 1e-3f * std::fabs(ux);
    if (!(n > 0) || !std::isfinite(n) || (!sideways && !leftwards) || (leftwards_only && !leftwards)) return 0;
    const XQRect& b = line->bbox;
    float reach = 0;
    for (const float cx : {b.left, b.right}) {
      for (const float cy : {b.top, b.bottom}) {
        reach = std::max(reach, ((cx - line->startX) * ux + (cy - line->baseline) * uy) / n);
      }
    }
    return std::isfinite(reach) ? reach : 0;
  }
  return 0;
}

XQTextLine* NewLine(XQPage* page) {
  auto* line = static_cast<XQTextLine*>(
      xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQTextLine), __FILE__, __LINE__));
  if (!line) return nullptr;
  std::memset(static_cast<void*>(line), 0, sizeof(XQTextLine));
  line->page = page;
  return line;
}

// Explodes a text object into one-glyph objects that take its place in the
// tree; the object itself when it holds one glyph already.
// The parts go through the caller's buffer, kept for a whole line.
bool Explode(XQPage* page, XQTextLine* line, XQTextVisual* t, std::vector<XQTextVisual*>& buffer) {
  // A raised glyph read as an object of its own holds its rise in text
  // space units inside its matrix; a line's characters hold it as a share
  // of their size beside a matrix on the baseline, which the rise setter
  // and every new layout read. It is cut like a longer run, into one piece.
  const bool raised = t->string && t->string->length == 1 && std::fabs(t->rise) > 0.0005f && t->fontSize != 0 &&
                      !xqTextIsGapChar(t->string->chars[0]);
  if (!t->string || (t->string->length <= 1 && !raised)) return Push(line, t);
  if (buffer.size() < size_t(t->string->length)) buffer.resize(size_t(t->string->length));
  XQTextVisual** parts = buffer.data();
  // A piece covers its own glyph, not the whole run it came from.
  const int n = xqTextExplodeInto(xqPageGetObjectChain(page), t, parts, true);
  if (n == 0) return true;
  // Linked where the run stands in one walk: the replace below need not
  // walk them again. A run in no chain is not replaced, and its pieces
  // keep no place of their own.
  const bool placed = page && t->header.prev;
  XQVisual* const group = placed ? t->header.group : nullptr;
  XQVisual* before = placed ? t->header.prev : nullptr;
  for (int i = 0; i < n; ++i) {
    XQVisual& h = parts[i]->header;
    h.next = i + 1 < n ? &parts[i + 1]->header : nullptr;
    h.prev = before;
    h.group = group;
    if (placed) before = &h;
    parts[i]->nextRange = nullptr;
  }
  // The paragraph style a mark gave the run goes with its first glyph,
  // which holds the run's pending paragraph end. Most pages mark none.
  if (XQParaStyleMarks* marks = xqPageParaStyleMarks(page); marks && !marks->byChar.empty()) {
    auto style = marks->byChar.find(t);
    if (style != marks->byChar.end()) {
      SDF::Obj* dict = style->second;
      marks->byChar[parts[0]] = dict;
    }
  }
  if (placed) xqVisReplaceByLinkedRun(page, &t->header, &parts[0]->header, &parts[n - 1]->header);
  // Room for all the pieces at once: the buffer grows to the size pushing
  // them one by one would have grown it to.
  if (!Reserve(line, line->count + n)) return false;
  std::memcpy(line->chars + line->count, parts, sizeof(XQTextVisual*) * size_t(n));
  line->count += n;
  return true;
}

}  // namespace

float xqTLMostFrequent(const std::vector<float>& values, float tolerance) {
  // Asked for every line a page makes: the buckets' room is kept.
  thread_local std::vector<std::pair<float, int>> buckets;
  buckets.clear();
  for (float v : values) {
    bool placed = false;
    for (auto& b : buckets) {
      if (std::fabs(b.first - v) <= tolerance) {
        ++b.second;
        placed = true;
        break;
      }
    }
    if (!placed) buckets.emplace_back(v, 1);
    if (buckets.size() > 4096) break;  // enough to tell the usual value
  }
  float best = 0;
  int count = 1;
  for (const auto& b : buckets) {
    if (b.second > count) {
      count = b.second;
      best = b.first;
    }
  }
  return best;
}

// ---- Display space ----

XQDisplayPoint xqPageToDisplay(const XQPage* page, XQPoint p) {
  const int q = xqPageGetQuadrant(page);
  if (q == 0) return {p.x, p.y};
  const XQRect m = xqPageGetDisplayBox(page);
  const float w = m.right - m.left, h = m.top - m.bottom, x = p.x - m.left, y = p.y - m.bottom;
  switch (q) {
    case 1: return {y, w - x};
    case 2: return {w - x, h - y};
    default: return {h - y, x};
  }
}

XQDisplayPoint xqTLShownDirection(const XQTextLine* line) {
  const XQDisplayPoint across = {1, 0};
  if (!line) return across;
  const XQTextVisual* c = nullptr;
  for (int i = 0; i < line->count && !c; ++i) {
    if (!xqTLIsControlChar(line->chars[i])) c = line->chars[i];
  }
  const float row = c ? std::hypot(c->matrix[0], c->matrix[1]) : 0.0f;
  if (!(row > 0) || !std::isfinite(row)) return across;
  const XQPoint from = xqTLCharStart(c);
  const XQPoint ahead = {from.x + c->matrix[0] / row, from.y + c->matrix[1] / row};
  const float tall = std::hypot(c->matrix[2], c->matrix[3]);
  if (!(tall > 0) || !std::isfinite(tall)) return across;
  const XQPoint above = {from.x + c->matrix[2] / tall, from.y + c->matrix[3] / tall};
  const XQDisplayPoint a = xqPageToDisplay(line->page, from), b = xqPageToDisplay(line->page, ahead);
  const XQDisplayPoint u = xqPageToDisplay(line->page, above);
  const float dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  // Across the page from the left, as most lines run: the display x as it
  // stands. A page turned upside down runs its lines from the right. A
  // mirrored one (its glyphs' up a turn the wrong way from their advance)
  // keeps the display x: read there as drawn.
  const bool mirrored = dx * (u.y - a.y) - dy * (u.x - a.x) < 0;
  if (!(length > 0) || !std::isfinite(length) || mirrored || (dx > 0 && std::fabs(dy) <= 0.01f * dx)) return across;
  return {dx / length, dy / length};
}

float xqTLShownAlong(const XQTextLine* line, XQPoint p) {
  const XQDisplayPoint at = xqPageToDisplay(line ? line->page : nullptr, p);
  const XQDisplayPoint d = xqTLShownDirection(line);
  return d.y == 0 && d.x == 1 ? at.x : at.x * d.x + at.y * d.y;
}

XQPoint xqPageFromDisplay(const XQPage* page, XQDisplayPoint p) {
  const int q = xqPageGetQuadrant(page);
  if (q == 0) return {p.x, p.y};
  const XQRect m = xqPageGetDisplayBox(page);
  const float w = m.right - m.left, h = m.top - m.bottom;
  switch (q) {
    case 1: return {m.left + w - p.y, m.bottom + p.x};
    case 2: return {m.left + w - p.x, m.bottom + h - p.y};
    default: return {m.left + p.y, m.bottom + h - p.x};
  }
}

XQPoint xqPageDeltaFromDisplay(const XQPage* page, float dx, float dy) {
  switch (xqPageGetQuadrant(page)) {
    case 1: return {-dy, dx};
    case 2: return {-dx, -dy};
    case 3: return {dy, -dx};
    default: return {dx, dy};
  }
}

// On a page not turned the corners are the rectangle's own: asked of every
// line and box, again and again.
XQDisplayRect xqPageRectToDisplay(const XQPage* page, const XQRect& r) {
  if (xqPageGetQuadrant(page) == 0) {
    return {std::max(r.bottom, r.top), std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right)};
  }
  const XQDisplayPoint a = xqPageToDisplay(page, {r.left, r.bottom}), b = xqPageToDisplay(page, {r.right, r.top});
  return {std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
}

XQRect xqPageRectFromDisplay(const XQPage* page, const XQDisplayRect& r) {
  if (xqPageGetQuadrant(page) == 0) {
    return {std::max(r.bottom, r.top), std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right)};
  }
  const XQPoint a = xqPageFromDisplay(page, {r.left, r.bottom}), b = xqPageFromDisplay(page, {r.right, r.top});
  return {std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
}

// ---- Characters ----

bool xqTLIsControlChar(const XQTextVisual* c) { return IsControl(c); }

namespace {

// xqTLCharCode's work, inlined in this file's walks over a line.
inline uint32_t CharCodeOf(const XQTextVisual* c) { return tlchar::CharCode(c); }

}  // namespace

uint32_t xqTLCharCode(const XQTextVisual* c) { return CharCodeOf(c); }

bool xqTLIsSpaceChar(const XQTextVisual* c) { return tlchar::IsSpace(c); }

bool xqTLValuelessGlyphDrawsInk(const XQTextVisual* c) {
  if (!c || IsControl(c) || !c->font || (c->flags & kXQTextUnicode)) return false;
  const XQChar* g = FirstGlyph(c);
  if (!g || g->ch == kXQUndefinedChar || g->ch == 32) return false;
  // A byte's glyph is looked for once by its font, and kept; a code past a
  // byte, which has no such record, is taken as drawn unless the layout
  // marked it undefined.
  return g->code >= 256 || xqFontCodeState(c->font, g->code) != 0;
}

bool xqTLIsPrintingChar(const XQTextVisual* c) { return tlchar::IsPrinting(c); }

namespace {

// A note's mark is a number, a letter or one of the reference signs (*, †,
// ‡, §, ¶, superscript digits). A bullet set small and high opens a list
// item, not a note: its line is measured as it stands.
bool IsNoteMark(uint32_t u) {
  if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return true;
  return u == '*' || u == 0x2020 || u == 0x2021 || u == 0xA7 || u == 0xB6 || u == 0xB9 || u == 0xB2 || u == 0xB3 ||
         (u >= 0x2070 && u <= 0x2079);
}

// Where the line's text starts on its baseline (content space): its first
// glyph's start, or, after a mark that opens the line, that start taken
// square onto the baseline of the text after the mark.
XQPoint BodyStart(const XQTextLine* line) {
  const XQTextVisual* first = line->chars[0];
  const XQPoint start = GlyphStart(first);
  // A mark is smaller than the text it opens, or raised by the text rise
  // where that text is not.
  const auto marks = [](const XQTextVisual* m, const XQTextVisual* b) {
    return CharSize(m) <= 0.9f * CharSize(b) || (std::fabs(m->rise) > 0.0005f && std::fabs(b->rise) <= 0.0005f);
  };
  // The mark, a space and the text's first letter lie within the line's
  // first few characters; a line whose first character is no smaller than
  // any of them is told so by sizes alone, as nearly every line is.
  constexpr int kReach = 8;
  const int reach = std::min(line->count, kReach);
  bool larger_follows = false;
  for (int i = 1; i < reach && !larger_follows; ++i) {
    larger_follows = !IsControl(line->chars[i]) && marks(first, line->chars[i]);
  }
  if (!larger_follows || IsControl(first) || !IsNoteMark(xqTLCharCode(first))) return start;
  // Up to three characters of the mark (a note's number), then the first
  // printing one that each of them is smaller than.
  constexpr int kMostMarks = 3;
  const XQTextVisual* mark[kMostMarks] = {first};
  int count = 1;
  const XQTextVisual* body = nullptr;
  for (int i = 1; i < reach && !body; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (IsControl(c) || xqTLIsSpaceChar(c)) continue;
    if (!xqTLIsPrintingChar(c)) return start;
    if (std::all_of(mark, mark + count, [&](const XQTextVisual* m) { return marks(m, c); })) {
      body = c;
    } else if (count == kMostMarks || !IsNoteMark(xqTLCharCode(c))) {
      return start;
    } else {
      mark[count++] = c;
    }
  }
  if (!body || xqTLLineIsVertical(line)) return start;
  // The text's baseline runs through its first glyph's start along that
  // glyph's advance; the mark stands off it square to that way.
  const XQPoint b0 = GlyphStart(body), b1 = GlyphEnd(body);
  float ux = b1.x - b0.x, uy = b1.y - b0.y;
  float along = std::hypot(ux, uy);
  if (!(along > 1e-3f)) {
    ux = body->matrix[0];
    uy = body->matrix[1];
    along = std::hypot(ux, uy);
  }
  if (!(along > 1e-6f) || !std::isfinite(along)) return start;
  ux /= along;
  uy /= along;
  const float off = (start.y - b0.y) * ux - (start.x - b0.x) * uy;
  const float size = CharSize(body);
  // Off by a hair the mark stands on the text; a text size or more off it
  // is a line of its own.
  if (!(std::fabs(off) > std::max(0.3f, 0.06f * size)) || !(std::fabs(off) < size)) return start;
  return {start.x + off * uy, start.y - off * ux};
}

}  // namespace

XQPoint xqTLTextStart(const XQTextLine* line) {
  if (!line || line->count <= 0 || !line->chars) return line ? line->origin : XQPoint{};
  return BodyStart(line);
}

float xqTLBodyBaseline(const XQTextLine* line) {
  if (!line) return 0;
  if (line->count <= 0 || !line->chars) return line->baseline;
  // A line is built and set on its text's baseline, its mark standing off
  // it by the mark's rise. Only a line whose first glyph stands on its
  // baseline can have taken it from a mark: the text's stands as far from
  // it as from that glyph.
  const XQPoint start = GlyphStart(line->chars[0]);
  const float start_y = xqPageToDisplay(line->page, start).y;
  if (std::fabs(start_y - line->baseline) > 0.01f) return line->baseline;
  const XQPoint body = BodyStart(line);
  if (body.x == start.x && body.y == start.y) return line->baseline;
  return line->baseline + (xqPageToDisplay(line->page, body).y - start_y);
}

bool xqTLHasInk(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    if (!IsControl(l->chars[i])) return true;
  }
  return false;
}

XQTextVisual* xqTLNewControlChar(XQPage* page, XQTextVisual* model, uint16_t code) {
  if (!page) return nullptr;
  yzvChain* pool = xqPageGetObjectChain(page);
  auto* c = reinterpret_cast<XQTextVisual*>(xqVisCreate(pool, XQ_VIS_TEXT, model ? model->header.mcProps : 0));
  if (!c) return nullptr;
  XQPoint at{0, 0};
  if (model) {
    std::memcpy(static_cast<void*>(c), model, sizeof(XQTextVisual));
    at = GlyphEnd(model);
  } else {
    c->size = c->fontSize = 12;
    c->hScale = 100;
    c->matrix[0] = c->matrix[3] = 12;
  }
  c->header.next = c->header.prev = c->header.group = nullptr;
  c->header.contentIndex = c->header.orderIndex = -1;
  c->header.oid = 0;
  c->header.dict = nullptr;
  c->header.ignored = 0;
  c->endId = -1;
  c->flags = 0;
  c->lineBreaks = 0;
  c->props = nullptr;
  c->fontDict = nullptr;
  // A control character's place owes nothing to its model's spacing.
  c->savedCharSpacing = c->savedWordSpacing = 0;
  c->heldCharSpacing = c->heldWordSpacing = 0;
  c->spacingHeld = 0;
  c->glyphList = nullptr;
  c->glyphCount = 0;
  c->originalSize = 0;
  c->nextRange = nullptr;
  c->rangeStart = 0;
  c->spreadNext = nullptr;
  c->font = xqDocGetEditControlFont(xqPageGetDoc(page));
  c->string = xqStringCreate(pool, 1, __FILE__, __LINE__);
  if (!c->string) return nullptr;
  c->string->length = 1;
  XQChar& g = c->string->chars[0];
  g = XQChar{};
  g.ch = g.code = code;
  g.x0 = g.x1 = at.x;
  g.y0 = g.y1 = at.y;
  c->matrix[4] = at.x;
  c->matrix[5] = at.y;
  if (model) {
    // No width: the quad is the model's right edge.
    c->header.quad[0] = c->header.quad[3] = model->header.quad[3];
    c->header.quad[1] = c->header.quad[2] = model->header.quad[2];
  } else {
    for (auto& p : c->header.quad) p = at;
  }
  std::memcpy(c->rangeQuad, c->header.quad, sizeof(c->rangeQuad));
  c->header.bbox = BoundsOf(c->header.quad);
  if (model && model->header.prev) {
    xqVisInsertAfter(page, &model->header, &c->header);
  } else {
    xqVisInsertAfter(page, xqPageGetTail(page), &c->header);
  }
  return c;
}

namespace {

// Set once a font dictionary that writes vertically was read or asked
// about (see xqTLNoteFontDict). Until then no glyph of this process is of
// such a font, and no line can be a column: the pushes of a dense edit ask
// each line they move, and each asking walked every character's font.
std::atomic<bool> g_vertical_font_read{false};

bool AnyVerticalFontRead() { return g_vertical_font_read.load(std::memory_order_relaxed); }

bool DictIsVerticalAsRead(SDF::Obj* font) {
  if (!font || !xqObjIsKind(font, 1)) return false;
  SDF::Obj* encoding = xqDictFind(font, "Encoding");
  if (!encoding) return false;
  if (xqObjIsKind(encoding, 2)) {
    const char* name = xqObjGetName(encoding);
    const size_t n = std::strlen(name);
    // Every predefined vertical CMap is named "...-V" but the JIS one, "V".
    return (n >= 2 && name[n - 2] == '-' && name[n - 1] == 'V') || (n == 1 && name[0] == 'V');
  }
  if (xqObjIsKind(encoding, 136) || xqObjIsKind(encoding, 1)) {
    SDF::Obj* mode = xqDictFind(encoding, "WMode");
    return mode && xqObjIsKind(mode, 5) && xqObjGetDouble(mode) == 1;
  }
  return false;
}

bool DictIsVertical(SDF::Obj* font) {
  const bool vertical = DictIsVerticalAsRead(font);
  if (vertical) g_vertical_font_read.store(true, std::memory_order_relaxed);
  return vertical;
}

}  // namespace

void xqTLNoteFontDict(SDF::Obj* dict) {
  if (!dict || AnyVerticalFontRead()) return;
  try {
    DictIsVertical(dict);
    if (SDF::Obj* direct = xqObjDirect(dict); direct && direct != dict) DictIsVertical(direct);
  } catch (...) {
    // A dictionary that cannot be read is taken as one that may write
    // vertically: the lines ask their fonts as before.
    g_vertical_font_read.store(true, std::memory_order_relaxed);
  }
}

bool xqTLCharIsVertical(const XQTextVisual* c) {
  SDF::Obj* font = c ? c->fontDict : nullptr;
  // A glyph whose font changed finds its dictionary when it is written:
  // its font's own tells until then (the glyphs after a fallback letter in
  // a vertical line were laid out as horizontal ones, each hanging half its
  // width left of its place, over the one before).
  if (!font && c && c->font && !c->font->isEditControl) font = c->font->GetSDFObj();
  if (!font) return false;
  // The character's engine font keeps the answer for the dictionary.
  PDF::YzvFont* kept = c->font;
  if (kept && kept->verticalAsked == font && kept->verticalMode >= 0) return kept->verticalMode == 1;
  const bool vertical = DictIsVertical(font);
  if (kept) {
    kept->verticalAsked = font;
    kept->verticalMode = vertical ? 1 : 0;
  }
  return vertical;
}

namespace {

// A glyph's pen and unit axes of its text space, on the page.
struct GlyphAxes {
  float px, py, xx, xy, yx, yy;
};
bool AxesOf(const XQTextVisual* c, GlyphAxes* out) {
  const float x = std::hypot(c->matrix[0], c->matrix[1]), y = std::hypot(c->matrix[2], c->matrix[3]);
  if (!(x > 0) || !(y > 0) || !std::isfinite(x) || !std::isfinite(y)) return false;
  *out = {c->matrix[4], c->matrix[5], c->matrix[0] / x, c->matrix[1] / x, c->matrix[2] / y, c->matrix[3] / y};
  return std::isfinite(out->px) && std::isfinite(out->py);
}

// Where a line goes from glyph `a` to the next glyph `b`: 1 down a column
// (along a's text y axis, more than across), 0 across it, -1 nowhere
// (both at one pen).
int StepDown(const XQTextVisual* a, const XQTextVisual* b) {
  GlyphAxes p, q;
  if (!AxesOf(a, &p) || !AxesOf(b, &q)) return -1;
  const float dx = q.px - p.px, dy = q.py - p.py;
  const float along = dx * p.xx + dy * p.xy, down = -(dx * p.yx + dy * p.yy);
  const float size = std::hypot(a->matrix[2], a->matrix[3]);
  if (!(std::hypot(dx, dy) > 1e-3f * size) || !std::isfinite(along) || !std::isfinite(down)) return -1;
  return std::fabs(down) > std::fabs(along) ? 1 : 0;
}

}  // namespace

float xqTLLineSideReach(const XQTextLine* line) { return line ? SidewaysLength(line) : 0; }

bool xqTLLineIsVertical(const XQTextLine* line) {
  // The fonts are asked first: a run of characters in one font is looked
  // up once, and a line with no glyph of a vertical font is not a column.
  // Of one that has such glyphs, where they go tells: a page may set a line
  // across glyph by glyph in a vertical font, each glyph at its own pen.
  // The step from the first of them to the next tells; a lone glyph is a
  // column as it stands itself.
  if (!AnyVerticalFontRead()) return false;
  const SDF::Obj* asked = nullptr;
  bool vertical = false;
  const XQTextVisual* first = nullptr;
  bool any = false;
  const int count = line ? line->count : 0;
  XQTextVisual* const* chars = line ? line->chars : nullptr;
  for (int i = 0; i < count; ++i) {
    const XQTextVisual* c = chars[i];
    if (!c) continue;
    if (!any || c->fontDict != asked) {
      any = true;
      asked = c->fontDict;
      vertical = xqTLCharIsVertical(c);
    }
    if (!vertical) {
      // The rest of a run in a font that is not vertical holds no column
      // glyph: it is passed over without the questions below.
      auto same = [&](const XQTextVisual* d) { return !d || d->fontDict == asked; };
      while (i + 4 < count && same(chars[i + 1]) && same(chars[i + 2]) && same(chars[i + 3]) && same(chars[i + 4])) i += 4;
      while (i + 1 < count && same(chars[i + 1])) ++i;
      continue;
    }
    if (xqTLIsControlChar(c) || !c->string || c->string->length < 1) continue;
    if (!first) {
      first = c;
      continue;
    }
    if (const int down = StepDown(first, c); down >= 0) return down == 1;
  }
  return first && xqTextIsColumn(first);
}

void xqTLCharSetUnicode(XQTextVisual* c, bool flag) {
  if (!c) return;
  if (flag) {
    c->flags |= kXQTextUnicode;
  } else {
    c->flags &= ~kXQTextUnicode;
  }
}

// ---- Lines ----

XQTextLine* xqTLCreateEmpty(XQPage* page) {
  if (!page) return nullptr;
  return NewLine(page);
}

namespace {
constexpr float kUsualGapTolerance = 0.3f;

// Whether the gap from `last` to `next` is one inside a word that the page
// draws in pieces: `next` starts where the pen stood after `last` (its own
// character spacing past its end, within a thousandth of an em, the finest
// step a text offset sets), `last` is a letter or digit (or a dot between
// dots, at that spacing from the one before), and `before`, the
// glyph before it in its own piece, is a space or stands at that spacing
// from it too. A page that puts a word gap as character spacing after a
// symbol, a lone glyph or a word whose letters it sets closer, or moves
// the next piece to near its pen, keeps the gap a word gap.
bool InWordPieceGap(const XQTextVisual* before, const XQTextVisual* last, const XQTextVisual* next) {
  GlyphAxes p;
  if (!last || IsControl(last) || !AxesOf(last, &p)) return false;
  const float tolerance = std::hypot(last->matrix[2], last->matrix[3]) / 1000;
  // How far b stands past a along the baseline; false when off it.
  auto along = [&](XQPoint a, XQPoint b, float* out) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    *out = dx * p.xx + dy * p.xy;
    return std::isfinite(*out) && std::fabs(dy * p.xx - dx * p.xy) <= tolerance;
  };
  const float spacing = xqTLOwnCharSpacing(last);
  float gap = 0;
  if (!along(GlyphEnd(last), GlyphStart(next), &gap) || !(std::fabs(gap - spacing) <= tolerance)) return false;
  thread_local std::vector<ichar> unicode;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, last);
  if (!unicode.empty() && unicode[0] == '.') {
    // A leader's dots an edit set in pieces, each at the dots' own
    // spacing, are one leader: a blank there parted it (".... ..").
    const auto dot = [](const XQTextVisual* c) {
      unicode.clear();
      xqTLAppendCharUnicode(unicode, c);
      return !unicode.empty() && unicode[0] == '.';
    };
    if (!before || IsControl(before) || IsControl(next) || !dot(before) || !dot(next)) return false;
    float inside = 0;
    return along(GlyphEnd(before), GlyphStart(last), &inside) && std::fabs(inside - gap) <= tolerance;
  }
  if (unicode.empty() || !yzvIsAlnum(int32_t(unicode.back()))) return false;
  if (!before || IsControl(before)) return false;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, before);
  if (unicode.empty() || yzvIsSpaceChar(int32_t(unicode.back())) || unicode.back() <= 32) return true;
  float inside = 0;
  return along(GlyphEnd(before), GlyphStart(last), &inside) && std::fabs(inside - gap) <= tolerance;
}

// Whether a glyph's Unicode value is a letter or digit.
bool IsAlnumGlyph(const XQTextVisual* c) {
  thread_local std::vector<ichar> unicode;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, c);
  return !unicode.empty() && yzvIsAlnum(int32_t(unicode.back()));
}

// The gap from `last` to `next` where `last` is a lone glyph, drawn as a
// piece of its own, whose own letter spacing cannot be told from its
// neighbours in the piece: inside a word when `next` starts at the pen
// `last` left (its own character spacing past its end), both are letters
// or digits, `next` is a lone glyph too, set without spacing of its own
// (a two-letter word whose last letter the page draws apart, as it does
// every word's), and the line sets its word gaps as space glyphs, each
// wider than this gap (`narrowest_space_gap`, or below 0 for a line
// without them). A page that sets words by position (maths, most typeset
// text) keeps such a gap a word gap, and so does one that sets a word gap
// as the spacing of a lone glyph before a longer piece.
bool InWordLoneGlyphGap(const XQTextVisual* last, const XQTextVisual* next, float narrowest_space_gap) {
  GlyphAxes p;
  if (!last || !next || IsControl(last) || IsControl(next) || !AxesOf(last, &p)) return false;
  const float tolerance = std::hypot(last->matrix[2], last->matrix[3]) / 1000;
  const XQPoint a = GlyphEnd(last), b = GlyphStart(next);
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float gap = dx * p.xx + dy * p.xy;
  if (!std::isfinite(gap) || std::fabs(dy * p.xx - dx * p.xy) > tolerance) return false;
  const float spacing = xqTLOwnCharSpacing(last);
  if (!(spacing > 0) || !(std::fabs(gap - spacing) <= tolerance)) return false;
  if (!(narrowest_space_gap > gap + tolerance)) return false;
  if (!next->string || FirstGlyph(next) != LastGlyph(next) || !(std::fabs(xqTLOwnCharSpacing(next)) <= tolerance)) {
    return false;
  }
  return IsAlnumGlyph(last) && IsAlnumGlyph(next);
}

// Whether a glyph reads as a mathematical operator or arrow (=, +, <, →,
// ∈, the set difference's backslash, ...), which maths sets apart from its
// neighbours by position.
bool IsMathSymbolGlyph(const XQTextVisual* c) {
  thread_local std::vector<ichar> unicode;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, c);
  if (unicode.size() != 1) return false;
  const ichar u = unicode[0];
  return u == '+' || u == '<' || u == '=' || u == '>' || u == '\\' || u == '|' || u == '~' || u == 0xAC ||
         u == 0xB1 || u == 0xD7 || u == 0xF7 || (u >= 0x2190 && u <= 0x22FF) || (u >= 0x27C0 && u <= 0x27FF) ||
         (u >= 0x2900 && u <= 0x2AFF);
}

// Whether glyph `a` is a comma, semicolon or colon and `b` a letter: the
// mark ends a clause, and a gap after it is a word gap.
bool ClauseMarkBeforeLetter(const XQTextVisual* a, const XQTextVisual* b) {
  thread_local std::vector<ichar> unicode;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, a);
  if (unicode.size() != 1 || (unicode[0] != ',' && unicode[0] != ';' && unicode[0] != ':')) return false;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, b);
  return !unicode.empty() && yzvIsAlpha(int32_t(unicode[0]));
}

// The one character glyph `c` reads as, 0 for none or several.
ichar SingleUnicode(const XQTextVisual* c) {
  thread_local std::vector<ichar> unicode;
  unicode.clear();
  xqTLAppendCharUnicode(unicode, c);
  return unicode.size() == 1 ? unicode[0] : 0;
}

// An ellipsis has three dots, four after a full stop; two dots or a longer
// run are a leader, which keeps its own reading.
constexpr int kMaxEllipsisDots = 4;

// The dots in a row about glyph `i` of the line (the spaces set between
// them passed over), counted up to one past an ellipsis's.
int DotsAbout(const XQTextLine* line, int i) {
  int n = 1;
  for (int k = i - 1; k >= 0 && n <= kMaxEllipsisDots; --k) {
    if (IsControl(line->chars[k])) continue;
    if (SingleUnicode(line->chars[k]) != '.') break;
    ++n;
  }
  for (int k = i + 1; k < line->count && n <= kMaxEllipsisDots; ++k) {
    if (IsControl(line->chars[k])) continue;
    if (SingleUnicode(line->chars[k]) != '.') break;
    ++n;
  }
  return n;
}

// Whether glyphs `i` and `i + 1` of the line are two dots of an ellipsis, or
// one of its dots and the comma beside it: maths sets "x1, . . . , xn" as one
// string whose spacing parts the dots. A lone period ("U.S.A.", "e.g.,")
// keeps the spacing as tracking.
bool EllipsisPair(const XQTextLine* line, int i) {
  const ichar a = SingleUnicode(line->chars[i]), b = SingleUnicode(line->chars[i + 1]);
  if (!((a == '.' && (b == '.' || b == ',')) || (a == ',' && b == '.'))) return false;
  const int dots = DotsAbout(line, a == '.' ? i : i + 1);
  return dots >= 3 && dots <= kMaxEllipsisDots;
}

// The spaces the line being made has set between an ellipsis's dots.
thread_local std::vector<const XQTextVisual*> t_ellipsisSpaces;

// A piece that goes on with the dots the pieces before it ended with makes
// them a leader, not an ellipsis: the spaces set between those dots as an
// ellipsis's are taken out again. The count of those taken out.
int JoinLeaderDots(XQTextLine* line, int piece_start) {
  // Only spaces set as an ellipsis's can go; most lines have none.
  if (t_ellipsisSpaces.empty()) return 0;
  if (piece_start <= 0 || piece_start >= line->count || SingleUnicode(line->chars[piece_start]) != '.') return 0;
  int first = piece_start;
  for (int k = piece_start - 1; k >= 0; --k) {
    if (IsControl(line->chars[k])) continue;
    if (SingleUnicode(line->chars[k]) != '.') break;
    first = k;
  }
  if (first == piece_start || DotsAbout(line, piece_start) <= kMaxEllipsisDots) return 0;
  // Only spaces that stand between two dots of the earlier pieces go.
  int to = first;
  for (int k = first; k < line->count; ++k) {
    XQTextVisual* c = line->chars[k];
    const bool between = k > first && k < piece_start &&
                         std::find(t_ellipsisSpaces.begin(), t_ellipsisSpaces.end(), c) != t_ellipsisSpaces.end();
    if (!between) line->chars[to++] = c;
  }
  const int removed = line->count - to;
  line->count = to;
  return removed;
}

// A run whose own letter spacing may set a word gap: at least a seventh
// of an em. Most runs have none, and are passed over by this alone.
constexpr float kSpacedSymbolGap = 0.15f;
bool MaySpaceSymbols(const XQTextVisual* t) {
  return t && t->string && t->string->length > 1 && t->fontSize != 0 &&
         t->charSpacing > kSpacedSymbolGap * std::fabs(t->fontSize);
}

// Glyphs of one run that its own letter spacing sets apart at a
// mathematical symbol, as maths drawn one string a formula part does ("D →"
// and "= 0" with the string's spacing as the gap), or after a comma,
// semicolon or colon before a letter (a page that sets a word gap as the
// spacing of the string holding the mark and the next word's first
// letter), or between the dots of an ellipsis: a synthetic space between
// them, from glyph `from` of the line on. Letters, digits and other punctuation keep such spacing as tracking
// (a letter-spaced word stays whole, "3,000" too). False when memory ran
// out.
bool PartSpacedSymbols(XQPage* page, XQTextLine* line, int from, bool* added) {
  for (int i = from; i + 1 < line->count; ++i) {
    XQTextVisual* a = line->chars[i];
    XQTextVisual* b = line->chars[i + 1];
    GlyphAxes p;
    if (IsControl(a) || IsControl(b) || !AxesOf(a, &p)) continue;
    const XQPoint end = GlyphEnd(a), start = GlyphStart(b);
    const float dx = start.x - end.x, dy = start.y - end.y;
    const float gap = dx * p.xx + dy * p.xy;
    const float size = std::hypot(a->matrix[2], a->matrix[3]);
    if (!(gap >= kSpacedSymbolGap * size) || !(std::fabs(dy * p.xx - dx * p.xy) <= 0.05f * size)) continue;
    const bool ellipsis = !IsMathSymbolGlyph(a) && !IsMathSymbolGlyph(b) && !ClauseMarkBeforeLetter(a, b);
    if (ellipsis && !EllipsisPair(line, i)) continue;
    if (xqTLIsSpaceChar(a) || xqTLIsSpaceChar(b)) continue;
    XQTextVisual* space = xqTLNewControlChar(page, a, kXQCharSyntheticSpace);
    if (!space || !Reserve(line, line->count + 1)) return false;
    if (ellipsis && t_ellipsisSpaces.size() < 4096) t_ellipsisSpaces.push_back(space);
    std::memmove(line->chars + i + 2, line->chars + i + 1, sizeof(XQTextVisual*) * size_t(line->count - i - 1));
    line->chars[i + 1] = space;
    ++line->count;
    ++i;
    *added = true;
  }
  return true;
}

// Whether a gap the word runs marked, `apart` wide, sets a mathematical
// symbol apart from the glyph beside it: at least a seventh of an em, as
// maths sets its operators. A formula of one-glyph words ("R \\ N") has
// no letter gaps, and its usual gap is that word gap: read as letter
// spacing, the formula ran together into one word.
bool SymbolSetApart(const XQTextVisual* last, const XQTextVisual* next, float apart) {
  if (IsControl(last) || IsControl(next) || xqTLIsSpaceChar(last) || xqTLIsSpaceChar(next)) return false;
  const float size = std::hypot(last->matrix[2], last->matrix[3]);
  return apart >= kSpacedSymbolGap * size && (IsMathSymbolGlyph(last) || IsMathSymbolGlyph(next));
}

}  // namespace

XQTextLine* xqTLCreate(XQPage* page, XQVisual** visuals, int n, void* layoutContext) {
  if (!page) return nullptr;
  XQTextLine* line = NewLine(page);
  if (!line) return nullptr;
  line->building = 1;
  line->layoutContext = layoutContext;
  t_ellipsisSpaces.clear();
  // The usual glyph gap of the run: word boundaries wider than it get a
  // synthetic space. A gap within the tolerance the usual one is found
  // with is that gap (letter-spaced text that the page sets in pieces
  // inside its words): a space there would part one word in two. The gaps
  // and the pieces go through buffers kept for the thread: a page makes a
  // line for each of its runs.
  thread_local std::vector<float> gaps, letter_gaps, leader_gaps, piece_gaps;
  thread_local std::vector<uint8_t> repeats;
  thread_local std::vector<XQTextVisual*> parts;
  // Read only at a word boundary the caller marked, which most lines have
  // none of: found when first asked. The runs' strings stay as they are
  // while they are cut into glyphs, so the gaps are the same then.
  // A contents line has more gaps in its leader (the dots that lead to its
  // page number) than between its letters, and the leader's gap, wider
  // than its word gaps, would join its words: a leader's gaps are told
  // apart from the others.
  bool have_usual = false;
  float usual = 0, usual_all = 0;
  auto usual_gap = [&](bool repeat) {
    if (have_usual) return repeat ? usual_all : usual;
    gaps.clear();
    repeats.clear();
    piece_gaps.clear();
    bool have_end = false;
    XQPoint end{0, 0};
    const XQTextVisual* end_run = nullptr;
    const XQTextVisual* first_run = nullptr;
    uint16_t end_ch = 0;
    // Two repeats in a row: only then may a gap be a leader's.
    bool repeat_before = false, repeats_in_row = false;
    for (int i = 0; i < n; ++i) {
      XQTextVisual* t = AsText(visuals[i]);
      if (!t || !t->string) continue;
      if (!first_run && !IsControl(t)) first_run = t;
      for (int32_t k = 0; k < t->string->length; ++k) {
        const XQChar& g = t->string->chars[k];
        if (xqTextIsGapChar(g)) continue;
        if (have_end) {
          gaps.push_back(Distance(g.x0 - end.x, g.y0 - end.y));
          const bool repeated = g.ch == end_ch && end_run && end_run->font == t->font;
          repeats.push_back(repeated);
          repeats_in_row = repeats_in_row || (repeated && repeat_before);
          repeat_before = repeated;
          // Inside one string: a run joined from a kerned array's strings
          // counts the kerns between them as the gaps between runs.
          if (end_run == t && (!t->pieceElements || k == 0 || t->pieceElements[k] == t->pieceElements[k - 1])) {
            piece_gaps.push_back(gaps.back());
          }
        }
        end = {g.x1, g.y1};
        end_ch = g.ch;
        end_run = t;
        have_end = true;
      }
    }
    // Every gap counts at a boundary between two of one glyph. At the
    // others, when a leader's gaps (inside three or more of one glyph in
    // a row, not a doubled letter) made the usual gap and the other gaps
    // are closer, the others' usual gap counts; a formula whose dots stand
    // closer than the rest keeps the usual gap of them all.
    usual_all = xqTLMostFrequent(gaps, kUsualGapTolerance);
    usual = usual_all;
    letter_gaps.clear();
    leader_gaps.clear();
    // With no two repeats in a row no gap is a leader's, and the split
    // below would find too few to matter.
    const size_t count = repeats_in_row ? gaps.size() : 0;
    for (size_t k = 0; k < count; ++k) {
      const bool leader = repeats[k] && ((k > 0 && repeats[k - 1]) || (k + 1 < count && repeats[k + 1]));
      (leader ? leader_gaps : letter_gaps).push_back(gaps[k]);
    }
    if (!letter_gaps.empty() && leader_gaps.size() >= 2 &&
        std::fabs(xqTLMostFrequent(leader_gaps, kUsualGapTolerance) - usual_all) <= kUsualGapTolerance) {
      usual = std::min(usual_all, xqTLMostFrequent(letter_gaps, kUsualGapTolerance));
    }
    // A line of many short words set apart by position (a line of program
    // code, each token a piece a space's width from the next) has more word
    // gaps than letter gaps: a usual gap as wide as a space, where the
    // letters of the line's own strings stand closer, is its word gap, and
    // its strings' letter gap is the usual one. So has a line of formulas
    // set between words: its symbols stand apart by an operator's room,
    // wider than letter spacing may be (a seventh of an em), in fonts whose
    // own space glyph may be none (an em's half, as a font of formulas
    // gives): "Sind γ1 ∼ γ2, so ist" read as "Sindγ1∼γ2,soist".
    if (piece_gaps.size() >= 3 && first_run && usual > kUsualGapTolerance &&
        (usual >= 0.8f * xqTLSpaceWidth(first_run) ||
         usual >= kSpacedSymbolGap * std::hypot(first_run->matrix[2], first_run->matrix[3]))) {
      const float inside = xqTLMostFrequent(piece_gaps, kUsualGapTolerance);
      if (inside + kUsualGapTolerance < usual) usual = inside;
    }
    have_usual = true;
    return repeat ? usual_all : usual;
  };
  // The narrowest word gap the line sets with a space glyph, from the end
  // of the glyph before it to the start of the glyph after it; below 0
  // when it has none. Asked for a lone glyph's gap alone.
  bool have_space_gap = false;
  float space_gap = -1;
  auto narrowest_space_gap = [&] {
    if (have_space_gap) return space_gap;
    have_space_gap = true;
    const XQChar* before = nullptr;
    bool in_space = false;
    // The last unit of each font's code, as the line's letters repeat
    // them: a few slots by the code's low bits, the font checked.
    struct LastUnit {
      const PDF::YzvFont* font;
      uint16_t ch;
      ichar value;
    };
    LastUnit last_units[64];
    for (LastUnit& u : last_units) u.font = nullptr;
    for (int i = 0; i < n; ++i) {
      XQTextVisual* t = AsText(visuals[i]);
      if (!t || !t->string || IsControl(t)) continue;
      const bool raw = (t->flags & kXQTextUnicode) || !t->font;
      for (int32_t k = 0; k < t->string->length; ++k) {
        const XQChar& g = t->string->chars[k];
        if (xqTextIsGapChar(g)) continue;
        ichar value = ichar(g.ch);
        if (!raw) {
          LastUnit& slot = last_units[g.ch & 63];
          if (slot.font == t->font && slot.ch == g.ch) {
            value = slot.value;
          } else {
            ichar text[kXQMaxCodeUnits];
            const int units = xqFontCodeToUnicodeUnits(t->font, g.ch, 0, text);
            value = units > 0 ? text[units - 1] : ichar(g.ch);
            slot = LastUnit{t->font, g.ch, value};
          }
        }
        if (value == 32 || value == 0xA0) {
          in_space = before != nullptr;
          continue;
        }
        if (in_space && before) {
          const float d = Distance(g.x0 - before->x1, g.y0 - before->y1);
          if (space_gap < 0 || d < space_gap) space_gap = d;
        }
        in_space = false;
        before = &g;
      }
    }
    return space_gap;
  };
  // Whether the line holds a control character: only then can the pass
  // over synthetic spaces below find one.
  bool any_control = false;
  // Where the glyphs of the last run given start in the line.
  int piece_start = 0;
  for (int i = 0; i < n && visuals; ++i) {
    XQVisual* v = visuals[i];
    if (!v) {
      if (i + 1 >= n || line->count == 0) continue;
      XQTextVisual* next = AsText(visuals[i + 1]);
      XQTextVisual* last = line->chars[line->count - 1];
      if (!next || xqTextIsTab(next) || xqTextIsTab(last)) continue;
      const XQPoint a = GlyphEnd(last), b = GlyphStart(next);
      const XQChar* ga = LastGlyph(last);
      const XQChar* gb = FirstGlyph(next);
      const bool repeat = ga && gb && ga->ch == gb->ch && last->font == next->font;
      const float apart = Distance(b.x - a.x, b.y - a.y);
      if (apart <= usual_gap(repeat) + kUsualGapTolerance && !SymbolSetApart(last, next, apart)) continue;
      // An accent the page placed over its letter on its own stands in no
      // word gap: the gap is the one between the letters beside it.
      {
        XQTextVisual* after = i + 2 < n ? AsText(visuals[i + 2]) : nullptr;
        if (!after && i + 3 < n && !visuals[i + 2]) after = AsText(visuals[i + 3]);
        float letters_apart = 0;
        if (xqTLGapPastAccent(line->count >= 2 ? line->chars[line->count - 2] : nullptr, last, next, after,
                              &letters_apart) &&
            letters_apart <= usual_gap(false) + kUsualGapTolerance) {
          continue;
        }
      }
      // However wider than the line's usual gap, a word's own letter
      // spacing is no word gap.
      // The glyph before it in its piece: a space put at a spaced symbol
      // inside the piece is passed over.
      int at = line->count - 2;
      if (at > piece_start && IsControl(line->chars[at])) --at;
      XQTextVisual* before = at >= piece_start ? line->chars[at] : nullptr;
      if (InWordPieceGap(before, last, next)) continue;
      if (!before && InWordLoneGlyphGap(last, next, narrowest_space_gap())) continue;
      XQTextVisual* space = xqTLNewControlChar(page, last, kXQCharSyntheticSpace);
      if (!space || !Push(line, space)) return nullptr;
      any_control = true;
      continue;
    }
    XQTextVisual* t = AsText(v);
    if (!t) continue;
    // Its pieces keep its font.
    const bool control = IsControl(t);
    if (control) any_control = true;
    // Only a control character or a run with a dictionary of its own can
    // be a tab.
    if ((control || t->props) && xqTextIsTab(t) && line->count > 0 && xqTextIsTab(line->chars[line->count - 1])) {
      xqVisUnlink(page, &t->header);  // no two tabs in a row
      continue;
    }
    piece_start = line->count;
    const bool spaced = MaySpaceSymbols(t);
    if (!Explode(page, line, t, parts)) return nullptr;
    piece_start -= JoinLeaderDots(line, piece_start);
    if (spaced && !PartSpacedSymbols(page, line, piece_start, &any_control)) return nullptr;
  }
  const int saved = xqTLSetUndoSuspend(page, 1);
  xqTLComputeBBox(line);
  line->charSpaceRatio = line->wordSpaceRatio = 1;
  xqTLSetUndoSuspend(page, saved);
  if (line->count > 0) {
    // On its text's baseline: a footnote's raised number that opens the
    // line is raised above it, as text that a reflow moves in beside it
    // is not.
    line->origin = xqTLTextStart(line);
    const XQDisplayPoint d = xqPageToDisplay(page, line->origin);
    line->baseline = d.y;
    line->startX = d.x;
  }
  line->fontSize = xqTLGetFontSize(line);
  line->endX = line->bbox.right;
  // On a page its /Rotate turns, lines may run up, down or leftwards as
  // shown: their length as read is kept along their own way (the limits as
  // shown hold only their extent across, or their start). On a page shown
  // upright, a line drawn leftwards (mirrored, or turned half round) keeps
  // it too: its end as shown is its start, and once edited its text no
  // longer tells where it ended as placed.
  if (xqPageGetQuadrant(page) != 0) {
    line->sideLength = SidewaysLength(line);
  } else if (line->count > 0) {
    line->sideLength = SidewaysLength(line, true);
  }
  // A synthetic space between glyphs that overlap already goes again,
  // unless the glyph before it runs right to left.
  bool removed = false;
  // The synthetic spaces that stay, where they stay: a removal moves only
  // the characters after it, which the walk has yet to come to.
  thread_local std::vector<int> kept_spaces;
  kept_spaces.clear();
  for (int i = 1; any_control && i + 1 < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    // Only a control character goes: the others' values need not be read.
    if (!IsControl(c)) continue;
    const uint32_t code = xqTLCharCode(c);
    if (code != kXQCharSyntheticSpace && code != 32) continue;
    const float w = GlyphEnd(c).x - GlyphStart(c).x;
    const float o = GlyphEnd(line->chars[i - 1]).x - GlyphStart(c).x;
    const bool overlapped = w > 0 ? 100.0f / w * o > 100.0f : o > 0.0005f;
    if (!overlapped || xqIsRightToLeftCode(xqTLCharCode(line->chars[i - 1]))) {
      if (code == kXQCharSyntheticSpace) kept_spaces.push_back(i);
      continue;
    }
    {
      xqVisUnlink(page, &c->header);
      std::memmove(line->chars + i, line->chars + i + 1, sizeof(XQTextVisual*) * size_t(line->count - i - 1));
      --line->count;
      --i;
      removed = true;
    }
  }
  if (removed) xqTLComputeBBox(line);
  // A synthetic space stands for a gap the page set by position: it notes
  // the glyph after it and that gap in spaces of the font before it, which
  // the words keep once a reflow parted them and they meet again.
  for (const int i : kept_spaces) {
    XQTextVisual* c = line->chars[i];
    if (IsControl(line->chars[i + 1])) continue;
    const float space = xqTLSpaceWidth(line->chars[i - 1]);
    const XQDisplayPoint from = xqPageToDisplay(page, GlyphStart(c));
    const XQDisplayPoint to = xqPageToDisplay(page, GlyphStart(line->chars[i + 1]));
    float gap = to.x - from.x;
    // The gap is read along the way the glyph before runs: leftwards
    // (mirrored, or turned upside down) or down or up the page as shown (a
    // page its /Rotate turns). Read across the page's level, such a gap
    // went unnoted, and the words closed up to the font's space at every
    // reflow, or stood at the size they were read at once the text grew.
    const XQTextVisual* before = line->chars[i - 1];
    const XQDisplayPoint b0 = xqPageToDisplay(page, GlyphStart(before)), b1 = xqPageToDisplay(page, GlyphEnd(before));
    const float run_x = b1.x - b0.x, run_y = b1.y - b0.y;
    const float run = std::hypot(run_x, run_y);
    if (run > 1e-3f * space && std::isfinite(run) && !xqTLCharIsVertical(before)) {
      gap = ((to.x - from.x) * run_x + (to.y - from.y) * run_y) / run;
    } else if (b1.x < b0.x) {
      gap = -gap;
    }
    if (!(space > 0) || !(gap > 0)) continue;
    c->gapNext = line->chars[i + 1];
    c->gapSpaces = gap / space;
  }
  line->building = 0;
  yzvErrorClear();
  return line;
}

namespace {
std::atomic<int64_t> g_box_chars{0};

// The union of `from` and the boxes of the line's characters, one after
// another as Unite takes them (an empty box gives way to the next, an
// empty one adds nothing), and the marks of all but the last character
// cleared. Every box a reflow places, moves or edits is united here.
XQRect CharBoxesUnion(XQTextLine* line, const XQRect& from) {
  const int n = line->count;
  XQTextVisual* const* chars = line->chars;
#if defined(__SSE2__)
  // Lanes top, left, bottom, right. maxps(b, box) is std::max(box, b) and
  // minps(b, box) std::min(box, b) lane by lane, whatever the values (a
  // tie or a value not a number gives box's), so that the union is Unite's
  // bit for bit; a box is empty where top equals bottom and left right,
  // its lanes compared with the same lanes swapped.
  static_assert(sizeof(XQRect) == 4 * sizeof(float) && offsetof(XQRect, right) == 3 * sizeof(float));
  const __m128 grow = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, -1));  // top and right take the greater
  const auto empty = [](__m128 r) {
    return _mm_movemask_ps(_mm_cmpeq_ps(r, _mm_shuffle_ps(r, r, _MM_SHUFFLE(1, 0, 3, 2)))) == 0xF;
  };
  // A box whose top stands above its bottom (both numbers) is no longer
  // closed up by any union: maxps keeps its top or takes a higher one, and
  // minps its bottom or a lower one, whatever the other box holds.
  const auto upright = [](__m128 r) { return _mm_comigt_ss(r, _mm_movehl_ps(r, r)) != 0; };
  const auto unite = [grow](__m128 b, __m128 r) {
    return _mm_or_ps(_mm_and_ps(grow, _mm_max_ps(b, r)), _mm_andnot_ps(grow, _mm_min_ps(b, r)));
  };
  __m128 box = _mm_loadu_ps(&from.top);
  bool box_empty = empty(box);
  // The last character's mark is put back after the walk clears them all.
  const uint8_t last_mark = n > 0 ? chars[n - 1]->header.ignored : 0;
  int i = 0;
  for (; i < n && !upright(box); ++i) {
    XQVisual& c = chars[i]->header;
    c.ignored = 0;
    const __m128 b = _mm_loadu_ps(&c.bbox.top);
    if (box_empty) {
      box = b;
      box_empty = empty(box);
    } else if (!empty(b)) {
      box = unite(b, box);
      // A union of boxes set either way round may close up to none.
      box_empty = empty(box);
    }
  }
  // The box stands upright: the rest are united without asking again
  // whether it closed up.
  for (; i < n; ++i) {
    XQVisual& c = chars[i]->header;
    c.ignored = 0;
    const __m128 b = _mm_loadu_ps(&c.bbox.top);
    if (!empty(b)) box = unite(b, box);
  }
  if (n > 0) chars[n - 1]->header.ignored = last_mark;
  XQRect out;
  _mm_storeu_ps(&out.top, box);
  return out;
#else
  XQRect last_box = from;
  for (int i = 0; i < n; ++i) {
    XQVisual& c = chars[i]->header;
    const XQRect& b = c.bbox;
    if (IsEmpty(last_box)) {
      last_box = b;
    } else if (!IsEmpty(b)) {
      last_box = {std::max(last_box.top, b.top), std::min(last_box.left, b.left), std::min(last_box.bottom, b.bottom),
                  std::max(last_box.right, b.right)};
    }
    if (i + 1 < n) c.ignored = 0;
  }
  return last_box;
#endif
}

}  // namespace

int64_t xqTLBoxCharsWalked() { return g_box_chars.load(std::memory_order_relaxed); }

void xqTLComputeBBox(XQTextLine* line) {
  if (!line) return;
  g_box_chars.fetch_add(line->count, std::memory_order_relaxed);
  XQPoint quad[4];
  if (line->count == 0 || !line->chars) {
    if (line->fontSize == 0) line->fontSize = 12;
    const float size = line->fontSize;
    XQDisplayRect d{line->baseline - 0.2f * size + 1.2f * size, line->startX, line->baseline - 0.2f * size,
                    line->startX};
    const XQPoint ll = xqPageFromDisplay(line->page, {d.left, d.bottom});
    const XQPoint ul = xqPageFromDisplay(line->page, {d.left, d.top});
    quad[0] = ll;
    quad[1] = ul;
    quad[2] = ul;
    quad[3] = ll;
  } else {
    int last = 0;
    for (int i = line->count - 1; i >= 0; --i) {
      if (IsPrinting(line->chars[i])) {
        last = i;
        break;
      }
    }
    const XQPoint* first = line->chars[0]->header.quad;
    const float angle = QuadAngle(first);
    // A reflected glyph (mirrored left to right, or top to bottom) has its
    // head on the side of its run's turn where an upright one has its foot.
    // (Level lines, the most, are asked without a turn.)
    const float head_up = angle == 0 ? first[1].y - first[0].y
                                     : Rotate({first[1].x - first[0].x, first[1].y - first[0].y}, -angle).y;
    const bool reflected = head_up < 0;
    if (angle != 0 || reflected || !UprightBox(quad, line, last)) {
      UniteQuads(quad, line, last, angle);
      // The box reaches a tenth of its height below the glyphs' own, past
      // their feet. Taken past a reflected glyph's head, a mirrored line
      // stood that much higher in its frame than upright, and a rule under
      // a table's cell that upright stays under its text was taken along
      // by a push.
      XQPoint up[4];
      for (int i = 0; i < 4; ++i) up[i] = Rotate(quad[i], -angle);
      const float h = up[1].y - up[0].y;
      if (reflected) {
        up[1].y += 0.1f * h;
        up[2].y += 0.1f * h;
      } else {
        up[0].y -= 0.1f * h;
        up[3].y -= 0.1f * h;
      }
      for (int i = 0; i < 4; ++i) quad[i] = Rotate(up[i], angle);
    }
  }
  std::memcpy(line->quad, quad, sizeof(quad));
  const XQRect content = BoundsOf(quad);
  const XQDisplayRect d = xqPageRectToDisplay(line->page, content);
  line->bbox = {d.top, d.left, d.bottom, d.right};
  // One walk over the characters: their boxes' union, and the marks of all
  // but the last cleared.
  const XQRect last_box = CharBoxesUnion(line, content);
  line->lastBox = last_box;
  line->damageBox = Unite(line->damageBox, last_box);
  if (line->count > 0) {
    XQTextVisual* tail = line->chars[line->count - 1];
    if (!xqTLIsControlChar(tail) && xqTLIsSpaceChar(tail)) tail->header.ignored = 1;
  }
}

float xqTLGetFontSize(XQTextLine* line) {
  if (!line || line->count == 0) return line ? line->fontSize : 0;
  float size = 0;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    // Only a size above the largest so far can change the answer: the
    // character's code is read for those alone.
    const float own = CharSize(c);
    if (!(own > size)) continue;
    if (!c->font || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    size = own;
  }
  if (size == 0) {
    // Walk back over lines of spaces and controls only; bounded by the chain.
    for (XQTextLine* p = line->prev; p && size == 0; p = p->prev) size = p->fontSize;
  }
  if (size == 0) size = CharSize(line->chars[0]);
  return size;
}

void xqTLLink(XQTextLine* a, XQTextLine* b) {
  if (a == b) return;
  if (a) a->next = b;
  if (b) b->prev = a;
}

namespace {
std::atomic<int64_t> g_head_steps{0};
}  // namespace

int64_t xqTLHeadLinesWalked() { return g_head_steps.load(std::memory_order_relaxed); }

void xqTLCountHeadLines(int64_t lines) {
  if (lines > 0) g_head_steps.fetch_add(lines, std::memory_order_relaxed);
}

XQTextLine* xqTLFirstOfChain(XQTextLine* line) {
  int64_t steps = 0;
  for (; line && line->prev; ++steps) line = line->prev;
  // Counted once per walk, and only for a walk that moved.
  if (steps) g_head_steps.fetch_add(steps, std::memory_order_relaxed);
  return line;
}

XQTextLine* xqTLLastOfChain(XQTextLine* line) {
  while (line && line->next) line = line->next;
  return line;
}

namespace {

int InsertEmptyAfter(XQTextLine* at, XQTextLine* model) {
  XQTextLine* line = NewLine(at->page);
  if (!line) return Status();
  line->startX = model->startX;
  line->endX = model->endX;
  line->sideLength = model->sideLength;
  line->baseline = model->baseline;
  line->galley = model->galley;
  line->layoutContext = model->layoutContext;
  line->origin = model->origin;
  std::memcpy(line->quad, model->quad, sizeof(line->quad));
  line->bbox = model->bbox;
  float ratio = 0;
  if (SDF::Obj* para = xqTLParaDict(model)) {
    SDF::Obj* value = xqDictFind(para, "FontSizeRatio");
    if (value && xqObjIsKind(value, 5)) ratio = float(xqObjGetDouble(value));
  }
  line->fontSize = ratio != 0 ? ratio : 10;
  line->damageBox = line->bbox;
  XQTextLine* next = at->next;
  xqTLLink(at, line);
  xqTLLink(line, next);
  return 0;
}

}  // namespace

int xqTLAppendEmptyLine(XQTextLine* line) {
  if (!line) return 0;
  XQTextLine* last = xqTLLastOfChain(line);
  return InsertEmptyAfter(last, line);
}

int xqTLInsertEmptyLine(XQTextLine* line) {
  if (!line) return 0;
  return InsertEmptyAfter(line, line);
}

// ---- Access ----

ichar* xqTLGetStr(XQTextLine* line) {
  if (!line) return nullptr;
  std::vector<ichar> out;
  for (int i = 0; i < line->count && line->chars; ++i) {
    const XQTextVisual* c = line->chars[i];
    std::vector<ichar> form;
    const XQChar* g = FirstGlyph(c);
    if (xqTLIsControlChar(c) || (c->flags & kXQTextUnicode) || !c->font) {
      for (int32_t k = 0; c->string && k < c->string->length; ++k) {
        if (xqTextIsGapChar(c->string->chars[k])) continue;
        form.push_back(ichar(c->string->chars[k].ch));
      }
    } else if (g) {
      for (int32_t k = 0; k < c->string->length; ++k) {
        if (xqTextIsGapChar(c->string->chars[k])) continue;
        ichar* text = xqFontCodeToUnicodeString(c->font, c->string->chars[k].ch, 0);
        if (text && text[0]) {
          for (ichar* at = text; *at; ++at) form.push_back(*at < 32 ? ichar(32) : *at);
        } else {
          form.push_back(ichar(c->string->chars[k].ch < 32 ? 32 : c->string->chars[k].ch));
        }
        std::free(text);
      }
    }
    for (ichar& u : form) {
      if (u == 0 || u == kXQCharSyntheticSpace) u = 32;
    }
    // A surrogate pair is one value, not a form of two.
    const bool several = form.size() >= 3 || (form.size() == 2 && !(form[1] >= 0xDC00 && form[1] <= 0xDFFF));
    if (several) out.push_back('<');
    out.insert(out.end(), form.begin(), form.end());
    if (several) out.push_back('>');
  }
  auto* text = static_cast<ichar*>(std::malloc(sizeof(ichar) * (out.size() + 1)));
  if (!text) {
    YZV_REPORT(4, "xqTLGetStr");
    return nullptr;
  }
  if (!out.empty()) std::memcpy(text, out.data(), sizeof(ichar) * out.size());
  text[out.size()] = 0;
  return text;
}

int xqTLCharCount(XQTextLine* line) { return line ? line->count : 0; }

XQVisual* xqTLGetChar(XQTextLine* line, int index) {
  if (!line) return nullptr;
  if (line->count == 0 || index < 0) {
    YZV_REPORT(19, "xqTLGetChar");
    return nullptr;
  }
  if (index >= line->count) index = line->count - 1;
  return &line->chars[index]->header;
}

const XQRect* xqTLGetBBoxRef(XQTextLine* line) { return line ? &line->bbox : nullptr; }

int xqTLGetPageIndex(XQTextLine* line) { return line ? xqPageGetIndex(line->page) : -1; }

// ---- Moves ----

namespace {

int ShiftLine(XQTextLine* line, float dx, float dy, bool box) {
  if (!line) return 0;
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    YZV_REPORT(24, "The line shift is not a finite number");
    return 24;
  }
  if (xqTLLineIsVertical(line)) {
    YZV_REPORT(26, "Vertical text is not moved");
    return 26;
  }
  const XQPoint d = xqPageDeltaFromDisplay(line->page, dx, dy);
  // The first mark settles the page and asks whether it can be edited;
  // the rest of the line's marks need not ask again, and step the page's
  // change count once for all of them (the count each mark of its own
  // would have left).
  const int count = line->count;
  int i = 0;
  for (; i < count; ++i) {
    XQTextVisual* c = line->chars[i];
    MoveChar(c, d);
    if (IsControl(c)) continue;
    if (const int status = xqPageMarkModified(line->page, &c->header)) return status;
    break;
  }
  if (i < count) {
    for (int k = i + 1; k < count; ++k) MoveChar(line->chars[k], d);
    xqPageNextSerials(line->page, xqPageMarkCharsAgain(line->page, line->chars + i + 1, count - i - 1));
  }
  line->origin.x += d.x;
  line->origin.y += d.y;
  line->baseline += dy;
  line->startX += dx;
  line->endX += dx;
  if (box) xqTLComputeBBox(line);
  line->changed = 1;
  xqPageNextSerial(line->page);
  return 0;
}

}  // namespace

int xqTLShiftLine(XQTextLine* line, float dx, float dy) { return ShiftLine(line, dx, dy, true); }

int xqTLShiftLineBoxLater(XQTextLine* line, float dx, float dy) { return ShiftLine(line, dx, dy, false); }

bool xqTLTakeChanged(XQTextLine* line) {
  if (!line) return false;
  const bool changed = line->changed != 0;
  line->changed = 0;
  return changed;
}

void xqTLMarkChanged(XQTextLine* line) {
  if (line) line->changed = 1;
}

int xqTLAppendControl(XQTextLine* line, uint16_t code) {
  if (!line) return 0;
  XQTextVisual* model = line->count ? line->chars[line->count - 1] : nullptr;
  XQTextVisual* c = xqTLNewControlChar(line->page, model, code);
  if (!c) return Status();
  if (!model) {
    const XQPoint at = xqPageFromDisplay(line->page, {line->startX, line->baseline});
    // The first character of a new line is turned as its box's text is,
    // and in a box of none reads upright as the page is shown: on a
    // turned page the text typed after it took it upright on the unturned
    // page, set sideways to the reader across the line.
    const XQTextVisual* near = nullptr;
    int walked = 0;
    for (const XQTextLine* l = line->prev; l && line->galley && l->galley == line->galley && !near && walked < 64;
         l = l->prev, ++walked) {
      if (l->count > 0) near = l->chars[l->count - 1];
    }
    for (const XQTextLine* l = line->next; l && line->galley && l->galley == line->galley && !near && walked < 128;
         l = l->next, ++walked) {
      if (l->count > 0) near = l->chars[0];
    }
    const float scale = c->matrix[0];
    const float length = near ? std::hypot(near->matrix[0], near->matrix[1]) : 0;
    if (length > 0 && std::isfinite(length)) {
      for (int k = 0; k < 4; ++k) c->matrix[k] = scale * near->matrix[k] / length;
    } else {
      const XQPoint across = xqPageFromDisplay(line->page, {line->startX + 1, line->baseline});
      const XQPoint up = xqPageFromDisplay(line->page, {line->startX, line->baseline + 1});
      c->matrix[0] = scale * (across.x - at.x);
      c->matrix[1] = scale * (across.y - at.y);
      c->matrix[2] = scale * (up.x - at.x);
      c->matrix[3] = scale * (up.y - at.y);
    }
    MoveChar(c, at);
  }
  if (!Push(line, c)) return Status();
  xqTLComputeBBox(line);
  line->changed = 1;
  return 0;
}

int xqTLAppendControlToBoxed(XQTextLine* line, uint16_t code) {
  if (!line || line->count == 0 || !line->chars) return xqTLAppendControl(line, code);
  XQTextVisual* model = line->chars[line->count - 1];
  XQTextVisual* c = xqTLNewControlChar(line->page, model, code);
  if (!c) return Status();
  if (!Push(line, c)) return Status();
  // What xqTLComputeBBox would change: the glyphs' quad is the same (a
  // control character is neither printing nor united), the characters'
  // union takes in the new box, and the character before it is no longer
  // the line's tail.
  g_box_chars.fetch_add(1, std::memory_order_relaxed);
  const XQRect last_box = Unite(line->lastBox, c->header.bbox);
  line->lastBox = last_box;
  line->damageBox = Unite(line->damageBox, last_box);
  line->chars[line->count - 2]->header.ignored = 0;
  line->changed = 1;
  return 0;
}

int xqTLInsertCharAt(XQTextLine* line, int index, XQTextVisual* c) {
  if (!line || !c) return 0;
  index = std::clamp(index, 0, line->count);
  if (!Reserve(line, line->count + 1)) return Status();
  // A reflow places a line's characters one after another: nothing moves.
  if (index < line->count) {
    std::memmove(line->chars + index + 1, line->chars + index, sizeof(XQTextVisual*) * size_t(line->count - index));
  }
  line->chars[index] = c;
  ++line->count;
  line->changed = 1;
  return 0;
}

int xqTLReserveChars(XQTextLine* line, int count) {
  if (!line || count <= 0) return 0;
  return Reserve(line, count) ? 0 : Status();
}

XQTextVisual* xqTLRemoveCharAt(XQTextLine* line, int index) {
  if (!line || index < 0 || index >= line->count) return nullptr;
  XQTextVisual* c = line->chars[index];
  std::memmove(line->chars + index, line->chars + index + 1, sizeof(XQTextVisual*) * size_t(line->count - index - 1));
  --line->count;
  line->changed = 1;
  return c;
}

namespace {

// xqTLEndsPara's work, inlined in the walks over a paragraph's lines: a
// walk to a paragraph's end asks it of every line on the way.
inline bool EndsPara(const XQTextLine* line) {
  if (!line || line->count == 0) return false;
  const XQTextVisual* c = line->chars[line->count - 1];
  // Only a control character ends a paragraph: another's code is not read.
  if (!IsControl(c)) return false;
  const uint32_t code = CharCodeOf(c);
  return code == kXQCharParaEnd || code == kXQCharPlaceholder;
}

}  // namespace

bool xqTLEndsPara(const XQTextLine* line) { return EndsPara(line); }

int xqTLPushedInBlanks(const XQTextLine* line, float* text_x) {
  if (!line || line->count < 3 || !line->prev || line->prev->galley != line->galley) return 0;
  const XQTextLine* above = line->prev;
  if (above->count == 0 || EndsPara(above) || xqTLEndsBreak(above)) return 0;
  int n = 0;
  while (n < line->count && !IsControl(line->chars[n]) &&
         (CharCodeOf(line->chars[n]) == 32 || CharCodeOf(line->chars[n]) == 0xA0)) {
    ++n;
  }
  if (n < 2 || n >= line->count) return 0;
  const XQTextVisual* text = line->chars[n];
  if (IsControl(text) || xqTLIsSpaceChar(text)) return 0;
  // Pushed on along the line as the page shows it (across, or up, down or
  // back across a turned page): a line whose text runs back over its
  // blanks (right to left) is read otherwise.
  const XQPoint blank = xqTLCharStart(line->chars[0]), start = xqTLCharStart(text);
  if (!(xqTLShownAlong(line, start) > xqTLShownAlong(line, blank) + 0.5f)) return 0;
  if (text_x) *text_x = xqPageToDisplay(line->page, start).x;
  return n;
}

std::pair<float, float> xqTLReachWithClosingBlanks(const XQTextLine* l, float from, float to) {
  int blanks = 0;
  for (int i = l->count - 1; i >= 0 && blanks < 8; --i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    if (!xqTLIsSpaceChar(c)) break;
    ++blanks;
    const XQDisplayPoint a = xqPageToDisplay(l->page, xqTLCharStart(c)), b = xqPageToDisplay(l->page, xqTLCharEnd(c));
    from = std::min({from, a.x, b.x});
    to = std::max({to, a.x, b.x});
  }
  return {from, to};
}

int xqTLPushedInBlanksLeftOut(const XQTextLine* line) {
  int pushed = xqTLPushedInBlanks(line);
  if (pushed <= 0) return 0;
  // After a line ending on a word (its own blank at its end taken out),
  // one of them parts that word from the one the line goes on with; a
  // hyphen there goes on with its word across the line's end.
  const XQTextLine* above = line->prev;
  int last = above->count - 1;
  while (last >= 0 && IsControl(above->chars[last]) && !xqTLIsSpaceChar(above->chars[last])) --last;
  const XQTextVisual* end = last >= 0 ? above->chars[last] : nullptr;
  const uint32_t code = end ? CharCodeOf(end) : 32;
  const bool parted = !end || xqTLIsSpaceChar(end) || code == 0xA0 || code == '-' || code == 0xAD ||
                      (code >= 0x2010 && code <= 0x2011);
  return parted ? pushed : pushed - 1;
}

bool xqTLEndsBreak(const XQTextLine* line) {
  if (!line || line->count == 0) return false;
  const XQTextVisual* c = line->chars[line->count - 1];
  return IsControl(c) && CharCodeOf(c) == kXQCharLineBreak;
}

XQTextLine* xqTLParaFirstLine(XQTextLine* line) {
  while (line && line->prev && !EndsPara(line->prev)) line = line->prev;
  return line;
}

XQTextLine* xqTLParaLastLine(XQTextLine* line) {
  while (line && !EndsPara(line) && line->next) line = line->next;
  return line;
}

SDF::Obj* xqTLParaDict(XQTextLine* line) {
  XQTextLine* last = xqTLParaLastLine(line);
  if (!last || !EndsPara(last)) return nullptr;
  return last->chars[last->count - 1]->header.dict;
}

bool xqTLIsRightToLeft(const XQTextLine* line) {
  if (!line) return false;
  int rtl = 0, ltr = 0;
  for (int i = 0; i < line->count; ++i) {
    const uint32_t u = xqTLCharCode(line->chars[i]);
    if (u <= 32 || u == kXQCharSyntheticSpace) continue;
    (xqIsRightToLeftCode(u) ? rtl : ltr) += 1;
  }
  return rtl > ltr;
}

float xqTLLineGap(XQTextLine* a, XQTextLine* b) {
  if (!a || !b) return 0;
  const float size = b->fontSize > 0 ? b->fontSize : xqTLGetFontSize(b);
  // b's line height: its paragraph's leading, 1.2 times the size without one.
  const char* mode = xqTLParaGetName(b, "LeadingMode");
  const float leading = xqTLParaGetNumber(b, "Leading");
  const float height = leading > 0 ? xqTLLeadingResolve(size, mode, leading) : 1.2f * size;
  return (xqTLBodyBaseline(a) - xqTLBodyBaseline(b)) - height;
}

XQPoint xqTLCharStart(const XQTextVisual* c) { return GlyphStart(c); }
XQPoint xqTLCharEnd(const XQTextVisual* c) { return GlyphEnd(c); }
void xqTLMoveChar(XQTextVisual* c, XQPoint d) {
  if (c) MoveChar(c, d);
}

void xqTLMoveCharBy(XQTextVisual* c, const XQPoint* moves, size_t count) {
  if (!c || !moves) return;
#if !defined(__SSE2__)
  for (size_t k = 0; k < count; ++k) MoveChar(c, moves[k]);
#else
  // Each field takes the moves in their order, one sum after another, as
  // from a move at a time; a glyph is passed over once it reads as a gap.
  float e = c->matrix[4], f = c->matrix[5];
  for (size_t k = 0; k < count; ++k) {
    e += moves[k].x;
    f += moves[k].y;
  }
  c->matrix[4] = e;
  c->matrix[5] = f;
  // Four lanes to an add, each lane's sums those of one field.
  static_assert(offsetof(XQChar, y1) == offsetof(XQChar, x0) + 3 * sizeof(float));
  static_assert(sizeof(XQPoint) == 2 * sizeof(float) && sizeof(XQRect) == 4 * sizeof(float));
  static_assert(offsetof(XQRect, left) == sizeof(float) && offsetof(XQRect, right) == 3 * sizeof(float));
  const __m128 gap = _mm_set_ps(96, 97, 98, 99);  // xqTextIsGapChar's places
  for (int32_t i = 0; c->string && i < c->string->length; ++i) {
    float* at = &c->string->chars[i].x0;
    __m128 places = _mm_loadu_ps(at);
    for (size_t k = 0; k < count && _mm_movemask_ps(_mm_cmpeq_ps(places, gap)) != 0xF; ++k) {
      places = _mm_add_ps(places, _mm_set_ps(moves[k].y, moves[k].x, moves[k].y, moves[k].x));
    }
    _mm_storeu_ps(at, places);
  }
  float* quad = &c->header.quad[0].x;
  float* range = &c->rangeQuad[0].x;
  float* box = &c->header.bbox.top;  // lanes top, left, bottom, right
  __m128 q0 = _mm_loadu_ps(quad), q1 = _mm_loadu_ps(quad + 4);
  __m128 r0 = _mm_loadu_ps(range), r1 = _mm_loadu_ps(range + 4);
  __m128 b = _mm_loadu_ps(box);
  for (size_t k = 0; k < count; ++k) {
    const __m128 along = _mm_set_ps(moves[k].y, moves[k].x, moves[k].y, moves[k].x);
    q0 = _mm_add_ps(q0, along);
    q1 = _mm_add_ps(q1, along);
    r0 = _mm_add_ps(r0, along);
    r1 = _mm_add_ps(r1, along);
    b = _mm_add_ps(b, _mm_set_ps(moves[k].x, moves[k].y, moves[k].x, moves[k].y));
  }
  _mm_storeu_ps(quad, q0);
  _mm_storeu_ps(quad + 4, q1);
  _mm_storeu_ps(range, r0);
  _mm_storeu_ps(range + 4, r1);
  _mm_storeu_ps(box, b);
#endif
}

void xqTLMoveCharsBy(XQTextVisual* const* chars, int n, const XQPoint* moves, size_t count) {
  if (!chars || !moves || n <= 0) return;
#if defined(__SSE2__)
  // The moves as the lanes take them, made once rather than for each
  // character: the tail of a line a replace wrote into takes one move for
  // every letter typed. The adds are xqTLMoveCharBy's, in its order.
  constexpr size_t kReady = 64;
  if (count <= kReady) {
    __m128 along[kReady];     // lanes x, y, x, y
    __m128 along_box[kReady];  // lanes y, x, y, x: top, left, bottom, right
    for (size_t k = 0; k < count; ++k) {
      along[k] = _mm_set_ps(moves[k].y, moves[k].x, moves[k].y, moves[k].x);
      along_box[k] = _mm_set_ps(moves[k].x, moves[k].y, moves[k].x, moves[k].y);
    }
    const __m128 gap = _mm_set_ps(96, 97, 98, 99);  // xqTextIsGapChar's places
    for (int i = 0; i < n; ++i) {
      XQTextVisual* c = chars[i];
      if (!c) continue;
      float e = c->matrix[4], f = c->matrix[5];
      for (size_t k = 0; k < count; ++k) {
        e += moves[k].x;
        f += moves[k].y;
      }
      c->matrix[4] = e;
      c->matrix[5] = f;
      for (int32_t g = 0; c->string && g < c->string->length; ++g) {
        float* at = &c->string->chars[g].x0;
        __m128 places = _mm_loadu_ps(at);
        for (size_t k = 0; k < count && _mm_movemask_ps(_mm_cmpeq_ps(places, gap)) != 0xF; ++k) {
          places = _mm_add_ps(places, along[k]);
        }
        _mm_storeu_ps(at, places);
      }
      float* quad = &c->header.quad[0].x;
      float* range = &c->rangeQuad[0].x;
      float* box = &c->header.bbox.top;
      __m128 q0 = _mm_loadu_ps(quad), q1 = _mm_loadu_ps(quad + 4);
      __m128 r0 = _mm_loadu_ps(range), r1 = _mm_loadu_ps(range + 4);
      __m128 b = _mm_loadu_ps(box);
      for (size_t k = 0; k < count; ++k) {
        q0 = _mm_add_ps(q0, along[k]);
        q1 = _mm_add_ps(q1, along[k]);
        r0 = _mm_add_ps(r0, along[k]);
        r1 = _mm_add_ps(r1, along[k]);
        b = _mm_add_ps(b, along_box[k]);
      }
      _mm_storeu_ps(quad, q0);
      _mm_storeu_ps(quad + 4, q1);
      _mm_storeu_ps(range, r0);
      _mm_storeu_ps(range + 4, r1);
      _mm_storeu_ps(box, b);
    }
    return;
  }
#endif
  for (int i = 0; i < n; ++i) xqTLMoveCharBy(chars[i], moves, count);
}

float xqTLSpaceWidth(const XQTextVisual* c) {
  if (!c || !c->font || xqTLIsControlChar(c)) return 0;
  const int32_t code = xqFontCodeForUnicode(c->font, 32);
  int flag = 0;
  float w = code >= 0 ? xqFontAdvance(c->font, code, &flag) : 0;
  if (w <= 0 || flag) w = 250;
  const XQMatrix m = xqMatrixFromArray(c->matrix);
  const float x = c->font->fontMatrix[0] * w;
  // The matrix holds the size and the horizontal scale.
  return std::hypot(m.a * x, m.b * x);
}

int xqTLSetUndoSuspend(XQPage*, int on) {
  const int old = g_undo_suspended;
  g_undo_suspended = on ? 1 : 0;
  return old;
}

void xqTLClearMoved(XQTextLine* line) {
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < 10000000; l = l->next, ++walked) l->moved = 0;
}

namespace {

// The fields read two at a time as one word stand side by side.
static_assert(offsetof(XQChar, code) == offsetof(XQChar, ch) + 2 &&
              offsetof(XQChar, attributes) == offsetof(XQChar, ch) + 4 &&
              offsetof(XQChar, y0) == offsetof(XQChar, x0) + 4 && offsetof(XQChar, y1) == offsetof(XQChar, x1) + 4);
static_assert(offsetof(XQTextVisual, hScale) == offsetof(XQTextVisual, size) + 4 &&
              offsetof(XQTextVisual, wordSpacing) == offsetof(XQTextVisual, charSpacing) + 4);

// What a line's characters show and where, folded into one word: the
// characters themselves, their codes and places, fonts, matrices,
// colours, modes and marks. A line whose word is the one taken as read
// holds its characters as the file draws them. `holds` is asked of each
// character on the way (the walk that takes the word can check the
// characters at once): false as soon as it says no.
template <class Holds>
bool FoldShown(const XQTextLine* line, Holds&& holds, uint64_t* digest) {
  // Each step is one to one in its word: a change of any bit shows. Two
  // words are folded side by side (a character's glyphs and place in one,
  // its state and marks in the other) and into one at the end, so that
  // the steps of one do not wait on the other's.
  constexpr uint64_t kMul = 0xff51afd7ed558ccdull;
  uint64_t h = 0x9E3779B97F4A7C15ull, s = 0xC2B2AE3D27D4EB4Full;
  auto mix = [&h](uint64_t x) { h = (h ^ x) * kMul; };
  auto mix_state = [&s](uint64_t x) { s = (s ^ x) * kMul; };
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return uint64_t(u);
  };
  auto pointer = [](const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); };
  auto pair = [&](float a, float b) { return bits(a) << 32 | bits(b); };
  // Two fields side by side, read as one word: one to one in the pair.
  auto word = [](const void* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  // A shared colour is the document's, never changed for one character.
  auto mix_colour = [&](const XQTextColourRef& ref) {
    mix_state(pointer(ref.shared) ^ pointer(ref.own) << 1);
    if (const XQColour* c = ref.own) {
      mix_state(c->type);
      mix_state(pair(c->c[0], c->c[1]));
      mix_state(pair(c->c[2], c->c[3]));
    }
  };
  mix(uint64_t(uint32_t(line->count)));
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    mix(pointer(c));
    if (!c) continue;
    if (!holds(c)) return false;
    mix(pointer(c->string));
    if (const XQString* string = c->string) {
      const int32_t length = string->length;
      mix(uint64_t(uint32_t(length)));
      // A line's character mostly holds one glyph: the same steps, with
      // no loop around them.
      auto glyph = [&](const XQChar& ch) {
        mix(word(&ch.ch));
        mix(word(&ch.x0));
        mix(word(&ch.x1));
      };
      if (length == 1) {
        glyph(string->chars[0]);
      } else {
        for (int32_t k = 0; k < length; ++k) glyph(string->chars[k]);
      }
    }
    mix(pointer(c->font));
    mix(pointer(c->fontDict));
    for (int k = 0; k < 6; k += 2) mix(word(&c->matrix[k]));
    mix(word(&c->size));
    mix_state(pair(c->rise, c->lineWidth));
    mix_state(word(&c->charSpacing));
    // A selection shows nothing in the content; nor does a gap read as
    // tabs to default stops, which stands where it stood.
    mix_state(uint64_t(uint32_t(c->flags & ~(kXQTextSelected | kXQTextDefaultStop))) << 16 | uint64_t(c->render) << 8 |
              c->syntheticBold);
    mix_state(pointer(c->props));
    mix_state(pointer(c->decoration));
    mix_state(pointer(c->actualText));
    mix_state(pointer(c->glyphList));
    mix_state(uint64_t(uint32_t(c->header.contentIndex)) << 32 | uint32_t(c->endId));
    mix_state(c->header.hidden);
    mix_state(pointer(c->header.dict));
    mix_state(pointer(c->header.group));
    mix_colour(c->fill);
    mix_colour(c->stroke);
    mix_state(pointer(c->shadow));
  }
  // One to one in either word while the other stands.
  *digest = (h ^ s) * kMul;
  return true;
}

uint64_t ShownDigest(const XQTextLine* line) {
  uint64_t digest = 0;
  FoldShown(line, [](const XQTextVisual*) { return true; }, &digest);
  return digest;
}

struct ReadRecord {
  uint64_t digest;
};

// Gives the line its record of the digest as xqTLTakeAsRead does.
void KeepAsRead(XQTextLine* line, uint64_t digest) {
  line->changed = line->moved = 0;
  // Kept with the page: a save may leave the line's text as the file has it.
  auto* record = static_cast<ReadRecord*>(
      xqChainAlloc(xqPageGetObjectChain(line->page), sizeof(ReadRecord), __FILE__, __LINE__));
  if (!record) {
    yzvErrorClear();
    line->layoutSnapshot = nullptr;
    return;
  }
  record->digest = digest;
  line->layoutSnapshot = record;
}

}  // namespace

namespace {

thread_local XQReadTextCheck* g_read_text_check = nullptr;

// The word of one printing character at its place among a galley's: each
// field times its own odd number is one to one in the field, so that a
// change of any one field changes the word; the place keeps characters
// from trading places unseen, and the last steps spread every bit over the
// word the galley's characters add up to. The products are independent:
// no step waits on another's.
uint64_t ReadCharWord(size_t place, const XQTextVisual* c) {
  auto pointer = [](const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); };
  // Two of the matrix's numbers side by side, read as one word.
  auto pair = [c](int k) {
    uint64_t w;
    std::memcpy(&w, &c->matrix[k], sizeof w);
    return w;
  };
  uint64_t h = (uint64_t(place) + 1) * 0x9E3779B97F4A7C15ull;
  h ^= pointer(c) * 0xff51afd7ed558ccdull;
  h ^= pointer(c->string) * 0xc4ceb9fe1a85ec53ull;
  h ^= uint64_t(uint32_t(c->string ? c->string->length : 0)) * 0x94d049bb133111ebull;
  h ^= pointer(c->font) * 0xbf58476d1ce4e5b9ull;
  h ^= pair(0) * 0xd6e8feb86659fd93ull;
  h ^= pair(2) * 0xa0761d6478bd642full;
  h ^= pair(4) * 0xe7037ed1a0b428dbull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// The characters of the lines compared one by one with those read.
bool HoldsOneByOne(const std::vector<XQTextLine*>& lines, const std::vector<XQReadChar>& as_read) {
  size_t k = 0;
  for (const XQTextLine* l : lines) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || IsControl(c)) continue;
      if (k >= as_read.size()) return false;
      const XQReadChar& r = as_read[k++];
      const int32_t length = c->string ? c->string->length : 0;
      if (!(r.c == c && r.string == c->string && r.length == length && r.font == c->font &&
            std::equal(r.matrix, r.matrix + 6, c->matrix))) {
        return false;
      }
    }
  }
  return k == as_read.size();
}

}  // namespace

void xqTLCheckReadText(XQReadTextCheck* counts) { g_read_text_check = counts; }

void xqTLReadChars(const XQTextLine* line, XQReadText* out) {
  if (!line) return;
  const bool exact = g_read_text_check != nullptr;
  size_t count = out->count;
  uint64_t word = out->word;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c || IsControl(c)) continue;
    word += ReadCharWord(count++, c);
    if (!exact) continue;
    XQReadChar& r = out->exact.emplace_back();
    r.c = c;
    r.string = c->string;
    r.length = c->string ? c->string->length : 0;
    r.font = c->font;
    std::memcpy(r.matrix, c->matrix, sizeof r.matrix);
  }
  out->count = count;
  out->word = word;
}

bool xqTLTakeAsReadIfHolds(XQTextLine* first, const XQVisual* galley, const XQReadText& as_read,
                           const std::vector<uint8_t>* unrecorded) {
  // The lines are walked last to first: the walks that built the galley
  // went first to last, so its last lines' records are the ones still in
  // the cache, and a walk from the top would push them out before it came
  // to them. It leaves the first lines in the cache for the edit, which
  // reads from the top.
  thread_local std::vector<XQTextLine*> lines;
  thread_local std::vector<uint64_t> digests;
  lines.clear();
  for (XQTextLine* l = first; l && l->galley == galley; l = l->next) lines.push_back(l);
  // A mark for each line, or none: a marked line is neither compared nor
  // recorded.
  const bool marks = unrecorded && unrecorded->size() == lines.size();
  const auto unmarked = [&](size_t n) { return !marks || !(*unrecorded)[n]; };
  digests.assign(lines.size(), 0);
  // The part of the characters read before the line's.
  size_t end = as_read.count;
  uint64_t word = 0;
  bool holds = true;
  for (size_t n = lines.size(); n-- > 0 && holds;) {
    if (!unmarked(n)) continue;
    const XQTextLine* l = lines[n];
    // The line's printing characters take the places just before those of
    // the lines after it: counted down from its last, they need no count
    // of the line first.
    for (int i = l->count; i-- > 0;) {
      const XQTextVisual* c = l->chars[i];
      if (!c || IsControl(c)) continue;
      if (end == 0) {
        holds = false;
        break;
      }
      word += ReadCharWord(--end, c);
    }
    if (!holds) break;
    digests[n] = ShownDigest(l);
  }
  holds = holds && end == 0 && word == as_read.word;
  if (XQReadTextCheck* check = g_read_text_check) {
    ++check->judged;
    std::vector<XQTextLine*> compared;
    for (size_t n = 0; n < lines.size(); ++n) {
      if (unmarked(n)) compared.push_back(lines[n]);
    }
    if (holds != HoldsOneByOne(compared, as_read.exact)) ++check->differed;
  }
  // The galley's words wait until every line is known to hold: a galley
  // that does not takes none of its lines.
  if (!holds) return false;
  for (size_t n = 0; n < lines.size(); ++n) {
    if (unmarked(n)) {
      KeepAsRead(lines[n], digests[n]);
    } else {
      lines[n]->changed = lines[n]->moved = 0;
      lines[n]->layoutSnapshot = nullptr;
    }
  }
  return true;
}

void xqTLTakeAsRead(XQTextLine* line) {
  if (!line) return;
  KeepAsRead(line, ShownDigest(line));
}

bool xqTLHasReadRecord(const XQTextLine* line) {
  return line && line->layoutSnapshot && !line->changed && !line->moved && !line->edited;
}

bool xqTLStandsAsRead(const XQTextLine* line) {
  if (!xqTLHasReadRecord(line)) return false;
  return static_cast<const ReadRecord*>(line->layoutSnapshot)->digest == ShownDigest(line);
}

}  // namespace kyv::Qestra
