#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Common/Types.h"

namespace kyv {

class b2x_XmlWriter;

namespace b2xtranslator {
namespace Tools {

// An RGB colour (six hex digits) or a scheme colour name.
struct ColorValue {
  static ColorValue Rgb(std::string value) { return {std::move(value), false}; }
  static ColorValue Scheme(std::string value) { return {std::move(value), true}; }
  std::string val;
  bool scheme = false;
};

// Writes a:srgbClr or a:schemeClr with its transforms: alpha (16.16, 0x10000
// opaque), gamma and invGamma for flag 2, shade for flag 8.
void WriteColorElement(b2x_XmlWriter& writer, const ColorValue& colour, UInt32 alpha, UInt32 flags,
                       const std::optional<std::string>& shade);

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv
