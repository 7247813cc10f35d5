/*
 * Splits dotted names with SplitDottedName and compares the pieces as UTF-8; runs of dots give no
 * empty pieces.
 */
#include "Common/SplitDottedName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kyv {
namespace {

TEST(SplitDottedName, NoPieceIsEmptyAndNothingIsTrimmed) {
  struct Case {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {{"a.b.c", {"a", "b", "c"}},
               {"..a..b.", {"a", "b"}},
               {" a . b ", {" a ", " b "}},
               {"", {}},
               {"...", {}},
               {"f\xC3\xA9.x", {"f\xC3\xA9", "x"}}};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // The pieces are UString, so they go back to UTF-8 before comparing; spaces survive, as " a .
    // b " gives " a " and " b ".
    for (const UString& piece : SplitDottedName(UString(StringRef(c.text)))) {
      got.push_back(piece.ConvertToUtf8());
    }
    EXPECT_EQ(got, c.pieces) << c.text;
  }
}

}  // namespace
}  // namespace kyv
