#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace OfficeDrawing::Shapetypes {
class ShapeType;
}
namespace PresentationMLMapping {

// The identifier VML shapes point at their shape type by: "_x0000_t" and
// the type code.
std::string ShapeTypeIdText(Int32 typeCode);
std::string Int32Text(Int32 value);
std::string UInt32Text(UInt32 value);

// One "v:shapetype" with the preset's path, formulas, handles and text box;
// nothing for the oval, which VML knows by itself.
void WriteVmlShapeType(b2x_XmlWriter& writer, const OfficeDrawing::Shapetypes::ShapeType& type);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
