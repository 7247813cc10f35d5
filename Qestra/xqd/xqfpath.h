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
