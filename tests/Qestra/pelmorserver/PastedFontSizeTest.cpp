// Insert Text of HTML whose font size no text can have went in at 12
// points under a plain OK; a size past the largest is set at the largest.
// Either is said, naming the value and the size the text took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/StateStepper.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace pasted_font_size {
namespace {

using test::ChildText;
using test::StateStepper;
using test::WriteTemp;
using test::XqdTest;

class PastedFontSizeTest : public XqdTest {};

TEST_F(PastedFontSizeTest, AnImpossibleSizeIsSaidWithTheSizeTheTextTook) {
  const std::string in = WriteTemp(
      "pasted_size.pdf", test::OnePagePdf("BT /F1 10 Tf 72 700 Td (A short line of text.) Tj ET\n", test::PlainCourierFont()));
  const struct {
    const char* size;
    const char* detail;  // empty for none
  } cases[] = {
      {"14px", ""},
      {"1e9px", "Font size 1e9px is not a number from 0.5 to 4000: the text went in at 12 pt"},
      {"-20px", "Font size -20px is not a number from 0.5 to 4000: the text went in at 12 pt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string box = test::FirstTextOid(s.last);
    ASSERT_FALSE(box.empty());
    const std::vector<std::string> statuses =
        s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='2'><HTML>&lt;p&gt;&lt;span style=\"font-size: " +
              k.size + "\"&gt;big&lt;/span&gt;&lt;/p&gt;</HTML></Command>");
    EXPECT_EQ(ChildText(s.last, "GlyphCount"), "3");
    std::vector<std::string> sizes;
    for (ezxml_t d = ezxml_child(s.last, "Detail"); d; d = d->next) {
      const std::string t = d->txt ? d->txt : "";
      if (t.rfind("Font size ", 0) == 0) sizes.push_back(t);
    }
    if (*k.detail) {
      EXPECT_EQ(sizes, std::vector<std::string>{k.detail});
      EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:24"), statuses.end());
    } else {
      EXPECT_TRUE(sizes.empty());
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"});
    }
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace pasted_font_size
}  // namespace kyv::Qestra
