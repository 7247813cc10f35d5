#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

class RegularContainer;
class ShapeOptions;

struct ResolvedColor {
  std::string value;  // six hex digits, a scheme colour name, or empty
  bool isSchemeColor = false;
};

// Colour references that lead to further colour properties are followed at
// most this deep; a loop gives the empty result.
inline constexpr int kMaxColorDepth = 8;

// The DrawingML text of an OfficeArt colour: plain, scheme (with a slide
// container) or workbook palette (without), or a system colour, some of
// which stand for other colour properties of the shape.
ResolvedColor ResolveOfficeArtColor(UInt32 value, const RegularContainer* container,
                                    const ShapeOptions* options, bool alternateTable);

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv
