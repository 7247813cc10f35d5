/*
 * Drives a PDF graphics state through its setters and checks the values read back, the list of
 * changed attributes and the stamp that tells one state from another. Changes turns the state's
 * change list into a vector, so that a case can compare content and order in one step. Clearing
 * that list keeps the attribute values, and several cases clear it midway so that a flag seen
 * later must come from the calls after it. The stamp case applies a table of changes to one base
 * state, then applies each entry again to a fresh copy and compares the resulting stamp with those
 * seen before.
 */
#include "PDF/GState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace kyv {
namespace PDF {
namespace {

// Follows the links from FirstChange through NextChange until e_null, which marks the end. An
// unchanged state returns e_null at once and gives an empty vector.
std::vector<Int32> Changes(const GState& gs) {
  std::vector<Int32> out;
  for (Int32 a = gs.FirstChange(); a != GState::e_null; a = gs.NextChange(a)) out.push_back(a);
  return out;
}

TEST(GStateTest, NewStateHasTheDefaults) {
  GState gs;
  // e_null doubles as the upper bound of the attribute numbers here, so a new attribute has to be
  // numbered below it to be covered.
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
  // The width is already listed when it is set again, so the value becomes 3 but the list stays at
  // two entries, with the older line cap last.
  gs.SetLineWidth(3);
  EXPECT_EQ(Changes(gs), (std::vector<Int32>{GState::e_line_width, GState::e_line_cap}));
  gs.ClearChangeList();
  EXPECT_TRUE(Changes(gs).empty());
  EXPECT_EQ(gs.GetLineWidth(), 3);
}

TEST(GStateTest, RefusedValuesChangeNothing) {
  GState gs;
  gs.SetDashPattern({3, 1}, 0);
  // Without this the flag from the first pattern would still be set, and the check after the
  // refused call could not tell the two apart.
  gs.ClearChangeList();
  // One negative length refuses the whole call: the old array stays and the attribute is not
  // flagged.
  gs.SetDashPattern({3, -1}, 2);
  EXPECT_EQ(gs.GetDashes(), (std::vector<double>{3, 1}));
  EXPECT_FALSE(gs.IsChanged(GState::e_dash_pattern));
  // An empty array is valid, unlike a negative length. It means a solid line in PDF, so it
  // replaces {3, 1} and is recorded.
  gs.SetDashPattern({}, 0);
  EXPECT_TRUE(gs.GetDashes().empty());
  EXPECT_TRUE(gs.IsChanged(GState::e_dash_pattern));

  // Four numbers fit neither d0, which takes two, nor d1, which takes six. The metrics read back
  // empty, yet the attribute is flagged, which differs from the refused dash pattern.
  gs.SetGlyphMetrics({1, 2, 3, 4});
  EXPECT_TRUE(gs.GetGlyphMetrics().empty());
  EXPECT_TRUE(gs.IsChanged(GState::e_glyph_metrics));

  gs.ClearChangeList();
  // Once locked, the state ignores the fill colour and the rendering intent without recording
  // them. The empty list at the end also shows that locking adds no entry of its own.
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
  // SetTransform replaces instead of concatenating: the factor 4 built up by the two Concat calls
  // is gone from both matrices.
  gs.SetTransform(Common::Matrix2D(1, 0, 0, 1, 10, 10));
  EXPECT_EQ(gs.GetTransform(), Common::Matrix2D(1, 0, 0, 1, 10, 10));
  EXPECT_EQ(gs.GetCTM(), Common::Matrix2D(1, 0, 0, 1, 10, 10));
  // The new matrix applies first: a translation then a scale scales it.
  GState t;
  t.Concat(2, 0, 0, 2, 0, 0);
  // The origin moves to (5, 0) first and is then doubled to (10, 0), hence the 10 in the result.
  // The opposite order would leave the offset at 5.
  t.Concat(1, 0, 0, 1, 5, 0);
  EXPECT_EQ(t.GetCTM(), Common::Matrix2D(2, 0, 0, 2, 10, 0));
  // GetTransform holds what was concatenated since the list was last cleared, so clearing takes it
  // back to the identity.
  t.ClearChangeList();
  EXPECT_EQ(t.GetTransform(), Common::Matrix2D());
}

TEST(GStateTest, CopiesShareNothingThatChanges) {
  GState a;
  a.SetDashPattern({5, 5}, 1);
  GState b = a;
  // The dash array is the attribute to try here because it has variable length: a copy that shared
  // its storage would show {1} in both states.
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
  // Black in DeviceCMYK is 0, 0, 0, 1, so the last component starts at 1 where a plain zero fill
  // would give no ink.
  EXPECT_EQ(gs.GetFillColor().Get(3), 1);
  GState::ColorSide sep;
  sep.m_family = ColorSpace::kSeparation;
  sep.m_comps = 1;
  gs.SetStrokeColorSpace(sep);
  // A Separation space starts at full tint, 1, not at 0. The one call must flag both the space and
  // the colour, since it changes both.
  EXPECT_EQ(gs.GetStrokeColor().Get(0), 1);
  EXPECT_TRUE(gs.IsChanged(GState::e_stroke_cs));
  EXPECT_TRUE(gs.IsChanged(GState::e_stroke_color));
}

// A writer takes two states of one stamp for the same: every way of
// changing a state gives it a stamp no state had, also where the
// attribute was changed before; a copy takes its source's.
TEST(GStateTest, EveryChangeGivesANewStampAndACopyTakesItsSources) {
  // Both colour space entries pass this same space for value 0 and value 1. The calls differ in
  // the second argument alone, so setting an equal space has to give a new stamp too.
  GState::ColorSide rgb;
  rgb.m_family = ColorSpace::kDeviceRGB;
  rgb.m_comps = 3;
  // Stand-ins for objects: the state keeps these and never reads them.
  int objects[4] = {};
  // Indexes run from 0 to 3; the font dictionary entry uses the upper two. Different addresses are
  // enough to make the values differ.
  auto obj = [&](int i) { return reinterpret_cast<SDF::Obj*>(&objects[i]); };
  // Each change with value 0 goes into the base state, then with value 1
  // into a copy of it.
  const std::vector<std::pair<const char*, std::function<void(GState&, int)>>> changes = {
      {"SetTransform", [](GState& g, int k) { g.SetTransform(Common::Matrix2D(1, 0, 0, 1, k, 0)); }},
      {"Concat", [](GState& g, int k) { g.Concat(1, 0, 0, 1, k + 1, 0); }},
      {"ResetTransform", [](GState& g, int k) { k ? g.ResetTransform() : g.Concat(2, 0, 0, 2, 0, 0); }},
      {"SetCTM", [](GState& g, int k) { g.SetCTM(Common::Matrix2D(1, 0, 0, 1, 0, k + 3)); }},
      {"SetStrokeColorSpace", [&](GState& g, int k) { g.SetStrokeColorSpace(rgb, k == 0); }},
      {"SetFillColorSpace", [&](GState& g, int k) { g.SetFillColorSpace(rgb, k == 0); }},
      {"SetStrokeColor", [](GState& g, int k) { g.SetStrokeColor(ContentColor(k, 0, 0, 0)); }},
      {"SetFillColor", [](GState& g, int k) { g.SetFillColor(ContentColor(k, 0, 0, 0)); }},
      {"SetStrokeColor pattern", [&](GState& g, int k) { g.SetStrokeColor(PatternRef{obj(k), 0}, ContentColor()); }},
      {"SetFillColor pattern", [&](GState& g, int k) { g.SetFillColor(PatternRef{obj(k), 0}, ContentColor()); }},
      {"SetFlatness", [](GState& g, int k) { g.SetFlatness(k + 2); }},
      {"SetLineCap", [](GState& g, int k) { g.SetLineCap(k + 1); }},
      {"SetLineJoin", [](GState& g, int k) { g.SetLineJoin(k + 1); }},
      {"SetLineWidth", [](GState& g, int k) { g.SetLineWidth(k + 2); }},
      {"SetMiterLimit", [](GState& g, int k) { g.SetMiterLimit(k + 2); }},
      {"SetDashPattern", [](GState& g, int k) { g.SetDashPattern({2, 1}, k); }},
      {"SetRenderingIntent", [](GState& g, int k) { g.SetRenderingIntent(k); }},
      {"SetCharSpacing", [](GState& g, int k) { g.SetCharSpacing(k + 1); }},
      {"SetWordSpacing", [](GState& g, int k) { g.SetWordSpacing(k + 1); }},
      {"SetHorizontalScale", [](GState& g, int k) { g.SetHorizontalScale(k + 90); }},
      {"SetLeading", [](GState& g, int k) { g.SetLeading(k + 1); }},
      {"SetFont size", [&](GState& g, int k) { g.SetFont(Font(), obj(3), k + 10); }},
      {"SetFont dictionary", [&](GState& g, int k) { g.SetFont(Font(), obj(2 + k), 10); }},
      {"SetTextRenderMode", [](GState& g, int k) { g.SetTextRenderMode(k + 1); }},
      {"SetTextRise", [](GState& g, int k) { g.SetTextRise(k + 1); }},
      {"SetTextKnockout", [](GState& g, int k) { g.SetTextKnockout(k == 1); }},
      {"SetGlyphMetrics", [](GState& g, int k) { g.SetGlyphMetrics({double(k), 0}); }},
      {"SetBlendMode", [](GState& g, int k) { g.SetBlendMode(k + 2); }},
      {"SetFillOpacity", [](GState& g, int k) { g.SetFillOpacity(0.5 - 0.25 * k); }},
      {"SetStrokeOpacity", [](GState& g, int k) { g.SetStrokeOpacity(0.5 - 0.25 * k); }},
      {"SetAISFlag", [](GState& g, int k) { g.SetAISFlag(k == 1); }},
      {"SetSoftMask", [](GState& g, int) { g.SetSoftMask(nullptr); }},
      {"SetSoftMaskTransform", [](GState& g, int k) { g.SetSoftMaskTransform(Common::Matrix2D(1, 0, 0, 1, k, 0)); }},
      {"SetStrokeOverprint", [](GState& g, int k) { g.SetStrokeOverprint(k == 1); }},
      {"SetFillOverprint", [](GState& g, int k) { g.SetFillOverprint(k == 1); }},
      {"SetOverprintMode", [](GState& g, int k) { g.SetOverprintMode(k); }},
      {"SetAutoStrokeAdjust", [](GState& g, int k) { g.SetAutoStrokeAdjust(k == 1); }},
      {"SetSmoothnessTolerance", [](GState& g, int k) { g.SetSmoothnessTolerance(0.2 + k); }},
      {"SetTransferFunct", [&](GState& g, int k) { g.SetTransferFunct(obj(k)); }},
      {"SetBlackGenFunct", [&](GState& g, int k) { g.SetBlackGenFunct(obj(k)); }},
      {"SetUCRFunct", [&](GState& g, int k) { g.SetUCRFunct(obj(k)); }},
      {"SetHalftone", [&](GState& g, int k) { g.SetHalftone(obj(k)); }},
      {"SetColorLock", [](GState& g, int k) {
         // A lock in the base state would pass to every copy, and the colour entries would then be
         // refused and leave their stamps unchanged.
         if (k) g.SetColorLock();
       }},
      {"Record", [](GState& g, int k) {
         if (k) g.Record(GState::e_text_pos_offset);
       }},
      {"ClearChangeList", [](GState& g, int k) {
         // Clearing the base state here would undo the flags set by the earlier entries, and the
         // copies would no longer cover attributes that were changed before.
         if (k) g.ClearChangeList();
       }},
      {"MergeFrom", [](GState& g, int k) {
         // The merged state has an empty change list, so there is nothing to take over, and the
         // stamp must still be new.
         if (k) g.MergeFrom(GState());
       }},
      {"assigned another state", [](GState& g, int k) {
         // By the copy rule the stamp of the temporary arrives here, so a new state needs one that
         // is not among those collected so far.
         if (k) g = GState();
       }},
      {"Reset", [](GState& g, int k) {
         // The previous entry left the stamp of a default state in the collection, so a stamp
         // common to all default states would be found here.
         if (k) g.Reset();
       }},
  };
  GState base;
  for (const auto& [name, change] : changes) change(base, 0);
  // Starting with the base stamp makes a change that leaves the stamp alone fail as well.
  std::vector<UInt64> seen = {base.GetStamp()};
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    GState copy = base;
    EXPECT_EQ(copy.GetStamp(), base.GetStamp());
    // Assignment over an existing state is checked apart from copy construction, since the target
    // already has a stamp that must be replaced.
    GState assigned;
    assigned = base;
    EXPECT_EQ(assigned.GetStamp(), base.GetStamp());
    change(copy, 1);
    // Comparing with all earlier stamps catches a counter kept per state: it would give every copy
    // the base value plus one and fail from the second entry on. SetSoftMask passes nullptr both
    // times, so setting an equal value counts as a change.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), copy.GetStamp()), 0);
    seen.push_back(copy.GetStamp());
  }
}

TEST(GStateTest, NamesOfBlendModesAndIntents) {
  EXPECT_EQ(GState::BlendModeFromName("Multiply"), GState::e_bl_multiply);
  EXPECT_EQ(GState::BlendModeFromName("Color"), GState::e_bl_color);
  // The two lookups report an unknown name differently: -1 for a blend mode, an enumerator of its
  // own for an intent.
  EXPECT_EQ(GState::BlendModeFromName("Foo"), -1);
  EXPECT_EQ(GState::RenderingIntentFromName("Saturation"), GState::e_saturation);
  EXPECT_EQ(GState::RenderingIntentFromName("Other"), GState::e_unknown_intent);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
