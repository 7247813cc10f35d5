// Path objects read as lines: the line tests, straightness, points, the
// box widened by the stroke, containment, and the outline the path
// analysis measures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathstats.h"
#include "Qestra/xqd/xqpathlines.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;

class PathLinesTest : public test::XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    const std::string content =
        "0 0 0 RG 2 w 10 10 m 110 10 l S\n"          // a horizontal rule
        "10 20 m 60 70 l 110 120 l S\n"              // straight, in two pieces
        "10 200 m 50 240 l 90 200 l S\n"             // a zigzag
        "200 200 m 250 250 300 200 350 260 c S\n"   // a curve
        "400 10 m 400 300 l S\n"                     // a vertical rule
        "0 0 1 rg 20 400 40 30 re f\n";              // a filled rectangle: two directions
    path = WriteTemp("xqd_path_lines.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Contents 4 0 R >>",
                              Stream(content)}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) paths.push_back(v);
    }
    ASSERT_EQ(paths.size(), 6u);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQVisual*> paths;
};

TEST_F(PathLinesTest, LinesAndStraightPathsAreToldApart) {
  struct Case {
    bool line, horizontal, vertical, straight;
  };
  const Case cases[6] = {{true, true, false, true},  {false, false, false, true}, {false, false, false, false},
                         {false, false, false, false}, {true, false, true, true}, {false, false, false, false}};
  for (size_t i = 0; i < 6; ++i) {
    XQPoint a{}, b{};
    EXPECT_EQ(xqPathGetLine(paths[i], &a, &b), cases[i].line) << i;
    EXPECT_EQ(xqPathIsHorizontalLine(paths[i]), cases[i].horizontal) << i;
    EXPECT_EQ(xqPathIsVerticalLine(paths[i]), cases[i].vertical) << i;
    EXPECT_EQ(xqPathIsStraight(paths[i]), cases[i].straight) << i;
  }
  XQPoint a{}, b{};
  ASSERT_TRUE(xqPathGetLine(paths[0], &a, &b));
  EXPECT_FLOAT_EQ(a.x, 10);
  EXPECT_FLOAT_EQ(b.x, 110);
  EXPECT_FALSE(xqPathIsStraight(nullptr));
  EXPECT_EQ(xqPathCountSegs(paths[1]), 3);
  int n = 0;
  XQPoint* points = xqPathGetPoints(paths[3], &n);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(n, 4);  // the move and the curve's three
  EXPECT_FLOAT_EQ(points[3].x, 350);
  std::free(points);
}

TEST_F(PathLinesTest, AStrokedBoxTakesHalfTheWidthAndAFilledOneNone) {
  XQRect r{};
  xqPathComputeBBox(&r, paths[0]);
  EXPECT_NEAR(r.top, 11, 1e-3);
  EXPECT_NEAR(r.bottom, 9, 1e-3);
  EXPECT_NEAR(r.left, 10, 1e-3);
  EXPECT_NEAR(r.right, 110, 1e-3);
  xqPathComputeBBox(&r, paths[5]);
  EXPECT_NEAR(r.left, 20, 1e-3);
  EXPECT_NEAR(r.top, 430, 1e-3);
  XQRect s{};
  const XQPoint p{0, 0}, q{0, 10};
  xqPathSegStrokeBox(&p, &q, 2, &s);
  EXPECT_NEAR(s.left, -2, 1e-4);
  EXPECT_NEAR(s.right, 2, 1e-4);
  xqPathSegStrokeBox(nullptr, &q, 2, &s);
  EXPECT_EQ(s.top, 0);
  EXPECT_EQ(s.right, 0);
}

