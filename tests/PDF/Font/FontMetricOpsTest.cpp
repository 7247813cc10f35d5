/*
 * Checks the font metric helpers on small hand-made inputs: width averaging, name comparison,
 * outline statistics, ring and corner indexing, and glyph-name masks. The tests share no state,
 * and only the width tests use the array builder. The last one needs an installed Type 1 font and
 * skips itself without it.
 */
#include "PDF/Font/FontMetricOps.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>

#include "Common/Exception.h"
#include "SDF/Array.h"
#include "SDF/Number.h"
#include "SDF/Str.h"

namespace kyv {
namespace PDF {
namespace {

std::unique_ptr<SDF::Array> Widths(int size) {
  auto a = std::make_unique<SDF::Array>();
  for (int i = 0; i < size; ++i) a->PushBack(new SDF::Number(0));
  return a;
}

TEST(FontMetricOpsTest, AverageGlyphWidth) {
  auto w = Widths(256);
  w->Replace(65, new SDF::Number(600));
  // Zero widths stay out of the mean: (600 + 600 + 300) / 3 = 500.
  w->Replace(69, new SDF::Number(300));
  // 'A' is twice among the samples.
  EXPECT_EQ(AverageGlyphWidth(w.get()), 500);
  auto fallback = Widths(256);
  // With every sampled letter at zero, a nonzero width elsewhere in the array supplies the result.
  fallback->Replace(5, new SDF::Number(250));
  EXPECT_EQ(AverageGlyphWidth(fallback.get()), 250);
  auto zeros = Widths(256);
  EXPECT_TRUE(std::isnan(AverageGlyphWidth(zeros.get())));
  auto shortw = Widths(70);
  EXPECT_THROW(AverageGlyphWidth(shortw.get()), Common::Exception);
  auto bad = Widths(256);
  bad->Replace(65, new SDF::Str("x"));
  EXPECT_THROW(AverageGlyphWidth(bad.get()), Common::Exception);
}

TEST(FontMetricOpsTest, CompareFontNames) {
  // The comparator takes pointers to the strings, as a qsort callback does, hence the addresses of
  // the lambda's own parameters.
  auto cmp = [](const char* a, const char* b) { return CompareFontNames(&a, &b); };
  EXPECT_EQ(cmp("Arial,Bold", "arialbold"), 0);
  EXPECT_EQ(cmp("Times New Roman", "times-new-roman"), 0);
  EXPECT_EQ(cmp("TimesNewRoman", "Times New Roman"), 0);
  EXPECT_EQ(cmp("Arial", "Arial Black"), -1);
  EXPECT_EQ(cmp("Courier", "Arial"), 1);
  EXPECT_EQ(cmp("", ""), 0);
}

TEST(FontMetricOpsTest, OutlineStatistics) {
  OutlineStatistics s;
  s.AddPoint({1, 2}, 1);
  EXPECT_EQ(s.point_count, 1);
  s.AddPoint({1, 2}, 1);
  EXPECT_EQ(s.point_count, 2);
  EXPECT_EQ(s.total_length, 0);
  EXPECT_EQ(s.short_segment, 0);
  s.AddPoint({4, 6}, 2);
  EXPECT_EQ(s.total_length, 7);
  EXPECT_EQ(s.weighted_length, 14);
  EXPECT_DOUBLE_EQ(s.short_segment, 1 - 7.0 / 15);
  EXPECT_EQ(s.bbox.x2, 4);
  // A point of weight 0 is counted but does not move the last position.
  s.AddPoint({9, 9}, 0);
  EXPECT_EQ(s.last.x, 4);
  EXPECT_EQ(s.point_count, 4);
}

TEST(FontMetricOpsTest, RingWindowAndCornerOrder) {
  Int8 bytes[5] = {1, 2, 3, 4, -5};
  RingWindow<Int8> ring{bytes, 5, 0};
  EXPECT_EQ(ring.At(-1), &bytes[4]);
  EXPECT_EQ(ring.ByteAt(-1), -5);
  ring.start = 3;
  // Start 3 plus offset 3 is 6, which wraps in a ring of 5 to index 1.
  EXPECT_EQ(ring.ByteAt(3), 2);
  CornerOrder order = {0, 1, 2, 3};
  const CornerOrder step = {1, 2, 3, 0};
  ComposeCornerOrder(order, step);
  EXPECT_EQ(order, (CornerOrder{1, 2, 3, 0}));
  // Three more quarter steps make four in all, which restores the identity.
  for (int i = 0; i < 3; ++i) ComposeCornerOrder(order, step);
  EXPECT_EQ(order, (CornerOrder{0, 1, 2, 3}));
}

TEST(FontMetricOpsTest, MergeGlyphNamesSetsTheFontsBit) {
  const char* path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, 0, &face) != 0) {
    FT_Done_FreeType(library);
    GTEST_SKIP() << "no " << path;
  }
  std::unordered_map<std::string, UInt16> masks;
  masks["A"] = 1;
  MergeGlyphNames(face, masks, 16);
  // A null face changes nothing: "A" stays 1 | 16 = 17, without the 32.
  MergeGlyphNames(nullptr, masks, 32);
  EXPECT_EQ(masks["A"], 17);
  EXPECT_EQ(masks["eacute"], 16);
  EXPECT_EQ(masks.count(""), 0u);
  // The face goes first, since closing the library also destroys the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
