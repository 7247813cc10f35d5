// A font whose character map leaves out a code the page draws (a piece of
// a joined Arabic letter in a LibreOffice subset) gave that glyph its code
// as its character: Copy Text read U+0003 inside the words, and the
// results could not be parsed at all. The glyph reads as no text, as the
// page's own text gives none for it.
#include <gtest/gtest.h>

#include <string>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace unmapped_code_copy {
namespace {

using test::Commands;
using test::ServerTest;

class UnmappedCodeCopyTest : public ServerTest {};

TEST_F(UnmappedCodeCopyTest, AGlyphItsFontMapsToNoCharacterCopiesAsNoText) {
  const std::string in = test::ServerData("arabic_unmapped_code.pdf");
  const auto [run, root, r] = RunParsed(
      Commands(test::EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"A-D\" Pos=\"0\" GlyphCount=\"-1\"/>", in));
  // The results parse (RunParsed read them), and the words read whole.
  ASSERT_EQ(r.size(), 3u) << run.results;
  const std::string text = test::ChildText(r[2], "Text");
  EXPECT_EQ(text.find_first_of(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)), std::string::npos) << text;
  EXPECT_NE(text.find("\u0627\u0644\u062A\u062D\u0631\u064A\u0631"), std::string::npos) << text;  // "at-tahrir"
}

}  // namespace
}  // namespace unmapped_code_copy
}  // namespace kyv::Qestra