// A rule read under a scaling matrix keeps its width in that matrix's
// units: measured on the page (its box widened by the stroke, the page's
// stroke bounds, its width as asked) it is as wide as it paints, as an
// unscaled rule of that width is. The box widens by half a point at least.
TEST_F(PathLinesTest, ARuleUnderAScalingMatrixIsMeasuredInPagePoints) {
  const struct {
    const char* what;
    const char* content;  // one level rule from x 10 to 110 at y 10
    float width;          // on the page
    float across;         // how thick it stands across its length
    float box;            // the height of its box widened by the stroke (half a point each way at least)
  } cases[] = {
      {"unscaled", "2 w 10 10 m 110 10 l S\n", 2, 2, 2},
      {"a tenth, 20 w", "q 0.1 0 0 0.1 0 0 cm 20 w 100 100 m 1100 100 l S Q\n", 2, 2, 2},
      {"ten times, 0.2 w", "q 10 0 0 10 0 0 cm 0.2 w 1 1 m 11 1 l S Q\n", 2, 2, 2},
      {"a tenth, 5 w", "q 0.1 0 0 0.1 0 0 cm 5 w 100 100 m 1100 100 l S Q\n", 0.5f, 0.5f, 1},
      {"unscaled 0.5 w", "0.5 w 10 10 m 110 10 l S\n", 0.5f, 0.5f, 1},
      // Squeezed to a tenth of its height only: a level rule is as thick as
      // that tenth makes it, and its boxes no taller.
      {"a tenth upright, 20 w", "q 1 0 0 0.1 0 0 cm 20 w 10 100 m 110 100 l S Q\n", 20 * 0.31622777f, 2, 2},
      // Squeezed along its length only: as thick as it was drawn.
      {"a tenth across, 20 w", "q 0.1 0 0 1 0 0 cm 20 w 100 10 m 1100 10 l S Q\n", 20 * 0.31622777f, 20, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = WriteTemp("xqd_path_scaled.pdf",
                                       MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Contents 4 0 R >>",
                                                Stream(c.content)}));
    XQDoc* d = xqDocOpen(file.c_str());
    ASSERT_NE(d, nullptr);
    XQPage* pg = xqDocGetPage(d, 0);
    ASSERT_NE(pg, nullptr);
    ASSERT_EQ(xqPageLoadContent(pg), 0);
    XQVisual* rule = nullptr;
    for (XQVisual* v = xqPageFirstVisual(pg); v && !rule; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) rule = v;
    }
    ASSERT_NE(rule, nullptr);
    EXPECT_NEAR(xqPathPageLineWidth(rule), c.width, 1e-3);
    EXPECT_NEAR(xqVisLineWidth(rule), c.width, 1e-3);
    EXPECT_NEAR(xqPathPageLineWidthAcross(rule, 100, 0), c.across, 1e-3);
    // As read, the box is the painted one.
    EXPECT_NEAR(rule->bbox.top - rule->bbox.bottom, c.across, 1e-3);
    XQRect r{};
    xqPathComputeBBox(&r, rule);
    EXPECT_NEAR(r.top - r.bottom, c.box, 1e-3);
    EXPECT_NEAR(r.left, 10, 1e-3);
    XQRect stroke{};
    ASSERT_TRUE(xqPageGetStrokeBounds(pg, &stroke));
    EXPECT_NEAR(stroke.top - stroke.bottom, c.across, 1e-3);
    xqPageRelease(pg);
    xqDocFree(d);
  }
}

// A stroked path's box reaches past its outline as far as its pen does
// under its matrix, each way on its own: a frame squeezed to a tenth of its
// height is widened 10 across and 1 up, a level rule turned a quarter and
// squeezed along its length stands 20 wide and no longer than it runs (the
// page's stroke bounds take the pen about its ends too). A uniform scale
// widens by the scaled half width, as before.
TEST_F(PathLinesTest, AStrokedPathsBoxReachesAsFarAsItsPenDoesUnderItsMatrix) {
  const struct {
    const char* what;
    const char* content;
    XQRect box;     // top, left, bottom, right
    XQRect stroke;  // the page's stroke bounds: the pen's reach about every point
  } cases[] = {
      {"frame squeezed to a tenth of its height", "q 1 0 0 0.1 0 0 cm 20 w 10 100 100 200 re S Q\n",
       XQRect{31, 0, 9, 120}, XQRect{31, 0, 9, 120}},
      {"level rule turned and squeezed along", "q 0 0.1 -1 0 200 0 cm 20 w 100 50 m 1100 50 l S Q\n",
       XQRect{110, 140, 10, 160}, XQRect{111, 140, 9, 160}},
      {"rule scaled by half", "q 0.5 0 0 0.5 0 0 cm 4 w 20 20 m 220 20 l S Q\n", XQRect{11, 10, 9, 110},
       XQRect{11, 9, 9, 111}},
      {"frame scaled by half", "q 0.5 0 0 0.5 0 0 cm 4 w 20 20 200 40 re S Q\n", XQRect{31, 9, 9, 111},
       XQRect{31, 9, 9, 111}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = WriteTemp("xqd_path_pen.pdf",
                                       MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Contents 4 0 R >>",
                                                Stream(c.content)}));
    XQDoc* d = xqDocOpen(file.c_str());
    ASSERT_NE(d, nullptr);
    XQPage* pg = xqDocGetPage(d, 0);
    ASSERT_NE(pg, nullptr);
    ASSERT_EQ(xqPageLoadContent(pg), 0);
    XQVisual* v = nullptr;
    for (XQVisual* at = xqPageFirstVisual(pg); at && !v; at = xqVisNextInOrder(at)) {
      if (at->type == XQ_VIS_PATH) v = at;
    }
    ASSERT_NE(v, nullptr);
    XQRect r{};
    xqPathComputeBBox(&r, v);
    EXPECT_NEAR(r.top, c.box.top, 1e-3);
    EXPECT_NEAR(r.left, c.box.left, 1e-3);
    EXPECT_NEAR(r.bottom, c.box.bottom, 1e-3);
    EXPECT_NEAR(r.right, c.box.right, 1e-3);
    XQRect stroke{};
    ASSERT_TRUE(xqPageGetStrokeBounds(pg, &stroke));
    EXPECT_NEAR(stroke.top, c.stroke.top, 1e-3);
    EXPECT_NEAR(stroke.left, c.stroke.left, 1e-3);
    EXPECT_NEAR(stroke.bottom, c.stroke.bottom, 1e-3);
    EXPECT_NEAR(stroke.right, c.stroke.right, 1e-3);
    xqPageRelease(pg);
    xqDocFree(d);
  }
}

