#include "Qestra/xqd/xqtltabcolumn.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMostWalked = 10000;
// A page of more boxes than this is not read for columns: each read walks
// them all.
constexpr size_t kMostBoxes = 1000;

bool Upright(XQGalley* g) { return std::fabs(xqTLGalleyQuadAngle(g)) <= 0.01; }

// Whether the line has a printing glyph, as xqTLLineInk tells: its first
// one is enough, where the ink's extent would walk them all, each taken
// to display space. Asked of every box of a page for each box an edit
// touches there.
bool Prints(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (c && xqTLIsPrintingChar(c)) return true;
  }
  return false;
}

// The box's lines that print, in order; the box must not be removed.
std::vector<XQTextLine*> InkLines(XQGalley* g, size_t most) {
  std::vector<XQTextLine*> out;
  if (!g || g->removed) return out;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMostWalked;
       l = l->next, ++walked) {
    if (!Prints(l)) continue;
    out.push_back(l);
    if (out.size() > most) break;
  }
  return out;
}

XQTextLine* OnlyLine(XQGalley* g) {
  const std::vector<XQTextLine*> lines = InkLines(g, 1);
  return lines.size() == 1 ? lines[0] : nullptr;
}

bool FigureUnit(uint32_t u) {
  return (u >= '0' && u <= '9') || u == ',' || u == '.' || u == '-' || u == '+' || u == '%' || u == '(' ||
         u == ')' || u == '$' || u == 0x20AC || u == 0xA3 || u == 0xA5 || u == 0x2212;
}

// Where a line of figures lines up in a column of decimals: the left of
// its decimal point (a point or comma followed by one or two digits that
// end it), else the end of its figure. False for a line of other text.
bool DecimalAnchor(XQTextLine* l, float* at, bool* has_point) {
  struct Glyph {
    uint32_t code;
    float left, right;
  };
  std::vector<Glyph> glyphs;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || !xqTLIsPrintingChar(c)) continue;
    const uint32_t u = xqTLIsControlChar(c) ? 0 : xqTLCharCode(c);
    if (!FigureUnit(u)) return false;
    const XQDisplayRect b = xqPageRectToDisplay(l->page, xqRectNormalised(c->header.bbox));
    glyphs.push_back({u, std::min(b.left, b.right), std::max(b.left, b.right)});
  }
  if (glyphs.empty()) return false;
  size_t digits = 0;
  while (digits < glyphs.size() && glyphs[glyphs.size() - 1 - digits].code >= '0' &&
         glyphs[glyphs.size() - 1 - digits].code <= '9') {
    ++digits;
  }
  if (digits == 0) return false;
  *has_point = false;
  *at = glyphs.back().right;
  if (digits <= 2 && digits + 1 < glyphs.size()) {
    const Glyph& point = glyphs[glyphs.size() - 1 - digits];
    const Glyph& before = glyphs[glyphs.size() - 2 - digits];
    if ((point.code == '.' || point.code == ',') && before.code >= '0' && before.code <= '9') {
      *has_point = true;
      *at = point.left;
    }
  }
  return true;
}

struct RowLine {
  XQGalley* g;
  XQTextLine* line;
  float left, right;
};

// The one-line boxes of the page, each with its line's ink.
std::vector<RowLine> PageRowLines(XQPage* page, XQGalley* own) {
  std::vector<RowLine> out;
  const std::vector<XQVisual*>* all = xqPageGalleyList(page);
  if (!all || all->size() > kMostBoxes) return out;
  for (XQVisual* v : *all) {
    XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
    if (!o || o == own || o->removed || !o->firstLine || !Upright(o)) continue;
    XQTextLine* l = OnlyLine(o);
    float a = 0, b = 0;
    if (!l || !xqTLLineInk(l, &a, &b)) continue;
    out.push_back({o, l, a, b});
  }
  return out;
}

bool OnRow(const XQTextLine* a, const XQTextLine* b, float em) {
  return std::fabs(a->baseline - b->baseline) <= 0.25f * em;
}

// The page's text edges across: the outermost frames of its boxes.
void TextEdges(XQPage* page, float* left, float* right) {
  const std::vector<XQVisual*>* all = xqPageGalleyList(page);
  if (!all) return;
  for (XQVisual* v : *all) {
    XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
    if (!o || o->removed || !o->firstLine) continue;
    const XQDisplayRect q = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
    *left = std::min(*left, std::min(q.left, q.right));
    *right = std::max(*right, std::max(q.left, q.right));
  }
}

}  // namespace

