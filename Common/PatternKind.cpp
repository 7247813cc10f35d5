/*
 * Sorts patterns into four kinds; the paint type matters only for tiling, and an empty optional
 * equals no number.
 */
#include "Common/PatternKind.h"

namespace kyv {

Int32 PatternKindFromTypes(std::optional<Int32> pattern_type,
                           std::optional<Int32> paint_type) noexcept {
  if (pattern_type == 2) return kPatternShading;
  if (pattern_type == 1) {
    if (paint_type == 1) return kPatternColouredTiling;
    if (paint_type == 2) return kPatternUncolouredTiling;
  }
  return kPatternUnknown;
}

}  // namespace kyv
