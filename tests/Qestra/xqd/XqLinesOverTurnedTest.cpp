// The check of a box's own lines printing over each other, on lines set
// turned on the page: lines one step apart across their own direction
// stand apart whatever the angle, though each glyph's level page box
// (grown to hold the turned glyph) reaches into the next line's; lines
// set closer than their glyphs' height are still told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace lines_over_turned {
namespace {

// Lines of `glyphs` glyphs, each `width` wide and `height` high (from
// 0.2 of it under the baseline), one under another `step` apart across
// their direction, all turned by `degrees` about (150, 420).
struct TurnedBox {
  std::vector<std::vector<XQTextVisual>> glyphs;
  std::vector<std::vector<XQTextVisual*>> chars;
  std::vector<XQTextLine> lines;

  TurnedBox(double degrees, int count, int per_line, float width, float height, float step) {
    const double a = degrees * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
    const auto at = [&](double u, double v) {
      return XQPoint{float(150 + u * cs - v * sn), float(420 + u * sn + v * cs)};
    };
    glyphs.resize(size_t(count));
    chars.resize(size_t(count));
    lines.resize(size_t(count));
    for (int k = 0; k < count; ++k) {
      const double base = -step * k;
      for (int i = 0; i < per_line; ++i) {
        XQTextVisual c{};
        const double u = i * width;
        c.header.quad[0] = at(u, base - 0.2 * height);
        c.header.quad[1] = at(u, base + 0.8 * height);
        c.header.quad[2] = at(u + width, base + 0.8 * height);
        c.header.quad[3] = at(u + width, base - 0.2 * height);
        XQRect b{-1e9f, 1e9f, 1e9f, -1e9f};
        for (const XQPoint& p : c.header.quad) {
          b.top = std::max(b.top, p.y);
          b.bottom = std::min(b.bottom, p.y);
          b.left = std::min(b.left, p.x);
          b.right = std::max(b.right, p.x);
        }
        c.header.bbox = b;
        glyphs[size_t(k)].push_back(c);
      }
      for (XQTextVisual& c : glyphs[size_t(k)]) chars[size_t(k)].push_back(&c);
      XQTextLine& l = lines[size_t(k)];
      l = XQTextLine{};
      l.chars = chars[size_t(k)].data();
      l.count = int32_t(per_line);
    }
  }

  XQGalleyInk Ink(size_t first_lines) const {
    XQGalleyInk ink;
    for (size_t k = 0; k < std::min(first_lines, lines.size()); ++k) {
      const std::vector<uint32_t> codes(size_t(lines[k].count), uint32_t('m'));
      ink.AddLine(&lines[k], codes.data());
    }
    return ink;
  }
};

TEST(XqLinesOverTurnedTest, TurnedLinesAreMeasuredAcrossTheirOwnDirection) {
  struct Case {
    double degrees;
    float height, step;
    bool over;
  };
  // 12 wide glyphs 20 high: one step of 21 keeps the lines apart, 12
  // sets each 8 into the one above. Boxes 23.4 high a step of 20.2 apart
  // (a face with tall boxes, set close) share a seventh of their height,
  // as they did before the edit's line was set.
  const Case cases[] = {{0, 20, 21, false},    {30, 20, 21, false}, {45, 20, 21, false},  {-20, 20, 21, false},
                        {60, 20, 21, false},   {150, 20, 21, false}, {30, 23.4f, 20.2f, false},
                        {45, 23.4f, 20.2f, false}, {0, 20, 12, true}, {30, 20, 12, true}, {-20, 20, 12, true},
                        {45, 20, 12, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + " degrees, step " + std::to_string(c.step));
    const TurnedBox box(c.degrees, 3, 8, 12, c.height, c.step);
    // Lines apart are read as the box stood with two of them; lines over
    // each other, with the first alone.
    const XQGalleyInk was = box.Ink(c.over ? 1 : 2), now = box.Ink(3);
    const XQLinesOver before = xqTLLinesOverOf(was);
    const XQLinesOver after = xqTLLinesOverOf(now);
    const XQTextLine* which[2];
    const float run = xqTLLinesNewlyOver(after, before, which);
    if (c.over) {
      EXPECT_NEAR(run, 8.0f, 0.1f);
      ASSERT_NE(which[0], nullptr);
      ASSERT_NE(which[1], nullptr);
      EXPECT_NE(which[0], which[1]);
    } else {
      EXPECT_EQ(run, 0.0f);
      EXPECT_EQ(which[0], nullptr);
      EXPECT_LT(after.share, kXQLinesOverShare);
    }
  }
}

}  // namespace
}  // namespace lines_over_turned
}  // namespace kyv::Qestra
