// A line a warning names is quoted as it reads: a right-to-left line holds
// its characters as shown, left to right, and quoted in that order its
// words read backwards; a mark stretching an Arabic word is no letter of
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/MixedArabicFixture.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace line_words_reading_order {
namespace {

std::string Utf8(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

TEST(LineWordsReadingOrder, ARightToLeftLineIsQuotedInReadingOrderWithoutItsStretchMarks) {
  constexpr char16_t kMark = 0xFFF0;  // drawn by a code the font's text map leaves out
  const std::u16string winter = u"\u0627\u0644\u0634\u062A\u0627\u0621", past = u"\u0627\u0644\u0645\u0627\u0636\u064A";
  const std::u16string committee = u"\u0627\u0644\u0644\u062C\u0646\u0629";
  struct Case {
    const char* name;
    std::u16string logical;  // kMark where the mark is drawn
    std::u16string quoted;
  };
  const Case cases[] = {
      {"Arabic line", winter + u" " + past + u".", winter + u" " + past + u"."},
      {"stretched word", committee.substr(0, 5) + kMark + committee.substr(5) + u" " + past,
       committee + u" " + past},
      {"Latin line", u"the past winter.", u"the past winter."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool arabic = c.logical[0] >= 0x80;
    const std::u16string shown = arabic ? test::Reversed(c.logical) : c.logical;
    std::vector<unsigned> letters;
    std::string hex;
    char four[8];
    for (char16_t ch : shown) {
      unsigned code = ch;
      if (ch != kMark && ch >= 0x80) {
        auto at = std::find(letters.begin(), letters.end(), unsigned(ch));
        if (at == letters.end()) at = letters.insert(letters.end(), unsigned(ch));
        code = 0x100 + unsigned(at - letters.begin());
      }
      std::snprintf(four, sizeof four, "%04X", code);
      hex += four;
    }
    const std::string path = test::WriteTemp(
        "line_words_order.pdf",
        test::IdentityLettersPagePdf("BT /F1 14 Tf 72 700 Td <" + hex + "> Tj ET\n", letters));
    test::LoadedLines loaded(path);
    ASSERT_TRUE(loaded.loaded);
    ASSERT_EQ(loaded.lines.size(), 1u);
    EXPECT_EQ(xqTLLineWords(loaded.lines[0]), Utf8(c.quoted));
  }
}

}  // namespace
}  // namespace line_words_reading_order
}  // namespace kyv::Qestra
