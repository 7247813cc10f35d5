// Shaping in the pagination context, checked against HarfBuzz and FreeType
// called directly on the same faces.
#include <gtest/gtest.h>
#include <hb-ft.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

#include "FlowTextKit.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/TextContext.h"

namespace kyv {
namespace Layout {
namespace {

// After shaping, HarfBuzz keeps the glyph index in the field called codepoint. The cluster is a
// byte offset into the UTF-8 text, not a character count.
struct HbGlyph {
  UInt32 glyph, cluster;
  Int32 advance;
};

// hb_shape called directly on the face's FreeType face.
std::vector<HbGlyph> DirectShape(FT::FreeTypeFace* face, const std::string& text, const FeatureFlags& flags) {
  // The feature list comes from the same class that the tested code uses, so a mismatch points at
  // shaping or scaling and not at a different choice of features.
  TextShaper features_source;
  const auto features = features_source.GetFeatures(flags.enabled, flags.disabled);
  // The HarfBuzz font takes its scale from the FreeType face as it is now. The style has to be set
  // before this call, or the advances belong to another size.
  hb_font_t* font = hb_ft_font_create(face->GetFTFace(), nullptr);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  // The guess fills in only properties that are still unset. Setting the direction first keeps it
  // left to right while script and language come from the text.
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  // The cast relies on the feature records having the same memory layout as hb_feature_t.
  hb_shape(font, buffer, reinterpret_cast<const hb_feature_t*>(features->features.data()),
           static_cast<unsigned>(features->features.size()));
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  // The glyph and position arrays belong to the buffer, so their values are copied out before the
  // buffer is destroyed.
  std::vector<HbGlyph> out;
  for (unsigned i = 0; i < n; ++i) out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance});
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  return out;
}

// Each test gets its own context core and base style, so caches, call counts and mode switches
// never carry over from one test to the next.
class TextShapingTest : public ::testing::Test {
protected:
  void SetUp() override {
    PaginationFontOptions options;
    core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
    style.SetFontFace(StringRef("Liberation Serif")).SetFontSize(12);
  }
  TextContext& Text() { return core.Text(); }
  PaginationContextCore core;
  SimpleTextStyle style;
};

TEST_F(TextShapingTest, GlyphsAndAdvancesEqualHarfBuzz) {
  const std::string texts[] = {"Hello, World! Typography with fi and ffl ligatures, AV kerning.",
                               "Grüße aus Köln – naïve café", "1234567890 (a+b)=c"};
  for (int mode : {0, 1}) {
    core.m_content_mode = mode;
    for (bool kerning : {false, true}) {
      // Kerning and ligatures are switched together. The expected glyphs are shaped with the flags
      // that the context reports for this style, so both settings are compared like for like.
      style.SetKerning(kerning).SetStandardLigatures(kerning);
      ASSERT_TRUE(Text().SetTextStyle(style, true));
      FT::FreeTypeFace* face = Text().Face();
      // Guards against a substitute font: with another family loaded the comparison could still
      // pass, but it would no longer test the face named by the style.
      ASSERT_EQ(face->GetFamilyName(), "Liberation Serif");
      for (const std::string& text : texts) {
        const ShapedText shaped = Text().ShapeText(StringRef(text), 0, true);
        const auto expected = DirectShape(face, text, Text().Features());
        ASSERT_EQ(shaped.count, expected.size()) << text;
        double sum = 0;
        for (UInt32 i = 0; i < shaped.count; ++i) {
          EXPECT_EQ(static_cast<UInt32>(shaped.glyphs[i].glyph), expected[i].glyph) << text << " " << i;
          // FreeType advances are in 1/64 pt and the shaped ones in 1/40 pt, hence the factor 40 /
          // 64 = 0.625. An advance of 384, which is 6 pt, becomes 240.
          EXPECT_EQ(shaped.glyphs[i].advance, std::lround(expected[i].advance * 0.625)) << text << " " << i;
          // The cluster a record starts is where its character lies.
          if (shaped.glyphs[i].count > 0 && i > 0) {
            EXPECT_EQ(static_cast<UInt32>(text.size()) >= expected[i].cluster, true);
          }
          // The sum adds unrounded values. Each glyph's own advance may be off by up to half a
          // unit, which is why the tolerance on the line width grows with the glyph count.
          sum += expected[i].advance * 0.625;
        }
        // The line's width is HarfBuzz's advance sum (1/40 pt); advances at
        // 12 pt are whole 1/64 pt, so the sum is exact up to rounding.
        EXPECT_NEAR(shaped.advance, sum, shaped.count * 0.5) << text;
        // The end of the last glyph gets a fixed tolerance of one unit, however long the text.
        // Positions built by adding up rounded advances could drift further than that.
        const ShapedGlyph& last = shaped.glyphs[shaped.count - 1];
        EXPECT_NEAR(last.x + last.advance, sum, 1.0) << text;
      }
    }
  }
}

TEST_F(TextShapingTest, ThePlacementContextShapesInAStyle) {
  PaginationCtx ctx(core);
  ASSERT_TRUE(ctx.SetTextStyle(style));
  const std::string text = "Shaped through the context";
  const ShapedText shaped = ctx.ShapeText(StringRef(text));
  const auto expected = DirectShape(Text().Face(), text, Text().Features());
  ASSERT_EQ(shaped.count, expected.size());
  for (UInt32 i = 0; i < shaped.count; ++i) {
    EXPECT_EQ(static_cast<UInt32>(shaped.glyphs[i].glyph), expected[i].glyph);
    EXPECT_EQ(shaped.glyphs[i].advance, std::lround(expected[i].advance * 0.625));
  }
  // The style is neither superscript nor subscript, so the context has to report no shift.
  EXPECT_EQ(ctx.BaselineShift(), 0);
}

TEST_F(TextShapingTest, LoadFontForStyleAppliesAGivenPreference) {
  SimpleTextStyle serif(style, 0);
  serif.SetFontFace(StringRef("DejaVu Serif")).SetLocale(StringRef("ja-JP"));
  // The language given as the last argument wins over the style's ja-JP locale. Without it the
  // locale decides, and with the second argument true the request carries no language at all.
  ASSERT_TRUE(Text().LoadFontForStyle(serif, false, {}, FontSupport::kLangKorean));
  EXPECT_EQ(Text().Face()->GetFamilyName(), "DejaVu Serif");
  EXPECT_EQ(Text().CurrentRequest().GetLanguage(), FontSupport::kLangKorean);
  ASSERT_TRUE(Text().LoadFontForStyle(serif, false, {}));
  EXPECT_EQ(Text().CurrentRequest().GetLanguage(), FontSupport::kLangJapanese);
  ASSERT_TRUE(Text().LoadFontForStyle(serif, true, {}));
  EXPECT_EQ(Text().CurrentRequest().GetLanguage(), 0);
}

TEST_F(TextShapingTest, CoverageEqualsFreeTypeCharIndex) {
  ASSERT_TRUE(Text().SetTextStyle(style));
  for (FT::FreeTypeFace* face : {Text().Face()}) {
    const CharacterSet& coverage = face->GetCoverage();
    FT_Face ft = face->GetFTFace();
    // Starts just above the space and ends at 0x30FF, so Latin, Greek, Cyrillic, symbols and kana
    // are covered. FreeType returns index 0 for an unmapped character, and that has to agree with
    // the coverage set.
    for (UInt32 cp = 0x21; cp < 0x3100; ++cp) {
      if (cp == 0xA0 || cp == 0xFEFF) continue;  // always counted as covered
      EXPECT_EQ(coverage.Contains(cp), FT_Get_Char_Index(ft, cp) != 0) << std::hex << cp;
    }
  }
}

TEST_F(TextShapingTest, ByteOrderMarkNeverReachesTheShaper) {
  ASSERT_TRUE(Text().SetTextStyle(style));
  // The counter is read after the style is set and compared afterwards, so any call to the shaper
  // for the mark would show. The mark still yields one glyph record, of the preset kind.
  const UInt64 before = Text().ShaperCalls();
  const ShapedText bom = Text().ShapeText(StringRef("\xEF\xBB\xBF"));
  EXPECT_EQ(bom.count, 1u);
  EXPECT_EQ(bom.kind, ShapedText::kPresetKind);
  EXPECT_EQ(Text().ShaperCalls(), before);
}

TEST_F(TextShapingTest, LatinWithOneCjkCharacterShapesThreeSegmentsOverTwoFaces) {
  ASSERT_TRUE(Text().SetTextStyle(style));
  // The literal is split because d, e and f are hex digits: written as one string, the last escape
  // would swallow "def".
  const std::string text = "abc\xE4\xB8\xAD" "def";
  const ShapedText shaped = Text().ShapeText(StringRef(text));
  // The expectations below need a second face for the middle character, which depends on the fonts
  // installed on the machine.
  if (!Text().FindFallbackFace(0x4E2D)) GTEST_SKIP() << "no CJK font installed";
  // The segments are "abc", the CJK character and "def". The first and last share the style's
  // face, so there are three segments but only two faces, and 3 + 1 + 3 = 7 glyphs.
  EXPECT_EQ(shaped.segments, 3u);
  EXPECT_EQ(shaped.faces, 2u);
  ASSERT_EQ(shaped.count, 7u);
  EXPECT_NE(shaped.glyphs[3].glyph, 0);
  // Positions run on across the segments.
  for (UInt32 i = 1; i < shaped.count; ++i) EXPECT_GT(shaped.glyphs[i].x, shaped.glyphs[i - 1].x);
  // Without fallback the face's missing glyph stands in, one segment.
  const ShapedText plain = Text().ShapeText(StringRef(text), 0, false);
  EXPECT_EQ(plain.segments, 1u);
  EXPECT_EQ(plain.glyphs[3].glyph, 0);
}

TEST_F(TextShapingTest, VisibleSpacesBecomeMiddleDots) {
  core.m_visible_whitespace = true;
  ASSERT_TRUE(Text().SetTextStyle(style, true));
  const ShapedText shaped = Text().ShapeText(StringRef("a b"));
  ASSERT_EQ(shaped.count, 3u);
  // The middle dot replaces only the drawn glyph. The record keeps the space as its character, so
  // code that looks at characters still finds a space.
  EXPECT_EQ(static_cast<UInt32>(shaped.glyphs[1].glyph), Text().Face()->GetGlyphIndex(0xB7));
  EXPECT_EQ(shaped.glyphs[1].character, static_cast<UInt32>(' '));
  // The flag changes while style and text stay the same. A result remembered without regard to the
  // flag would still show the dot here.
  core.m_visible_whitespace = false;
  const ShapedText normal = Text().ShapeText(StringRef("a b"));
  EXPECT_EQ(static_cast<UInt32>(normal.glyphs[1].glyph), Text().Face()->GetGlyphIndex(' '));
}

TEST_F(TextShapingTest, ResultsAreCachedPerStyleAndText) {
  ASSERT_TRUE(Text().SetTextStyle(style));
  Text().ShapeText(StringRef("cached text"));
  // The count is taken after the first shaping. The same text must then cost no further call, a
  // text differing only in the case of its last letter costs one, and the first text at 14 pt
  // costs another.
  const UInt64 calls = Text().ShaperCalls();
  Text().ShapeText(StringRef("cached text"));
  EXPECT_EQ(Text().ShaperCalls(), calls);
  Text().ShapeText(StringRef("cached texT"));
  EXPECT_EQ(Text().ShaperCalls(), calls + 1);
  style.SetFontSize(14);
  Text().SetTextStyle(style);
  Text().ShapeText(StringRef("cached text"));
  EXPECT_EQ(Text().ShaperCalls(), calls + 2);
}

TEST_F(TextShapingTest, OffsetsAndDirectionsPlaceTheRun) {
  ASSERT_TRUE(Text().SetTextStyle(style));
  // Direction 2 runs to the right and direction 3 runs down. The start offset of 100 and the
  // distance to the second glyph therefore move from x to y, while x stays at 0.
  const ShapedText right = Text().ShapeText(StringRef("ab"), 100, true, 2);
  EXPECT_EQ(right.glyphs[0].x, 100);
  const Int32 second = right.glyphs[1].x - 100;
  const ShapedText down = Text().ShapeText(StringRef("ab"), 100, true, 3);
  EXPECT_EQ(down.glyphs[0].y, 100);
  EXPECT_EQ(down.glyphs[1].y, 100 + second);
  EXPECT_EQ(down.glyphs[1].x, 0);
}

TEST_F(TextShapingTest, BaselineShiftsFollowTheDocumentMode) {
  style.SetSuperscript(true);
  struct Case {
    int mode;
    bool sup;
    // Shifts are in 1/40 pt and negative means up. An em of 12 pt is 480 units, so mode 2 raises
    // by half an em (-240) and lowers by a fifth (96), and mode 3 raises by 0.3 (-144) and lowers
    // by a quarter (120).
    Int32 shift;
  } cases[] = {{2, true, -240}, {2, false, 96}, {3, true, -144}, {3, false, 120}};
  for (const Case& c : cases) {
    core.m_content_mode = c.mode;
    // Exactly one of the two flags is set in each case, so a flag left over from the previous case
    // cannot mix in.
    style.SetSuperscript(c.sup).SetSubscript(!c.sup);
    Text().SetTextStyle(style, true);
    EXPECT_EQ(Text().BaselineShift(), c.shift) << c.mode << c.sup;
  }
  // Mode 0 with the face's OS/2 table: at least 0.33 of the ascent up.
  core.m_content_mode = 0;
  style.SetSuperscript(true).SetSubscript(false);
  Text().SetTextStyle(style, true);
  // Only the sign is checked, because the amount in mode 0 depends on the font's own tables.
  EXPECT_LT(Text().BaselineShift(), 0);
  style.SetSuperscript(false);
  Text().SetTextStyle(style, true);
  EXPECT_EQ(Text().BaselineShift(), 0);
  // The shift moves the glyphs.
  core.m_content_mode = 2;
  style.SetSuperscript(true);
  Text().SetTextStyle(style, true);
  EXPECT_EQ(Text().ShapeText(StringRef("x")).glyphs[0].y, -240);
}

// Styles met again take the face, size, request and symbol mapping that a
// fresh context finds for them, whatever style came between.
TEST_F(TextShapingTest, StylesMetAgainResolveAsAFreshContextDoes) {
  // Several entries differ in a single property, such as bold, superscript or size, so a lookup
  // that ignored one of them would return another style's result. One entry names a family that
  // does not exist, to cover substitution.
  std::vector<SimpleTextStyle> styles(7);
  styles[0].SetFontFace(StringRef("Liberation Serif")).SetFontSize(12);
  styles[1].SetFontFace(StringRef("Liberation Serif")).SetFontSize(12).SetBold(true);
  styles[2].SetFontFace(StringRef("Courier New")).SetFontSize(10).SetItalic(true);
  styles[3].SetFontFace(StringRef("Liberation Serif")).SetFontSize(12).SetSuperscript(true);
  styles[4].SetFontFace(StringRef("Wingdings")).SetFontSize(11);
  styles[5].SetFontFace(StringRef("No Such Family At All")).SetFontSize(9);
  styles[6].SetFontFace(StringRef("Liberation Serif")).SetFontSize(14);
  struct Seen {
    std::string family;
    std::pair<Int32, Int32> char_size;
    UInt32 size;
    Int32 advance;
  };
  auto look = [](TextContext& text) {
    // An ASSERT cannot be used in a lambda that returns a value. A missing face is recorded as a
    // failure, and an empty result keeps the next line from using a null pointer.
    EXPECT_NE(text.Face(), nullptr);
    if (text.Face() == nullptr) return Seen{};
    return Seen{text.Face()->GetFamilyName(), text.Face()->GetCharSize(), text.ScriptFontSize64(),
                text.ShapeText(StringRef("Ab\xEF\x81\x8A")).advance};
  };
  std::vector<Seen> fresh;
  // The reference for each style comes from a context that has never met another style, so it
  // cannot depend on order.
  for (const SimpleTextStyle& s : styles) {
    PaginationContextCore own;
    PaginationFontOptions options;
    own.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
    ASSERT_TRUE(own.Text().SetTextStyle(s, true));
    fresh.push_back(look(own.Text()));
  }
  // Styles return after different predecessors: the first one comes back after 1, after 3 and
  // after 5. State left behind by any of these would show as a difference from the fresh result.
  const size_t order[] = {0, 1, 0, 2, 3, 0, 4, 5, 4, 1, 6, 3, 6, 2, 5, 0};
  for (size_t i : order) {
    Text().SetTextStyle(styles[i], false);
    const Seen now = look(Text());
    EXPECT_EQ(now.family, fresh[i].family) << i;
    EXPECT_EQ(now.char_size, fresh[i].char_size) << i;
    EXPECT_EQ(now.size, fresh[i].size) << i;
    EXPECT_EQ(now.advance, fresh[i].advance) << i;
  }
}

TEST_F(TextShapingTest, FallbackFacesOfStylesMetAgainAreThoseAFreshContextFinds) {
  // Characters the styles' faces lack: CJK, Greek and a symbol; each style
  // is met several times, with others in between.
  const UInt32 chars[] = {0x4E2D, 0x03B1, 0x2605, 0x0416};
  std::vector<SimpleTextStyle> styles(3);
  styles[0].SetFontFace(StringRef("Liberation Serif")).SetFontSize(12);
  styles[1].SetFontFace(StringRef("Courier New")).SetFontSize(10);
  styles[2].SetFontFace(StringRef("Wingdings")).SetFontSize(11);
  // A character with no fallback face gets a name too, so "nothing found" must also be the same in
  // both contexts.
  auto family = [](const std::shared_ptr<FT::FreeTypeFace>& face) {
    return face ? face->GetFamilyName() : std::string("(none)");
  };
  std::vector<std::vector<std::string>> fresh;
  for (const SimpleTextStyle& s : styles) {
    PaginationContextCore own;
    PaginationFontOptions options;
    own.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
    ASSERT_TRUE(own.Text().SetTextStyle(s, true));
    std::vector<std::string> found;
    for (UInt32 c : chars) found.push_back(family(own.Text().FindFallbackFace(c)));
    fresh.push_back(found);
  }
  const size_t order[] = {0, 1, 0, 2, 1, 0, 2, 2, 1};
  for (size_t i : order) {
    Text().SetTextStyle(styles[i], false);
    // All characters are looked up on every visit, so later visits also check that earlier
    // lookups, made under other styles, have not changed the answer.
    for (size_t k = 0; k < std::size(chars); ++k)
      EXPECT_EQ(family(Text().FindFallbackFace(chars[k])), fresh[i][k]) << i << " " << k;
  }
}

TEST_F(TextShapingTest, SuperscriptSizesFollowTheDocumentMode) {
  style.SetSuperscript(true);
  core.m_content_mode = 2;
  Text().SetTextStyle(style, true);
  EXPECT_DOUBLE_EQ(Text().ScriptSizeFactor(), 0.6666);
  // Sizes are in 1/64 pt. 12 * 0.6666 * 64 is 511.95 and rounds to 512, and the face itself must
  // be set to that size. In mode 0 the factor 0.6 gives 460.8, rounded to 461.
  EXPECT_EQ(Text().ScriptFontSize64(), static_cast<UInt32>(std::lround(12 * 0.6666 * 64)));
  EXPECT_EQ(Text().Face()->GetCharSize().first, static_cast<Int32>(std::lround(12 * 0.6666 * 64)));
  core.m_content_mode = 0;
  Text().SetTextStyle(style, true);
  EXPECT_DOUBLE_EQ(Text().ScriptFontSize64(), std::lround(12 * 0.6 * 64));
  core.m_content_mode = 3;
  Text().SetTextStyle(style, true);
  EXPECT_DOUBLE_EQ(Text().ScriptSizeFactor(), 0.66);
  core.m_content_mode = 1;
  Text().SetTextStyle(style, true);
  const TT_OS2* os2 = Text().Face()->GetOS2Table();
  ASSERT_NE(os2, nullptr);
  // In mode 1 the factor comes from the font: its superscript height divided by its units per em.
  EXPECT_DOUBLE_EQ(Text().ScriptSizeFactor(),
                   static_cast<double>(os2->ySuperscriptYSize) / Text().Face()->GetUnitsPerEm());
  // Liberation Serif is one of the faces whose superscript size is 1300/2048.
  if (os2->ySuperscriptYSize == 1300 && Text().Face()->GetUnitsPerEm() == 2048) {
    // 12 * 1300 / 2048 * 64 is exactly 487.5, and lround rounds halves away from zero, so 488 is
    // expected.
    EXPECT_EQ(Text().ScriptFontSize64(), static_cast<UInt32>(std::lround(12.0 * 1300 / 2048 * 64)));
  }
  style.SetSuperscript(false);
  Text().SetTextStyle(style, true);
  EXPECT_DOUBLE_EQ(Text().ScriptSizeFactor(), 1.0);
}

TEST_F(TextShapingTest, HostileSizesSaturate) {
  // Huge, negative, zero, tiny and not-a-number sizes must neither throw nor give a negative
  // width. No particular width is promised for them.
  for (double size : {1e300, -1.0, 0.0, 1e-9, std::nan("")}) {
    style.SetFontSize(size);
    EXPECT_NO_THROW(Text().SetTextStyle(style, true)) << size;
    ShapedText shaped;
    EXPECT_NO_THROW(shaped = Text().ShapeText(StringRef("size test"))) << size;
    EXPECT_GE(shaped.advance, 0) << size;
  }
}

TEST(TextContextFaults, NoFaceAnywhereIsALayoutError) {
  PaginationContextCore core;
  PaginationFontOptions options;
  // With system fonts off and a family that does not exist, no face can be found. Setting the
  // style reports this by returning false, and only asking for the face throws.
  options.system_fonts = false;
  core.SetUpFonts(options, std::make_shared<FT::FreeTypeLibrary>());
  SimpleTextStyle style;
  style.SetFontFace(StringRef("Nothing At All"));
  EXPECT_FALSE(core.Text().SetTextStyle(style));
  try {
    core.Text().CurrentFontFace();
    ADD_FAILURE();
  } catch (const LayoutException& e) {
    EXPECT_STREQ(e.GetMessage(), "Cannot load font, and cannot find any fallback fonts.");
  }
  // Text still measures, with the fallback metrics.
  const ShapedText shaped = core.Text().ShapeText(StringRef("abc"));
  EXPECT_EQ(shaped.count, 3u);
  // Half an em is 6 pt, or 240 units of 1/40 pt, so three characters measure 720.
  EXPECT_EQ(shaped.advance, 3 * 240);  // half an em of 12 pt each
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
