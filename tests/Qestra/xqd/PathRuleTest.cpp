// Thick rules stroked under a turned mirror are read as the rectangles they
// paint; other strokes stay strokes, and the page's rule points still see
// the lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathrule.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

class PathRule : public test::XqdPageTest {
protected:
  void Open(const std::string& content) {
    OpenBytes("xqd_path_rule.pdf",
              test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R >>",
                             test::Stream(content)}));
  }
  void TearDown() override {
    test::XqdPageTest::TearDown();
    std::remove(path.c_str());
  }
  std::vector<XQPathVisual*> Paths() {
    std::vector<XQPathVisual*> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) out.push_back(reinterpret_cast<XQPathVisual*>(v));
    }
    return out;
  }
};

TEST_F(PathRule, ARuleUnderATurnedMirrorIsReadAsItsRectangle) {
  Open("q 0 1 1 0 50 50 cm 2 w 1 0 0 RG 0 0 1 rg 0 0 m 100 0 l S Q\n");
  std::vector<XQPathVisual*> paths = Paths();
  ASSERT_EQ(paths.size(), 1u);
  XQPathVisual* p = paths[0];
  EXPECT_EQ(xqPathGetPaintOp(&p->header), 6);
  ASSERT_EQ(p->pointCount, 5);
  const float expected[5][2] = {{49, 50}, {51, 50}, {51, 150}, {49, 150}, {49, 50}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(p->points[i].x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(p->points[i].y, expected[i][1], 1e-3) << i;
  }
  // Filled with the red it was stroked with.
  EXPECT_EQ(xqColourNear(page, &p->fillColour, 255, 0, 0), 1);
  EXPECT_EQ(xqColourNear(page, &p->strokeColour, 0, 0, 255), 1);
  EXPECT_NEAR(p->header.bbox.left, 49, 1e-3);
  EXPECT_NEAR(p->header.bbox.right, 51, 1e-3);
  EXPECT_NEAR(p->header.bbox.bottom, 50, 1e-3);
  EXPECT_NEAR(p->header.bbox.top, 150, 1e-3);
  // The rule points still hold the line it was drawn as.
  ASSERT_EQ(xqPageGatherRulePoints(page), 2);
  int count = 0;
  const float* xy = xqPageRulePoints(page, &count);
  ASSERT_EQ(count, 2);
  const std::vector<float> line(xy, xy + 4);
  const std::vector<float> want = {50, 50, 50, 150};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(line[size_t(i)], want[size_t(i)], 1e-3) << i;
}

TEST_F(PathRule, OtherStrokesStayStrokes) {
  Open("2 w 0 0 m 100 0 l S\n"                                    // upright
       "q 1 0 0 -1 0 792 cm 2 w 0 0 m 100 0 l S Q\n"              // a plain mirror
       "q 0 1 1 0 0 0 cm 2 w 0 0 m 100 50 l S Q\n"                // diagonal
       "q 0 1 1 0 0 0 cm 2 w 1 J 0 0 m 100 0 l S Q\n"             // round caps
       "q 0 1 1 0 0 0 cm 0 w 0 0 m 100 0 l S Q\n"                 // no width
       "q 0 1 1 0 0 0 cm 2 w 0 0 m 100 0 l 200 0 l S Q\n"         // a polyline
       "q 0 1 1 0 0 0 cm 2 w 0 0 m 100 0 l f Q\n"                 // filled
       "q 0 1 1 0 0 0 cm 2 w 5 5 m 5 5 l S Q\n");                 // no length
  std::vector<XQPathVisual*> paths = Paths();
  ASSERT_EQ(paths.size(), 8u);
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i]->ruleConverted, 0) << i;
    EXPECT_NE(xqPathGetPaintOp(&paths[i]->header), 6) << i;
  }
  // Called again by hand on the upright stroke: nothing changes.
  const XQMatrix identity{1, 0, 0, 1, 0, 0};
  EXPECT_FALSE(xqPathStrokeToRect(page, &paths[0]->header, identity, 2, 0));
  EXPECT_EQ(paths[0]->pointCount, 2);
  EXPECT_FALSE(xqPathStrokeToRect(page, nullptr, identity, 2, 0));
}

// The red channel at page point (x, y) of the 600 x 800 page drawn at
// 72 dpi, or -1.
int RedAt(const std::string& pdf, int x, int y) {
  const std::string base = pdf + ".px";
  if (std::system(("pdftoppm -q -r 72 -singlefile " + test::ShellQuote(pdf) + " " + test::ShellQuote(base)).c_str()) != 0) return -1;
  const std::string image = test::ReadAll(base + ".ppm");
  if (image.size() < 600u * 800u * 3u) return -1;
  const size_t at = image.size() - 600u * 800u * 3u + (size_t(800 - y) * 600 + size_t(x)) * 3;
  return static_cast<unsigned char>(image[at]) * 1000 + static_cast<unsigned char>(image[at + 1]);
}

TEST_F(PathRule, AMovedRuleIsSavedAsTheRectangleItPainted) {
  if (!test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  Open("q 0 1 1 0 50 50 cm 4 w 1 0 0 RG 0 0 1 rg 0 0 m 100 0 l S Q\n");
  std::vector<XQPathVisual*> paths = Paths();
  ASSERT_EQ(paths.size(), 1u);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddObject(sel, page, &paths[0]->header), 0);
  const XQRect from{0, 0, 0, 0}, to{0, 100, 0, 100};
  ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
  xqSelectFree(sel);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_rule_moved.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // Red (255, 0) where the rule went, white where it was.
  EXPECT_EQ(RedAt(out, 150, 100), 255000);
  EXPECT_EQ(RedAt(out, 50, 100), 255255);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