bool xqTLTabColumnByRows(XQGalley* g, XQTabColumn* col) {
  if (!col) return false;
  *col = XQTabColumn{};
  if (!g || g->removed || !g->firstLine || g->cellRight > g->cellLeft || !Upright(g)) return false;
  XQTextLine* own = OnlyLine(g);
  float a = 0, b = 0;
  if (!own || !xqTLLineInk(own, &a, &b) || !xqTLEndsPara(own) || xqTLLineIsVertical(own)) return false;
  XQPage* page = own->page;
  const float em = own->fontSize > 0 ? own->fontSize : xqTLGetFontSize(own);
  if (!page || !(em > 0)) return false;
  const std::vector<RowLine> rows = PageRowLines(page, g);
  // Its row: boxes beside it on its baseline. A line alone on its height
  // is no column of a row.
  float left_mate = -1e30f, right_mate = 1e30f;
  bool beside = false;
  for (const RowLine& r : rows) {
    if (!OnRow(r.line, own, em)) continue;
    if (r.right <= a) left_mate = std::max(left_mate, r.right);
    else if (r.left >= b) right_mate = std::min(right_mate, r.left);
    else return false;  // set over it: no row of columns
    beside = true;
  }
  if (!beside) return false;
  // Its column: the nearest box over and under it, within two rows, that
  // spans part of its width and stands in a row of its own.
  const RowLine* near[2] = {nullptr, nullptr};
  float gap[2] = {3 * em, 3 * em};
  for (const RowLine& r : rows) {
    if (OnRow(r.line, own, em) || r.right <= a || r.left >= b) continue;
    const float d = r.line->baseline - own->baseline;
    const int side = d > 0 ? 0 : 1;
    if (std::fabs(d) < gap[side]) {
      gap[side] = std::fabs(d);
      near[side] = &r;
    }
  }
  std::vector<const RowLine*> mates;
  for (const RowLine* m : near) {
    if (!m) continue;
    bool in_row = false;
    for (const RowLine& r : rows) {
      if (&r != m && r.g != g && OnRow(r.line, m->line, em)) {
        in_row = true;
        break;
      }
    }
    if (in_row) mates.push_back(m);
  }
  if (mates.empty()) return false;
  const float mid = (a + b) / 2;
  bool lefts = true, points = true, middles = true, any_point = false;
  float own_at = 0;
  bool own_point = false;
  const bool own_figure = DecimalAnchor(own, &own_at, &own_point);
  any_point = own_point;
  for (const RowLine* m : mates) {
    lefts = lefts && std::fabs(m->left - a) < 0.5f;
    middles = middles && std::fabs((m->left + m->right) / 2 - mid) < 0.5f;
    float at = 0;
    bool point = false;
    if (!own_figure || !DecimalAnchor(m->line, &at, &point) || std::fabs(at - own_at) >= 0.5f) points = false;
    any_point = any_point || point;
  }
  // Set from the left: its start stays as it is.
  if (lefts) return false;
  const float pad = 0.5f * em;
  float text_left = a, text_right = b;
  TextEdges(page, &text_left, &text_right);
  col->roomLeft = std::min(a, left_mate > -1e29f ? left_mate + pad : text_left);
  col->roomRight = std::max(b, right_mate < 1e29f ? right_mate - pad : text_right);
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  col->frameLeft = std::min(frame.left, frame.right);
  col->frameRight = std::max(frame.left, frame.right);
  if (points && any_point) {
    col->kind = 'D';
    col->at = own_at;
  } else if (middles) {
    col->kind = 'C';
    col->at = mid;
  } else {
    *col = XQTabColumn{};
    return false;
  }
  return true;
}

void xqTLOpenTabColumnRoom(XQGalley* g, const XQTabColumn& col) {
  XQTextLine* l = col.kind ? OnlyLine(g) : nullptr;
  if (!l || !(col.roomRight > col.roomLeft)) return;
  XQPage* page = l->page;
  XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  float left = col.roomLeft, right = col.roomRight;
  if (col.kind == 'C') {
    const float half = std::min(col.at - col.roomLeft, col.roomRight - col.at);
    left = col.at - half;
    right = col.at + half;
  }
  const float was_left = std::min(frame.left, frame.right), was_right = std::max(frame.left, frame.right);
  if (left >= was_left && right <= was_right) return;
  left = std::min(left, was_left);
  right = std::max(right, was_right);
  frame.left = left;
  frame.right = right;
  const XQRect r = xqPageRectFromDisplay(page, frame);
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
  l->startX = std::min(l->startX, left);
  l->endX = std::max(l->endX, right);
  l->limitsMoved = 1;
}

bool xqTLKeepTabColumn(XQGalley* g, const XQTabColumn& col) {
  if (!col.kind || !g || g->removed || !g->firstLine) return false;
  const std::vector<XQTextLine*> lines = InkLines(g, 8);
  if (lines.empty() || lines.size() > 8) return false;
  XQPage* page = lines[0]->page;
  // A figure's point stays where the column's stand; lines wrapped in
  // its room stay as set.
  if (col.kind == 'D' && lines.size() != 1) return false;
  float low = 1e30f, high = -1e30f;
  for (XQTextLine* l : lines) {
    float a = 0, b = 0;
    if (!xqTLLineInk(l, &a, &b)) continue;
    float by = 0;
    if (col.kind == 'D') {
      float at = 0;
      bool point = false;
      if (!DecimalAnchor(l, &at, &point)) return false;
      by = col.at - at;
    } else {
      by = col.at - (a + b) / 2;
    }
    // Kept within the row's room where the text leaves it any.
    if (a + by < col.roomLeft) by = std::min(0.0f, col.roomLeft - a);
    if (b + by > col.roomRight) by = std::max(0.0f, col.roomRight - b);
    if (std::fabs(by) > 0.05f && xqTLShiftLine(l, by, 0) != 0) {
      yzvErrorClear();
      return false;
    }
    low = std::min(low, a + by);
    high = std::max(high, b + by);
  }
  // The frame about the text as it now stands, as wide as it was read at
  // least: the room opened for the edit is the row's, not the box's.
  XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  frame.left = std::min(low, col.frameLeft);
  frame.right = std::max(high, col.frameRight);
  const XQRect r = xqPageRectFromDisplay(page, frame);
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
  return true;
}

}  // namespace kyv::Qestra
