/*
 * Picks the resource key and the component count for a device family, builds the space found under
 * that key, and refuses it if it cannot take the family's colours.
 */
#include "PDF/Color/DefaultSpaceLookup.h"

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/Name.h"

namespace kyv {
namespace PDF {
namespace Color {

ColorSpace FindDefaultColorSpace(SDF::Obj* resources, int device_family) {
  const char* key = nullptr;
  int components = 0;
  switch (device_family) {
    case ColorSpace::kDeviceGray:
      key = "DefaultGray";
      components = 1;
      break;
    case ColorSpace::kDeviceRGB:
      key = "DefaultRGB";
      components = 3;
      break;
    case ColorSpace::kDeviceCMYK:
      key = "DefaultCMYK";
      components = 4;
      break;
    default:
      return ColorSpace();
  }
  SDF::Obj* spaces = FindEntry(Direct(resources), SDF::Name("ColorSpace"));
  SDF::Obj* entry = FindEntry(spaces, SDF::Name(key));
  if (!entry) return ColorSpace();
  try {
    ColorSpace cs(entry);
    // Values written for the device family are fed to the replacement unchanged, so the counts
    // must agree: a one-component space under DefaultRGB is refused.
    if (!cs.GetImpl() || cs.GetComponentNum() != components) return ColorSpace();
    const int type = cs.GetType();
    if (device_family == ColorSpace::kDeviceRGB && type == ColorSpace::kLab) return ColorSpace();
    // Indexed also has one component and so passes the count test, but its component is a table
    // index, not a gray level.
    if (device_family == ColorSpace::kDeviceGray && type == ColorSpace::kIndexed) return ColorSpace();
    return cs;
  } catch (const Common::Exception&) {
    // A broken default leaves the device space in use.
    return ColorSpace();
  }
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
