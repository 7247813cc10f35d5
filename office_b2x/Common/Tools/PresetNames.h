#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace Tools {

// The DrawingML preset geometry of an OfficeArt shape type; empty when the
// shape type has none.
std::string ShapeTypeToPresetGeometry(Int32 shapeType);
// The DrawingML preset pattern of a pattern fill's code (196 to 243); empty
// otherwise.
std::string PatternCodeToPresetPattern(Int32 code);
// The VML join style of a line join value; other values as their decimal text.
std::string LineJoinText(Int32 value);

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv
