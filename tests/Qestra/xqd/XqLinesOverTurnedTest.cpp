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
#include "XqdFixture.h"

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

// Two lines of Helvetica 10 on a page its /Rotate turns, set turned in
// its content so that they read upright as shown: capitals over a line
// whose tallest letters end under their baseline stand apart however
// far their glyphs' boxes reach into each other; set closer, the second
// line's letters reach into the first's.
class LinesOverOnTurnedPageTest : public test::XqdPageTest {};

TEST_F(LinesOverOnTurnedPageTest, LinesWhoseInkStandsApartAsShownAreNotSaidToPrintOverEachOther) {
  struct Case {
    int rotate;
    float pitch;
    bool over;
  };
  const Case cases[] = {{0, 9, false}, {90, 9, false}, {270, 9, false}, {0, 5, true}, {90, 5, true}, {270, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate) + ", pitch " + std::to_string(c.pitch));
    Close();
    // The lines as shown start at x 72, their baselines at y 300 and one
    // pitch under it, on a page 400 points square.
    std::string content;
    const char* words[] = {"HERAUSGEBER:", "Bundesministerium"};
    for (int k = 0; k < 2; ++k) {
      const double y = 300 - k * c.pitch;
      char tm[96];
      if (c.rotate == 0) std::snprintf(tm, sizeof tm, "1 0 0 1 72 %.2f", y);
      if (c.rotate == 90) std::snprintf(tm, sizeof tm, "0 1 -1 0 %.2f 72", 400 - y);
      if (c.rotate == 270) std::snprintf(tm, sizeof tm, "0 -1 1 0 %.2f 328", y);
      content += std::string("BT /F1 10 Tf ") + tm + " Tm (" + words[k] + ") Tj ET\n";
    }
    OpenBytes("turned_lines_" + std::to_string(c.rotate) + ".pdf",
              test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Rotate " +
                                 std::to_string(c.rotate) +
                                 " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                             test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    std::vector<XQTextLine*> lines;
    for (XQVisual* v : texts) {
      if (XQTextLine* l = xqTLCreate(page, &v, 1, nullptr)) lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 2u);
    // Their glyphs' boxes now share more than a quarter of their height,
    // deeper than before the edit.
    XQLinesOver was, now;
    was.share = was.lowShare = 0.05f;
    was.points = was.deepest = was.lowPoints = was.lowDeepest = 0.5f;
    now.share = now.lowShare = 0.3f;
    now.points = now.deepest = now.lowPoints = now.lowDeepest = 2.4f;
    now.deepestLines[0] = now.lowDeepestLines[0] = lines[1];
    now.deepestLines[1] = now.lowDeepestLines[1] = lines[0];
    const XQTextLine* which[2];
    const float run = xqTLLinesNewlyOver(now, was, which);
    EXPECT_EQ(run > 0, c.over) << run;
  }
}

}  // namespace
}  // namespace lines_over_turned
}  // namespace kyv::Qestra
