#pragma once
// Shading patterns for converters that draw with gradients and pattern
// brushes: a flow-layout gradient (lengths in 1/40 point, y down, ARGB
// stops) written as an axial or radial DeviceRGB shading pattern, and the
// move of a pattern brush's tile grid to a brush origin.
#include <vector>

#include "Common/Types.h"
#include "PDF/PatternColor.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

struct GradientStop {
  double position = 0;  // in [0, 1]
  UInt32 argb = 0xFF000000;
};

struct FlowGradient {
  // 1 linear; anything else radial.
  Int32 kind = 1;
  // Linear: start offset x, y and extent x, y. Radial: centre offset x, y,
  // inner radius (written as it is), outer radius. All but the inner radius
  // in 1/40 point.
  Int32 v[4] = {0, 0, 0, 0};
  std::vector<GradientStop> stops;
};

// A new pattern object of `doc` for the gradient filling an element at
// (x, y) in points. With `alpha_form` the stops' alpha becomes grey levels
// (for a soft mask). One stop gives a constant colour; none, black.
PatternColor WriteGradientPattern(SDF::SDFDoc* doc, double x, double y, const FlowGradient& gradient,
                                  bool alpha_form);

// Appends a type 2 function from stop a to stop b to `functions`.
void WriteStopFunction(SDF::Obj* functions, const GradientStop& a, const GradientStop& b,
                       bool alpha_form);

// Moves the tile grid of the pattern brush to the origin: the translation of
// the pattern's Matrix becomes the origin modulo the tile size (truncated
// BBox x2 and y2), times `scale`. Remainders are in [0, tile); a tile size
// that truncates to 0 leaves the matrix as it is. False without a pattern.
bool AdjustBrushOrigin(SDF::Obj* pattern, Int32 origin_x, Int32 origin_y, double scale);

}  // namespace PDF
}  // namespace kyv
