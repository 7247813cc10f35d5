#pragma once
// Colours, pens and brushes of generated content: packed ARGB colours set on
// a graphics state, and the pen and brush of a metafile path record turned
// into stroke and fill settings of a path element.
#include <functional>
#include <vector>

#include "Common/Types.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class ElementBuilderImpl;
class ElementWriterImpl;
class GState;

// A = bits 24-31, R 16-23, G 8-15, B 0-7. Black takes DeviceGray (gray 0);
// any other colour `space` with (R, G, B, 0) / 255. The opacity is set only
// when A / 255 differs from the state's.
void SetPackedFillColor(GState& gs, UInt32 argb, const ColorSpace& space);
void SetPackedStrokeColor(GState& gs, UInt32 argb, const ColorSpace& space);

namespace Metafile {

// The converter's raster-operation step: whether `rgb` (0x00RRGGBB) paints
// under the raster operation `rop2`, and with which colour (0 to 1 each).
using MixModeStep = std::function<bool(UInt32 rgb, Int32 rop2, double out[3])>;

struct PenRecord {
  double width = 1;
  Int32 join = 0;
  Int32 cap = 0;
  std::vector<double> dashes;
  double phase = 0;
};

struct BrushRecord {
  double opacity = 1;
};

// What the pen and brush setters read of the metafile converter.
struct ConverterState {
  Int32 rop2 = 13;  // copy pen
  Int32 poly_fill_mode = 1;  // 2: winding
  Int32 background_mode = 1;  // 2: opaque
  UInt32 background = 0xFFFFFF;
  Int32 blend_mode = 1;
  // The Pattern colour space of hatch brushes.
  SDF::Obj* hatch_space = nullptr;
  bool pen_output = true;
  bool brush_output = true;
  double miter_limit = 10;
  MixModeStep mix;
};

// Stroke settings of the path element from the pen.
void ApplyMetafilePen(ElementBuilderImpl& element, bool visible, const ConverterState& state,
                      UInt32 pen_rgb, const PenRecord* pen);

// Fill settings of the path element from the brush. A hatch brush on an
// opaque background first writes the element with the background colour
// through `writer` (when given).
void ApplyMetafileBrush(ElementBuilderImpl& element, bool visible, UInt32 brush_rgb,
                        SDF::Obj* hatch_pattern, const BrushRecord* brush,
                        const ConverterState& state, ElementWriterImpl* writer);

}  // namespace Metafile
}  // namespace PDF
}  // namespace kyv
