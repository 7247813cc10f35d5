/*
 * Takes the identifier and alias of a structure record from property values, where a value of the
 * wrong kind resets the field instead of being refused.
 */
#include "Layout/FlowDocument/ElementStructureProps.h"

#include <cmath>

namespace kyv {
namespace Layout {

// The range is checked before the cast, because converting a double that does not fit an integer
// is undefined. 3.9 gives 3, 0.5 gives 0 and 5e9 gives 4294967295.
UInt32 ElementStructureProps::IdFromNumber(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<UInt32>(v);
}

bool ElementStructureProps::SetProperty(UInt16 property, const PropertyValue& value) {
  switch (property) {
    case kIdProperty:
      Id = value.kind == PropertyValue::eNumber ? IdFromNumber(value.number) : 0;
      return true;
    case kAliasProperty:
      if (value.kind == PropertyValue::eText && value.data != nullptr) {
        Alias.assign(value.data, value.length);
      } else {
        Alias.clear();
      }
      return true;
    default:
      return false;
  }
}

}  // namespace Layout
}  // namespace kyv
