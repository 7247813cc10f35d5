/*
 * Clips an area to the surface's whole pixels and counts buffer bytes against the page's limit,
 * each returning false on failure.
 */
#include "PDF/Render/Offscreen.h"

#include <algorithm>
#include <cmath>

namespace kyv {
namespace PDF {
namespace Render {

bool DeviceBounds(const Rect& area, const Surface& surface, Int64 box[4], bool within_clip) {
  Rect a = area;
  a.Normalize();
  const Rect clip = within_clip ? surface.GetClip() : Rect(0, 0, surface.Width(), surface.Height());
  const double x1 = std::max(a.x1, std::max(0.0, clip.x1));
  const double y1 = std::max(a.y1, std::max(0.0, clip.y1));
  const double x2 = std::min(a.x2, std::min(double(surface.Width()), clip.x2));
  const double y2 = std::min(a.y2, std::min(double(surface.Height()), clip.y2));
  // Negated so that a NaN edge fails too; `box` is then left unwritten.
  if (!(x2 > x1 && y2 > y1)) return false;
  // Rounds outward: 10.2 to 12.1 becomes 10 to 13.
  box[0] = static_cast<Int64>(std::floor(x1));
  box[1] = static_cast<Int64>(std::floor(y1));
  box[2] = static_cast<Int64>(std::ceil(x2));
  box[3] = static_cast<Int64>(std::ceil(y2));
  return box[2] > box[0] && box[3] > box[1];
}

bool ReserveOffscreen(UInt64& held, UInt64 bytes) {
  // The first test keeps the subtraction from wrapping; adding to `held` instead could overflow.
  if (bytes > kMaxOffscreenBytes || held > kMaxOffscreenBytes - bytes) return false;
  held += bytes;
  return true;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
