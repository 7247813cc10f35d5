#pragma once
// Colours of any device space written as the color value of a style string.
// They convert through the colour spaces, so they live beside them; the
// RGB-only writer they end in is Common::RGBToCSS.
#include <string>

namespace kyv {
namespace PDF {
class ColorPoint;
class ColorSpace;
}  // namespace PDF
namespace Common {

// `color` in `cs`, converted to RGB and written as RGBToCSS writes it.
std::string RGBToCSS(const PDF::ColorPoint& color, const PDF::ColorSpace& cs, bool use_names);

// `color` read in the device space of its component count: 1 gray, 4 CMYK,
// any other count RGB.
std::string ColorToCSS(const PDF::ColorPoint& color, int component_count, bool use_names);

}  // namespace Common
}  // namespace kyv
