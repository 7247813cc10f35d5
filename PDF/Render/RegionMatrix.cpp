/*
 * Selects one of eight fixed matrices, whose translations assume x1 <= x2 and y1 <= y2.
 */
#include "PDF/Render/RegionMatrix.h"

namespace kyv {
namespace PDF {

Common::Matrix2D RegionMatrix(const Rect& r, Int32 page_rotation, bool flip, Int32 user_rotation) {
  // C++ remainders keep the sign, so -1 % 4 stays -1; adding 4 gives 3.
  const Int32 rot = ((page_rotation + user_rotation) % 4 + 4) % 4;
  if (!flip) {
    switch (rot) {
      case 1: return Common::Matrix2D(0, -1, 1, 0, -r.y1, r.x2);
      case 2: return Common::Matrix2D(-1, 0, 0, -1, r.x2, r.y2);
      case 3: return Common::Matrix2D(0, 1, -1, 0, r.y2, -r.x1);
      default: return Common::Matrix2D(1, 0, 0, 1, -r.x1, -r.y1);
    }
  }
  switch (rot) {
    // Turn 1 mirrored: height (x2 - x1) minus (x2 - x) leaves x - x1.
    case 1: return Common::Matrix2D(0, 1, 1, 0, -r.y1, -r.x1);
    case 2: return Common::Matrix2D(-1, 0, 0, 1, r.x2, -r.y1);
    case 3: return Common::Matrix2D(0, -1, -1, 0, r.y2, r.x2);
    default: return Common::Matrix2D(1, 0, 0, -1, -r.x1, r.y2);
  }
}

}  // namespace PDF
}  // namespace kyv
