#include "Qestra/xqd/xqvertical.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Element.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/GState.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

PDF::Type0Font* Type0Of(const PDF::YzvFont* font) {
  if (!font || font->isEditControl || !font->GetSDFObj()) return nullptr;
  try {
    return dynamic_cast<PDF::Type0Font*>(font->GetFontImpl());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}

SDF::Obj* Entry(SDF::Obj* dict, const char* key) { return dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr; }

std::string TextOf(SDF::Obj* o) { return o && xqObjIsKind(o, 3) ? xqObjGetText(o) : std::string(); }

// The collection's UCS-2 map, looked up once per font.
const PDF::CMap* CollectionMap(const PDF::YzvFont* font, const PDF::Type0Font* type0) {
  if (font->collectionState == 1) return font->collectionUnicode.get();
  if (font->collectionState == 2) return nullptr;
  font->collectionState = 2;
  // Predefined CMaps of a collection are mapped by the library itself; this
  // is for Identity and embedded CMaps, whose CIDs the descendant names.
  if (!type0->GetEncoding()) return nullptr;
  SDF::Obj* kids = Entry(font->GetSDFObj(), "DescendantFonts");
  SDF::Obj* desc = kids && xqObjIsKind(kids, 7) && xqObjSize(kids) > 0 ? xqArrayGet(kids, 0) : kids;
  SDF::Obj* info = Entry(desc, "CIDSystemInfo");
  if (TextOf(Entry(info, "Registry")) != "Adobe") return nullptr;
  const std::string ordering = TextOf(Entry(info, "Ordering"));
  for (const char* known : {"Japan1", "GB1", "CNS1", "Korea1"}) {
    if (ordering != known) continue;
    try {
      font->collectionUnicode = PDF::CMap::GetPredefined("Adobe-" + ordering + "-UCS2");
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      font->collectionUnicode.reset();
    }
    if (font->collectionUnicode) font->collectionState = 1;
  }
  return font->collectionUnicode.get();
}

bool IsColumnScript(uint32_t u) {
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
         (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x20000 && u <= 0x3FFFF);
}

}  // namespace

bool xqFontColumnMetrics(PDF::Type0Font* type0, uint32_t code, double& w1y, double& vx, double& w0) {
  w1y = -1000, vx = 0, w0 = 1000;
  double vy = 880;
  try {
    type0->GetVerticalMetrics(code, w1y, vx, vy);
    w0 = type0->GetWidth(code);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
  }
  return std::isfinite(w1y) && std::isfinite(vx) && std::isfinite(w0);
}

