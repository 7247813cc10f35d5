// Style strings and CSS colours come from annotation dictionaries and rich
// text: any bytes must parse without reading out of bounds, and a colour that
// reads as valid must write back as a colour that reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/CSSColor.h"
#include "Common/StyleDeclarations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv;
  if (size > 8192) return 0;
  // Copied into a block of exactly this size so that a read past it is caught.
  char* copy = static_cast<char*>(std::malloc(size != 0 ? size : 1));
  if (size != 0) std::memcpy(copy, data, size);
  const StringRef text(copy, static_cast<UInt32>(size));

  const Common::StyleDeclarations style(text);
  style.GetColor();
  for (const auto& [name, value] : style.Properties()) {
    Common::ParsePointSize(value);
    Common::LookupNamedColor(value);
  }

  const Common::ParsedColor color = Common::ParseCSSColor(text);
  Common::ParsePointSize(text);
  Common::LookupNamedColor(text);
  if (color.valid) {
    const UInt32 r = (color.argb >> 16) & 0xFF, g = (color.argb >> 8) & 0xFF, b = color.argb & 0xFF;
    const std::string written = Common::RGBToCSS(r / 255.0, g / 255.0, b / 255.0, false);
    const Common::ParsedColor again = Common::ParseCSSColor(written);
    if (!again.valid || again.argb != color.argb) std::abort();
  }
  std::free(copy);
  return 0;
}
