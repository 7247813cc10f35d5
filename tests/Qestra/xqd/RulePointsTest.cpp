// The page's rule points gathered from its drawn lines: once, stroked
// straight two-point subpaths only, with their cancellations kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

class RulePoints : public test::XqdPageTest {
protected:
  void Open(const std::string& content) {
    OpenBytes("xqd_rule_points.pdf",
              test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R >>",
                             test::Stream(content)}), false);
  }
  void TearDown() override {
    test::XqdPageTest::TearDown();
    std::remove(path.c_str());
  }
  std::vector<float> Points() {
    int count = 0;
    const float* xy = xqPageRulePoints(page, &count);
    return xy ? std::vector<float>(xy, xy + 2 * count) : std::vector<float>();
  }
};

TEST_F(RulePoints, DrawnLinesAreGatheredOnceAndKeepTheirCancellations) {
  Open(
      "100 100 m 100 300 l S\n"                    // a stroked line
      "q 2 0 0 2 0 0 cm 50 200 m 150 200 l S Q\n"  // one drawn under a scaling, in page space
      "200 100 m 200 300 l f\n"                    // filled: no line
      "300 100 m 300 200 l 350 200 l S\n"          // a polyline
      "400 100 m 420 150 440 150 460 100 c S\n"    // a curve
      "10 10 100 100 re S\n"                       // a rectangle
      "500 100 m 500 300 l W n\n"                  // a clip
      "520 100 m 520 300 l h 540 100 m 540 300 l B\n");  // two closed lines, filled and stroked
  EXPECT_TRUE(Points().empty()) << "nothing before the gathering";
  EXPECT_EQ(xqPageGatherRulePoints(page), 8);
  const std::vector<float> expected = {100, 100, 100, 300, 100, 400, 300, 400,
                                       520, 100, 520, 300, 540, 100, 540, 300};
  EXPECT_EQ(Points(), expected);
  xqPageCancelRulePoint(page, 2);
  EXPECT_EQ(xqPageGatherRulePoints(page), 8);
  const std::vector<float> after = Points();
  EXPECT_FLOAT_EQ(after[4], -1000000);
  EXPECT_FLOAT_EQ(after[5], -1000000);
  EXPECT_FLOAT_EQ(after[6], 300);
  // Points given by the caller stand too.
  const float xy[] = {1, 2, 3, 4};
  xqPageSetRulePoints(page, xy, 2);
  EXPECT_EQ(xqPageGatherRulePoints(page), 2);
  EXPECT_EQ(xqPageGatherRulePoints(nullptr), 0);
}

TEST_F(RulePoints, AHostilePageOfLinesKeepsTenThousand) {
  std::string content;
  for (int i = 0; i < 12000; ++i) content += std::to_string(i % 600) + " 0 m " + std::to_string(i % 600) + " 700 l ";
  content += "S\n";
  Open(content);
  EXPECT_EQ(xqPageGatherRulePoints(page), 20000);
}

}  // namespace
}  // namespace kyv::Qestra
