#pragma once
// CSS colours as style strings carry them: the reader for '#RRGGBB' and
// rgb(r, g, b), the point-size reader, the writer of the color value of a
// generated style string, and the table of CSS named colours.
#include <array>
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

struct ParsedColor {
  // The text was read as a colour.
  bool valid = false;
  // Red, green and blue, each the parsed byte value / 255.0, and a fourth
  // component 0. Components read before a failure stay in an invalid result.
  std::array<double, 4> rgb{};
  // 0xFF000000 + red * 65536 + green * 256 + blue when valid; 0 otherwise.
  UInt32 argb = 0;
};

// '#' with exactly six hexadecimal digits (when the second byte is a space,
// every space is first read as '0'), or rgb(r, g, b) with three decimal
// numbers (each byte is the number modulo 256). Everything else, the three-digit
// and rgba forms and colour names included, is invalid.
ParsedColor ParseCSSColor(StringRef text);

// The number before a trailing "pt"; -1 when the text is shorter than 2 bytes
// or does not end in "pt". A text whose number does not read gives 0.
double ParsePointSize(StringRef text);

// The color value of a style string for an RGB colour with channels 0..1: each
// channel is clamped to 0..1 and the integer part of channel * 255 is taken.
// With names allowed, pure red, white, green (0, 255, 0), blue and black are
// written as those names; every other colour as "rgb(r,g,b)".
std::string RGBToCSS(double red, double green, double blue, bool use_names);

// The ARGB word of a CSS named colour, found in any ASCII case; opaque black
// (0xFF000000) for an unknown or empty name. "transparent" is not a named
// colour here.
UInt32 LookupNamedColor(StringRef name);

}  // namespace Common
}  // namespace kyv
