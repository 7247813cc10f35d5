// A note names a text box by where its text begins. A box turned off the
// upright is named by a point on the box: the first glyph's corner, not the
// left of the page's glyphs and the top of them, which for a turned line
// run on past its frame lies far off the box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ServerTest;
using test::WriteTemp;

class TurnedBoxNamesTest : public ServerTest {};

TEST_F(TurnedBoxNamesTest, ATurnedBoxIsNamedByAPointOnIt) {
  struct Case {
    const char* what;
    double degrees;
    double slant = 0;  // of an oblique face: its glyphs' tops lean right
  };
  const Case cases[] = {
      {"turned 45 degrees", 45}, {"turned 90 degrees", 90}, {"upright", 0}, {"slanted as an oblique face", 0, 0.3}};
  // DRAFT in Courier 90 from (200, 150): 270 points along its baseline.
  const double size = 90, run = 5 * 0.6 * size, x0 = 200, y0 = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double a = c.degrees * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    char tm[160];
    std::snprintf(tm, sizeof tm, "BT /F1 90 Tf %.4f %.4f %.4f %.4f %g %g Tm (DRAFT) Tj ET\n", ca, sa, c.slant - sa, ca,
                  x0, y0);
    const std::string in = WriteTemp("turned_box_names.pdf", OnePagePdf(tm, CourierFont()));
    const auto [run_, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>DRAFT"
        "</Text></From><To><Text>CONFIDENTIAL AND MORE</Text></To></Replace></Command>",
        in));
    std::remove(in.c_str());
    ASSERT_EQ(r.size(), 2u) << run_.results;
    // Every box named lies where DRAFT's glyphs stood: along the baseline
    // between its ends, and between its descent and the glyphs' top.
    const std::regex at("text box at (-?[0-9]+), (-?[0-9]+)");
    int named = 0;
    for (const std::string& note : test::DetailsStartingWith(r[1], {""})) {
      for (std::sregex_iterator m(note.begin(), note.end(), at), end; m != end; ++m) {
        const double x = std::stod((*m)[1]) - x0, y = std::stod((*m)[2]) - y0;
        const double along = x * ca + y * sa, up = -x * sa + y * ca;
        // A slanted glyph's foot leans left of its origin by its descent.
        EXPECT_GE(along, -2 - c.slant * 0.3 * size) << note;
        EXPECT_LE(along, run + 2) << note;
        EXPECT_GE(up, -0.3 * size) << note;
        EXPECT_LE(up, 1.1 * size) << note;
        // A slanted line stands upright: named at its glyphs' left, not at
        // the top corner its first glyph leans to.
        if (c.slant > 0) {
          EXPECT_LE(along, 2) << note;
        }
        ++named;
      }
    }
    // Set longer than the page has room for, the box is named.
    EXPECT_GT(named, 0) << run_.results;
  }
}

}  // namespace
}  // namespace kyv::Qestra
