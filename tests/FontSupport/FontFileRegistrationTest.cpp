// Font files registered for this process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FontSupport/FontFileRegistration.h"

namespace kyv {
namespace FontSupport {
namespace {

// List entries are separated by '*'. The success case needs an installed font, so on a machine
// without it the test ends after the two failing lists.
TEST(FontFileRegistrationTest, ListsRegisterWhatExists) {
  EXPECT_FALSE(RegisterFontFiles(StringRef("")));
  EXPECT_FALSE(RegisterFontFiles(StringRef("/nonexistent/a.ttf*/nonexistent/b.ttf")));
  const char* sans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
  if (FILE* f = std::fopen(sans, "rb")) {
    std::fclose(f);
    // The missing first entry does not spoil the list; one registered file makes the result true.
    EXPECT_TRUE(RegisterFontFiles(StringRef(std::string("/nonexistent/a.ttf*") + sans)));
  }
}

}  // namespace
}  // namespace FontSupport
}  // namespace kyv
