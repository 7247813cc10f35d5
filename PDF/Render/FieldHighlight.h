#pragma once
// Extras drawn over a finished page for interactive forms: a translucent
// highlight over a widget (multiplied into the page, with a drop-down arrow
// for combo boxes) and the border of a required field or of a link without
// an appearance.
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {

// An 8-bit BGRA page buffer with straight alpha.
struct FieldTarget {
  UChar* data = nullptr;
  Int32 width = 0;
  Int32 height = 0;
  Int64 stride = 0;
};

// Red, green, blue and alpha, 0..1.
struct FieldColor {
  double r = 0, g = 0, b = 0, a = 1;
};

struct FieldBorderStyle {
  Int32 kind = 0;  // 0 solid, 1 dashed, 2 beveled, 3 inset, 4 underline
  double width = 1;
  std::vector<double> dashes;
};

// Multiplies `colour` (with its alpha) into the widget rectangle `rect`
// (user space, through `device_mtx`); with `combo_arrow` a black drop-down
// arrow at its right. `scale` (0 or less counts as 1) sizes the arrow for
// high-resolution devices.
void DrawFieldHighlight(const Rect& rect, const FieldTarget& target, const Common::Matrix2D& device_mtx,
                        const FieldColor& colour, bool combo_arrow, double scale);

// Strokes the widget's outline (a circle for radio buttons, one edge for the
// underline style, else the rectangle) within `clip` (device pixels). With
// `stroke_adjust` a border is at least one pixel wide.
void DrawFieldBorder(const Rect& rect, const FieldTarget& target, const Common::Matrix2D& device_mtx,
                     const FieldColor& colour, const FieldBorderStyle& style, const Rect& clip, bool circle,
                     bool stroke_adjust = false);

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
