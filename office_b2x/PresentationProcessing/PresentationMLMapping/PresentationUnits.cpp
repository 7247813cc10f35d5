#include "office_b2x/PresentationProcessing/PresentationMLMapping/PresentationUnits.h"

#include <algorithm>
#include <cstdint>

#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

Int32 MasterUnitsToEmu(Int64 masterUnits) {
  // v x 1587.5 = (v x 3175) / 2, exact in 64 bits for every 32-bit operand
  // and for differences of two; division truncates toward zero.
  const Int64 emu = masterUnits * 3175 / 2;
  return static_cast<Int32>(std::clamp<Int64>(emu, INT32_MIN, INT32_MAX));
}

std::string SlideSizeTypeName(Int16 slideSizeType) {
  static const char* const kNames[] = {"screen4x3", "letter", "A4", "35mm", "overhead", "banner", "custom"};
  if (slideSizeType < 0 || slideSizeType > 6) {
    // The number formatter takes only "{0:...}" placeholders: the text is built here.
    const std::string message =
        "Can't convert slide size type " + std::to_string(slideSizeType) + " to XML value";
    B2X_THROW("false", message.c_str());
  }
  return kNames[slideSizeType];
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
