#pragma once
#include "PDF/ColorSpace.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
namespace Color {

// The space that stands in for a device family (kDeviceGray, kDeviceRGB or
// kDeviceCMYK) under a resource dictionary: its ColorSpace entry DefaultGray,
// DefaultRGB or DefaultCMYK, accepted only with the family's component count
// (and, for RGB, not a Lab space; for gray, not an Indexed one). A null
// handle when there is none or it is refused; a default that fails to build
// counts as none.
ColorSpace FindDefaultColorSpace(SDF::Obj* resources, int device_family);

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
