// Rules of painting a path: the fill of a path both filled and stroked
// under a see-through stroke, and the widths of thin lines. Small pages
// made here, 100 pt at 72 dpi (one pixel a point, row 0 at the top).
#include <gtest/gtest.h>

#include <string>

#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using testing::OnePage;
using testing::RenderFirstPage;

TEST(PaintRulesTest, SeeThroughStrokeKnocksOutTheFillUnderIt) {
  // A red square filled and stroked in blue 10 wide: the stroke's inner
  // half lies over the fill, its outer half over the white page.
  struct Case {
    const char* state;
    unsigned inner, outer;  // the stroke's colour over the fill and over the page
  };
  const Case cases[] = {
      {"<< /CA 1 >>", 0x0000FF, 0x0000FF},
      {"<< /CA 0.5 >>", 0x8080FF, 0x8080FF},  // blue over white on both sides
      {"<< /CA 0.5 /ca 0 >>", 0x8080FF, 0x8080FF},  // no fill to knock out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string pdf = OnePage("/GS gs 1 0 0 rg 0 0 1 RG 10 w 20 20 60 60 re B",
                                    std::string("<< /ExtGState << /GS ") + c.state + " >> >>");
    const testing::RenderedPage r = RenderFirstPage(pdf);
    EXPECT_TRUE(r.Near(50, 50, std::string(c.state).find("/ca 0") != std::string::npos ? 0xFFFFFFu : 0xFF0000u, 2));
    EXPECT_TRUE(r.Near(50, 77, c.inner, 3));  // inside the square, under the stroke
    EXPECT_TRUE(r.Near(50, 83, c.outer, 3));  // outside the square, under the stroke
  }
  // With a fill in one colour and an opaque stroke nothing changes.
  const testing::RenderedPage r = RenderFirstPage(OnePage("1 0 0 rg 0 0 1 RG 10 w 20 20 60 60 re b", "<< >>"));
  EXPECT_TRUE(r.Near(50, 77, 0x0000FFu, 2));
  EXPECT_TRUE(r.Near(50, 50, 0xFF0000u, 2));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
