#pragma once
#include <cstdint>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqvisual.h"

// Path segments and the small queries over path objects: painting
// operations and their names, bounds, the empty-clip test and the
// rectangle hit test.
namespace kyv::Qestra {

struct yzvChain;

enum XQPathSegKind : uint8_t {
  kXQSegMove = 1,
  kXQSegLine = 2,
  kXQSegCurve = 3,
  kXQSegRect = 5,  // p[0] one corner, p[1] the opposite corner
  kXQSegClose = 6,
};

struct XQPathSeg {
  uint8_t kind;
  XQPoint p[3];
  XQPathSeg* next;
};

// Path operators beside those of the import (Qestra/xqd/xqvisual.h): a
// rectangle by two corners, the two-point curves, and a circle whose two
// points are the centre and (radius, 0).
constexpr uint8_t kXQPathRectangle = 11;
constexpr uint8_t kXQPathCurve12 = 12;
constexpr uint8_t kXQPathCurve13 = 13;
constexpr uint8_t kXQPathCircle = 14;
constexpr uint8_t kXQPathSeg24 = 24;
// The points an operator of a path object holds in its point array.
int xqPathOpPointCount(uint8_t op);
// Whether the path holds a circle.
bool xqPathHasCircle(const XQVisual* path);
// Whether the path goes once around an axis-aligned rectangle of some
// width and height, in either direction: a move and three lines with a
// close, four lines back to the start, or a rectangle operator.
bool xqPathIsRectangle(const XQVisual* path);

// The painting operation's name ("FS", "EoS", "F", "EoF", "End", "S",
// "ShadeF", "Clip", "EoClip", "FSClip", "EoSClip", "FillClip",
// "EoFillClip"); "Unknown" for any other code.
const char* xqPathPaintOpName(int op);
int xqPathGetPaintOp(const XQVisual* path);
bool xqPathIsFilled(const XQVisual* path);
// mode 1 counts the clip-and-stroke codes too.
bool xqPathIsStroked(const XQVisual* path, int mode);
bool xqPathIsAreaOp(const XQVisual* path);
bool xqPathIsClip(const XQVisual* path);

// A rectangle segment from a corner and the opposite corner.
XQPathSeg* xqPathSegRect(yzvChain* pool, XQPoint corner, XQPoint opposite);
// The bounds of a segment chain (a rectangle by its two corners); false
// for a chain without points.
bool xqPathSegBounds(const XQPathSeg* first, XQRect* out);
// Whether a segment chain meets the rectangle: by the segments' boxes,
// rectangles read by their corners as everywhere else.
bool xqPathSegsMeetRect(const XQPathSeg* first, const XQRect& rect);
// A clipping path's box of no size (top and bottom, left and right equal
// within the engine tolerance): every such box counts as empty, wherever
// it lies.
bool xqPathClipBoxIsEmpty(const XQRect& box);
// The path object's hit test by its outline (Qestra/xqd/xqpathintersect).
bool xqPathIntersectsRect(const XQVisual* path, const XQRect& rect);

}  // namespace kyv::Qestra
