#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <hb-ft.h>
#include <hb.h>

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

namespace {

// Every field Shape reports, for comparing two runs.
std::vector<std::array<kyv::Int64, 6>> Records(const ShapedRun& run) {
  std::vector<std::array<kyv::Int64, 6>> out;
  for (UInt32 i = 0; i < run.count; ++i) {
    const ShapedGlyph& g = run.glyphs[i];
    out.push_back({g.x, g.y, g.glyph, g.advance, g.character, g.count});
  }
  out.push_back({run.count, run.script, run.direction, 0, 0, 0});
  return out;
}

}  // namespace

// Runs of digits and punctuation put together from each character's own
// shaping must match what HarfBuzz gives for the whole run, in fonts that
// kern some of those pairs (Liberation Sans kerns "11") and in fonts that do
// not, at any scale, spacing and line step, and with features on or off.
TEST(TextShaper, ContextFreeRunsMatchWholeRunShaping) {
  const char* fonts[] = {kyv_test_fonts::kSansRegular, kyv_test_fonts::kDejaVuSans,
                         "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf"};
  const char* texts[] = {"0",          "1,234.50", "12 345",   "-3.5%",  "$1,000.00", "(12)",     "3/4",
                         "10:30",      "1.23E+03", "Total 12", " 7 ",    "1.1.1.1",   "+-+-",     "00000000000",
                         "2020-01-31", "99%",      "(1,5)",    "$ 0.00", "1 000 000", "7.0/-1.5", "111",      "(1)11",  ""};
  struct Setting {
    double scale;
    Int32 spacing, line_step;
  } settings[] = {{1.0, 0, 0}, {0.37, 0, 0}, {2.5, 13, 0}, {1.0, -7, 3}};
  int fonts_tried = 0;
  for (const char* path : fonts) {
    if (!kyv_test_fonts::Exists(path)) continue;
    ++fonts_tried;
    FT::FreeTypeLibrary lib;
    auto face = lib.OpenFaceFromFile(path, "", 11 * 64, 96);
    ASSERT_NE(face, nullptr) << path;
    TextShaper fast, whole;
    whole.m_contextFreeRuns = false;
    for (bool count_records : {false, true}) {
      fast.m_countRecords = whole.m_countRecords = count_records;
      for (UInt32 disabled : {0u, FeatureFlags().Disable(17).disabled}) {
        auto f_fast = fast.GetFeatures(0, disabled);
        auto f_whole = whole.GetFeatures(0, disabled);
        for (const char* text : texts) {
          for (const Setting& s : settings) {
            const ShapedRun a = fast.Shape(text, face->GetShaperFont(), s.scale, 5, -2, s.spacing, s.line_step,
                                           f_fast.get(), false);
            const auto ra = Records(a);
            const ShapedRun b = whole.Shape(text, face->GetShaperFont(), s.scale, 5, -2, s.spacing, s.line_step,
                                            f_whole.get(), false);
            EXPECT_EQ(ra, Records(b)) << path << " \"" << text << "\" scale " << s.scale << " features " << disabled;
          }
        }
      }
    }
    // Plain digits are free of context in every one of these fonts.
    EXPECT_GT(fast.ContextFreeRunCount(), 0u) << path;
    EXPECT_EQ(whole.ContextFreeRunCount(), 0u);
  }
  if (fonts_tried == 0) GTEST_SKIP() << "no test font is installed";
}

// The pairs that may shape differently are found once a face, not at each
// size: at every size of a face that kerns "11", small ones where the kern
// rounds away and large ones, runs still match the whole-run shaping.
TEST(TextShaper, ContextFreeRunsMatchWholeRunShapingAtEverySize) {
  const char* path = kyv_test_fonts::kSansRegular;
  if (!kyv_test_fonts::Exists(path)) GTEST_SKIP() << "no test font is installed";
  const char* texts[] = {"11", "1,111.11", "(1)11", "-11%", "1 1", "$11"};
  FT::FreeTypeLibrary lib;
  for (UInt32 size64 : {3u * 64, 5u * 64 + 17, 8u * 64, 11u * 64, 24u * 64, 61u * 64, 200u * 64}) {
    auto face = lib.OpenFaceFromFile(path, "", size64, 72);
    ASSERT_NE(face, nullptr) << size64;
    TextShaper fast, whole;
    whole.m_contextFreeRuns = false;
    auto f_fast = fast.GetFeatures(0, 0);
    auto f_whole = whole.GetFeatures(0, 0);
    for (const char* text : texts) {
      const ShapedRun a = fast.Shape(text, face->GetShaperFont(), 1.0, 0, 0, 0, 0, f_fast.get(), false);
      const auto ra = Records(a);
      const ShapedRun b = whole.Shape(text, face->GetShaperFont(), 1.0, 0, 0, 0, 0, f_whole.get(), false);
      EXPECT_EQ(ra, Records(b)) << "\"" << text << "\" at " << size64 / 64.0;
    }
  }
}

