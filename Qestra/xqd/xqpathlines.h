#pragma once
#include <cstdint>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqvisual.h"

// Path objects read as lines and outlines: segment counts, points, the
// line tests, straightness, the box widened by the stroke and the
// containment tests.
namespace kyv::Qestra {


int xqPathCountSegs(const XQVisual* path);
// The points of every drawing operator in order (a trailing move too), as
// a malloc'd array (free()); null with *count 0 for none.
XQPoint* xqPathGetPoints(const XQVisual* path, int* count);
// A line is two operators, a move and a line (or a line then a line): its
// two ends; the outputs are written only when both are given.
bool xqPathGetLine(const XQVisual* path, XQPoint* start, XQPoint* end);
bool xqPathIsHorizontalLine(const XQVisual* path);
bool xqPathIsVerticalLine(const XQVisual* path);
// Every drawn piece goes along one direction (slopes within 0.01); a curve
// or circle is never straight, a link path always.
bool xqPathIsStraight(const XQVisual* path);
// The box of a stroke of half width w from a to b.
void xqPathSegStrokeBox(const XQPoint* a, const XQPoint* b, float w, XQRect* out);
// The path's box in page space, widened when it strokes by as far as its
// pen reaches under its kept matrix (xqPathPageStrokeSide along each
// segment, xqPathPagePenReach about a rectangle or circle; at least 0.5).
// A cleared box for a path without operators.
XQRect* xqPathComputeBBox(XQRect* out, const XQVisual* path);
// Every point of the path, turned by -degrees about the origin, lies in
// the rectangle within 0.5; false for a path without points.
bool xqPathInsideRect(const XQRect& rect, const XQVisual* path, float degrees);
bool xqPathsInsideRect(const XQRect& rect, const XQVisual* const* paths, int count, float degrees);

}  // namespace kyv::Qestra
