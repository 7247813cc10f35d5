/*
 * Tells the family and component count of a colour-space object without building the space, and
 * makes the handle when one is wanted. ClassifyColorSpace reduces a name, an array or a profile
 * stream to a family code, and both the count and the handle start from that code. Malformed input
 * mostly ends as kUnknownSpace or a count of 0, which callers have to be ready for.
 */
#include "PDF/ContentColorSpace.h"

#include <cstring>

#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

// The first letter picks the few names worth comparing. Matching is exact and case-sensitive: G is
// gray, but Gray is unknown. An empty name falls to the default.
Int32 FamilyOfName(const char* n) {
  switch (n[0]) {
    case 'G':
      if (n[1] == 0) return ColorSpace::kDeviceGray;
      break;
    case 'R':
      if (std::strcmp(n, "RGB") == 0) return ColorSpace::kDeviceRGB;
      break;
    case 'C':
      if (std::strcmp(n, "CMYK") == 0) return ColorSpace::kDeviceCMYK;
      if (std::strcmp(n, "CalGray") == 0) return ColorSpace::kCalGray;
      if (std::strcmp(n, "CalRGB") == 0) return ColorSpace::kCalRGB;
      break;
    case 'I':
      if (n[1] == 0 || std::strcmp(n, "Indexed") == 0) return ColorSpace::kIndexed;
      if (std::strcmp(n, "ICCBased") == 0) return ColorSpace::kICCBased;
      break;
    case 'D':
      if (std::strcmp(n, "DeviceGray") == 0) return ColorSpace::kDeviceGray;
      if (std::strcmp(n, "DeviceRGB") == 0) return ColorSpace::kDeviceRGB;
      if (std::strcmp(n, "DeviceCMYK") == 0) return ColorSpace::kDeviceCMYK;
      if (std::strcmp(n, "DeviceN") == 0) return ColorSpace::kDeviceN;
      break;
    case 'L':
      if (std::strcmp(n, "Lab") == 0) return ColorSpace::kLab;
      break;
    case 'P':
      if (std::strcmp(n, "Pattern") == 0) return ColorSpace::kPattern;
      break;
    case 'S':
      if (std::strcmp(n, "Separation") == 0) return ColorSpace::kSeparation;
      break;
    default:
      break;
  }
  return ColorSpace::kUnknownSpace;
}

Int32 CountOf(SDF::Obj* cs, int depth) {
  // Pattern is the one family that recurses, so this bounds a chain of nested patterns, including
  // one that refers back to itself. Levels 0 to 8 are examined.
  if (depth > 8) return 0;
  const Int32 family = ClassifyColorSpace(cs);
  switch (family) {
    case ColorSpace::kDeviceGray:
    case ColorSpace::kCalGray:
    // An Indexed colour is a single index, so its base space does not matter for the count.
    case ColorSpace::kIndexed:
    case ColorSpace::kSeparation:
      return 1;
    case ColorSpace::kDeviceRGB:
    case ColorSpace::kCalRGB:
    case ColorSpace::kLab:
      return 3;
    case ColorSpace::kDeviceCMYK:
      return 4;
    case ColorSpace::kICCBased: {
      // The profile is the second element of an array, or the object itself when a bare stream was
      // classified.
      SDF::Obj* profile = SDF::Obj::IsArray(cs) ? cs->GetAt(1) : cs;
      if (!SDF::Obj::IsStream(profile)) return 0;
      SDF::Obj* n = profile->FindObj(SDF::Name(SDF::NameId::N));
      if (!SDF::Obj::IsNumber(n)) return 0;
      const double v = n->GetNumber();
      // The range is tested before the cast, so a huge or negative number never reaches the
      // conversion. A fraction is cut off: 3.7 counts as 3.
      return v >= 1 && v <= 32 ? static_cast<Int32>(v) : 0;
    }
    case ColorSpace::kDeviceN: {
      if (!SDF::Obj::IsArray(cs) || cs->Size() < 2) return 0;
      SDF::Obj* names = cs->GetAt(1);
      if (!SDF::Obj::IsArray(names)) return 0;
      const int size = names->Size();
      return size >= 1 && size <= 32 ? size : 0;
    }
    case ColorSpace::kPattern:
      // [/Pattern /DeviceRGB] counts 3, for the colour given along with an uncoloured pattern;
      // plain /Pattern counts 0.
      if (SDF::Obj::IsArray(cs) && cs->Size() >= 2) return CountOf(cs->GetAt(1), depth + 1);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

Int32 ClassifyColorSpace(SDF::Obj* cs) {
  if (SDF::Obj::IsName(cs)) return FamilyOfName(cs->GetName());
  if (SDF::Obj::IsArray(cs)) {
    if (cs->Size() < 1) return ColorSpace::kUnknownSpace;
    SDF::Obj* first = cs->GetAt(0);
    return SDF::Obj::IsName(first) ? FamilyOfName(first->GetName()) : ColorSpace::kUnknownSpace;
  }
  if (SDF::Obj::IsStream(cs) && SDF::Obj::IsNumber(cs->FindObj(SDF::Name(SDF::NameId::N)))) {
    return ColorSpace::kICCBased;
  }
  return ColorSpace::kUnknownSpace;
}

Int32 GetColorSpaceComponentCount(SDF::Obj* cs) { return CountOf(cs, 0); }

ColorSpace CreateContentColorSpace(SDF::Obj* cs) {
  const Int32 family = ClassifyColorSpace(cs);
  // A one-element array [/DeviceRGB] is the device space too.
  const bool plain = SDF::Obj::IsName(cs) || (SDF::Obj::IsArray(cs) && cs->Size() == 1);
  // A longer array such as [/Pattern /DeviceRGB] must not take this shortcut, since the
  // library-wide Pattern space would lose its underlying space.
  if (plain) {
    switch (family) {
      case ColorSpace::kDeviceGray:
        return ColorSpace::CreateDeviceGray();
      case ColorSpace::kDeviceRGB:
        return ColorSpace::CreateDeviceRGB();
      case ColorSpace::kDeviceCMYK:
        return ColorSpace::CreateDeviceCMYK();
      case ColorSpace::kPattern:
        return ColorSpace::CreatePattern();
      default:
        break;
    }
  }
  return ColorSpace(cs);
}

}  // namespace PDF
}  // namespace kyv
