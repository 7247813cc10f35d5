/*
 * Fills FlowRunProperties by hand, merges or applies them to a SimpleTextStyle, and reads the
 * style back. The set masks decide what counts: a member whose bit is clear is ignored whatever
 * value it holds, so a test that assigns a member directly must also raise its bit.
 */
#include <gtest/gtest.h>

#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Common/RunPropertiesToStyle.h"
#include "OOXML/Word/FlowRunProperties.h"

namespace kyv::OOXML {
namespace {

TEST(RunPropertiesToStyleTest, OnlySetMembersReachTheStyle) {
  Layout::SimpleTextStyle style;
  style.SetFontSize(10).SetItalic(true).SetFontFace("Carlito");
  FlowRunProperties run;
  run.m_italic = false;  // not set: the style keeps its italic
  run.m_font_size = 30;  // not set either
  run.SetBold(true);
  run.m_set_mask_a |= FlowRunProperties::kSetUnderline | FlowRunProperties::kSetLetterSpacing;
  run.m_underline = FlowRunProperties::kUnderlineWavyDouble;
  run.m_letter_spacing = 40;  // twips: 2 pt
  ApplyRunPropertiesToStyle(run, style);
  EXPECT_TRUE(style.GetBold());
  EXPECT_TRUE(style.GetItalic());
  EXPECT_DOUBLE_EQ(style.GetFontSize(), 10);
  EXPECT_EQ(style.GetUnderline(), 0x40000);
  // The style counts in fortieths of a point, so 40 twips, or 2 points, become 80.
  EXPECT_EQ(style.GetSpacingAdjust(), 80);
  EXPECT_EQ(std::string(style.GetFontFace().DataOrEmpty(), style.GetFontFace().size()), "Carlito");
}

TEST(RunPropertiesToStyleTest, MergeIsLaterWinsAndKeepsEarlierMembers) {
  FlowRunProperties base;
  base.SetBold(true);
  base.m_set_mask_b |= FlowRunProperties::kSetAsciiFont;
  base.m_ascii_font = "Caladea";
  FlowRunProperties over;
  // False is still a set value, so it must replace the true of the base and leave the member
  // marked as set.
  over.SetBold(false);
  over.m_set_mask_a |= FlowRunProperties::kSetTextBorder;
  over.m_text_border = std::make_shared<FlowTextBorder>(FlowTextBorder{1.0, 0xff0000ff, 4.0, 1});
  base.MergeFrom(over);
  EXPECT_TRUE(base.HasBold());
  EXPECT_FALSE(base.m_bold);
  EXPECT_EQ(base.m_ascii_font, "Caladea");
  ASSERT_TRUE(base.m_text_border);

  Layout::SimpleTextStyle style;
  ApplyRunPropertiesToStyle(base, style);
  // A width of 1 point is 40 units.
  EXPECT_EQ(style.GetTextBorder()->GetThickness(), 40);
  EXPECT_EQ(style.GetTextBorder()->GetOffset(), 140);  // round((4 - 0.5) * 40)
  EXPECT_EQ(std::string(style.GetFontFace().DataOrEmpty(), style.GetFontFace().size()), "Caladea");
}

TEST(RunPropertiesToStyleTest, HostileValuesSaturate) {
  FlowRunProperties run;
  run.m_set_mask_a |= FlowRunProperties::kSetLetterSpacing | FlowRunProperties::kSetHorizontalScale;
  // Doubling this value for the style would overflow Int32, so the result must stop at the largest
  // Int32.
  run.m_letter_spacing = 2147483647;
  run.m_horizontal_scale = 700;  // above the 600 % limit: ignored
  Layout::SimpleTextStyle style;
  ApplyRunPropertiesToStyle(run, style);
  EXPECT_EQ(style.GetSpacingAdjust(), 2147483647);
  // The ignored scale leaves the new style at its own 1.0.
  EXPECT_DOUBLE_EQ(style.GetXScaling(), 1.0);
}

}  // namespace
}  // namespace kyv::OOXML
