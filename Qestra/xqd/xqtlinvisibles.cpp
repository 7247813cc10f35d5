#include "Qestra/xqd/xqtlinvisibles.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"

namespace kyv::Qestra {
namespace {

bool g_show = false;

// Galleys whose marks are shown, each with its id: a galley freed (its
// page let go, its document saved and read again) may leave its place to
// another box, which has another id.
std::map<const XQGalley*, int32_t>& shown() {
  thread_local std::map<const XQGalley*, int32_t> all;
  return all;
}

bool Shown(const XQGalley* g) {
  const auto it = shown().find(g);
  return it != shown().end() && it->second == g->id;
}

void flagLines(XQGalley* g) {
  size_t guard = 0;
  for (XQTextLine* l = g->firstLine; l && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    l->changed = 1;
    if (!l->next || l->next->galley != &g->group.header) break;
  }
}

}  // namespace

void xqSetShowInvisibles(bool on) { g_show = on; }
bool xqGetShowInvisibles() { return g_show; }

void xqTLShowInvisibleMarks(XQGalley* g) {
  if (!g) return;
  shown()[g] = g->id;
  flagLines(g);
}

void xqTLHideInvisibleMarks(XQGalley* g) {
  if (!g || !shown().erase(g)) return;
  flagLines(g);
}

bool xqTLGalleyShowsInvisibles(const XQGalley* g) { return g && Shown(g); }

int32_t xqTLInvisibleMarkCount(XQGalley* g) {
  if (!g) return 0;
  int32_t n = 0;
  size_t guard = 0;
  for (XQTextLine* l = g->firstLine; l && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsControlChar(l->chars[i])) ++n;
    }
    if (!l->next || l->next->galley != &g->group.header) break;
  }
  return n;
}

void xqTLInvisibleMarksClear() { shown().clear(); }

