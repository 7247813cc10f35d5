/*
 * Finds text that stands centred on a page and marks it so, for whole galleys and for the
 * paragraphs inside them. One pass compares a page's galleys with each other, links those stacked
 * about a common centre and widens the narrow ones; the other looks at the lines inside one galley
 * at a time. Both judge by the left and right edges of the lines and share the helper that writes
 * the column mark. The pass across galleys puts its changes into one undo step and captures a
 * chain before changing it.
 */
#include "Qestra/xqd/xqtltables.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlstyle.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = kXQMaxGalleyLines;

// The next links can lead on into another galley, so the walk ends at the first line that belongs
// elsewhere. The callback ends it early by returning false, and the counter ends it on a chain
// that loops.
template <typename Fn>
void ForEachLine(XQGalley* g, Fn fn) {
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (!fn(l)) return;
  }
}

// A corner point turned by -angle (radians) about the origin.
XQPoint Upright(XQPoint p, double angle) {
  // With an angle of 90 degrees c is 0 and s is -1, so (0, 5) becomes (5, 0): a baseline that ran
  // up the page now runs along x.
  const double c = std::cos(-angle), s = std::sin(-angle);
  return XQPoint{float(p.x * c - p.y * s), float(p.x * s + p.y * c)};
}

// One galley as the column pass sees it. The quad is a copy turned upright, so cells of equal
// slant compare by plain x and y while the galley's own frame stays as it is. The links point into
// the vector of cells, which must not grow or be reordered once they are set.
struct Cell {
  XQGalley* galley;
  Cell* below = nullptr;
  Cell* above = nullptr;
  XQPoint quad[4];  // lower-left, upper-left, upper-right, lower-right
  double angle = 0;
  bool open = true;
  float Width() const { return quad[2].x - quad[1].x; }
};

bool QuadEqual(const XQPoint* a, const XQPoint* b) {
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(a[i].x - b[i].x) > 0.0005f || std::fabs(a[i].y - b[i].y) > 0.0005f) return false;
  }
  return true;
}

bool IsOnlyParaEnd(const XQTextLine* l) {
  return l->count == 1 && xqTLIsControlChar(l->chars[0]) && xqTLCharCode(l->chars[0]) == kXQCharParaEnd;
}

// The galley's frame given a new rectangle (page space): its lines are
// changed and their boxes follow the frame's sides.
void SetRect(XQGalley* g, const XQRect& r) {
  XQPage* page = g->firstLine ? g->firstLine->page : nullptr;
  const XQRect old = g->group.header.bbox;
  // The line boxes are moved by display-space amounts, so both frames are converted before their
  // sides are compared. Left and right move separately, which lets a frame grow.
  const XQDisplayRect was = xqPageRectToDisplay(page, old), now = xqPageRectToDisplay(page, r);
  g->group.header.bbox = r;
  g->group.header.quad[0] = {r.left, r.bottom};
  g->group.header.quad[1] = {r.left, r.top};
  g->group.header.quad[2] = {r.right, r.top};
  g->group.header.quad[3] = {r.right, r.bottom};
  const float dl = now.left - was.left, dr = now.right - was.right;
  ForEachLine(g, [&](XQTextLine* l) {
    if (std::fabs(dl) >= 0.0005f || std::fabs(dr) >= 0.0005f) {
      l->bbox.left += dl;
      l->bbox.right += dr;
      l->changed = 1;
    }
    return true;
  });
  xqPageNextSerial(page);
}

}  // namespace

