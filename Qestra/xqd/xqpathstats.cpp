#include "Qestra/xqd/xqpathstats.h"

#include <algorithm>
#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqrectbounds.h"

namespace kyv::Qestra {
namespace {

bool Slanted(const XQPoint& a, const XQPoint& b) {
  const float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
  if ((dx < 10 && dy < 10) || dx * dy < 0.1f) return false;
  return std::min(dx, dy) / std::max(dx, dy) > 0.1f;
}

}  // namespace

void pathStatistics(const XQPathVisual* path, XQPathStats* out) {
  *out = XQPathStats{};
  if (!path || !path->ops || !path->points) return;
  out->whole = true;
  bool slanted = false, started = false;
  XQPoint current{0, 0}, from{0, 0};
  auto draw = [&](const XQPoint& p) {
    if (!out->drawn) {
      out->box = xqRectAt<XQRect>(p);
      out->drawn = true;
      return;
    }
    xqRectInclude(out->box, p);
  };
  // What a piece draws from: the move before it, once.
  auto begin = [&] {
    if (started) draw(from);
    started = false;
  };
  int32_t point = 0;
  // Every operator consumes its points from the path's own count, so a
  // short point array ends the walk instead of being overrun.
  for (int32_t i = 0; i < path->opCount; ++i) {
    const uint8_t op = path->ops[i];
    if (op == kXQPathMove || op == kXQPathLine) {
      if (point >= path->pointCount) {
        out->whole = false;
        break;
      }
      const XQPoint p = path->points[point++];
      if (op == kXQPathMove) {
        from = p;
        started = true;
      } else {
        begin();
        draw(p);
        ++out->lines;
        slanted = slanted || Slanted(current, p);
      }
      current = p;
      ++out->operations;
    } else if (op == kXQPathCurve) {
      if (point + 3 > path->pointCount) {
        out->whole = false;
        break;
      }
      begin();
      for (int k = 0; k < 3; ++k) draw(path->points[point + k]);
      current = path->points[point + 2];
      point += 3;
      ++out->curves;
      ++out->operations;
    } else if (op == kXQPathClose) {
      // A close holds the subpath's start as its point: the next subpath
      // must not read it as its own.
      if (point < path->pointCount) {
        begin();
        current = path->points[point++];
        draw(current);
      } else {
        out->whole = false;
      }
      ++out->operations;
    } else if (const int need = xqPathOpPointCount(op); need > 0) {
      // The engine's own operators: a rectangle by two corners, the
      // two-point curves and segments, a circle by its centre and radius.
      if (point + need > path->pointCount) {
        out->whole = false;
        break;
      }
      const XQPoint* at = path->points + point;
      point += need;
      if (op == kXQPathCircle) {
        const float radius = std::fabs(at[1].x);
        draw({at[0].x - radius, at[0].y - radius});
        draw({at[0].x + radius, at[0].y + radius});
        continue;
      }
      if (op == kXQPathRectangle) {
        started = false;
      } else {
        begin();
      }
      for (int k = 0; k < need; ++k) draw(at[k]);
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
