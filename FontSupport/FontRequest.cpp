/*
 * Derives text and a changed copy from a font request, which itself is left as it was.
 */
#include "FontSupport/FontRequest.h"

namespace kyv {
namespace FontSupport {

std::string RequestFullName(const FontRequest& request) {
  std::string name = request.GetName().ToStdString();
  // The slant flags matter only once the request is italic: bit 0 picks Oblique, otherwise Italic.
  if (request.IsItalic()) name += (request.m_slant_flags & 1) ? " Oblique" : " Italic";
  return name;
}

std::string DescribeRequest(const FontRequest& request) {
  const auto display = request.GetDisplayName();
  return std::string(display.Data(), display.Size());
}

FontRequest WithoutCodePoints(const FontRequest& request) {
  FontRequest copy(request);
  copy.ClearCoverage();
  return copy;
}

}  // namespace FontSupport
}  // namespace kyv
