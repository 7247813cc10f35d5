#include <gtest/gtest.h>

#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/TextShaper.h"
#include "FontTestFiles.h"

using namespace kyv;

namespace {

TEST(TextShaper, LigatureCarriesBothCharacters) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kDejaVuSans, "", 20 * 64, 72);
  ASSERT_NE(face, nullptr);
  TextShaper shaper;
  auto features = shaper.GetFeatures(FeatureFlags().Enable(1).enabled, 0);
  ShapedRun run = shaper.Shape("fi", face->GetShaperFont(), 1.0, 0, 0, 0, 0, features.get(), false);
  ASSERT_EQ(run.count, 2u);
  EXPECT_EQ(run.glyphs[0].count, 2);
  EXPECT_EQ(run.glyphs[0].character, UInt32('f'));
  EXPECT_GT(run.glyphs[0].glyph, 0);
  EXPECT_EQ(run.glyphs[1].glyph, -1);
  EXPECT_EQ(run.glyphs[1].advance, 0);
  EXPECT_EQ(run.glyphs[1].character, UInt32('i'));
  EXPECT_EQ(run.glyphs[1].x, run.glyphs[0].x);
  EXPECT_EQ(run.direction, 'R');

  // With ligatures off: two glyphs, one character each.
  auto off = shaper.GetFeatures(0, FeatureFlags().Disable(1).disabled);
  run = shaper.Shape("fi", face->GetShaperFont(), 1.0, 0, 0, 0, 0, off.get(), false);
  ASSERT_EQ(run.count, 2u);
  EXPECT_EQ(run.glyphs[1].character, UInt32('i'));
  EXPECT_GT(run.glyphs[1].glyph, 0);
  EXPECT_GT(run.glyphs[1].x, run.glyphs[0].x);
}

TEST(TextShaper, PositionsScaleAndNoBreakSpaceIsASpace) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kDejaVuSans, "", 20 * 64, 72);
  TextShaper shaper;
  ShapedRun run = shaper.Shape("A\xC2\xA0" "B", face->GetShaperFont(), 0.5, 100, 7, 0, 0, nullptr, false);
  ASSERT_EQ(run.count, 3u);
  EXPECT_EQ(run.glyphs[0].x, 100);
  EXPECT_EQ(run.glyphs[0].y, 7);
  EXPECT_EQ(run.glyphs[1].character, 0x20u);
  EXPECT_EQ(run.glyphs[1].x, 100 + run.glyphs[0].advance);
  EXPECT_EQ(shaper.Shape("", face->GetShaperFont(), 1, 0, 0, 0, 0, nullptr, false).count, 0u);
  ShapedRun digits = shaper.Shape("12 3", face->GetShaperFont(), 1, 0, 0, 0, 0, nullptr, false);
  EXPECT_EQ(digits.direction, 'N');
}

TEST(TextShaper, RightToLeftMirrorsAndReverses) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kDejaVuSans, "", 20 * 64, 72);
  TextShaper shaper;
  // Hebrew alef, bet and a bracket.
  ShapedRun run = shaper.Shape("\xD7\x90(\xD7\x91", face->GetShaperFont(), 1, 0, 0, 0, 0, nullptr, true);
  ASSERT_EQ(run.count, 3u);
  EXPECT_EQ(run.direction, 'L');
  // Visual order: bet first, then the mirrored bracket, then alef.
  EXPECT_EQ(run.glyphs[0].character, 0x05D1u);
  EXPECT_EQ(run.glyphs[1].character, UInt32(')'));
  EXPECT_EQ(run.glyphs[2].character, 0x05D0u);
}

TEST(TextShaper, FeatureArraysAreCached) {
  TextShaper shaper;
  FeatureFlags both;
  both.enabled = 1;
  both.disabled = 1;
  auto a = shaper.GetFeatures(both.enabled, both.disabled);
  ASSERT_EQ(a->features.size(), 1u);
  EXPECT_EQ(a->features[0].value, 0u);
  EXPECT_EQ(shaper.GetFeatures(1, 1), a);
  FeatureFlags f;
  f.Enable(17).Disable(17);
  EXPECT_EQ(f.enabled, 0u);
  EXPECT_EQ(f.disabled, 1u << 16);
}

TEST(TextShaper, SymbolMapFaceTakesTheBytePath) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FT::FreeTypeLibrary lib;
  const std::vector<UInt8> bytes = kyv_test_fonts::SymbolFlavouredFont();
  auto face = lib.OpenFaceFromMemory(bytes.data(), static_cast<UInt32>(bytes.size()), "", 12 * 64, 72);
  TextShaper shaper;
  ShapedRun run = shaper.Shape("AB", face->GetShaperFont(), 0.01, 5, 6, 0, 0, nullptr, false);
  ASSERT_EQ(run.count, 2u);
  EXPECT_EQ(run.direction, 'L');
  EXPECT_EQ(run.script, 0u);
  EXPECT_EQ(run.glyphs[0].count, 1);
  EXPECT_EQ(run.glyphs[1].count, 1);
  EXPECT_EQ(run.glyphs[0].character, UInt32('A'));
  EXPECT_EQ(run.glyphs[0].x, 5);
  EXPECT_EQ(run.glyphs[0].y, 6);
  // Advances in font units (1366 for A in Liberation Sans) times the scale.
  EXPECT_EQ(run.glyphs[0].advance, 14);
  EXPECT_EQ(run.glyphs[1].x, 5 + 14);
}

}  // namespace
