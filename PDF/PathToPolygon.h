#pragma once
// A metafile path turned into a clipping polygon: cubic segments are
// flattened, each contour is collected and combined into the polygon by
// the fill mode (exclusive-or for alternate fill, union for winding fill).
#include <functional>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {

struct PolygonPoint {
  double x;
  double y;
  bool operator==(const PolygonPoint& other) const { return x == other.x && y == other.y; }
};
using PolygonContour = std::vector<PolygonPoint>;

// The polygon's contours, closed by definition (the first point is not
// repeated at the end).
struct ClipPolygon {
  std::vector<PolygonContour> contours;
};

enum class PolygonFillMode { kAlternate, kWinding };

// Walks the path data (operators 1 move-to, 2 line-to, 3 cubic curve-to,
// 5 rectangle x y w h, 6 close-path; other operators are passed over
// without coordinates) and hands every finished contour to `add_contour`,
// which takes it and leaves it empty. Path data that end before the
// coordinates an operator needs end the walk.
void PathToContours(const UChar* ops, size_t op_count, const double* coords, size_t coord_count,
                    const std::function<void(PolygonContour&)>& add_contour);

// Combines `contour` into `polygon` by the fill mode and empties it.
void AddContour(PolygonContour& contour, ClipPolygon& polygon, PolygonFillMode mode);

// The clipping polygon of a path.
ClipPolygon PathToPolygon(const UChar* ops, size_t op_count, const double* coords,
                          size_t coord_count, PolygonFillMode mode);

}  // namespace PDF
}  // namespace kyv
