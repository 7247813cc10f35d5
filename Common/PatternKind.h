#pragma once
// The classification of a pattern dictionary by its "PatternType" and
// "PaintType" entries. The document layer reads the two entries and asks here.
#include <optional>

#include "Common/Types.h"

namespace kyv {

enum : Int32 {
  kPatternUncolouredTiling = 0,
  kPatternColouredTiling = 1,
  kPatternShading = 2,
  kPatternUnknown = 3,
};

// An absent value stands for a missing entry (or no pattern at all).
Int32 PatternKindFromTypes(std::optional<Int32> pattern_type,
                           std::optional<Int32> paint_type) noexcept;

}  // namespace kyv
