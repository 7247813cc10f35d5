#pragma once
// Chart data-point markers and the heads and tails of lines: small shapes
// drawn into a content buffer, either centred on the pen or, for line ends,
// with the arrow's tip on the pen.
#include <memory>

#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Layout {

class BasicContentBuffer;

enum MarkerStyle : Int32 {
  eMarkerStyleInvalid = 0,
  eMarkerArrow = 1,
  eMarkerFilledArrow = 2,
  eMarkerPointyArrow = 3,
  eMarkerDiamond = 4,
  eMarkerDot = 5,
  eMarkerSquare = 6,
  eMarkerCircle = 7,
  eMarkerDash = 8,
  eMarkerPlus = 9,
  eMarkerStar = 10,
  eMarkerTriangle = 11,
  eMarkerX = 12,
};

class MarkerShapes {
public:
  // `a` is the marker's width (across a line end), `b` its length.
  static std::unique_ptr<BasicContentBuffer> MakeSolid(Int32 style, Int32 a, Int32 b, Int32 stroke_width,
                                                       UInt32 fill_argb, UInt32 stroke_argb, bool centred);
  // The gradient paints both fill and stroke.
  static std::unique_ptr<BasicContentBuffer> MakeGradient(Int32 style, Int32 a, Int32 b, Int32 stroke_width,
                                                          const Gradient& paint, bool centred);
  // Draws the marker with the recorded paint elements replayed after the
  // style's own settings.
  static std::unique_ptr<BasicContentBuffer> Build(Int32 style, Int32 a, Int32 b, Int32 stroke_width,
                                                   const uStreamContent* paint, UInt32 paint_count,
                                                   bool centred);
};

}  // namespace Layout
}  // namespace kyv