namespace {

// A character's own frame: its pen, a unit along its line and one up from
// it, and its size; the marks are drawn in units of that size.
struct MarkFrame {
  XQPoint o{};
  XQPoint u{1, 0};
  XQPoint v{0, 1};
  float em = 10;
  XQPoint At(float x, float y) const { return {o.x + em * (x * u.x + y * v.x), o.y + em * (x * u.y + y * v.y)}; }
};

bool Unit(XQPoint* p) {
  const float n = std::hypot(p->x, p->y);
  if (!(n > 1e-6f) || !std::isfinite(n)) return false;
  p->x /= n;
  p->y /= n;
  return true;
}

// Counter-clockwise in the frame, every outline the same way, so that
// pieces that overlap fill as one.
void Box(const MarkFrame& f, float x0, float y0, float x1, float y1, XQInvisibleMark* m) {
  m->outlines.push_back({f.At(x0, y0), f.At(x1, y0), f.At(x1, y1), f.At(x0, y1)});
}

void Disc(const MarkFrame& f, float cx, float cy, float r, XQInvisibleMark* m) {
  std::vector<XQPoint> o;
  constexpr int kSteps = 16;
  for (int k = 0; k < kSteps; ++k) {
    const float a = float(k) * 6.2831853f / kSteps;
    o.push_back(f.At(cx + r * std::cos(a), cy + r * std::sin(a)));
  }
  m->outlines.push_back(std::move(o));
}

// The left half of a disc, closed along its diameter: a pilcrow's bowl.
void HalfDisc(const MarkFrame& f, float cx, float cy, float r, XQInvisibleMark* m) {
  std::vector<XQPoint> o;
  constexpr int kSteps = 12;
  for (int k = 0; k <= kSteps; ++k) {
    const float a = 1.5707963f + float(k) * 3.1415927f / kSteps;
    o.push_back(f.At(cx + r * std::cos(a), cy + r * std::sin(a)));
  }
  m->outlines.push_back(std::move(o));
}

void Triangle(const MarkFrame& f, XQPoint a, XQPoint b, XQPoint c, XQInvisibleMark* m) {
  // Counter-clockwise whichever way the corners were given.
  const float turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (turn < 0) std::swap(b, c);
  m->outlines.push_back({f.At(a.x, a.y), f.At(b.x, b.y), f.At(c.x, c.y)});
}

// The frame of the character at i of the line: its pen, its matrix's
// directions (the line's when the matrix gives none), its shown size (the
// line's for a control character set at none).
bool FrameOf(const XQTextLine* l, int i, MarkFrame* f) {
  const XQTextVisual* c = l->chars[i];
  f->o = xqTLCharStart(c);
  if (!std::isfinite(f->o.x) || !std::isfinite(f->o.y)) return false;
  XQPoint u{c->matrix[0], c->matrix[1]}, up{c->matrix[2], c->matrix[3]};
  if (!Unit(&u) || !Unit(&up)) {
    u = {l->quad[3].x - l->quad[0].x, l->quad[3].y - l->quad[0].y};
    up = {l->quad[1].x - l->quad[0].x, l->quad[1].y - l->quad[0].y};
    if (!Unit(&u)) u = {1, 0};
    if (!Unit(&up)) up = {-u.y, u.x};
  }
  f->u = u;
  // Square to the line, on the side the glyphs stand up to: a slanted
  // matrix sets no mark aslant, a mirrored one mirrors it.
  const float side = u.x * up.y - u.y * up.x;
  f->v = side >= 0 ? XQPoint{-u.y, u.x} : XQPoint{u.y, -u.x};
  float em = xqTLCharShownSize(c);
  if (!(em > 0.5f)) em = l->fontSize;
  if (!(em > 0.5f) || !std::isfinite(em)) em = 10;
  f->em = std::min(em, 1000.0f);
  return true;
}

// How far the character's room runs along its line, in its size: to its
// glyph's end, or to the next character's pen where that lies further (a
// tab's room reaches its stop).
float RoomOf(const XQTextLine* l, int i, const MarkFrame& f) {
  auto along = [&](XQPoint p) { return ((p.x - f.o.x) * f.u.x + (p.y - f.o.y) * f.u.y) / f.em; };
  float room = along(xqTLCharEnd(l->chars[i]));
  if (i + 1 < l->count && l->chars[i + 1]) room = std::max(room, along(xqTLCharStart(l->chars[i + 1])));
  return std::isfinite(room) ? std::clamp(room, 0.0f, 200.0f) : 0.0f;
}

// The top, in the frame's size above its pen, of the printing glyphs near
// the character at i whose boxes reach into [from, to] along the line;
// below any mark (-1) when none does.
float GlyphTopOver(const XQTextLine* l, int i, const MarkFrame& f, float from, float to) {
  float top = -1;
  const int last = std::min(l->count, i + 9);
  for (int j = std::max(i - 1, 0); j < last; ++j) {
    const XQTextVisual* c = l->chars[j];
    if (j == i || !c || c->header.hidden || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    float a0 = 1e9f, a1 = -1e9f, up = -1e9f;
    for (const XQPoint& p : c->header.quad) {
      const float dx = p.x - f.o.x, dy = p.y - f.o.y;
      const float a = (dx * f.u.x + dy * f.u.y) / f.em;
      a0 = std::min(a0, a);
      a1 = std::max(a1, a);
      up = std::max(up, (dx * f.v.x + dy * f.v.y) / f.em);
    }
    if (a1 > from && a0 < to && std::isfinite(up)) top = std::max(top, up);
  }
  return std::min(top, 3.0f);
}

bool MarkFor(const XQTextLine* l, int i, XQInvisibleMark* m) {
  const XQTextVisual* c = l->chars[i];
  if (!c || c->header.hidden) return false;
  const uint32_t code = xqTLCharCode(c);
  const bool space = xqTLIsSpaceChar(c);
  const bool control = xqTLIsControlChar(c);
  if (!space && !(control && (code == kXQCharTab || code == kXQCharParaEnd || code == kXQCharLineBreak))) {
    return false;
  }
  MarkFrame f;
  if (!FrameOf(l, i, &f)) return false;
  m->code = space ? 32 : code;
  m->at = f.o;
  m->outlines.clear();
  if (space) {
    // A raised dot in the middle of the space; a column of vertical
    // writing has its pens on the glyphs' middle line.
    const float mid = RoomOf(l, i, f) / 2;
    Disc(f, mid, xqTLLineIsVertical(l) ? 0.0f : 0.3f, 0.075f, m);
  } else if (code == kXQCharTab) {
    // Across the tab's room to its stop; a short arrow for a tab with
    // next to no room (no stop to reach), which would lie over the glyph
    // after it: that one is drawn smaller, just above the glyphs it would
    // cover, as the text takes no room for it.
    const float room = RoomOf(l, i, f) - 0.08f;
    const float end = std::max(room, 0.35f);
    const float head = std::min(0.24f, end / 2);
    float mid = 0.3f, shaft = 0.03f, flare = 0.14f;
    if (room < 0.35f) {
      const float top = GlyphTopOver(l, i, f, 0.04f, end);
      if (top > mid - flare - 0.04f) {
        shaft = 0.022f;
        flare = 0.09f;
        mid = top + 0.05f + flare;
      }
    }
    Box(f, 0.04f, mid - shaft, end - head + 0.01f, mid + shaft, m);
    Triangle(f, {end, mid}, {end - head, mid - flare}, {end - head, mid + flare}, m);
  } else if (code == kXQCharParaEnd) {
    f.o = f.At(0.08f, 0);
    HalfDisc(f, 0.25f, 0.51f, 0.17f, m);
    Box(f, 0.25f, 0, 0.31f, 0.68f, m);
    Box(f, 0.39f, 0, 0.45f, 0.68f, m);
    Box(f, 0.25f, 0.62f, 0.45f, 0.68f, m);
  } else {
    f.o = f.At(0.08f, 0);
    Box(f, 0.46f, 0.22f, 0.52f, 0.62f, m);
    Box(f, 0.14f, 0.22f, 0.52f, 0.28f, m);
    Triangle(f, {0, 0.25f}, {0.18f, 0.12f}, {0.18f, 0.38f}, m);
  }
  return true;
}

}  // namespace

void xqTLPageInvisibleMarks(XQPage* page, bool every_box, std::vector<XQInvisibleMark>* out) {
  if (!page || !out || (!every_box && (!g_show || shown().empty()))) return;
  std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys) return;
  for (XQVisual* v : *galleys) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || v->hidden || (!every_box && !Shown(g))) continue;
    // Lines past the foot are held under a clip, not shown: no marks for
    // them, nor for any after the first.
    const XQDisplayRect frame = xqPageRectToDisplay(page, g->group.header.bbox);
    const XQTBAxes axes = xqTBBoxAxes(g);
    const float foot = xqTBBoxFoot(g, axes);
    size_t walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked++ < size_t(kXQMaxGalleyLines);
         l = l->next) {
      const bool held = g->holdsAtFoot ? l->bbox.bottom < frame.bottom - 0.01f && xqTLHasInk(l)
                                       : xqTBLineOversetIn(l, axes, foot);
      if (held) break;
      if (l->page != page) continue;
      for (int i = 0; i < l->count; ++i) {
        XQInvisibleMark m;
        if (MarkFor(l, i, &m)) out->push_back(std::move(m));
      }
    }
  }
}

}  // namespace kyv::Qestra
