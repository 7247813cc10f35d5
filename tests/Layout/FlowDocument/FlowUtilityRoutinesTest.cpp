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

TEST(FlowUtilityRoutinesTest, SeriesRanges) {
  const std::map<int, double> values = {{0, 0}, {1, -1}, {2, 5}, {3, 2}};
  EXPECT_EQ(MaxSeriesValue(values), 5);
  EXPECT_EQ(MinSeriesValue(values, true), 2);
  EXPECT_EQ(MinSeriesValue(values, false), -1);
  EXPECT_EQ(MinSeriesValue(std::map<int, double>{{0, 0}, {1, -1}}, true), std::numeric_limits<double>::max());
  EXPECT_EQ(MaxSeriesValue(std::map<int, double>{}), 0);
  EXPECT_EQ(MinSeriesValue(std::map<int, double>{}, false), std::numeric_limits<double>::max());
}

TEST(FlowUtilityRoutinesTest, VectorAngles) {
  struct Case {
    double x, y, angle;
  } cases[] = {{1, 0, 0}, {0, 1, M_PI / 2}, {-1, 0, M_PI}, {0, -1, 3 * M_PI / 2}, {1, 1, M_PI / 4}, {0, 0, 0}};
  for (const Case& c : cases) EXPECT_NEAR(VectorAngle(c.x, c.y), c.angle, 1e-12) << c.x << "," << c.y;
  EXPECT_EQ(VectorAngle(NAN, 1), 0);
}

TEST(FlowUtilityRoutinesTest, WordsKeywordsAndColours) {
  std::string cinq = "cinq", neuf = "neuf", dixneuf = "dix-neuf", six = "six";
  AdjustFrenchOrdinalStem(cinq, 5);
  AdjustFrenchOrdinalStem(neuf, 9);
  AdjustFrenchOrdinalStem(dixneuf, 19);
  AdjustFrenchOrdinalStem(six, 6);
  EXPECT_EQ(cinq, "cinqu");
  EXPECT_EQ(neuf, "neuv");
  EXPECT_EQ(dixneuf, "dix-neuv");
  EXPECT_EQ(six, "six");
  std::string scratch;
  EXPECT_EQ(NormaliseCSSKeyword(StringRef(" \tBold\n"), scratch).ToStdString(), "bold");
  AutoTextColor automatic{0, true};
  EXPECT_EQ(automatic.Resolve(0x00000000), 0xFF000000u);
  EXPECT_EQ(automatic.Resolve(0xFF202020), 0xFFFFFFFFu);
  EXPECT_EQ(automatic.Resolve(0xFF404040), 0xFF000000u);
  EXPECT_EQ((AutoTextColor{0xFF123456, false}).Resolve(0xFF000000), 0xFF123456u);
}

// Records path calls as text.
class PathLog : public NullContentStream {
public:
  std::string calls;
  void MoveBy(Int32 dx, Int32 dy) override { calls += std::string("M") + std::to_string(dx) + "," + std::to_string(dy) + " "; }
  void LineBy(Int32 dx, Int32 dy) override { calls += std::string("L") + std::to_string(dx) + "," + std::to_string(dy) + " "; }
  void CurveBy(const CubicSegment& s) override {
    calls += std::string("C") + std::to_string(s.c1x) + "," + std::to_string(s.c1y) + "," + std::to_string(s.c2x) + "," +
             std::to_string(s.c2y) + "," + std::to_string(s.x) + "," + std::to_string(s.y) + " ";
  }
  void ClosePath() override { calls += "Z "; }
};

TEST(SVGPathParserTest, CommandsBecomeRelativeCalls) {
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
    PathLog log;
    SVGParseImpl parser(log);
    EXPECT_TRUE(parser.Parse(StringRef(c.d))) << c.d;
    EXPECT_EQ(log.calls, c.calls) << c.d;
  }
}

TEST(SVGPathParserTest, UnsupportedCommandsDropTheShapeWithAWarning) {
  for (const char* d : {"M0 0 A5 5 0 0 1 10 10", "M0 0 Q1 1 2 2", "M0 0 X1"}) {
    PathLog out;
    ConversionRunInfo log;
    EXPECT_FALSE(DrawSvgPath(StringRef(d), out, 1, 1, &log)) << d;
    EXPECT_EQ(out.calls, "") << d;
    ASSERT_EQ(log.Warnings().size(), 1u) << d;
    EXPECT_NE(log.Warnings()[0].find("unsupported path command"), std::string::npos);
  }
}

TEST(ImageFillRoutinesTest, TilesCropAndRotation) {
  ImageFill p;
  SetImageTiles(p, -3, 2, true, false);
  EXPECT_NE(p.flags & ImageFill::kTiles, 0u);
  EXPECT_EQ(p.tiles_x, -3);
  EXPECT_EQ(p.tiles_y, 2);
  EXPECT_TRUE(ImageTilesMirrored(p));
  EXPECT_EQ(ImageTilesAcross(p), 3);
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
  const Case cases[] = {
      {0.25f, 0, 0.25f, 0, 200, 50, 10 - 50, 20},
      {0.5f, 0, 0.5f, 0.5f, 100, 50, 10 - 50, 20 - 25},
      {0.7f, 0.1f, 0.4f, 0.1f, 100, 50, 10 - 70, 20 - 5},
      {0, 0.2f, 0, 0.3f, 100, 100, 10, 20 - 30},
  };
  for (const Case& c : cases) {
    ImageFill q;
    q.width = 4000;
    q.height = 2000;
    q.flags = ImageFill::kCrop;
    q.crop[0] = c.left, q.crop[1] = c.top, q.crop[2] = c.right, q.crop[3] = c.bottom;
    const ImageSize s = ImageFullSize(q);
    EXPECT_NEAR(s.width, c.width, 1e-4) << c.left << " " << c.right;
    EXPECT_NEAR(s.height, c.height, 1e-4) << c.top << " " << c.bottom;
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
  SetImageRotation3D(r, 0, 0, 90);
  Common::Matrix2D m = ImageTransform2D(r, false);
  EXPECT_NEAR(m.a, 0, 1e-12);
  EXPECT_NEAR(m.b, 1, 1e-12);
  EXPECT_NEAR(m.c, -1, 1e-12);
  m = ImageTransform2D(r, true);
  EXPECT_NEAR(m.b, -1, 1e-12);
  SetImageRotation3D(r, 0, 60, 0);
  m = ImageTransform2D(r, false);
  EXPECT_NEAR(m.a, 0.5, 1e-12);
  EXPECT_NEAR(m.d, 1, 1e-12);
  SetImageRotation3D(r, std::numeric_limits<double>::quiet_NaN(), 0, 0);
  EXPECT_EQ(ImageTransform2D(r, false), Common::Matrix2D::Identity());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
