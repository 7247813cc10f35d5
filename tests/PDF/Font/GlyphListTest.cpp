#include "PDF/Font/GlyphList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kyv {
namespace PDF {
namespace {

// The look-up searches among the names of the key's first byte: every name of
// both lists must still be found, which it is only while the lists stay in
// byte order.
TEST(GlyphList, EveryListedNameIsFound) {
  for (Int32 i = 0; i < gl_adobe_glyph_list_size; ++i) {
    const GlyphListEntry& e = gl_adobe_glyph_list[i];
    if (i > 0) {
      EXPECT_LT(std::strcmp(gl_adobe_glyph_list[i - 1].name, e.name), 0) << e.name;
    }
    EXPECT_EQ(GlyphNameToUnicode(e.name), e.unicode) << e.name;
  }
  for (Int32 i = 0; i < gl_zapf_dingbats_list_size; ++i) {
    const GlyphListEntry& e = gl_zapf_dingbats_list[i];
    if (i > 0) {
      EXPECT_LT(std::strcmp(gl_zapf_dingbats_list[i - 1].name, e.name), 0) << e.name;
    }
    EXPECT_EQ(GlyphNameToUnicode(e.name, true), e.unicode) << e.name;
  }
}

TEST(GlyphList, NamesAndTheirForms) {
  const std::string long_name = "A" + std::string(100, 'x');
  const struct {
    const char* name;
    bool zapf;
    UInt32 unicode;
  } cases[] = {
      {"A", false, 0x41},
      {"A.sc", false, 0x41},              // a suffix after a period is dropped
      {"f_f_i", false, 0x66},             // a ligature stands for its first component
      {"_f", false, 0},                   // an underscore in front is part of the name
      {".notdef", false, 0},
      {"", false, 0},
      {"uni20AC", false, 0x20AC},
      {"uni20AC20AD", false, 0x20AC},     // the first code of a uni name
      {"uniD800", false, 0},              // surrogates are no characters
      {"u1F600", false, 0x1F600},
      {"u12", false, 0},                  // too few digits
      {"zz", false, 0},
      {"a1", true, 0x2701},               // ZapfDingbats names come first for that font
      {"a1", false, 0},
      {long_name.c_str(), false, 0},      // a name longer than any listed one
      {"\xFF", false, 0},                 // the last first byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlyphNameToUnicode(c.name, c.zapf), c.unicode) << c.name;
  }
  EXPECT_EQ(GlyphNameToUnicode(nullptr), 0u);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