bool xqTextAcrossFoot(const XQTextVisual* t, XQPoint* foot) {
  if (!t || !foot || !t->string || t->string->length <= 0 || !xqTLCharIsVertical(t) || xqTextIsColumn(t)) {
    return false;
  }
  PDF::Type0Font* type0 = Type0Of(t->font);
  if (!type0 || type0->IsHorizontalMode()) return false;
  const XQChar* g = nullptr;
  for (int32_t i = 0; i < t->string->length && !g; ++i) {
    if (!xqTextIsGapChar(t->string->chars[i])) g = &t->string->chars[i];
  }
  if (!g) return false;
  const int32_t code = xqTextIsUnicode(t) ? xqFontCodeForUnicode(t->font, g->ch) : int32_t(g->ch);
  if (code < 0) return false;
  double w1y = -1000, vx = 0, vy = 880;
  try {
    type0->GetVerticalMetrics(uint32_t(code), w1y, vx, vy);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  // The glyph's start is its pen moved left by the vector's x already: the
  // foot is the vector's y below it, down the matrix's y axis.
  const double down = vy * 0.001;
  const XQPoint start = xqTLCharStart(t);
  const XQPoint out{float(start.x - down * t->matrix[2]), float(start.y - down * t->matrix[3])};
  if (!std::isfinite(vy) || std::fabs(vy) > 1e5 || !std::isfinite(out.x) || !std::isfinite(out.y)) return false;
  *foot = out;
  return true;
}

uint32_t xqFontCollectionUnicode(const PDF::YzvFont* font, uint32_t code, uint32_t* out, uint32_t capacity) {
  if (!out || capacity == 0 || (font && font->collectionState == 2)) return 0;
  PDF::Type0Font* type0 = Type0Of(font);
  if (!type0) return 0;
  const PDF::CMap* map = CollectionMap(font, type0);
  if (!map) return 0;
  try {
    return map->MapToUnicode(type0->MapToCID(code), out, capacity);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return 0;
  }
}

bool xqFontHangsInItsCell(const PDF::YzvFont* font, uint32_t code) {
  PDF::Type0Font* type0 = Type0Of(font);
  if (!type0 || type0->IsHorizontalMode()) return true;
  SDF::Obj* kids = Entry(font->GetSDFObj(), "DescendantFonts");
  SDF::Obj* desc = kids && xqObjIsKind(kids, 7) && xqObjSize(kids) > 0 ? xqArrayGet(kids, 0) : kids;
  SDF::Obj* listed = Entry(desc, "W2");
  if (!listed || !xqObjIsKind(listed, 7) || xqObjSize(listed) == 0) return true;
  PDF::CIDFont* cid = type0->GetDescendant();
  if (!cid) return true;
  double w1y = -1000, vx = 0, vy = 880, dw1y = -1000, dvx = 0, dvy = 880;
  try {
    cid->GetVerticalMetrics(type0->MapToCID(code), w1y, vx, vy);
    // No CID reaches this one: it takes the defaults.
    cid->GetVerticalMetrics(0xFFFFFFFFu, dw1y, dvx, dvy);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return true;
  }
  if (w1y != dw1y || vy != dvy) return true;  // listed, or listed alike
  return !(std::isfinite(vy) && vy < 500);
}

double xqColumnBoxAdvance(double w1y) { return std::fabs(w1y) >= 1 ? w1y : -1000; }

double xqColumnAcrossUnit(float percent) {
  if (std::isfinite(percent) && std::fabs(percent) >= 1.0f) return 0.001;
  return 0.1 / double(std::isfinite(percent) && std::fabs(percent) >= 0.0005f ? percent : 100.0f);
}

bool xqFontWritesVertically(const PDF::YzvFont* font) {
  PDF::Type0Font* type0 = Type0Of(font);
  return type0 && !type0->IsHorizontalMode();
}

bool xqFontPositionVector(const PDF::YzvFont* font, uint32_t code, double& vx, double& vy) {
  if (!xqFontWritesVertically(font)) return false;
  PDF::Type0Font* type0 = Type0Of(font);
  double w1y = -1000;
  vx = 500, vy = 880;
  try {
    if (!type0->GetVerticalMetrics(code, w1y, vx, vy)) return false;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
  return std::isfinite(vx) && std::isfinite(vy) && std::fabs(vx) <= 1e6 && std::fabs(vy) <= 1e6;
}

bool xqTextPlaceVertical(XQTextVisual* t, const PDF::Element& e) {
  if (!t || !t->string || !xqFontWritesVertically(t->font)) return false;
  PDF::Type0Font* type0 = Type0Of(t->font);
  const int32_t count = t->string->length;
  const double* pen = e.GetCharPositions();
  const PDF::GState* gs = e.GetGState();
  if (!pen || !gs || count <= 0 || count != e.GetCharCount()) return false;
  const double size = gs->GetFontSize() * 0.001;
  // Across the column the page scales a glyph, and its position vector, by
  // the horizontal scaling (whose matrix here does not hold it).
  const double tz = gs->GetHorizontalScale();
  const double across = size * (std::isfinite(tz) && std::fabs(tz) >= 1.0 ? tz / 100.0 : 1.0);
  const Common::Matrix2D to_page = e.GetCTM() * e.GetTextMatrix();
  auto page = [&](double x, double y) {
    to_page.Mult(x, y);
    return XQPoint{float(x), float(y)};
  };
  // A lone glyph of a script set upright in columns (CJK) is a column of
  // one; a lone Latin glyph is text set across, glyph by glyph.
  const bool column = count > 1 || IsColumnScript(xqFontCodeToUnicode(t->font, t->string->chars[0].code));
  double left = 0, right = 0, bottom = 0, top = 0;
  for (int32_t i = 0; i < count; ++i) {
    XQChar& c = t->string->chars[i];
    double w1y, vx, w0;
    if (!xqFontColumnMetrics(type0, c.code, w1y, vx, w0)) return false;
    // The pen stands at the glyph's top centre (its position vector away
    // from the glyph's origin); the glyph takes the column down to the
    // next pen position.
    const double x = pen[2 * i], y = pen[2 * i + 1];
    const double l = x - vx * across, r = l + w0 * across;
    const double b = y + std::min(w1y, 0.0) * size, tp = y + std::max(w1y, 0.0) * size;
    // A column of glyphs runs down the page: its characters start and stop
    // on the column's centre line. A lone glyph keeps its width, as text
    // placed glyph by glyph reads across.
    const XQPoint start = column ? page(x, tp) : page(l, tp), stop = column ? page(x, b) : page(r, tp);
    c.x0 = start.x;
    c.y0 = start.y;
    c.x1 = stop.x;
    c.y1 = stop.y;
    // A glyph that does not advance still shows: its box is the em box its
    // default position vector hangs below the pen.
    const double a = xqColumnBoxAdvance(w1y);
    const double box_b = y + std::min(a, 0.0) * size, box_t = y + std::max(a, 0.0) * size;
    if (i == 0) {
      left = l, right = r, bottom = box_b, top = box_t;
    } else {
      left = std::min(left, l), right = std::max(right, r);
      bottom = std::min(bottom, box_b), top = std::max(top, box_t);
    }
  }
  // A column's quad is turned a quarter clockwise: its baseline runs down
  // and its top faces right, so columns follow one another leftwards.
  XQPoint quad[4] = {page(left, bottom), page(left, top), page(right, top), page(right, bottom)};
  if (column) {
    const XQPoint turned[4] = {page(left, top), page(right, top), page(right, bottom), page(left, bottom)};
    std::memcpy(quad, turned, sizeof(quad));
  }
  std::memcpy(t->header.quad, quad, sizeof(quad));
  std::memcpy(t->rangeQuad, quad, sizeof(quad));
  XQRect box{quad[0].y, quad[0].x, quad[0].y, quad[0].x};
  for (const XQPoint& p : quad) {
    box.top = std::max(box.top, p.y);
    box.bottom = std::min(box.bottom, p.y);
    box.left = std::min(box.left, p.x);
    box.right = std::max(box.right, p.x);
  }
  t->header.bbox = box;
  return true;
}

bool xqTextIsColumn(const XQTextVisual* t) {
  if (!t || !t->string || t->string->length <= 0 || !xqTLCharIsVertical(t)) return false;
  const float yx = t->matrix[2], yy = t->matrix[3];
  const float up = std::hypot(yx, yy);
  if (!(up > 0) || !std::isfinite(up)) return false;
  bool any = false;
  for (int32_t i = 0; i < t->string->length; ++i) {
    const XQChar& c = t->string->chars[i];
    if (xqTextIsGapChar(c)) continue;
    // Down the text space's y axis, not along its x axis as text set across.
    const float dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const float along = std::hypot(dx, dy);
    if (!(along > 0) || !std::isfinite(along)) return false;
    if (dx * yx + dy * yy >= 0 || std::fabs(dx * yy - dy * yx) > 1e-3f * along * up) return false;
    any = true;
  }
  return any;
}

bool xqTextColumnGlyphQuad(const XQTextVisual* part, XQPoint quad[4]) {
  if (!part || !part->string || part->string->length != 1 || !quad) return false;
  PDF::Type0Font* type0 = Type0Of(part->font);
  if (!type0) return false;
  const XQChar& c = part->string->chars[0];
  double w1y, vx, w0;
  if (!xqFontColumnMetrics(type0, c.code, w1y, vx, w0)) return false;
  // A glyph unit across the column on the page: the matrix holds the size
  // and the horizontal scaling, which the page draws the glyph with.
  const double scale = part->hScale;
  if (!std::isfinite(scale) || std::fabs(scale) < 0.0005) return false;
  const double unit = xqColumnAcrossUnit(part->hScale);
  const double ax = part->matrix[0] * unit, ay = part->matrix[1] * unit;
  const double left = -vx, right = w0 - vx;
  const XQPoint top{c.x0, c.y0};
  XQPoint bottom{c.x1, c.y1};
  if (const double a = xqColumnBoxAdvance(w1y); a != w1y) {
    // Its start is its stop: the em goes down the glyphs' y axis.
    bottom = {float(top.x + a * 0.001 * part->matrix[2]), float(top.y + a * 0.001 * part->matrix[3])};
  }
  auto at = [&](const XQPoint& p, double across) { return XQPoint{float(p.x + across * ax), float(p.y + across * ay)}; };
  const XQPoint out[4] = {at(top, left), at(top, right), at(bottom, right), at(bottom, left)};
  for (const XQPoint& p : out) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  std::memcpy(quad, out, sizeof(out));
  return true;
}

bool xqTLSetColumnFrom(XQTextLine* line, int from, int to, XQPoint pen) {
  if (!line || from < 0 || to > line->count || from > to || !std::isfinite(pen.x) || !std::isfinite(pen.y)) return false;
  // Every place is found before any is set: a glyph that is not of a
  // vertical font leaves the line as it stands.
  struct Place {
    XQPoint start, stop;
    bool upright;  // a glyph of a font across, moved as it stands
  };
  std::vector<Place> places;
  places.reserve(size_t(to - from));
  XQPoint at = pen;
  for (int i = from; i < to; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c || !c->string || c->string->length != 1) return false;
    if (xqTLIsControlChar(c)) {
      places.push_back({at, at, false});
      continue;
    }
    PDF::Type0Font* type0 = Type0Of(c->font);
    if (!type0 || type0->IsHorizontalMode()) {
      // A glyph of a font that writes across (a fallback for a letter the
      // column's font lacks) stands upright in a cell an em high, centred
      // on the column, as a vertical font's default metrics hang a glyph:
      // set along the column by its width, it ran across the next columns.
      if (xqTLCharIsVertical(c)) return false;
      const XQPoint s = xqTLCharStart(c), e = xqTLCharEnd(c);
      const double ex = c->matrix[2], ey = c->matrix[3];
      const double hx = 0.5 * (double(e.x) - s.x), hy = 0.5 * (double(e.y) - s.y);
      const XQPoint origin{float(at.x - hx - 0.88 * ex), float(at.y - hy - 0.88 * ey)};
      const XQPoint stop{float(origin.x + 2 * hx), float(origin.y + 2 * hy)};
      const double spacing = c->fontSize != 0 ? double(c->charSpacing) / c->fontSize : double(c->charSpacing);
      XQPoint next{float(at.x - ex), float(at.y - ey)};
      if (spacing != 0 && std::isfinite(spacing)) {
        next.x = float(next.x - spacing * ex);
        next.y = float(next.y - spacing * ey);
      }
      if (!(std::hypot(ex, ey) > 0) || !std::isfinite(origin.x) || !std::isfinite(origin.y) ||
          !std::isfinite(stop.x) || !std::isfinite(stop.y) || !std::isfinite(next.x) || !std::isfinite(next.y)) {
        return false;
      }
      places.push_back({origin, stop, true});
      at = next;
      continue;
    }
    double w1y, vx, w0;
    if (!xqFontColumnMetrics(type0, c->string->chars[0].code, w1y, vx, w0)) return false;
    // A glyph unit up the text space's y axis, on the page.
    const double ux = c->matrix[2] * 0.001, uy = c->matrix[3] * 0.001;
    auto along = [&](double d) { return XQPoint{float(at.x + d * ux), float(at.y + d * uy)}; };
    const Place p{along(std::max(w1y, 0.0)), along(std::min(w1y, 0.0)), false};
    XQPoint next = along(w1y);
    // Its letter spacing goes on down the column after it, as the import
    // lays a column out (a font size's worth the matrix's text unit).
    const double spacing = c->fontSize != 0 ? double(c->charSpacing) / c->fontSize : double(c->charSpacing);
    if (spacing != 0 && std::isfinite(spacing)) {
      next.x = float(next.x - spacing * c->matrix[2]);
      next.y = float(next.y - spacing * c->matrix[3]);
    }
    if (!std::isfinite(p.start.x) || !std::isfinite(p.start.y) || !std::isfinite(p.stop.x) ||
        !std::isfinite(p.stop.y) || !std::isfinite(next.x) || !std::isfinite(next.y)) {
      return false;
    }
    places.push_back(p);
    at = next;
  }
  for (int i = from; i < to; ++i) {
    XQTextVisual* c = line->chars[i];
    const Place& p = places[size_t(i - from)];
    if (xqTLIsControlChar(c) || p.upright) {
      const XQPoint was = xqTLCharStart(c);
      xqTLMoveChar(c, {p.start.x - was.x, p.start.y - was.y});
      if (p.upright) xqPageMarkModified(line->page, &c->header);
      continue;
    }
    XQChar& g = c->string->chars[0];
    g.x0 = p.start.x;
    g.y0 = p.start.y;
    g.x1 = p.stop.x;
    g.y1 = p.stop.y;
    c->matrix[4] = p.start.x;
    c->matrix[5] = p.start.y;
    XQPoint quad[4];
    if (!xqTextColumnGlyphQuad(c, quad)) {
      for (XQPoint& q : quad) q = p.start;
      quad[2] = quad[3] = p.stop;
    }
    std::memcpy(c->header.quad, quad, sizeof(quad));
    std::memcpy(c->rangeQuad, quad, sizeof(quad));
    XQRect box{quad[0].y, quad[0].x, quad[0].y, quad[0].x};
    for (const XQPoint& q : quad) {
      box.top = std::max(box.top, q.y);
      box.bottom = std::min(box.bottom, q.y);
      box.left = std::min(box.left, q.x);
      box.right = std::max(box.right, q.x);
    }
    c->header.bbox = box;
    xqPageMarkModified(line->page, &c->header);
  }
  // The rest of the column follows as one, its own spacing kept.
  if (to < line->count && line->chars[to]) {
    const XQPoint was = xqTLCharStart(line->chars[to]);
    const XQPoint d{at.x - was.x, at.y - was.y};
    if (std::isfinite(d.x) && std::isfinite(d.y) && (std::fabs(d.x) > 1e-5f || std::fabs(d.y) > 1e-5f)) {
      for (int i = to; i < line->count; ++i) {
        if (line->chars[i]) xqTLMoveChar(line->chars[i], d);
      }
    }
  }
  // A column is saved glyph by glyph, not as the lines across of its text
  // box: a glyph left unchanged in a run the edit changed is written again
  // with the rest, or its run, which the edit takes out, takes it too.
  for (int i = 0; i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (c && !xqTLIsControlChar(c)) xqPageMarkModified(line->page, &c->header);
  }
  xqTLComputeBBox(line);
  line->changed = 1;
  return true;
}

namespace {

// The top of a glyph's cell down its column: a column glyph's start; for
// a glyph of a font across set upright in it, an em's 0.88 above its
// baseline's middle, as a vertical font's default metrics hang a glyph;
// for a glyph of the column's own font read as set across (a Latin letter
// a page or an edit put in the column), the middle of its start and end,
// which stand on its pen.
bool CellTop(const XQTextVisual* c, XQPoint* out) {
  if (xqTextIsColumn(c)) {
    *out = xqTLCharStart(c);
    return true;
  }
  if (!c->string || c->string->length != 1) return false;
  const double hang = xqTLCharIsVertical(c) ? 0 : 0.88;
  const XQPoint s = xqTLCharStart(c), e = xqTLCharEnd(c);
  const XQPoint p{float(0.5 * (double(s.x) + e.x) + hang * c->matrix[2]),
                  float(0.5 * (double(s.y) + e.y) + hang * c->matrix[3])};
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  *out = p;
  return true;
}

// A glyph's cell down a column: from its head to its foot on the column's
// centre line; a glyph of a font across set upright in the column is an em
// high.
struct Cell {
  XQPoint head, foot;
  bool upright;
};

bool CellOf(const XQTextVisual* t, Cell* out) {
  if (!t->string || t->string->length < 1) return false;
  if (!xqTextIsColumn(t)) {
    XQPoint top{};
    if (t->string->length != 1 || !CellTop(t, &top)) return false;
    *out = {top, {top.x - t->matrix[2], top.y - t->matrix[3]}, true};
    return true;
  }
  *out = {xqTLCharStart(t), xqTLCharEnd(t), false};
  return true;
}

}  // namespace

bool xqTextColumnCellFollows(const XQTextVisual* before, const XQTextVisual* next) {
  // One of them a lone glyph, asked before any font: nearly all text is
  // neither.
  if (!before || !next || !before->string || !next->string ||
      (before->string->length != 1 && next->string->length != 1)) {
    return false;
  }
  Cell a{}, b{};
  if (!CellOf(before, &a) || !CellOf(next, &b) || !(a.upright || b.upright)) return false;
  // Of like sizes, their text spaces one way up and one way across.
  const double ea = std::hypot(before->matrix[2], before->matrix[3]);
  const double eb = std::hypot(next->matrix[2], next->matrix[3]);
  if (!(ea > 0) || !(eb > 0) || !std::isfinite(ea) || !std::isfinite(eb) || ea > 2 * eb || eb > 2 * ea) return false;
  const double ux = before->matrix[2] / ea, uy = before->matrix[3] / ea;
  if (next->matrix[2] * ux + next->matrix[3] * uy < 0.99 * eb) return false;
  if (double(before->matrix[0]) * next->matrix[0] + double(before->matrix[1]) * next->matrix[1] <= 0) return false;
  // On the centre line, from half a cell over the foot before to two ems
  // under it, as a column is put back in order.
  const double dx = double(b.head.x) - a.foot.x, dy = double(b.head.y) - a.foot.y;
  const double across = dx * uy - dy * ux, down = -(dx * ux + dy * uy);
  const double em = std::min(ea, eb);
  return std::fabs(across) <= 0.1 * em && down >= -0.5 * em && down <= 2 * em;
}

bool xqTLColumnPenAt(const XQTextLine* line, int index, XQPoint* pen) {
  if (!line || !pen || index < 0 || index > line->count) return false;
  const auto top = CellTop;
  const XQTextVisual* at = index < line->count ? line->chars[index] : nullptr;
  if (at && !xqTLIsControlChar(at)) return top(at, pen);
  // At the column's end: below the glyph before, by its advance and its
  // letter spacing.
  const XQTextVisual* before = index > 0 ? line->chars[index - 1] : nullptr;
  if (!before || xqTLIsControlChar(before)) {
    if (!at) return false;
    *pen = xqTLCharStart(at);
    return std::isfinite(pen->x) && std::isfinite(pen->y);
  }
  XQPoint p{};
  if (!top(before, &p)) return false;
  const double ex = before->matrix[2], ey = before->matrix[3];
  double down = 1;  // an em, the cell of a glyph set upright
  if (xqTextIsColumn(before)) {
    const XQPoint e = xqTLCharEnd(before);
    const double len = std::hypot(ex, ey);
    if (!(len > 0)) return false;
    down = ((double(p.x) - e.x) * ex + (double(p.y) - e.y) * ey) / (len * len);
  }
  const double spacing =
      before->fontSize != 0 ? double(before->charSpacing) / before->fontSize : double(before->charSpacing);
  if (std::isfinite(spacing)) down += spacing;
  const XQPoint out{float(p.x - down * ex), float(p.y - down * ey)};
  if (!std::isfinite(out.x) || !std::isfinite(out.y)) return false;
  *pen = out;
  return true;
}

bool xqTLColumnSetInOrder(XQTextLine* line) {
  if (!line || line->count < 2) return false;
  // The column ends at a break: text after one is a line of its own, set
  // across, until the reflow gives it its line.
  int end = 0;
  while (end < line->count) {
    const XQTextVisual* c = line->chars[end];
    if (c && xqTLIsControlChar(c) && (xqTLCharCode(c) == '\r' || xqTLCharCode(c) == '\n')) break;
    ++end;
  }
  // Only a column holding a glyph of a font across: an edit measures such
  // a glyph along its own baseline, across the column.
  bool upright = false;
  for (int i = 0; i < end && !upright; ++i) {
    const XQTextVisual* c = line->chars[i];
    upright = c && !xqTLIsControlChar(c) && !xqTLCharIsVertical(c);
  }
  if (!upright || !xqTLLineIsVertical(line)) return false;
  // Down the column and across it, from the first glyph's axes; along from
  // its cell's top.
  const XQTextVisual* head = nullptr;
  for (int i = 0; i < end && !head; ++i) {
    if (line->chars[i] && !xqTLIsControlChar(line->chars[i])) head = line->chars[i];
  }
  XQPoint origin{};
  if (!head || !CellTop(head, &origin)) return false;
  const double up = std::hypot(head->matrix[2], head->matrix[3]);
  const double wide = std::hypot(head->matrix[0], head->matrix[1]);
  if (!(up > 0) || !(wide > 0) || !std::isfinite(up) || !std::isfinite(wide)) return false;
  const double dx = -head->matrix[2] / up, dy = -head->matrix[3] / up;
  const double ax = head->matrix[0] / wide, ay = head->matrix[1] / wide;
  double bottom = 0;  // along, where the cell before ends and its spacing
  bool first = true;
  for (int i = 0; i < end; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    XQPoint top{};
    if (!CellTop(c, &top)) return false;
    const double em = std::hypot(c->matrix[2], c->matrix[3]);
    double high = em;
    if (xqTextIsColumn(c)) {
      const XQPoint stop = xqTLCharEnd(c);
      high = (double(stop.x) - top.x) * dx + (double(stop.y) - top.y) * dy;
    }
    const double along = (double(top.x) - origin.x) * dx + (double(top.y) - origin.y) * dy;
    const double off = (double(top.x) - origin.x) * ax + (double(top.y) - origin.y) * ay;
    // In its place: on the column's centre line, and from no more than
    // half its cell over the one before (kerned columns close up) to two
    // ems under it (tracked ones open out).
    const bool placed = first || (std::fabs(off) <= 0.1 * em && along >= bottom - 0.5 * em && along <= bottom + 2 * em);
    if (!placed) {
      const XQPoint pen{float(origin.x + bottom * dx), float(origin.y + bottom * dy)};
      return xqTLSetColumnFrom(line, i, end, pen);
    }
    first = false;
    const double spacing = c->fontSize != 0 ? double(c->charSpacing) / c->fontSize : double(c->charSpacing);
    bottom = along + high + (std::isfinite(spacing) ? spacing * em : 0);
    if (!std::isfinite(bottom)) return false;
  }
  return false;
}

int xqTLMarkColumnsWritten(XQTextLine* line) {
  if (!line || !line->page || !line->galley || !xqTLLineIsVertical(line)) return 0;
  const XQGalley* g = xqTLGalleyOfLine(line);
  XQTextLine* first = g && g->firstLine ? g->firstLine : line;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == line->galley && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      if (const int status = xqPageMarkModified(l->page, &c->header)) return status;
    }
  }
  // Marked again in the box's order, each one last: glyphs written from one
  // place go in the order they were marked, and an edit marks those it
  // moves and makes before the rest. Written so, a column read again from
  // its head met its glyphs out of order and parted where a glyph of a
  // font across stood, or where its tracking left a gap.
  walked = 0;
  for (XQTextLine* l = first; l && l->galley == line->galley && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      xqPageUnmarkModified(l->page, &c->header);
      if (const int status = xqPageMarkModified(l->page, &c->header)) return status;
    }
  }
  return 0;
}

