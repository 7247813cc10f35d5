// Insert Text of HTML whose font size no text can have went in at 12
// points under a plain OK; a size past the largest is set at the largest.
// Either is said, naming the value and the size the text took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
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

// A note's number the page raises by its place alone ("spring" then a
// small "1" 4.3 points up, the line going on after it). HTML put in right
// after the number took its place and stood 4.3 points up the line, a
// sentence set as a superscript, where the HTML asked for none; a <sub>
// of it went down from there. The text goes on the line's baseline, its
// own lowering kept.
TEST_F(PastedFontSizeTest, HtmlPutInAfterARaisedNoteNumberStandsOnTheLine) {
  const std::string in = WriteTemp(
      "pasted_after_mark.pdf",
      test::OnePagePdf("BT /F1 11 Tf 72 700 Td (The survey began in spring) Tj ET\n"
                       "BT /F1 6.4 Tf 243.6 704.3 Td (1) Tj ET\n"
                       "BT /F1 11 Tf 247.44 700 Td ( and lasted until the frost.) Tj ET\n",
                       test::PlainCourierFont()));
  const struct {
    const char* html;
    const char* text;
    float lowered;  // of the letter after the first, from the baseline
  } cases[] = {
      {"&lt;p&gt;and more&lt;/p&gt;", "and more", 0},
      {"&lt;p&gt;CO&lt;sub&gt;2&lt;/sub&gt; gas&lt;/p&gt;", "CO2 gas", -1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string box = test::FirstTextOid(s.last);
    ASSERT_FALSE(box.empty());
    // After "spring1": 27 characters.
    s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='27'><HTML>" + k.html + "</HTML></Command>");
    test::XmlTree e = test::ParseResults("<X OID='" + box + "'/>");
    XQPage* page = nullptr;
    XQGalley* g = findGalleyByOID(&s.state, e.get(), &page);
    ASSERT_NE(g, nullptr);
    XQTextLine* l = g->firstLine;
    ASSERT_NE(l, nullptr);
    std::string text;
    std::vector<float> ys;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      text += char(xqTLCharCode(c));
      ys.push_back(xqTLCharStart(c).y);
    }
    const size_t at = text.find(k.text);
    ASSERT_NE(at, std::string::npos) << text;
    // The number 4.3 points above "spring"'s baseline, as it stood; the new
    // text on that baseline, its "2" lowered from it, not from the number.
    const float base = ys[at - 2];
    EXPECT_NEAR(ys[at - 1] - base, 4.3, 0.01) << text;
    EXPECT_NEAR(ys[at] - base, 0, 0.01) << text;
    if (k.lowered < 0) {
      EXPECT_LT(ys[at + 2] - base, -0.5) << text;
    } else {
      EXPECT_NEAR(ys[at + 2] - base, 0, 0.01) << text;
    }
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace pasted_font_size
}  // namespace kyv::Qestra