TEST_F(PathLinesTest, ContainmentAllowsHalfAUnitAndTurnsThePoints) {
  EXPECT_TRUE(xqPathInsideRect(XQRect{10.4f, 9.6f, 9.6f, 110.4f}, paths[0], 0));
  EXPECT_FALSE(xqPathInsideRect(XQRect{10, 11, 9, 110}, paths[0], 0));
  // The vertical rule turned by -90 degrees lies along y = -400.
  EXPECT_TRUE(xqPathInsideRect(XQRect{-399, 10, -401, 300}, paths[4], 90));
  const XQVisual* both[2] = {paths[0], paths[4]};
  EXPECT_TRUE(xqPathsInsideRect(XQRect{500, 0, 0, 500}, both, 2, 0));
  EXPECT_FALSE(xqPathsInsideRect(XQRect{200, 0, 0, 200}, both, 2, 0));
}

// The outline the path analysis measures holds what the path draws: a
// move starts nothing until a piece is drawn from it, so the moves a
// converter leaves at the sides of a border it does not draw are not in
// it, and a subpath a curve opens begins at its move. The engine's own
// operators (a rectangle by two corners, a circle by its centre and
// radius) are measured and take their points, so what follows reads its
// own. A path whose points run short is said to be read in part.
TEST(PathStatisticsTest, TheOutlineHoldsWhatThePathDraws) {
  const struct {
    const char* name;
    std::vector<uint8_t> ops;
    std::vector<XQPoint> points;
    XQRect box;  // top, left, bottom, right
    bool drawn, whole;
    int lines, curves;
  } cases[] = {
      {"a rule and the moves of the sides it does not draw",
       {kXQPathMove, kXQPathLine, kXQPathMove, kXQPathMove, kXQPathMove, kXQPathMove},
       {{72, 69}, {540, 69}, {540, 50}, {72, 69}, {72, 50}, {540, 50}},
       {69, 72, 69, 540}, true, true, 1, 0},
      {"a first move another move follows", {kXQPathMove, kXQPathMove, kXQPathLine}, {{0, 0}, {10, 10}, {20, 12}},
       {12, 10, 10, 20}, true, true, 1, 0},
      {"a subpath a curve opens",
       {kXQPathMove, kXQPathLine, kXQPathMove, kXQPathCurve},
       {{10, 10}, {20, 10}, {50, 40}, {60, 45}, {70, 45}, {80, 42}},
       {45, 10, 10, 80}, true, true, 1, 1},
      {"a rectangle, a circle and a line after them",
       {kXQPathRectangle, kXQPathCircle, kXQPathMove, kXQPathLine},
       {{100, 100}, {120, 130}, {200, 50}, {5, 0}, {300, 300}, {310, 300}},
       {300, 100, 45, 310}, true, true, 1, 0},
      {"points running short", {kXQPathMove, kXQPathLine, kXQPathLine}, {{10, 10}, {20, 30}}, {30, 10, 10, 20}, true,
       false, 1, 0},
      {"moves only", {kXQPathMove, kXQPathMove}, {{10, 10}, {20, 30}}, {}, false, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> ops = c.ops;
    std::vector<XQPoint> points = c.points;
    XQPathVisual path{};
    path.header.type = XQ_VIS_PATH;
    path.ops = ops.data();
    path.points = points.data();
    path.opCount = int32_t(ops.size());
    path.pointCount = int32_t(points.size());
    XQPathStats stats;
    pathStatistics(&path, &stats);
    EXPECT_EQ(stats.drawn, c.drawn);
    EXPECT_EQ(stats.whole, c.whole);
    EXPECT_EQ(stats.lines, c.lines);
    EXPECT_EQ(stats.curves, c.curves);
    if (c.drawn) {
      EXPECT_FLOAT_EQ(stats.box.top, c.box.top);
      EXPECT_FLOAT_EQ(stats.box.left, c.box.left);
      EXPECT_FLOAT_EQ(stats.box.bottom, c.box.bottom);
      EXPECT_FLOAT_EQ(stats.box.right, c.box.right);
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra
