/*
 * Feeds hand-built FreeType outlines to the glyph decomposer and checks the operator bytes and
 * flat coordinate list that come out, with y negated on the way. OutlineData supplies the input,
 * Decompose runs the whole conversion, and one case calls the callbacks directly to see the
 * current point that they keep in the sink. The last two cases cover the glyph name comparison,
 * alone and as the callback of a binary search.
 */
#include "PDF/GlyphOutline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace kyv {
namespace PDF {
namespace {

// An outline built in code: points with their on-curve tags and contour ends.
struct OutlineData {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;

  // Points and tags are parallel arrays for FreeType, so both must grow together.
  void Add(FT_Pos x, FT_Pos y, char tag = FT_CURVE_TAG_ON) {
    points.push_back({x, y});
    tags.push_back(tag);
  }
  // FreeType wants the index of a contour's last point, not a count: two contours of four points
  // give 3 and 7. Call it after the contour's points are added.
  void EndContour() { contours.push_back(static_cast<short>(points.size() - 1)); }

  // The result borrows the vectors' storage, so it is valid only while this object lives and no
  // further point or contour is added.
  FT_Outline Outline() {
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(contours.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    return outline;
  }
};

struct PathData {
  // Operators take their numbers from coords in order: 1 (move) and 2 (line) take two, 3 (cubic)
  // six, 4 (conic) four and 6 (close) none.
  std::vector<UChar> ops;
  std::vector<double> coords;
};

PathData Decompose(OutlineData& data, bool convert_conics) {
  PathData path;
  path.ops = {9, 9};  // emptied first
  path.coords = {1.0};
  FT_Outline outline = data.Outline();
  // ASSERT_EQ cannot be used here, because it returns without a value and this function has a
  // result.
  EXPECT_EQ(DecomposeGlyphOutline(&outline, convert_conics, path.ops, path.coords), 0);
  return path;
}

TEST(GlyphOutlineTest, TwoContoursAreClosedBetweenAndAfter) {
  OutlineData data;
  for (int contour = 0; contour < 2; ++contour) {
    const FT_Pos o = contour * 100;
    data.Add(o, 0);
    data.Add(o + 50, 0);
    data.Add(o + 50, 70);
    data.Add(o, 70);
    data.EndContour();
  }
  PathData path = Decompose(data, false);
  // FreeType closes each contour with a line back to its start.
  EXPECT_EQ(path.ops, (std::vector<UChar>{1, 2, 2, 2, 2, 6, 1, 2, 2, 2, 2, 6}));
  // Four points and the closing line make five pairs per contour, so two contours give 20 numbers
  // and the second starts at index 10.
  ASSERT_EQ(path.coords.size(), 20u);
  EXPECT_EQ(path.coords[4], 50);
  EXPECT_EQ(path.coords[5], -70);  // y points the other way
  EXPECT_EQ(path.coords[10], 100);
}

TEST(GlyphOutlineTest, AnEmptyOutlineGivesOnlyTheClosingOperator) {
  OutlineData data;
  PathData path = Decompose(data, true);
  // The final close is added even when nothing was drawn, so a non-empty operator list does not
  // prove that the glyph has a shape.
  EXPECT_EQ(path.ops, (std::vector<UChar>{6}));
  EXPECT_TRUE(path.coords.empty());
}

TEST(GlyphOutlineTest, ConicsStayOrBecomeCubics) {
  // From (0, 0) over (3, 3) to (6, 0), then straight back.
  OutlineData data;
  data.Add(0, 0);
  data.Add(3, 3, FT_CURVE_TAG_CONIC);
  data.Add(6, 0);
  data.EndContour();

  PathData plain = Decompose(data, false);
  EXPECT_EQ(plain.ops, (std::vector<UChar>{1, 4, 2, 6}));
  EXPECT_EQ(plain.coords, (std::vector<double>{0, 0, 3, -3, 6, 0, 0, 0}));

  PathData cubic = Decompose(data, true);
  EXPECT_EQ(cubic.ops, (std::vector<UChar>{1, 3, 2, 6}));
  // Each cubic control point is (end point + 2 * conic control) / 3: (0 + 6) / 3 = 2 and (6 + 6) /
  // 3 = 4 for x, and -6 / 3 = -2 for both y.
  EXPECT_EQ(cubic.coords, (std::vector<double>{0, 0, 2, -2, 4, -2, 6, 0, 0, 0}));
}

TEST(GlyphOutlineTest, TheCallbacksWorkOnTheirOwn) {
  std::vector<UChar> ops;
  std::vector<double> coords;
  GlyphPathSink sink{&ops, &coords, true, 0, 0};
  const FT_Vector a{10, 20}, b{12, 24}, c{30, 40}, d{50, 60};
  EXPECT_EQ(GlyphPathMoveTo(&a, &sink), 0);
  EXPECT_EQ(GlyphPathCubicTo(&b, &c, &d, &sink), 0);
  EXPECT_EQ(sink.current_x, 50);
  // The sink keeps y already negated, so the conic conversion must not flip the start point again.
  EXPECT_EQ(sink.current_y, -60);
  // A conic from the current point (50, -60) over (80, 60) to (110, 0).
  const FT_Vector control{80, 60}, end{110, 0};
  EXPECT_EQ(GlyphPathConicTo(&control, &end, &sink), 0);
  EXPECT_EQ(GlyphPathMoveTo(&a, &sink), 0);
  // A move closes the contour before it but adds no 6 on an empty path. The last move stays open
  // because the callbacks do not add the final close.
  EXPECT_EQ(ops, (std::vector<UChar>{1, 3, 3, 6, 1}));
  const std::vector<double> expected{10,  -20, 12, -24, 30, -40, 50, -60, (50 + 160) / 3.0,
                                     (-60 - 120) / 3.0, (110 + 160) / 3.0, (0 - 120) / 3.0,
                                     110, 0,   10, -20};
  ASSERT_EQ(coords.size(), expected.size());
  // The thirds are not exact in binary, so the comparison allows a few units of rounding.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(coords[i], expected[i]) << i;
}

TEST(GlyphOutlineTest, GlyphNamesCompareByUnsignedBytes) {
  const struct {
    const char* a;
    const char* b;
    int expected;
  } kCases[] = {
      {"a1", "a10", -1}, {"A", "AE", -1}, {"a99", "a99", 0}, {"Z", "a", -1},
      {"a10", "a1", 1},  {"", "a", -1},   {"\xC3\xA9", "z", 1},
  };
  for (const auto& c : kCases) {
    // The comparison takes addresses of string pointers, as bsearch passes them. Byte 0xC3 is 195
    // and sorts after z, 122; read as a signed char it would be negative and sort before.
    EXPECT_EQ(CompareGlyphNames(&c.a, &c.b), c.expected) << c.a << " " << c.b;
  }
}

TEST(GlyphOutlineTest, SortedTablesAreSearchedWithTheComparison) {
  struct Entry {
    // The name has to stay first: the comparison reads a string pointer at the address of the
    // entry itself.
    const char* name;
    int value;
  };
  // The table must be in byte order, not numeric order: a100 comes before a2 because 1 is less
  // than 2 at the second character.
  Entry table[] = {{"a1", 1}, {"a10", 10}, {"a100", 100}, {"a2", 2}, {"a99", 99}};
  const char* key = "a99";
  auto* found = static_cast<Entry*>(
      std::bsearch(&key, table, 5, sizeof(Entry), CompareGlyphNames));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, 99);
  const char* missing = "a3";
  EXPECT_EQ(std::bsearch(&missing, table, 5, sizeof(Entry), CompareGlyphNames), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