char xqTLGalleyGuessAlign(XQGalley* g) {
  if (!g || !g->firstLine || xqTLGalleyLineCount(g) <= 1) return 'L';
  const XQRect first = g->firstLine->bbox;
  const float w1 = first.right - first.left;
  bool symmetric = true;
  int counted = 0;
  double offsets = 0;
  ForEachLine(g, [&](XQTextLine* l) {
    if (l == g->firstLine || IsOnlyParaEnd(l)) return true;
    const float w = l->bbox.right - l->bbox.left;
    const float wider = std::max(w1, w);
    // The sum of the right and left differences is twice the distance between the two centres;
    // above 2 percent of the wider line there is no symmetry. Against a first line from 100 to
    // 200, one from 120 to 180 gives 20 - 20 = 0 and passes; one from 100 to 180 gives 20 + 0, or
    // 20 percent, and fails.
    if (wider <= 0 ||
        std::fabs((first.right - l->bbox.right) + (first.left - l->bbox.left)) * 100 / wider > 2) {
      symmetric = false;
      return false;
    }
    ++counted;
    offsets += std::fabs(first.left - l->bbox.left);
    return true;
  });
  if (!symmetric) return 'L';
  // A line inset by 20 on both sides gives 'C'. When nothing was counted, as with a bare paragraph
  // end after the first line, the answer is 'F'.
  return counted > 0 && offsets / counted >= 1 ? 'C' : 'F';
}

bool xqTLGalleyHasTabLine(XQGalley* g) {
  if (!g) return false;
  bool tab = false;
  ForEachLine(g, [&](XQTextLine* l) {
    for (int i = 0; i < l->count && !tab; ++i) tab = xqTLCharCode(l->chars[i]) == kXQCharTab;
    return !tab;
  });
  return tab;
}

int xqTLGalleyMarkColumn(XQGalley* g) {
  if (!g) return 0;
  int status = xqTLGalleySetNumber(g, "GalleyColumn", 1);
  if (status) return status;
  ForEachLine(g, [&](XQTextLine* l) {
    if (l != g->firstLine && !xqTLEndsPara(l->prev)) return true;
    if (xqTLParaGetDict(l, nullptr)) {
      xqTLSetTextAlign(l, 'C');
      for (const char* key : {"TextIndent", "StartIndent", "EndIndent"}) xqTLParaSetNumber(l, key, 0);
    }
    return true;
  });
  return 0;
}

bool xqVisIsFormControl(const XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupFormControl;
}

void xqTLSetBuildMark(XQTextLine* line, int32_t value) {
  if (line) line->building = value;
}

void xqPointShiftInPageSpace(XQPage* page, float* x, float* y, float dx, float dy) {
  if (!x || !y) return;
  XQDisplayPoint p = xqPageToDisplay(page, XQPoint{*x, *y});
  p.x += dx;
  p.y += dy;
  const XQPoint back = xqPageFromDisplay(page, p);
  *x = back.x;
  *y = back.y;
}

