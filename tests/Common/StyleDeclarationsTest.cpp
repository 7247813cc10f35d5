#include "Common/StyleDeclarations.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Common/CSSColor.h"

namespace kyv {
namespace Common {
namespace {

using Props = std::map<std::string, std::string>;

TEST(StyleDeclarationsTest, ExpandsTheFontShorthand) {
  const struct {
    const char* style;
    Props expected;
  } cases[] = {
      {"font: 12pt", {{"font-size", "12pt"}}},
      {"font: italic bold 12pt",
       {{"font-style", "italic"}, {"font-weight", "bold"}, {"font-size", "12pt"}}},
      {"font: 'Times New Roman' 12pt", {{"font-family", "Times New Roman"}, {"font-size", "12pt"}}},
      {"font: bold 10pt Times New Roman",
       {{"font-weight", "bold"}, {"font-size", "10pt"}, {"font-family", "Times New Roman"}}},
      // a family that begins in lower case is replaced
      {"font: 10pt arial Helvetica", {{"font-size", "10pt"}, {"font-family", "Helvetica"}}},
      // the first family of a list
      {"font: Arial, sans-serif 9pt", {{"font-family", "Arial"}, {"font-size", "9pt"}}},
      // only the first size counts; "normal" names no family; Script ends in pt
      // but has no number
      {"font: normal 9pt 12pt Script", {{"font-size", "9pt"}, {"font-family", "Script"}}},
      {"font: Helvetica,Bold 10.5pt", {{"font-family", "Helvetica"}, {"font-size", "10.5pt"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StyleDeclarations(c.style).Properties(), c.expected) << c.style;
  }
}

TEST(StyleDeclarationsTest, SplitsDeclarationsAndKeepsTrailingSpace) {
  const struct {
    const char* style;
    Props expected;
  } cases[] = {
      {"font-family: 'Arial'", {{"font-family", "Arial"}}},
      {"color: red ;", {{"color", "red "}}},
      {"foo", {{"foo", "foo"}}},
      {";;", {}},
      {"", {}},
      {"\t text-align:\n left;font-size:12pt; font-size: 9pt",
       {{"text-align", "left"}, {"font-size", "9pt"}}},
      {": value;  ;x:a:b", {{"x", "a:b"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StyleDeclarations(c.style).Properties(), c.expected) << c.style;
  }
}

TEST(StyleDeclarationsTest, ReadsItsColor) {
  const StyleDeclarations style("font: Helvetica 12pt; color:#E52237");
  const ParsedColor color = style.GetColor();
  EXPECT_TRUE(color.valid);
  EXPECT_EQ(color.argb, 0xFFE52237u);
  EXPECT_FALSE(StyleDeclarations("font: 9pt").GetColor().valid);
  // as free-text annotations commonly write it: the value keeps its space,
  // the colour is read all the same
  const StyleDeclarations spaced("font: Helvetica,sans-serif 12.0pt; color:#0000FF ");
  EXPECT_EQ(*spaced.Find("color"), "#0000FF ");
  EXPECT_EQ(spaced.GetColor().argb, 0xFF0000FFu);
  EXPECT_TRUE(StyleDeclarations("color: #0000FF").GetColor().valid);
  EXPECT_FALSE(StyleDeclarations("color:red").GetColor().valid);
  ASSERT_NE(style.Find("font-size"), nullptr);
  EXPECT_EQ(ParsePointSize(*style.Find("font-size")), 12.0);
}

}  // namespace
}  // namespace Common
}  // namespace kyv
