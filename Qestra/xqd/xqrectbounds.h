#pragma once
#include <algorithm>
#include <iterator>

// The bounding rectangle of points, for the engine's and the analysis'
// rectangle types alike (top, left, bottom, right; y upwards).
namespace kyv::Qestra {

// The empty rectangle at `p`.
template <class Rect, class Point>
Rect xqRectAt(const Point& p) {
  return Rect{p.y, p.x, p.y, p.x};
}

// `r` grown to hold `p`.
template <class Rect, class Point>
void xqRectInclude(Rect& r, const Point& p) {
  r.top = std::max(r.top, p.y);
  r.bottom = std::min(r.bottom, p.y);
  r.left = std::min(r.left, p.x);
  r.right = std::max(r.right, p.x);
}

// `r` grown to hold a glyph's four corners; an empty `r` starts at the
// first corner, as the layout grows a run's bounds.
template <class Rect, class Point>
void xqRectGrowByQuad(Rect& r, const Point quad[4], bool empty) {
  if (empty) r = xqRectAt<Rect>(quad[0]);
  for (int i = empty ? 1 : 0; i < 4; ++i) xqRectInclude(r, quad[i]);
}

// The bounds of a range of at least one point.
template <class Rect, class Points>
Rect xqBoundsOf(const Points& points) {
  Rect r = xqRectAt<Rect>(*std::begin(points));
  for (const auto& p : points) xqRectInclude(r, p);
  return r;
}

// `into` grown to hold `box`; the first box (`any` still false) is taken
// as it is.
template <class Rect>
void xqRectMerge(Rect& into, bool& any, const Rect& box) {
  if (!any) {
    into = box;
    any = true;
    return;
  }
  into.top = std::max(into.top, box.top);
  into.bottom = std::min(into.bottom, box.bottom);
  into.left = std::min(into.left, box.left);
  into.right = std::max(into.right, box.right);
}

}  // namespace kyv::Qestra
