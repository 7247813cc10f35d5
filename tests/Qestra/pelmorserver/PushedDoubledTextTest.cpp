// A box whose lines the file draws twice at one place (a copy hidden by a
// backdrop under each line and drawn again over it, or a shadow under the
// text), pushed down by the box above as it grows: both copies of every
// line go down together and the page shows the line as it did.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::FirstTextOid;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

constexpr int kPage = 300;
// The panel's lines: their baselines up the page, at x 30, 10 points.
const int kBaselines[] = {200, 186, 172};
const char* const kLines[] = {"Panel line one", "Panel line two", "Panel line three"};

// A 300 × 300 page: a heading in 18 points at (20, 260), and under it the
// panel's lines. `knockout`: each line drawn first in red, then on a pale
// backdrop of its own under a clip about it, drawn again in black (the red
// copy hidden). Otherwise each line drawn in gray 0.5 points to the right
// and down, then in black over it.
std::string PanelPage(bool knockout) {
  std::string content = "BT /F1 18 Tf 20 260 Td (Heading) Tj ET\n";
  if (knockout) {
    content += "BT 1 0 0 rg /F1 10 Tf";
    for (size_t i = 0; i < 3; ++i) {
      content += " 1 0 0 1 30 " + std::to_string(kBaselines[i]) + " Tm (" + kLines[i] + ") Tj";
    }
    content += " ET\n";
    for (size_t i = 0; i < 3; ++i) {
      const std::string box = "28 " + std::to_string(kBaselines[i] - 3) + " 100 12 re";
      content += "q " + box + " W n 0.85 0.93 1 rg " + box + " f BT 0 0 0 rg /F1 10 Tf 30 " +
                 std::to_string(kBaselines[i]) + " Td (" + kLines[i] + ") Tj ET Q\n";
    }
  } else {
    for (size_t i = 0; i < 3; ++i) {
      const int y = kBaselines[i];
      content += "BT /F1 10 Tf 0.5 0.5 0.5 rg 1 0 0 1 30.5 " + std::to_string(y) + ".0 Tm -0.5 Ts (" + kLines[i] +
                 ") Tj 0 Ts 0 0 0 rg 1 0 0 1 30 " + std::to_string(y) + " Tm (" + kLines[i] + ") Tj ET\n";
    }
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R >> >> >>",
                  Stream(content), HelveticaFont()});
}

// The ink of the band of a line whose baseline stands `base` points up the
// page, from x 25 to 140: how much darker than white (black), and how many
// pixels are gray (the shadow's) or red (the hidden copy's).
struct Ink {
  long dark = 0;
  int gray = 0, red = 0;
};
Ink BandInk(const testing::RenderedPage& page, double base) {
  Ink ink;
  const int top = int(std::lround(kPage - (base + 10))), bottom = int(std::lround(kPage - (base - 4)));
  for (int y = std::max(top, 0); y < std::min(bottom, kPage); ++y) {
    for (int x = 25; x < 140; ++x) {
      const unsigned c = page.RGB(x, y);
      const int r = int(c >> 16), g = int((c >> 8) & 0xff), b = int(c & 0xff);
      ink.dark += 255 - std::min({r, g, b});
      if (std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 70 && r < 200) ++ink.gray;
      if (r > 180 && g < 120 && b < 120) ++ink.red;
    }
  }
  return ink;
}

// Set Font Size 1.5 times on the heading pushes the panel down: the answer
// names the move, every line shows at its new place with the ink it had
// (black over its backdrop, or over its shadow), no red copy shows through
// anywhere, and nothing is left at the panel's old place below the moved
// lines' reach.
TEST_F(ServerTest, APushedPanelTakesBothCopiesOfEachLineAlong) {
  const struct {
    const char* name;
    bool knockout;
  } cases[] = {{"each line drawn again on its own backdrop", true}, {"each line over a gray shadow", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = PanelPage(c.knockout);
    const std::string in = WriteTemp("pushed_doubled_in.pdf", pdf);
    const std::string out = WriteTemp("pushed_doubled_out.pdf", "");
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string heading = FirstTextOid(list[1]);
    ASSERT_FALSE(heading.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name=\"Set Font Size\" OID=\"" + heading +
                                                       "\" Pos=\"0\" GlyphCount=\"7\"><FontSize>27</FontSize>"
                                                       "</Command><Command Name=\"SavePDF\"><File>" +
                                                       out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::string moved = " moved down by ";
    const size_t at = run.results.find(moved);
    ASSERT_NE(at, std::string::npos) << run.results;
    const double by = std::atof(run.results.c_str() + at + moved.size());
    ASSERT_GT(by, 4.0) << run.results;
    ASSERT_LT(by, 20.0) << run.results;

    const testing::RenderedPage before = testing::RenderFirstPage(pdf);
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(kPage - 1, kPage - 1) && after.Inside(kPage - 1, kPage - 1));
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(kLines[i]);
      const Ink was = BandInk(before, kBaselines[i]);
      const Ink now = BandInk(after, kBaselines[i] - by);
      ASSERT_GT(was.dark, 20000);
      EXPECT_NEAR(double(now.dark), double(was.dark), 0.08 * double(was.dark));
      EXPECT_EQ(was.red, 0);
      EXPECT_EQ(now.red, 0);
      if (!c.knockout) {
        ASSERT_GT(was.gray, 20);
        EXPECT_NEAR(now.gray, was.gray, was.gray / 4 + 4);
      }
    }
    // Below the last line's new foot the page is white again.
    EXPECT_EQ(BandInk(after, kBaselines[2] - by - 14).dark, 0);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
