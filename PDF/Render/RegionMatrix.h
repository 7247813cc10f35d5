#pragma once
// The view matrix of a page region: maps the rectangle onto the positive
// quadrant with its first corner at the origin, turned by the page's and
// the user's rotation (quarter turns), the y axis flipped when asked so
// that the origin is at the top left. Rendering and the viewer's page
// geometry share it.
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {

Common::Matrix2D RegionMatrix(const Rect& r, Int32 page_rotation, bool flip, Int32 user_rotation);

}  // namespace PDF
}  // namespace kyv
