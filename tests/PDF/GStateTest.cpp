#include "PDF/GState.h"

#include <gtest/gtest.h>

#include <vector>

namespace kyv {
namespace PDF {
namespace {

std::vector<Int32> Changes(const GState& gs) {
  std::vector<Int32> out;
  for (Int32 a = gs.FirstChange(); a != GState::e_null; a = gs.NextChange(a)) out.push_back(a);
  return out;
}

TEST(GStateTest, NewStateHasTheDefaults) {
  GState gs;
  for (Int32 a = 0; a < GState::e_null; ++a) EXPECT_FALSE(gs.IsChanged(a));
  EXPECT_TRUE(Changes(gs).empty());
  EXPECT_EQ(gs.GetBlendMode(), GState::e_bl_normal);
  EXPECT_EQ(gs.GetRenderingIntent(), GState::e_relative_colorimetric);
  EXPECT_TRUE(gs.IsTextKnockout());
  EXPECT_EQ(gs.GetHorizontalScale(), 100);
  EXPECT_EQ(gs.GetMiterLimit(), 10);
  EXPECT_EQ(gs.GetFlatness(), 1);
  EXPECT_EQ(gs.GetSmoothnessTolerance(), 0.1);
  EXPECT_EQ(gs.GetFill().m_family, ColorSpace::kDeviceGray);
  EXPECT_EQ(gs.GetStroke().m_family, ColorSpace::kDeviceGray);
  EXPECT_EQ(gs.GetFillColor().Get(0), 0);
  EXPECT_EQ(gs.GetSoftMask(), nullptr);
  EXPECT_TRUE(gs.GetDashes().empty());
}

TEST(GStateTest, ChangeListRecordsEachAttributeOnceNewestFirst) {
  GState gs;
  gs.SetLineCap(1);
  gs.SetLineWidth(2);
  gs.SetLineWidth(3);
  EXPECT_EQ(Changes(gs), (std::vector<Int32>{GState::e_line_width, GState::e_line_cap}));
  gs.ClearChangeList();
  EXPECT_TRUE(Changes(gs).empty());
  EXPECT_EQ(gs.GetLineWidth(), 3);
}

TEST(GStateTest, RefusedValuesChangeNothing) {
  GState gs;
  gs.SetDashPattern({3, 1}, 0);
  gs.ClearChangeList();
  gs.SetDashPattern({3, -1}, 2);
  EXPECT_EQ(gs.GetDashes(), (std::vector<double>{3, 1}));
  EXPECT_FALSE(gs.IsChanged(GState::e_dash_pattern));
  gs.SetDashPattern({}, 0);
  EXPECT_TRUE(gs.GetDashes().empty());
  EXPECT_TRUE(gs.IsChanged(GState::e_dash_pattern));

  gs.SetGlyphMetrics({1, 2, 3, 4});
  EXPECT_TRUE(gs.GetGlyphMetrics().empty());
  EXPECT_TRUE(gs.IsChanged(GState::e_glyph_metrics));

  gs.ClearChangeList();
  gs.SetColorLock();
  ContentColor red(1, 0, 0, 0);
  gs.SetFillColor(red);
  gs.SetRenderingIntent(GState::e_saturation);
  EXPECT_EQ(gs.GetFillColor().Get(0), 0);
  EXPECT_EQ(gs.GetRenderingIntent(), GState::e_relative_colorimetric);
  EXPECT_TRUE(Changes(gs).empty());
}

TEST(GStateTest, TransformsConcatenateInThePdfSense) {
  GState gs;
  gs.Concat(2, 0, 0, 2, 0, 0);
  gs.Concat(2, 0, 0, 2, 0, 0);
  EXPECT_EQ(gs.GetCTM(), Common::Matrix2D(4, 0, 0, 4, 0, 0));
  EXPECT_EQ(gs.GetTransform(), Common::Matrix2D(4, 0, 0, 4, 0, 0));
  gs.SetTransform(Common::Matrix2D(1, 0, 0, 1, 10, 10));
  EXPECT_EQ(gs.GetTransform(), Common::Matrix2D(1, 0, 0, 1, 10, 10));
  EXPECT_EQ(gs.GetCTM(), Common::Matrix2D(1, 0, 0, 1, 10, 10));
  // The new matrix applies first: a translation then a scale scales it.
  GState t;
  t.Concat(2, 0, 0, 2, 0, 0);
  t.Concat(1, 0, 0, 1, 5, 0);
  EXPECT_EQ(t.GetCTM(), Common::Matrix2D(2, 0, 0, 2, 10, 0));
  t.ClearChangeList();
  EXPECT_EQ(t.GetTransform(), Common::Matrix2D());
}

TEST(GStateTest, CopiesShareNothingThatChanges) {
  GState a;
  a.SetDashPattern({5, 5}, 1);
  GState b = a;
  b.SetDashPattern({1}, 0);
  EXPECT_EQ(a.GetDashes(), (std::vector<double>{5, 5}));
  EXPECT_EQ(b.GetDashes(), (std::vector<double>{1}));
}

TEST(GStateTest, ColourSpaceResetGivesTheInitialColour) {
  GState gs;
  GState::ColorSide cmyk;
  cmyk.m_family = ColorSpace::kDeviceCMYK;
  cmyk.m_comps = 4;
  gs.SetFillColorSpace(cmyk);
  EXPECT_EQ(gs.GetFillColor().GetNumComps(), 4);
  EXPECT_EQ(gs.GetFillColor().Get(3), 1);
  GState::ColorSide sep;
  sep.m_family = ColorSpace::kSeparation;
  sep.m_comps = 1;
  gs.SetStrokeColorSpace(sep);
  EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
  EXPECT_TRUE(gs.IsChanged(GState::e_stroke_cs));
  EXPECT_TRUE(gs.IsChanged(GState::e_stroke_color));
}

TEST(GStateTest, NamesOfBlendModesAndIntents) {
  EXPECT_EQ(GState::BlendModeFromName("Multiply"), GState::e_bl_multiply);
  EXPECT_EQ(GState::BlendModeFromName("Color"), GState::e_bl_color);
  EXPECT_EQ(GState::BlendModeFromName("Foo"), -1);
  EXPECT_EQ(GState::RenderingIntentFromName("Saturation"), GState::e_saturation);
  EXPECT_EQ(GState::RenderingIntentFromName("Other"), GState::e_unknown_intent);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