// Number runs cycling through more feature sets than a face keeps tables
// for: the tables are made once, the sets beyond them take the whole-run
// shaping, and every run still matches it.
TEST(TextShaper, ManyFeatureSetsBuildEachContextFreeTableOnce) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kDejaVuSans, "", 11 * 64, 96);
  ASSERT_NE(face, nullptr);
  ShaperFont* font = face->GetShaperFont();
  TextShaper fast, whole;
  whole.m_contextFreeRuns = false;
  const size_t sets = ShaperFont::kContextFreeSets + 3;
  std::vector<std::shared_ptr<FeatureArray>> f_fast, f_whole;
  for (UInt32 i = 0; i < sets; ++i) {
    f_fast.push_back(fast.GetFeatures(FeatureFlags().Enable(i + 1).enabled, 0));
    f_whole.push_back(whole.GetFeatures(FeatureFlags().Enable(i + 1).enabled, 0));
  }
  UInt64 after_first_cycle = 0;
  for (int cycle = 0; cycle < 6; ++cycle) {
    for (size_t i = 0; i < sets; ++i) {
      const auto ra = Records(fast.Shape("1,234.50", font, 1.0, 0, 0, 0, 0, f_fast[i].get(), false));
      EXPECT_EQ(ra, Records(whole.Shape("1,234.50", font, 1.0, 0, 0, 0, 0, f_whole[i].get(), false)))
          << "set " << i;
    }
    if (cycle == 0) after_first_cycle = font->ContextFreeTableBuilds();
  }
  EXPECT_LE(after_first_cycle, ShaperFont::kContextFreeSets);
  EXPECT_EQ(font->ContextFreeTableBuilds(), after_first_cycle);
  EXPECT_GT(fast.ContextFreeRunCount(), 0u);
}

// Faces opened over the same buffer of font data at the same size, one
// after the other as conversions of a batch open them over the cached data,
// share one context-free table; another size or another buffer makes its
// own, and every run still matches the whole-run shaping.
TEST(TextShaper, FacesOverTheSameBytesShareContextFreeTables) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FT::FreeTypeLibrary lib;
  auto read = [&](const char* path) {
    auto file_face = lib.OpenFaceFromFile(path, "", 0, 72);
    EXPECT_NE(file_face, nullptr) << path;
    const auto bytes = file_face->GetData();
    auto data = std::make_shared<FontSupport::FontData>(bytes.second);
    std::memcpy(data->Data(), bytes.first, bytes.second);
    return data;
  };
  const auto dejavu = read(kyv_test_fonts::kDejaVuSans);
  TextShaper fast, whole;
  whole.m_contextFreeRuns = false;
  // Sizes no other test uses, so that no table is kept from before.
  struct Case {
    const char* what;
    Int32 size;
    std::shared_ptr<FontSupport::FontData> data;
    UInt64 builds;
  } cases[] = {{"first face", 17 * 64 + 5, dejavu, 1},
               {"same buffer and size", 17 * 64 + 5, dejavu, 0},
               {"the file read into another buffer", 17 * 64 + 5, read(kyv_test_fonts::kDejaVuSans), 1},
               {"other size", 19 * 64 + 5, dejavu, 1},
               {"other size again", 19 * 64 + 5, dejavu, 0},
               {"other font", 17 * 64 + 5, read(kyv_test_fonts::kSansRegular), 1}};
  for (const Case& c : cases) {
    const UInt64 before = ShaperFont::ProcessContextFreeTableBuilds();
    {
      FT::FreeTypeLibrary own;
      auto face = own.OpenFaceFromMemory(c.data, "", c.size, 71);
      ASSERT_NE(face, nullptr) << c.what;
      for (const char* text : {"1,234.50", "(11) 7%"}) {
        const auto a = Records(fast.Shape(text, face->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false));
        EXPECT_EQ(a, Records(whole.Shape(text, face->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false)))
            << c.what << " " << text;
      }
      EXPECT_EQ(face->GetShaperFont()->ContextFreeTableBuilds(), c.builds) << c.what;
    }
    EXPECT_EQ(ShaperFont::ProcessContextFreeTableBuilds() - before, c.builds) << c.what;
  }
  EXPECT_GT(fast.ContextFreeRunCount(), 0u);
}