bool xqTLColumnRule(const XQTextVisual* first, const XQTextVisual* last, int kind, float size, bool own,
                    float offset, float thickness, float head, float foot, XQPoint corner[4]) {
  if (!first || !last || !corner || !(size > 0) || !std::isfinite(size) || !std::isfinite(thickness)) return false;
  const XQPoint top = xqTLCharStart(first), bottom = xqTLCharEnd(last);
  // Down the column: from the first glyph's head to the last one's foot,
  // else against the glyphs' y axis.
  double ux = double(bottom.x) - top.x, uy = double(bottom.y) - top.y;
  double len = std::hypot(ux, uy);
  if (!(len > 1e-4)) {
    ux = -first->matrix[2], uy = -first->matrix[3];
    len = std::hypot(ux, uy);
  }
  if (!(len > 0) || !std::isfinite(len)) return false;
  ux /= len, uy /= len;
  // Only glyphs that go down their column: a run set across within it is
  // underlined as a line across is.
  const double up = std::hypot(first->matrix[2], first->matrix[3]);
  if (!(up > 0) || -(ux * first->matrix[2] + uy * first->matrix[3]) < 0.9 * up) return false;
  // Across toward the glyphs' tops, their x axis.
  double nx = -uy, ny = ux;
  if (nx * first->matrix[0] + ny * first->matrix[1] < 0) nx = -nx, ny = -ny;
  // The glyphs' sides about the pen: the box a glyph takes in its column.
  double left = -0.5 * size, right = 0.5 * size;
  XQPoint quad[4];
  if (xqTextColumnGlyphQuad(first, quad)) {
    const XQPoint at = xqTLCharStart(first);
    const double a = (quad[0].x - at.x) * nx + (quad[0].y - at.y) * ny;
    const double b = (quad[1].x - at.x) * nx + (quad[1].y - at.y) * ny;
    if (std::isfinite(a) && std::isfinite(b) && b > a) left = a, right = b;
  }
  const double automatic = xqTLDecorationDefaultOffset(kind, size);
  double centre = 0;
  if (kind == 0) {
    // Beside the glyphs as the line across lies under its baseline.
    centre = right - (own ? offset : automatic);
  } else {
    centre = 0.5 * (left + right) + (own ? offset - automatic : 0);
  }
  const double inner = centre - 0.5 * thickness, outer = centre + 0.5 * thickness;
  const double fx = top.x - ux * head, fy = top.y - uy * head;
  const double tx = bottom.x + ux * foot, ty = bottom.y + uy * foot;
  const XQPoint out[4] = {{float(fx + nx * inner), float(fy + ny * inner)},
                          {float(tx + nx * inner), float(ty + ny * inner)},
                          {float(tx + nx * outer), float(ty + ny * outer)},
                          {float(fx + nx * outer), float(fy + ny * outer)}};
  for (const XQPoint& p : out) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  std::memcpy(corner, out, sizeof(out));
  return true;
}

bool xqTLDecorationsDrawn(XQTextLine* line) {
  if (!line) return false;
  XQGalley* g = line->galley ? xqTLGalleyOfLine(line) : nullptr;
  if (!g) return !xqTLLineIsVertical(line);
  // A box with no column is written as lines across, with their rules.
  bool column = false;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; !column && l && l->galley == line->galley && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    column = xqTLLineIsVertical(l);
  }
  if (!column) return true;
  // One with a column is written glyph by glyph, its rules with them, when
  // it is a box of columns, at the page's level.
  XQTBColumns cols;
  if (g->id <= 0 || !xqTBBoxColumns(g, &cols)) return false;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (c && !xqTLIsControlChar(c) && xqGroupEnclosingForm(&c->header)) return false;
  }
  return true;
}

}  // namespace kyv::Qestra
