/*
 * Writes a colour as CSS text: ColorToCSS picks a device space from the component count, and the
 * overload taking a colour space converts to RGB for the plain writer.
 */
#include "PDF/Color/CSSColorWriter.h"

#include "Common/CSSColor.h"
#include "Common/ColorPoint.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace Common {

std::string RGBToCSS(const PDF::ColorPoint& color, const PDF::ColorSpace& cs, bool use_names) {
  PDF::ColorPoint rgb;
  cs.Convert2RGB(color, rgb);
  // Three separate numbers select the RGB-only overload, so this is no recursion.
  return RGBToCSS(rgb[0], rgb[1], rgb[2], use_names);
}

std::string ColorToCSS(const PDF::ColorPoint& color, int component_count, bool use_names) {
  switch (component_count) {
    case 1:
      return RGBToCSS(color, PDF::ColorSpace::CreateDeviceGray(), use_names);
    case 4:
      return RGBToCSS(color, PDF::ColorSpace::CreateDeviceCMYK(), use_names);
    default:
      return RGBToCSS(color, PDF::ColorSpace::CreateDeviceRGB(), use_names);
  }
}

}  // namespace Common
}  // namespace kyv
