// Small flow routines: value ranges, vector angles, French ordinal stems,
// CSS keywords, the automatic text colour, and SVG path data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowUtilityRoutines.h"
#include "Layout/FlowDocument/ImageFillRoutines.h"
#include "Layout/FlowDocument/SVGPathParser.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {
namespace {

// Nothing that qualifies is a normal case for both functions. The maximum of an empty map is 0,
// while the minimum stays at the largest double, so a caller can tell that no value was found.
TEST(FlowUtilityRoutinesTest, SeriesRanges) {
  const std::map<int, double> values = {{0, 0}, {1, -1}, {2, 5}, {3, 2}};
  EXPECT_EQ(MaxSeriesValue(values), 5);
  // With the flag set, values that are not above zero are passed over: 0 and -1 drop out and 2 is
  // the smallest of what is left. Without it -1 wins.
  EXPECT_EQ(MinSeriesValue(values, true), 2);
  EXPECT_EQ(MinSeriesValue(values, false), -1);
  EXPECT_EQ(MinSeriesValue(std::map<int, double>{{0, 0}, {1, -1}}, true), std::numeric_limits<double>::max());
  EXPECT_EQ(MaxSeriesValue(std::map<int, double>{}), 0);
  EXPECT_EQ(MinSeriesValue(std::map<int, double>{}, false), std::numeric_limits<double>::max());
}

TEST(FlowUtilityRoutinesTest, VectorAngles) {
  // Angles run from 0 up to a full turn and are never negative: (0, -1) gives 3π/2 where atan2
  // would give -π/2. The zero vector has no direction and answers 0.
  struct Case {
    double x, y, angle;
  } cases[] = {{1, 0, 0}, {0, 1, M_PI / 2}, {-1, 0, M_PI}, {0, -1, 3 * M_PI / 2}, {1, 1, M_PI / 4}, {0, 0, 0}};
  for (const Case& c : cases) EXPECT_NEAR(VectorAngle(c.x, c.y), c.angle, 1e-12) << c.x << "," << c.y;
  // A NaN coordinate must not leak into the result, so this compares exactly with 0.
  EXPECT_EQ(VectorAngle(NAN, 1), 0);
}

TEST(FlowUtilityRoutinesTest, WordsKeywordsAndColours) {
  // The stem is edited in place, so each word needs its own string. The ending "ième" is to follow
  // it: cinq takes a "u", while neuf and dix-neuf turn their "f" into "v". Six needs no change and
  // must come back untouched.
  std::string cinq = "cinq", neuf = "neuf", dixneuf = "dix-neuf", six = "six";
  AdjustFrenchOrdinalStem(cinq, 5);
  AdjustFrenchOrdinalStem(neuf, 9);
  AdjustFrenchOrdinalStem(dixneuf, 19);
  AdjustFrenchOrdinalStem(six, 6);
  EXPECT_EQ(cinq, "cinqu");
  EXPECT_EQ(neuf, "neuv");
  EXPECT_EQ(dixneuf, "dix-neuv");
  EXPECT_EQ(six, "six");
  // Blanks, tabs and line ends are trimmed from both sides and the letters are lowered. The result
  // is turned into a std::string while scratch is still alive.
  std::string scratch;
  EXPECT_EQ(NormaliseCSSKeyword(StringRef(" \tBold\n"), scratch).ToStdString(), "bold");
  // The automatic colour depends on the background passed in. A fully transparent one gives black,
  // as on paper. Among the greys, 0x20 still gives white and 0x40 already gives black, so the
  // switch lies between them. A colour that is not automatic ignores the background.
  AutoTextColor automatic{0, true};
  EXPECT_EQ(automatic.Resolve(0x00000000), 0xFF000000u);
  EXPECT_EQ(automatic.Resolve(0xFF202020), 0xFFFFFFFFu);
  EXPECT_EQ(automatic.Resolve(0xFF404040), 0xFF000000u);
  EXPECT_EQ((AutoTextColor{0xFF123456, false}).Resolve(0xFF000000), 0xFF123456u);
}

// Records path calls as text.
class PathLog : public NullContentStream {
public:
  // Each call adds its letter, its numbers and a blank, so one string comparison checks the kind,
  // the order and the arguments of all calls, and every expected text ends in a blank.
  std::string calls;
  void MoveBy(Int32 dx, Int32 dy) override { calls += std::string("M") + std::to_string(dx) + "," + std::to_string(dy) + " "; }
  void LineBy(Int32 dx, Int32 dy) override { calls += std::string("L") + std::to_string(dx) + "," + std::to_string(dy) + " "; }
  // The two control points come first and the end point last, the same order as the numbers of an
  // SVG "c" command.
  void CurveBy(const CubicSegment& s) override {
    calls += std::string("C") + std::to_string(s.c1x) + "," + std::to_string(s.c1y) + "," + std::to_string(s.c2x) + "," +
             std::to_string(s.c2y) + "," + std::to_string(s.x) + "," + std::to_string(s.y) + " ";
  }
  void ClosePath() override { calls += "Z "; }
};

// Each path unit becomes 40 stream units, and absolute commands become offsets from the current
// point. In the first case "L3 2" from (1, 2) gives 80,0, "V5" then gives (5 - 2) * 40 = 120, and
// "H1" goes back from 3 to 1, which is -80.
TEST(SVGPathParserTest, CommandsBecomeRelativeCalls) {
  // For the mirrored "S", the last control point (1, 1) reflected in the current point (2, 0) is
  // (3, -1), or 40,-40 relative. The later cases cover number scanning: "1e-5" is one number that
  // rounds to 0, "10-5" is two, so V runs to 10 and then to -5 (-15 * 40 = -600), and a braced
  // part or a trailing "E" is skipped.
  struct Case {
    const char* d;
    const char* calls;
  } cases[] = {
      {"M1 2 L3 2 V5 H1 Z", "M40,80 L80,0 L0,120 L-80,0 Z "},
      {"m1 2 l2 0 v3", "M40,80 L80,0 L0,120 "},
      // "S" after "M" starts at the current point; after "C" it mirrors.
      {"M0 0 S1 1 2 0", "M0,0 C0,0,40,40,80,0 "},
      {"M0 0 C0 1 1 1 2 0 S3 -1 4 0", "M0,0 C0,40,40,40,80,0 C40,-40,40,-40,80,0 "},
      {"M0 0V1e-5", "M0,0 L0,0 "},
      {"M0 0V10-5", "M0,0 L0,400 L0,-600 "},
      {"M0 0{w:2}L1 0E", "M0,0 L40,0 "},
  };
  for (const Case& c : cases) {
    // A fresh log and parser for each case keep the current point and the last control point from
    // carrying over.
    PathLog log;
    SVGParseImpl parser(log);
    EXPECT_TRUE(parser.Parse(StringRef(c.d))) << c.d;
    EXPECT_EQ(log.calls, c.calls) << c.d;
  }
}

TEST(SVGPathParserTest, UnsupportedCommandsDropTheShapeWithAWarning) {
  // Each path starts with a valid "M0 0". That move must not reach the stream either, or a
  // half-drawn shape would be left behind.
  for (const char* d : {"M0 0 A5 5 0 0 1 10 10", "M0 0 Q1 1 2 2", "M0 0 X1"}) {
    PathLog out;
    ConversionRunInfo log;
    EXPECT_FALSE(DrawSvgPath(StringRef(d), out, 1, 1, &log)) << d;
    EXPECT_EQ(out.calls, "") << d;
    // This has to be an assertion that stops the test, because the next line reads the first
    // warning.
    ASSERT_EQ(log.Warnings().size(), 1u) << d;
    EXPECT_NE(log.Warnings()[0].find("unsupported path command"), std::string::npos);
  }
}

TEST(ImageFillRoutinesTest, TilesCropAndRotation) {
  ImageFill p;
  // The sign of a stored tile count follows the mirror flag, not the sign passed in: 3 across with
  // the flag set is kept as -3, and the number of tiles across is its magnitude.
  SetImageTiles(p, -3, 2, true, false);
  EXPECT_NE(p.flags & ImageFill::kTiles, 0u);
  EXPECT_EQ(p.tiles_x, -3);
  EXPECT_EQ(p.tiles_y, 2);
  EXPECT_TRUE(ImageTilesMirrored(p));
  EXPECT_EQ(ImageTilesAcross(p), 3);
  // INT32_MIN has no positive counterpart in 32 bits, so its magnitude saturates at INT32_MAX
  // instead of overflowing.
  SetImageTiles(p, INT32_MIN, -4, false, true);
  EXPECT_EQ(p.tiles_x, INT32_MAX);
  EXPECT_EQ(p.tiles_y, -4);
  SetImageFlag8(p, true);
  EXPECT_NE(p.flags & 0x8u, 0u);
  SetImageFlag8(p, false);
  EXPECT_EQ(p.flags & 0x8u, 0u);

  // 100 pt wide with a quarter cut from each side: 200 pt before the crop;
  // a crop that takes the whole width divides nothing.
  struct Case {
    float left, top, right, bottom;
    double width, height, x, y;
  };
  // If the crop takes the whole width or more (0.5 + 0.5, 0.7 + 0.4), neither side is enlarged, so
  // the height stays 50 even with half cut from the bottom. The origin still moves.
  const Case cases[] = {
      {0.25f, 0, 0.25f, 0, 200, 50, 10 - 50, 20},
      {0.5f, 0, 0.5f, 0.5f, 100, 50, 10 - 50, 20 - 25},
      {0.7f, 0.1f, 0.4f, 0.1f, 100, 50, 10 - 70, 20 - 5},
      {0, 0.2f, 0, 0.3f, 100, 100, 10, 20 - 30},
  };
  for (const Case& c : cases) {
    ImageFill q;
    // Stored sizes are in fortieths of a point: 4000 by 2000 is 100 by 50 pt.
    q.width = 4000;
    q.height = 2000;
    q.flags = ImageFill::kCrop;
    q.crop[0] = c.left, q.crop[1] = c.top, q.crop[2] = c.right, q.crop[3] = c.bottom;
    const ImageSize s = ImageFullSize(q);
    EXPECT_NEAR(s.width, c.width, 1e-4) << c.left << " " << c.right;
    EXPECT_NEAR(s.height, c.height, 1e-4) << c.top << " " << c.bottom;
    // The origin moves by the left and the bottom crop, each times the full size. In the last case
    // 0.3 of 100 pt lowers y from 20 to -10; the top crop of 0.2 only adds to the height.
    const ImageRect r = ImageFullRect(q, ImageRect{10, 20, 100, 50});
    EXPECT_NEAR(r.x, c.x, 1e-4);
    EXPECT_NEAR(r.y, c.y, 1e-4);
  }
  ImageFill plain;
  plain.width = 400;
  EXPECT_DOUBLE_EQ(ImageFullSize(plain).width, 10);

  // Rotations: none is the identity; a revolution alone turns in the plane;
  // a longitude of 60 degrees foreshortens the width to a half; the back
  // side turns the revolution the other way.
  EXPECT_EQ(ImageTransform2D(plain, false), Common::Matrix2D::Identity());
  ImageFill r;
  // A quarter turn gives a = cos 90 = 0, b = sin 90 = 1 and c = -1. Seen from the back, b changes
  // its sign.
  SetImageRotation3D(r, 0, 0, 90);
  Common::Matrix2D m = ImageTransform2D(r, false);
  EXPECT_NEAR(m.a, 0, 1e-12);
  EXPECT_NEAR(m.b, 1, 1e-12);
  EXPECT_NEAR(m.c, -1, 1e-12);
  m = ImageTransform2D(r, true);
  EXPECT_NEAR(m.b, -1, 1e-12);
  // Setting a rotation replaces all three angles. If the 90 degrees from before remained, a would
  // not be cos 60 = 0.5.
  SetImageRotation3D(r, 0, 60, 0);
  m = ImageTransform2D(r, false);
  EXPECT_NEAR(m.a, 0.5, 1e-12);
  EXPECT_NEAR(m.d, 1, 1e-12);
  // One NaN angle makes the whole transform the identity, so no NaN reaches the matrix.
  SetImageRotation3D(r, std::numeric_limits<double>::quiet_NaN(), 0, 0);
  EXPECT_EQ(ImageTransform2D(r, false), Common::Matrix2D::Identity());
}

TEST(FlowUtilityRoutinesTest, AnglesColoursAndDecorationLines) {
  struct AngleCase {
    double degrees;
    Int32 direction;
  };
  // The circle is cut into quarters at 45, 135, 225 and 315 degrees, and each cut belongs to the
  // quarter that starts there: 134.9 gives 3 and 135 gives 0. An angle of -10 counts as 350 and
  // gives 2, which is also the answer for NaN.
  for (const AngleCase c : {AngleCase{45, 3}, AngleCase{315, 2}, AngleCase{-10, 2}, AngleCase{0, 2},
                            AngleCase{134.9, 3}, AngleCase{135, 0}, AngleCase{225, 1}, AngleCase{314.9, 1},
                            AngleCase{std::nan(""), 2}})
    EXPECT_EQ(AngleToDirection(c.degrees), c.direction) << c.degrees;
  // The result lies from 0 up to but not including 360, so two full turns come back as 0.
  EXPECT_EQ(MakeAngle360(-90), 270);
  EXPECT_EQ(MakeAngle360(720), 0);
  EXPECT_EQ(MakeAngle360(359.5), 359.5);

  EXPECT_EQ(HsbToArgb(0, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(HsbToArgb(120, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(HsbToArgb(240, 1, 1), 0xFF0000FFu);
  // Brightness 0 is black whatever the hue, and saturation 0 at full brightness is white, even
  // with a hue of 200.
  EXPECT_EQ(HsbToArgb(0, 1, 0), 0xFF000000u);
  EXPECT_EQ(HsbToArgb(200, 0, 1), 0xFFFFFFFFu);

  const DecorationMetrics dash = DecorationLineMetrics(0x4000, 1.0);
  EXPECT_EQ(dash.width, 2);
  EXPECT_EQ(dash.dash, 1);
  EXPECT_EQ(dash.kind, 7);
  EXPECT_TRUE(dash.patterned);
  const DecorationMetrics plain = DecorationLineMetrics(2, 12);
  // At size 12 the plain line is 30 wide. The others are measured against it: 45 is one and a half
  // times as much, 15 is half and 48 is 1.6 times.
  EXPECT_EQ(plain.width, 30);
  EXPECT_EQ(plain.kind, 0);
  EXPECT_FALSE(plain.patterned);
  EXPECT_EQ(DecorationLineMetrics(0x20, 12).width, 45);
  EXPECT_EQ(DecorationLineMetrics(8, 12).width, 15);
  EXPECT_EQ(DecorationLineMetrics(0x80, 12).width, 48);
  const DecorationMetrics wave = DecorationLineMetrics(0x10000, 12);
  EXPECT_TRUE(wave.third_line);
  EXPECT_EQ(wave.dash, 15);
  // A tiny size has no width: the dash unit falls back to 60.
  EXPECT_EQ(DecorationLineMetrics(2, 0.1).dash, 60);
  // A huge size saturates at the largest 32-bit value divided by 16, rather than overflowing in
  // the conversion to an integer.
  EXPECT_EQ(DecorationLineMetrics(2, 1e300).width, 2147483647 / 16);

  Int32 x = 10, y = 20, w = 100, h = 50;
  const bool all[4] = {true, true, true, true};
  // With all four sides set the rectangle stays as it was, though the amount is still returned.
  EXPECT_EQ(ShrinkBySides(x, y, w, h, all, 5), 5);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 100);
  const bool left_up[4] = {false, false, true, true};
  // The last two entries stand for left and top. Moving an edge in shrinks the size by as much, so
  // the opposite edges stay put: 15 + 95 is still 110 and 25 + 45 is still 70.
  ShrinkBySides(x, y, w, h, left_up, 5);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 25);
  EXPECT_EQ(w, 95);
  EXPECT_EQ(h, 45);
}

TEST(FlowUtilityRoutinesTest, ColumnsRunsPixelsAndLinearSystems) {
  EXPECT_EQ(ColumnLetters(0), "A");
  EXPECT_EQ(ColumnLetters(25), "Z");
  // Letters count from A = 1 with no zero digit, so 26 is "AA" and not "BA". Two letters last up
  // to 26 + 676 - 1 = 701, and 702 is the first index with three.
  EXPECT_EQ(ColumnLetters(26), "AA");
  EXPECT_EQ(ColumnLetters(51), "AZ");
  EXPECT_EQ(ColumnLetters(676), "ZA");
  EXPECT_EQ(ColumnLetters(701), "ZZ");
  EXPECT_EQ(ColumnLetters(702), "AAA");
  EXPECT_EQ(ColumnLetters(16383), "XFD");
  // Adding one to this index would wrap to 0 in 32 bits; the result must still hold some letters.
  EXPECT_FALSE(ColumnLetters(0xFFFFFFFFu).empty());

  // Two entries with the flag set count as equal although 1 and 2 differ. In the other cases the
  // values decide, so 2 and 2 are equal even with different flags.
  EXPECT_FALSE(NotEqualNullable({1, true}, {2, true}));
  EXPECT_TRUE(NotEqualNullable({1, true}, {2, false}));
  EXPECT_FALSE(NotEqualNullable({2, true}, {2, false}));
  EXPECT_FALSE(NotEqualNullable({3, false}, {3, false}));

  RunLengthList runs;
  runs.Append(2, 3);
  // This run starts where the last one ends (2 + 3 = 5), so both merge into one of length 6,
  // stored negated. The next starts at 9 and not at 8, so it stays separate.
  runs.Append(5, 3);
  ASSERT_EQ(runs.Runs().size(), 1u);
  EXPECT_EQ(runs.Runs()[0], std::make_pair(2, -6));
  runs.Append(9, 1);
  ASSERT_EQ(runs.Runs().size(), 2u);
  EXPECT_EQ(runs.Runs()[1], std::make_pair(9, -1));

  EXPECT_EQ(PremultiplyPixel(0xFF336699u, 255), 0xFF336699u);
  EXPECT_EQ(PremultiplyPixel(0xFF336699u, 0), 0u);
  // All four bytes are scaled, alpha included: 255 * 128 / 255 = 128, or 0x80.
  EXPECT_EQ(PremultiplyPixel(0xFFFFFFFFu, 128), 0x80808080u);

  // 2x + y = 5, x - y = 1 gives x = 2, y = 1; the pivot row is swapped up.
  double rows[2][8] = {{1, -1, 1}, {2, 1, 5}};
  // The solution replaces the right-hand column of the same array, and the rows end up in the
  // order of the unknowns.
  ASSERT_TRUE(SolveLinearSystem(rows, 2));
  EXPECT_NEAR(rows[0][2], 2, 1e-12);
  EXPECT_NEAR(rows[1][2], 1, 1e-12);
  double singular[2][8] = {{1, 2, 3}, {2, 4, 6}};
  EXPECT_FALSE(SolveLinearSystem(singular, 2));
  // Eight unknowns need a ninth column for the right-hand side, which a row of eight lacks, so the
  // size is refused before the two rows are touched.
  EXPECT_FALSE(SolveLinearSystem(rows, 8));

  EXPECT_EQ(SumOfMagnitudes({1, -2, 3.5}), 6.5);
  // The current value counts from the start of the range: half of the span from 10 to 20 is 5. It
  // stops at the full span of 10, and a NaN step leaves it alone.
  ProgressRange progress{10, 20, 0};
  progress.Advance(0.5);
  EXPECT_EQ(progress.current, 5);
  progress.Advance(2);
  EXPECT_EQ(progress.current, 10);
  progress.Advance(std::nan(""));
  EXPECT_EQ(progress.current, 10);
}

TEST(FlowUtilityRoutinesTest, LengthsDateFormatsAndTags) {
  struct Case {
    const char* text;
    double points;
  };
  // The second argument is the number of points for one px or for a bare number, so "4" gives 8
  // here. Real units ignore it: 10 mm is 10 / 25.4 * 72. Blanks may stand around the number and
  // the unit, and text without a number gives 0.
  for (const Case c : {Case{"10mm", 28.346456692913385}, Case{"1cm", 28.346456692913385}, Case{"2in", 144},
                       Case{"3pt", 3}, Case{"1pc", 12}, Case{"1pi", 12}, Case{"4", 8}, Case{"4px", 8},
                       Case{"abc", 0}, Case{"", 0}, Case{" 1.5 in ", 108}})
    EXPECT_NEAR(ParseLengthToPoints(StringRef(c.text), 2), c.points, 1e-9) << c.text;

  EXPECT_EQ(IsDateFormat(StringRef("General"), true, true), 2);
  EXPECT_EQ(IsDateFormat(StringRef("yyyy-mm-dd"), false, true), 2);
  EXPECT_EQ(IsDateFormat(StringRef("[h]:mm:ss"), false, false), 2);
  // For a format that is not a date the last argument chooses the answer, 0 or 1. Letters such as
  // "a" and "y" alone do not make a date, so "Days" is not one.
  EXPECT_EQ(IsDateFormat(StringRef("0.00"), false, true), 0);
  EXPECT_EQ(IsDateFormat(StringRef("0.00"), false, false), 1);
  EXPECT_EQ(IsDateFormat(StringRef("Days"), false, false), 1);
  EXPECT_EQ(IsDateFormat(StringRef(""), false, false), 1);

  // Bit 0x8000 gives 1 even with 0x4000 beside it. Adding 0x4000 to 0x10000 changes the code from
  // 0 to 3, and no flags at all give 2, not 0.
  EXPECT_EQ(StyleFlagsToCode(0x8000 | 0x4000), 1);
  EXPECT_EQ(StyleFlagsToCode(0x4000 | 0x10000), 3);
  EXPECT_EQ(StyleFlagsToCode(0x10000), 0);
  EXPECT_EQ(StyleFlagsToCode(0), 2);

  EXPECT_TRUE(IsTableRowTag(StringRef("TR")));
  EXPECT_FALSE(IsTableRowTag(StringRef("TRx")));
  EXPECT_TRUE(IsTableCellTag(StringRef("TD")));
  EXPECT_TRUE(IsTableCellTag(StringRef("TH")));
  // Tags match in full and in upper case only: "td" fails, and so does "THead" although it starts
  // with "TH".
  EXPECT_FALSE(IsTableCellTag(StringRef("td")));
  EXPECT_FALSE(IsTableCellTag(StringRef("THead")));
}

TEST(FlowUtilityRoutinesTest, RunTextInAParagraphRange) {
  const StringRef run("abcdef");  // at offset 10 of its paragraph
  struct Case {
    UInt32 start, end;
    const char* part;
  };
  // The run covers offsets 10 to 16, with the end left out, and the range is clipped to it: 12..14
  // takes characters 2 and 3, 8..12 only the first two. A range that starts at 16, ends at 10 or
  // runs backwards gives an empty text.
  const Case cases[] = {{12, 14, "cd"}, {8, 12, "ab"}, {16, 20, ""}, {0, 100, "abcdef"},
                        {14, 12, ""},   {0, 10, ""},   {15, 16, "f"}};
  for (const Case& c : cases)
    EXPECT_EQ(RunTextInRange(run, 10, c.start, c.end).ToStdString(), c.part) << c.start << ".." << c.end;
  EXPECT_TRUE(RunTextInRange(StringRef(), 10, 0, 100).IsEmpty());
  // A run near the top of the offsets does not wrap round.
  EXPECT_EQ(RunTextInRange(run, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu).ToStdString(), "a");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