int xqTLTableColumns(XQPage* page) {
  if (!page || !xqGetDetectTables()) return 0;
  auto* list = xqPageGalleyList(page);
  if (!list || list->empty()) return 0;
  std::vector<Cell> cells;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || !g->firstLine || xqTLLineIsVertical(g->firstLine)) continue;
    Cell c;
    c.galley = g;
    std::copy(g->group.header.quad, g->group.header.quad + 4, c.quad);
    c.angle = std::atan2(double(c.quad[3].y - c.quad[0].y), double(c.quad[3].x - c.quad[0].x));
    for (XQPoint& p : c.quad) p = Upright(p, c.angle);
    cells.push_back(c);
  }
  // Highest first; tops less than 1 apart compare equal and keep their order.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const Cell& a, const Cell& b) { return std::trunc(b.quad[1].y - a.quad[1].y) < 0; });
  for (size_t i = 0; i < cells.size(); ++i) {
    Cell& p = cells[i];
    if (!p.open || p.below) continue;
    for (size_t k = i + 1; k < cells.size(); ++k) {
      Cell& q = cells[k];
      if (QuadEqual(q.galley->group.header.quad, p.galley->group.header.quad) ||
          std::fabs(q.angle - p.angle) > 0.0005) {
        continue;
      }
      if (!(q.quad[1].y < p.quad[1].y && q.quad[0].y < p.quad[0].y)) continue;
      if (q.quad[1].x > p.quad[2].x || q.quad[2].x < p.quad[1].x) continue;
      // Again twice the distance between the centres, allowed up to 1 unit or 1 percent of the
      // wider cell. For 100 to 200 above 120 to 184 it is |16 - 20| = 4, which is 4 percent and
      // too much.
      const double u = std::fabs(double(p.quad[2].x - q.quad[2].x) + double(p.quad[1].x - q.quad[1].x));
      const double wider = std::max(p.Width(), q.Width());
      if (u > 1 && wider > 0 && 100 / wider * u > 1) {
        if (std::fabs(p.quad[1].x - q.quad[1].x) < 0.1f) {
          // Left-aligned cells are a list of rows, not a centred column.
          for (Cell* c = &p; c;) {
            Cell* next = c->below;
            c->below = nullptr;
            if (next) next->above = nullptr;
            c = next;
          }
          break;
        }
        continue;
      }
      // A single line has no inner alignment to test. Several lines must be guessed 'C', so text
      // with even left edges ('F') stays out, and a tab rules out either.
      auto fits = [](XQGalley* g) {
        return (xqTLGalleyGuessAlign(g) == 'C' || xqTLGalleyLineCount(g) == 1) && !xqTLGalleyHasTabLine(g);
      };
      if (fits(p.galley) && fits(q.galley)) {
        p.below = &q;
        q.above = &p;
        p.open = false;
        break;
      }
    }
  }
  int marked = 0;
  XQUndoEdit edit(xqPageGetDoc(page), "table columns");
  for (Cell& start : cells) {
    if (!start.below && !start.above) continue;
    Cell* lowest = &start;
    while (lowest->below) lowest = lowest->below;
    float widest = 0;
    for (Cell* c = lowest; c; c = c->above) widest = std::max(widest, c->Width());
    for (Cell* c = lowest; c;) {
      Cell* up = c->above;
      XQGalley* g = c->galley;
      if (!edit.CaptureChain(g->firstLine)) return marked;
      xqTLStraightenBegin(g->firstLine);
      xqTLGalleyMarkColumn(g);
      const float width = c->Width();
      if (widest > width && xqTLGalleyLineCount(g) == 1) {
        // Half the gap on each side keeps the centre: a cell from 100 to 180 in a column 120 wide
        // gains 20 left and right and becomes 80 to 200.
        const float grow = (widest - width) / 2;
        XQRect r = g->group.header.bbox;
        r.left -= grow;
        r.right += grow;
        SetRect(g, r);
      }
      xqTLStraightenEnd(g->firstLine);
      // With its links gone, a cell the outer loop reaches later is skipped and not handled a
      // second time. This is why the cell above was read beforehand.
      c->below = c->above = nullptr;
      ++marked;
      c = up;
    }
  }
  if (marked) edit.Commit();
  return marked;
}

int xqTLGalleysDetectCentred(XQPage* page) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  int marked = 0;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || !g->firstLine || xqTLGalleyFromDict(g) || xqTLGalleyLineCount(g) <= 1) continue;
    // One-line paragraphs that stand centred, and stand apart from what
    // follows, are centred; longer paragraphs are stepped over whole.
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; ++walked) {
      // A last line without a paragraph end counts as 2, so it is not taken for a one-line
      // paragraph. The lower bound of 1 keeps the walk moving.
      const int lines = std::max(1, xqTLParaLineCount(l));
      const float quarter = xqTLQuarterSize(l);
      if (lines == 1 && l->count > 0 && xqTLIsCentred(l, quarter) && !xqTLLineHasTabChar(l)) {
        XQTextLine* n = l->next && l->next->galley == &g->group.header ? l->next : nullptr;
        // A centred line directly above uncentred text of nearly its own size is left alone. At
        // size 18 above text of size 12 it is centred, since the sizes differ by 0.1 or more.
        if (!n || n->count == 0 || std::fabs(n->fontSize - l->fontSize) >= 0.1f || xqTLIsCentred(n, quarter)) {
          xqTLSetTextAlign(l, 'C');
        }
      }
      for (int i = 0; i < lines && l; ++i) l = l->next;
    }
    xqTLFixCentredParas(g->firstLine);
    // Lines symmetric about one centre make a centred column.
    if (xqTLGalleyGuessAlign(g) == 'C') {
      if (xqTLGalleyMarkColumn(g) == 0) ++marked;
      xqPageNextSerial(page);
    }
  }
  return marked;
}

}  // namespace kyv::Qestra
