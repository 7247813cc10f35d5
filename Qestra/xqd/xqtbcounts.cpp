#include "Qestra/xqd/xqtbcounts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {

namespace {

// A line that runs level and upright as shown: only such a line has a foot
// display space can measure against the frame's. A line turned sideways,
// upside down, mirrored or written vertically grows from another edge: it
// is measured in its box's own axes (xqTBLineOversetIn).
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
// writing: its characters are written where they stand, one by one, with
// no clip to hold them under.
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

}  // namespace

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
  // The frame's foot in the box's own axes: display space, as the fitting
  // measures, for upright text.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (xqTBLineOversetIn(l, axes, foot)) {
      if (overset) ++*overset;
    } else if (set) {
      ++*set;
    }
  }
  return 0;
}

bool xqTBOversetMessage(XQGalley* g, const char* name, char* out, size_t size) {
  if (out && size) *out = 0;
  int set = 0, overset = 0;
  if (xqTBLineCounts(g, &set, &overset) != 0) {
    yzvErrorClear();
    return false;
  }
  if (overset <= 0) return false;
  const bool one = overset == 1;
  if (out && size) {
    std::snprintf(out, size, "Overset: %d %s of the text box %s %s not fit and %s not shown", overset,
                  one ? "line" : "lines", name ? name : "", one ? "does" : "do", one ? "is" : "are");
  }
  return true;
}

void xqTBOversetByMessage(float amount, int page, float left, float top, char* out, size_t size) {
  if (!out || !size) return;
  std::snprintf(out, size, "Overset by %.2f points on page %d in the text box at %.0f, %.0f", double(amount), page,
                double(left), double(top));
}

}  // namespace kyv::Qestra
