// Form field highlights and borders drawn over a page buffer.
#include <gtest/gtest.h>

#include <vector>

#include "PDF/Render/FieldHighlight.h"

namespace kyv {
namespace PDF {
namespace Render {
namespace {

struct Page {
  std::vector<UChar> px;
  FieldTarget target;
  Page() : px(100 * 100 * 4, 255) {
    target.data = px.data();
    target.width = 100;
    target.height = 100;
    target.stride = 400;
  }
  // 0xRRGGBB at (x, y).
  unsigned RGB(int x, int y) const {
    const UChar* p = &px[size_t(y) * 400 + size_t(x) * 4];
    return (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
  }
  void Set(int x, int y, UChar v) {
    UChar* p = &px[size_t(y) * 400 + size_t(x) * 4];
    p[0] = p[1] = p[2] = v;
  }
};

// Page space with y up, one pixel per unit.
const Common::Matrix2D kFlip(1, 0, 0, -1, 0, 100);

TEST(FieldHighlightTest, HighlightMultipliesIntoThePage) {
  Page page;
  page.Set(30, 50, 0);  // "text"
  DrawFieldHighlight(Rect(20, 40, 60, 60), page.target, kFlip, FieldColor{0.8, 0.8, 1, 1}, false, 1);
  EXPECT_EQ(page.RGB(40, 50), 0xCCCCFFu);  // white paper takes the colour
  EXPECT_EQ(page.RGB(30, 50), 0x000000u);  // black stays black
  EXPECT_EQ(page.RGB(10, 50), 0xFFFFFFu);
  // Outside the buffer: untouched.
  Page other;
  DrawFieldHighlight(Rect(200, 200, 300, 300), other.target, kFlip, FieldColor{0, 0, 0, 1}, false, 1);
  EXPECT_EQ(other.px, std::vector<UChar>(100 * 100 * 4, 255));
}

TEST(FieldHighlightTest, ComboArrowIsBlackAtTheRight) {
  Page page;
  DrawFieldHighlight(Rect(10, 40, 90, 60), page.target, kFlip, FieldColor{1, 1, 1, 1}, true, 1);
  // A black triangle near the right end, none at the left.
  int black_right = 0, black_left = 0;
  for (int y = 40; y < 60; ++y)
    for (int x = 10; x < 90; ++x)
      if (page.RGB(x, y) == 0) (x > 70 ? black_right : black_left)++;
  EXPECT_GT(black_right, 10);
  EXPECT_EQ(black_left, 0);
}

TEST(FieldHighlightTest, BordersSolidUnderlineAndDashed) {
  FieldBorderStyle solid;
  solid.width = 2;
  Page page;
  DrawFieldBorder(Rect(20, 20, 80, 80), page.target, kFlip, FieldColor{1, 0, 0, 1}, solid, Rect(0, 0, 99, 99), false);
  EXPECT_EQ(page.RGB(50, 20), 0xFF0000u);  // top edge
  EXPECT_EQ(page.RGB(20, 50), 0xFF0000u);
  EXPECT_EQ(page.RGB(50, 50), 0xFFFFFFu);
  // Underline: only the bottom edge (user y = 20 is device row 80).
  FieldBorderStyle under = solid;
  under.kind = 4;
  Page u;
  DrawFieldBorder(Rect(20, 20, 80, 80), u.target, kFlip, FieldColor{0, 0, 1, 1}, under, Rect(0, 0, 99, 99), false);
  EXPECT_EQ(u.RGB(50, 80), 0x0000FFu);
  EXPECT_EQ(u.RGB(50, 20), 0xFFFFFFu);
  EXPECT_EQ(u.RGB(20, 50), 0xFFFFFFu);
  // Dashed: gaps along the edge.
  FieldBorderStyle dashed = solid;
  dashed.kind = 1;
  dashed.dashes = {5, 5};
  Page d;
  DrawFieldBorder(Rect(20, 20, 80, 80), d.target, kFlip, FieldColor{0, 0, 0, 1}, dashed, Rect(0, 0, 99, 99), false);
  int painted = 0, blank = 0;
  for (int x = 25; x < 75; ++x) (d.RGB(x, 80) == 0 ? painted : blank)++;
  EXPECT_GT(painted, 10);
  EXPECT_GT(blank, 10);
  // Width 0 draws nothing; a clip keeps the border inside it.
  FieldBorderStyle none;
  none.width = 0;
  Page n;
  DrawFieldBorder(Rect(20, 20, 80, 80), n.target, kFlip, FieldColor{0, 0, 0, 1}, none, Rect(0, 0, 99, 99), false);
  EXPECT_EQ(n.px, std::vector<UChar>(100 * 100 * 4, 255));
  Page c;
  DrawFieldBorder(Rect(20, 20, 80, 80), c.target, kFlip, FieldColor{0, 0, 0, 1}, solid, Rect(0, 0, 49, 99), false);
  EXPECT_EQ(c.RGB(30, 20), 0x000000u);
  EXPECT_EQ(c.RGB(70, 20), 0xFFFFFFu);
}

}  // namespace
}  // namespace Render
}  // namespace PDF
}  // namespace kyv
