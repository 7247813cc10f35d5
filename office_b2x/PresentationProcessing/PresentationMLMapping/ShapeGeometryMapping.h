#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace OfficeDrawing {
class ShapeOptions;
}
namespace PresentationMLMapping {

// A computed value as the package writes it: 15 significant digits, plain
// notation for exponents -4 to 14, no trailing zeros; magnitudes below
// 1e-307 give "0".
std::string FormatNumber(double value);

// "prstGeom" named after the shape type, with the adjust values of the
// presets that carry them; nothing for shape types without a preset name.
void WritePresetGeometry(b2x_XmlWriter& writer, Int32 shapeType, const OfficeDrawing::ShapeOptions& options);

// "custGeom" from the path vertices and segments of the table; a plain
// rectangle preset when either array is missing.
void WriteCustomGeometry(b2x_XmlWriter& writer, const OfficeDrawing::ShapeOptions& options);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
