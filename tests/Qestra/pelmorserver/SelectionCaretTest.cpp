// "Text Sel From Points" with one point, or two at one place, selects from
// and to it: an empty selection where the point falls between characters.
// One point on a word was refused as selecting nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"

namespace kyv::Qestra::test {
namespace {

class SelectionCaretTest : public ServerTest {};

TEST_F(SelectionCaretTest, OnePointGivesAnEmptySelectionBetweenCharacters) {
  // Courier 12 from x 72: glyph i spans 72 + 7.2 i to 72 + 7.2 (i + 1).
  const std::string in = WriteTemp(
      "selection_caret.pdf", OnePagePdf("BT /F1 12 Tf 72 700 Td (Alpha bravo charlie) Tj ET\n", CourierFont()));
  auto point = [](double x) { return "<Point><X>" + std::to_string(x) + "</X><Y>703</Y></Point>"; };
  const std::vector<std::pair<std::string, std::string>> cases = {
      {point(72 + 7.2 * 6 + 1), "6"},                             // before the middle of "b": before it
      {point(72 + 7.2 * 6 + 5), "7"},                             // past its middle: after it
      {point(72 + 7.2 * 6 + 1) + point(72 + 7.2 * 6 + 1), "6"},  // two at one place
      {point(72 + 7.2 * 19 - 1), "19"},                           // past the last one's middle: the line's end
  };
  for (const auto& [points, pos] : cases) {
    SCOPED_TRACE(points);
    StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string oid = FirstTextOid(s.last);
    EXPECT_EQ(s.Run("<Command Name='Text Sel From Points' PageNum='0'>" + points + "</Command>"),
              std::vector<std::string>{"OK"});
    ezxml_t sel = ezxml_child(s.last, "TextSelection");
    ASSERT_NE(sel, nullptr);
    EXPECT_TRUE(AttrIs(sel, "OID", oid.c_str()));
    EXPECT_TRUE(AttrIs(sel, "Pos", pos.c_str())) << ezxml_attr(sel, "Pos");
    EXPECT_TRUE(AttrIs(sel, "GlyphCount", "0")) << ezxml_attr(sel, "GlyphCount");
  }
  // Off every line there is still nothing to select.
  StateStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  EXPECT_EQ(s.Run("<Command Name='Text Sel From Points' PageNum='0'><Point><X>5</X><Y>5</Y></Point></Command>"),
            std::vector<std::string>{"Error:3"});
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
