#include "Qestra/xqd/xqpathstats.h"

#include <algorithm>
#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

void Grow(XQRect& box, const XQPoint& p, bool first) {
  if (first) {
    box = xqRectAt<XQRect>(p);
    return;
  }
  xqRectInclude(box, p);
}

bool Slanted(const XQPoint& a, const XQPoint& b) {
  const float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
  if ((dx < 10 && dy < 10) || dx * dy < 0.1f) return false;
  return std::min(dx, dy) / std::max(dx, dy) > 0.1f;
}

}  // namespace

void pathStatistics(const XQPathVisual* path, XQPathStats* out) {
  *out = XQPathStats{};
  if (!path || !path->ops || !path->points) return;
  bool slanted = false;
  XQPoint current{0, 0};
  int32_t point = 0;
  // Every operator consumes its points from the path's own count, so a
  // short point array ends the walk instead of being overrun.
  for (int32_t i = 0; i < path->opCount; ++i) {
    const uint8_t op = path->ops[i];
    const bool first = out->operations == 0;
    if (op == kXQPathMove || op == kXQPathLine) {
      if (point >= path->pointCount) break;
      const XQPoint p = path->points[point++];
      if (op == kXQPathMove) {
        if (first) Grow(out->box, p, true);
      } else {
        Grow(out->box, current, first);
        Grow(out->box, p, false);
        ++out->lines;
        slanted = slanted || Slanted(current, p);
      }
      current = p;
      ++out->operations;
    } else if (op == kXQPathCurve) {
      if (point + 3 > path->pointCount) break;
      for (int k = 0; k < 3; ++k) Grow(out->box, path->points[point + k], first && k == 0);
      current = path->points[point + 2];
      point += 3;
      ++out->curves;
      ++out->operations;
    } else if (op == kXQPathClose) {
      // A close holds the subpath's start as its point: the next subpath
      // must not read it as its own.
      if (point < path->pointCount) current = path->points[point++];
      ++out->operations;
    }
  }
  out->complex = out->curves > 0 || (slanted && out->operations > 1);
}

void readDecodeArray(XQDecodeCache* cache, SDF::Obj* image_dict) {
  if (!cache || cache->filled) return;
  SDF::Obj* decode = image_dict && xqObjIsKind(image_dict, 1) ? xqDictFind(image_dict, "Decode") : nullptr;
  yzvErrorClear();
  if (!decode || !xqObjIsKind(decode, 7)) {
    cache->filled = false;
    return;
  }
  const int n = std::min(xqObjSize(decode), 30);
  for (int i = 0; i < n; ++i) {
    SDF::Obj* v = xqArrayGet(decode, i);
    if (v && xqObjIsKind(v, 5)) cache->values[i] = float(xqObjGetDouble(v));
  }
  cache->count = n;
  cache->filled = true;
}

}  // namespace kyv::Qestra