// A face whose size changes keeps its shaping font: every run shapes, at
// each size in turn and back, as on a face opened at that size.
TEST(TextShaper, SizeChangesShapeAsAFaceOpenedAtTheSize) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kSansRegular);
  FT::FreeTypeLibrary lib;
  auto face = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular, "", 11 * 64, 96);
  ASSERT_NE(face, nullptr);
  ShaperFont* font = face->GetShaperFont();
  TextShaper changed, fresh;
  const Int32 sizes[] = {11 * 64, 7 * 64 + 13, 30 * 64, 11 * 64};
  for (const Int32 size : sizes) {
    face->SetCharSize(size, size);
    EXPECT_EQ(face->GetShaperFont(), font);
    auto opened = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular, "", size, 96);
    ASSERT_NE(opened, nullptr);
    for (const char* text : {"AVATAR Toy", "1,234.50", "(11) 7%", "office fi"}) {
      EXPECT_EQ(Records(changed.Shape(text, face->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false)),
                Records(fresh.Shape(text, opened->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false)))
          << size << " " << text;
    }
  }
  face->SetResolution(72);
  auto at72 = lib.OpenFaceFromFile(kyv_test_fonts::kSansRegular, "", 11 * 64, 72);
  ASSERT_NE(at72, nullptr);
  EXPECT_EQ(Records(changed.Shape("AVATAR 1,234", face->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false)),
            Records(fresh.Shape("AVATAR 1,234", at72->GetShaperFont(), 1.0, 0, 0, 0, 0, nullptr, false)));
}

namespace {

// Glyphs, clusters and positions HarfBuzz gives for `text` with `font`.
std::vector<std::array<kyv::Int64, 6>> HarfBuzzGlyphs(hb_font_t* font, const char* text, bool right_to_left) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text, -1, 0, -1);
  hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  std::vector<std::array<kyv::Int64, 6>> out;
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].y_advance, pos[i].x_offset,
                   pos[i].y_offset});
  hb_buffer_destroy(buffer);
  return out;
}

// Faces opened over the same bytes, at any size and after size changes,
// shape over one HarfBuzz face (its plans made once) and give exactly what
// a HarfBuzz font made of the FreeType face alone gives; other bytes get
// their own face.
TEST(TextShaper, FacesOverTheSameBytesShareOneHarfBuzzFace) {
  KYV_REQUIRE_FONT(kyv_test_fonts::kDejaVuSans);
  FT::FreeTypeLibrary lib;
  auto read = [&] {
    auto file_face = lib.OpenFaceFromFile(kyv_test_fonts::kDejaVuSans, "", 0, 72);
    EXPECT_NE(file_face, nullptr);
    const auto bytes = file_face->GetData();
    auto data = std::make_shared<FontSupport::FontData>(bytes.second);
    std::memcpy(data->Data(), bytes.first, bytes.second);
    return data;
  };
  const auto data = read();
  const auto other = read();
  struct Case {
    const char* what;
    std::shared_ptr<FontSupport::FontData> data;
    Int32 size;
    Int32 changed_size;  // 0: none
    UInt32 resolution;
    bool same_face;
  } cases[] = {{"first", data, 11 * 64, 0, 96, true},
               {"other size", data, 23 * 64 + 7, 0, 72, true},
               {"size changed", data, 9 * 64, 31 * 64 + 3, 96, true},
               {"another buffer", other, 11 * 64, 0, 96, false}};
  hb_face_t* first = nullptr;
  std::shared_ptr<FT::FreeTypeFace> keep;
  for (const Case& c : cases) {
    auto face = lib.OpenFaceFromMemory(c.data, "", c.size, c.resolution);
    ASSERT_NE(face, nullptr) << c.what;
    ShaperFont* font = face->GetShaperFont();
    ASSERT_NE(font, nullptr) << c.what;
    if (c.changed_size != 0) face->SetCharSize(c.changed_size, c.changed_size);
    EXPECT_TRUE(font->SharesFace()) << c.what;
    hb_face_t* shared = hb_font_get_face(font->GetFont());
    if (first == nullptr) {
      first = shared;
      keep = face;
    }
    EXPECT_EQ(shared == first, c.same_face) << c.what;
    hb_font_t* alone = hb_ft_font_create(face->GetFTFace(), nullptr);
    for (const auto& [text, rtl] : {std::pair<const char*, bool>{"AVATAR To fi office", false},
                                    {"e\xCC\x81 \xC3\xA9 1,234.50", false},
                                    {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D (1)", true}})
      EXPECT_EQ(HarfBuzzGlyphs(font->GetFont(), text, rtl), HarfBuzzGlyphs(alone, text, rtl)) << c.what << " " << text;
    hb_font_destroy(alone);
  }
}

}  // namespace
