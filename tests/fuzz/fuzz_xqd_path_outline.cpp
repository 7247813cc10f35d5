// Paths with coordinates from the input (any bit pattern: huge, tiny, NaN,
// infinite) through flattening, the rectangle hit test and the scanline
// crossings. Nothing may crash, hang or grow without bound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpathintersect.h"

using namespace kyv::Qestra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > 4096) return 0;
  std::vector<uint8_t> ops;
  std::vector<XQPoint> points;
  size_t at = 1;
  auto value = [&]() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | (at < size ? data[at++] : 0);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  };
  static const uint8_t kOps[] = {kXQPathMove, kXQPathLine, kXQPathCurve, kXQPathClose};
  while (at < size && ops.size() < 200) {
    const uint8_t op = kOps[data[at++] % 4];
    ops.push_back(op);
    for (int k = 0; k < (op == kXQPathCurve ? 3 : 1); ++k) points.push_back({value(), value()});
  }
  if (ops.empty()) return 0;
  XQPathVisual p{};
  p.header.type = XQ_VIS_PATH;
  p.ops = ops.data();
  p.opCount = int32_t(ops.size());
  p.points = points.data();
  p.pointCount = int32_t(points.size());
  p.paintOp = data[0] % 24;
  p.header.bbox = XQRect{points[0].y, points[0].x, points[0].y, points[0].x};
  int n = 0;
  std::free(xqPathFlatten(&p.header, &n, data[0] & 1));
  xqPathIntersectsRect(&p.header, XQRect{points.back().y, points.back().x, points[0].y, points[0].x});
  XQPoint a{}, b{};
  xqPathScanIntersect(&a, &b, &p.header, points[0], float(data[0]), float(data[0] % 5));
  yzvErrorClear();
  return 0;
}
