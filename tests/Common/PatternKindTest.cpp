/*
 * Checks how two optional numbers give one pattern kind: pattern type 1 also needs paint type 1 or
 * 2, while type 2 is a shading with or without one.
 */
#include "Common/PatternKind.h"

#include <gtest/gtest.h>

namespace kyv {
namespace {

TEST(PatternKindTest, ClassifiesByPatternAndPaintType) {
  struct Case {
    std::optional<Int32> pattern_type, paint_type;
    Int32 expected;
  };
  const Case cases[] = {
      {1, 1, kPatternColouredTiling},
      {1, 2, kPatternUncolouredTiling},
      {2, std::nullopt, kPatternShading},
      {2, 1, kPatternShading},
      {1, std::nullopt, kPatternUnknown},
      {1, 3, kPatternUnknown},
      {3, 1, kPatternUnknown},
      {std::nullopt, std::nullopt, kPatternUnknown},
  };
  for (const Case& c : cases) {
    // A missing number is printed as -1.
    EXPECT_EQ(PatternKindFromTypes(c.pattern_type, c.paint_type), c.expected)
        << c.pattern_type.value_or(-1) << " " << c.paint_type.value_or(-1);
  }
}

}  // namespace
}  // namespace kyv
