#pragma once
#include <cstdint>

#include "Qestra/xqd/xqvisual.h"

// Path outlines as straight pieces: curves flattened, hit tests against
// rectangles, and the crossings of a scanline with an outline or its
// stroke.
namespace kyv::Qestra {

struct XQBezCurve {
  XQPoint p0, p1, p2, p3;
  XQRect bbox;
  XQBezCurve* next;
};

struct XQPathPoint {
  float x;
  float y;
  int32_t isMove;  // a crossing: 0 going down, 1 up, 2 horizontal
};

// The deepest split of one curve: 2^16 pieces are finer than any page.
constexpr int kXQMaxFlattenDepth = 16;

// A piece from the current point and a segment's points (op 4 a curve;
// 12 and 13 the short forms with the first or last control point on an
// end; 24 without a box).
void xqBezCurveFill(XQBezCurve* curve, XQPoint current, const XQPoint* values, int op);
// Splits the chain's pieces in place until each is flat within one unit,
// at most kXQMaxFlattenDepth times each. 0, 24 for a point that is not
// finite, 4 when a piece cannot be allocated (the chain stays whole).
int xqBezCurveFlatten(XQBezCurve* first);
void xqBezCurveFreeChain(XQBezCurve* first);
// The path's outline as points (free()), count in *count; with close the
// last subpath ends at its start. Null after a report (24 for points that
// are not finite, 4 for memory) or for a path without points.
XQPathPoint* xqPathFlatten(const XQVisual* path, int* count, int close);
// Whether the segment a-b crosses an edge of the rectangle or lies in it
// (a slanted segment whose box merely overlaps the rectangle does not).
bool xqSegmentMeetsRect(const XQPoint corners[4], const XQRect& rect, XQPoint a, XQPoint b);
// Whether the piece, flattened, meets the rectangle; false when it cannot
// be flattened.
bool xqBezCurveMeetsRect(const XQPoint corners[4], const XQRect& rect, const XQBezCurve* curve);
// Whether any segment of the path meets the rectangle (a circle is passed
// over; a rectangle operator is tested by its box).
bool xqPathSegmentsMeetRect(const XQVisual* path, const XQRect& rect);
// The crossing of a-b with the horizontal line through the probe.
XQPathPoint xqSegmentCrossY(XQPoint a, XQPoint b, XQPoint probe);
// The leftmost and rightmost crossings of the horizontal line at y with the
// outline (each segment widened to its stroke when halfWidth > 0); 0 with
// the outputs untouched when there are fewer than two.
int pointIsInPath(XQPathPoint* outFirst, XQPathPoint* outLast, const XQPathPoint* points, int count, float y,
                  float halfWidth);
// The same along the line through p at the angle (degrees).
int xqPathScanIntersect(XQPoint* outLeft, XQPoint* outRight, const XQVisual* path, XQPoint p, float angleDegrees,
                        float halfWidth);

}  // namespace kyv::Qestra
