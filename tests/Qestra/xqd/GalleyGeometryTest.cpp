// A galley's frame and its lines: appending and releasing lines, growth
// keys, own limits, vertical alignment, the frame's measures, and the
// reflow's line helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "Common/UString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlcentred.h"
#include "Qestra/xqd/xqtlclipped.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqtltables.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::LineText;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

using test::PagePixel;

class GalleyGeometryTest : public test::XqdPageTest {
protected:
  void Open(const std::string& content, const std::string& pageKeys = "") {
    OpenBytes("xqd_geometry.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R " +
                                               pageKeys + " /Resources << /Font << /F1 5 0 R >> >> >>",
                                           Stream(content),
                                           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  }
  // One line per text object, chained, in one galley over the frame.
  XQGalley* Galley(const XQRect& frame) {
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    XQTextLine* first = nullptr;
    XQTextLine* prev = nullptr;
    for (XQVisual* v : texts) {
      XQTextLine* l = xqTLCreate(page, &v, 1, nullptr);
      if (!l) return nullptr;
      if (prev) xqTLLink(prev, l);
      if (!first) first = l;
      prev = l;
    }
    if (!first) return nullptr;
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(first, frame, 0));
    // A new galley takes its lines' bounds: the frame is set as asked.
    const XQPoint quad[4] = {{frame.left, frame.bottom}, {frame.left, frame.top}, {frame.right, frame.top}, {frame.right, frame.bottom}};
    xqTLGalleySetQuad(g, quad);
    return g;
  }
  std::vector<float> Baselines(XQGalley* g) {
    std::vector<float> out;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) out.push_back(l->baseline);
    return out;
  }
};

TEST_F(GalleyGeometryTest, ReleasedLinesAreUsedAgainWhenAppending) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(xqTLGalleyLineCount(g), 3);
  XQTextLine* second = g->firstLine->next;
  // From the first line means from the second: a galley keeps its first.
  EXPECT_EQ(xqTLGalleyReleaseTrailingLines(g->firstLine), 2);
  EXPECT_EQ(xqTLGalleyLineCount(g), 1);
  EXPECT_EQ(xqTLGalleySpareCount(g->firstLine), 2);
  XQRect box{};
  ASSERT_TRUE(xqTLGalleySpareLinesBox(g->firstLine, &box));
  EXPECT_GT(box.top, 286);
  EXPECT_LT(box.bottom, 272);
  ASSERT_EQ(xqTLGalleyAppendLine(g), 0);
  EXPECT_EQ(g->firstLine->next, second);
  EXPECT_EQ(second->count, 0);
  EXPECT_EQ(second->changed, 1);
  EXPECT_EQ(second->prev, g->firstLine);
  EXPECT_EQ(xqTLGalleySpareCount(g->firstLine), 1);
  xqTLGalleyClearSpareCount(g->firstLine);
  EXPECT_EQ(xqTLGalleySpareCount(g->firstLine), 0);
  // An empty line released counts for nothing.
  EXPECT_EQ(xqTLGalleyReleaseTrailingLines(second), 0);
  EXPECT_EQ(xqTLGalleyReleaseTrailingLines(nullptr), 0);
}

TEST_F(GalleyGeometryTest, FillingAFrameTakesSpareLinesFirst) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* second = g->firstLine->next;
  ASSERT_EQ(xqTLGalleyReleaseTrailingLines(second), 1);
  ASSERT_EQ(xqTLGalleyFillLines(g, 10), 0);
  EXPECT_EQ(g->firstLine->next, second);
  const std::vector<float> b = Baselines(g);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[1], 300 - 12, 1e-3);
  EXPECT_NEAR(b[2], 300 - 24, 1e-3);
}

TEST_F(GalleyGeometryTest, GrowthKeys) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 200});
  ASSERT_NE(g, nullptr);
  int32_t least = 0;
  const int32_t was = xqGetGalleyGrowMode();
  xqSetGalleyGrowMode(1);
  EXPECT_EQ(xqTLGalleyCanGrow(g, &least), 1);
  EXPECT_EQ(least, 4);
  xqSetGalleyGrowMode(0);
  EXPECT_EQ(xqTLGalleyCanGrow(g, &least), 0);
  xqSetGalleyGrowMode(was);
  // Asking made no dictionary: a reflow's question leaves the galley as it was.
  EXPECT_EQ(g->galleyDict, nullptr);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  EXPECT_EQ(xqTLGalleyCanGrow(g, &least), 1);
  EXPECT_EQ(least, INT32_MAX);
  xqTLGalleySetCanGrow(g->firstLine, 0);
  EXPECT_EQ(xqTLGalleyCanGrow(g, &least), 0);
  EXPECT_EQ(least, 4);
  xqTLGalleySetOverset(g, 1);
  EXPECT_TRUE(dict->FindObj("Overset")->GetBool());
  EXPECT_EQ(xqTLGalleyCanGrow(nullptr, &least), 0);
}

TEST_F(GalleyGeometryTest, LinesWithLimitsOfTheirOwnKeepThem) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 250, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  XQTextLine* b = a->next;
  a->changed = b->changed = 0;
  xqTLLineSetOwnLimits(b, 1);
  EXPECT_EQ(b->changed, 1);
  EXPECT_EQ(xqTLLineHasOwnLimits(b), 1);
  b->changed = 0;
  xqTLLineSetOwnLimits(b, 1);
  EXPECT_EQ(b->changed, 0);
  b->startX = 60;
  b->endX = 90;
  xqTLGalleySetLineLimits(a);
  EXPECT_EQ(a->startX, 20);
  EXPECT_EQ(a->endX, 200);
  EXPECT_EQ(b->startX, 60);
  EXPECT_EQ(b->endX, 90);
  xqTLGalleyMarkDirty(b);
  EXPECT_EQ(a->changed, 1);
  EXPECT_EQ(xqTLLineHasOwnLimits(nullptr), 0);
}

TEST_F(GalleyGeometryTest, VerticalAlignmentMovesTheTextWithinTheFrame) {
  struct Case {
    char code;
    float bottom;     // of the frame; its top is 320
    float firstMove;  // of the first baseline
  };
  // The text's box runs from 12 * 0.2 below the last baseline to the top
  // of the first line.
  for (const Case& c : std::vector<Case>{{'T', 200, 0}, {'F', 200, 0}, {'M', 200, -1}, {'B', 200, -1}, {'B', 295, 0}}) {
    Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 20, c.bottom, 200});
    ASSERT_NE(g, nullptr);
    // Set the text against the top first, as a reflow leaves it.
    const float top = std::max(g->firstLine->bbox.top, g->firstLine->next->bbox.top);
    ASSERT_EQ(xqTLGalleyShiftLines(g->firstLine, 320 - top), 0);
    const float text_top = 320, text_bottom = g->firstLine->next->bbox.bottom;
    const float before = g->firstLine->baseline;
    ASSERT_EQ(xqTLGalleyApplyVAlign(g, c.code), 0);
    const float moved = g->firstLine->baseline - before;
    const float room = 320 - c.bottom - (text_top - text_bottom);
    if (c.firstMove == 0) {
      EXPECT_NEAR(moved, 0, 1e-3) << c.code << " " << c.bottom;
    } else {
      EXPECT_NEAR(moved, c.code == 'M' ? -room / 2 : -room, 1e-3) << c.code;
    }
    Close();
  }
}

TEST_F(GalleyGeometryTest, TheGalleysOwnAlignmentAppliesWhenItHoldsItsChain) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  XQGalley* g = Galley(XQRect{314, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  g->vAlign = 'B';
  const float before = g->firstLine->baseline;
  ASSERT_EQ(xqTLGalleyApplyVAlignIfLast(g), 0);
  EXPECT_NEAR(g->firstLine->bbox.bottom, 200, 1e-3);
  EXPECT_LT(g->firstLine->baseline, before);
}

TEST_F(GalleyGeometryTest, AlignmentIsGuessedFromTheLinesSides) {
  struct Case {
    const char* content;
    char align;
  };
  const Case cases[] = {
      // centred: each line's middle at 110
      {"BT /F1 12 Tf 90 300 Td (centre) Tj ET\nBT /F1 12 Tf 60 286 Td (a much longer line) Tj ET\n", 'C'},
      {"BT /F1 12 Tf 20 300 Td (same) Tj ET\nBT /F1 12 Tf 20 286 Td (same) Tj ET\n", 'F'},
      {"BT /F1 12 Tf 20 300 Td (ragged) Tj ET\nBT /F1 12 Tf 20 286 Td (a much longer line) Tj ET\n", 'L'},
      {"BT /F1 12 Tf 20 300 Td (alone) Tj ET\n", 'L'},
  };
  for (const Case& c : cases) {
    Open(c.content);
    XQGalley* g = Galley(XQRect{320, 10, 200, 300});
    ASSERT_NE(g, nullptr);
    if (c.align == 'C') {
      // Centre the first line over the second exactly.
      XQTextLine* a = g->firstLine;
      XQTextLine* b = a->next;
      const float dx = ((b->bbox.left + b->bbox.right) - (a->bbox.left + a->bbox.right)) / 2;
      ASSERT_EQ(xqTLShiftLine(a, dx, 0), 0);
    }
    EXPECT_EQ(xqTLGalleyGuessAlign(g), c.align) << c.content;
    Close();
  }
  EXPECT_EQ(xqTLGalleyGuessAlign(nullptr), 'L');
}

TEST_F(GalleyGeometryTest, TheFrameEndsAtItsLastLineWhenSnapped) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 220});
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(xqTLGalleyWidth(g), 200, 1e-3);
  XQDisplayRect frame{};
  ASSERT_TRUE(xqTLGalleyPageRect(g, &frame));
  EXPECT_NEAR(frame.bottom, 200, 1e-3);
  int changed = 0;
  ASSERT_EQ(xqTLGalleySnapBottom(g, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_NEAR(g->group.header.bbox.bottom, g->firstLine->bbox.bottom, 1e-3);
  EXPECT_NEAR(g->group.header.quad[0].y, g->firstLine->bbox.bottom, 1e-3);
  ASSERT_EQ(xqTLGalleySnapBottom(g, &changed), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(xqTLGalleyWidth(nullptr), 0);
  EXPECT_FALSE(xqTLGalleyPageRect(nullptr, &frame));
}

TEST_F(GalleyGeometryTest, ShiftingMovesTheLinesAfterInTheGalleyOnly) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  const std::vector<float> before = Baselines(g);
  ASSERT_EQ(xqTLGalleyShiftLines(g->firstLine->next, -5), 0);
  const std::vector<float> after = Baselines(g);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_NEAR(after[1], before[1] - 5, 1e-3);
  EXPECT_NEAR(after[2], before[2] - 5, 1e-3);
  EXPECT_EQ(g->firstLine->next->next->moved, 1);
}

TEST_F(GalleyGeometryTest, BlankLines) {
  Open("BT /F1 12 Tf 20 300 Td (a b) Tj ET\nBT /F1 12 Tf 20 286 Td (   ) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(xqTLLineIsBlank(g->firstLine));
  EXPECT_TRUE(xqTLLineIsBlank(g->firstLine->next));
  EXPECT_TRUE(xqTLLineIsBlank(nullptr));
  XQTextLine* empty = xqTLCreateEmpty(page);
  EXPECT_TRUE(xqTLLineIsBlank(empty));
}

TEST_F(GalleyGeometryTest, AParagraphSetAgainCountsAGalleyChange) {
  Open("BT /F1 12 Tf 20 300 Td (one two three four five six seven) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 100});
  ASSERT_NE(g, nullptr);
  const int changes = g->changeCount;
  XQTextLine* last = xqTLReflowPara(g->firstLine);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(g->changeCount, changes + 1);
  // Narrower than the text: the words go on further lines.
  EXPECT_NE(last, g->firstLine);
  std::string all;
  for (XQTextLine* l = g->firstLine; l; l = l->next) {
    all += LineText(l);
    if (l == last) break;
    all += " ";
  }
  EXPECT_EQ(all, "one two three four five six seven");
  EXPECT_EQ(xqTLReflowPara(nullptr), nullptr);
}

// Lines mirrored and shown sideways (a mirrored matrix on a page turned a
// quarter by /Rotate, or a quarter turn times a reflection on an upright
// page) are set in their own frame, where their glyphs stand upright: a
// longer first line wraps there as the same lines drawn upright do, each
// line starting at the column's edge, within its measure, at the lines'
// pitch, every word kept in order; the frame is where it was afterwards.
// So both in the reflow of an edit and in setting the paragraph alone.
TEST_F(GalleyGeometryTest, MirroredLinesShownSidewaysWrapInTheirOwnFrameAsUprightOnesDo) {
  struct Case {
    const char* what;
    const char* rotate;
    float a, b, c, d;  // the glyphs' matrix, before the font size
    bool turned_frame = false;  // the frame's quad turned by the glyphs' angle
  };
  const Case cases[] = {
      {"upright", "", 1, 0, 0, 1},
      {"a quarter turn times a reflection, up the page", "", 0, 1, 1, 0},
      {"a quarter turn times a reflection, down the page", "", 0, -1, -1, 0},
      {"a quarter turn times a reflection, up the page, in a turned frame", "", 0, 1, 1, 0, true},
      {"a quarter turn times a reflection, down the page, in a turned frame", "", 0, -1, -1, 0, true},
      {"mirrored across x on /Rotate 90", "/Rotate 90", -1, 0, 0, 1},
      {"mirrored across y on /Rotate 90", "/Rotate 90", 1, 0, 0, -1},
      {"mirrored across x on /Rotate 270", "/Rotate 270", -1, 0, 0, 1},
  };
  const char* const lines[] = {"one two three four five six", "seven eight", "nine ten."};
  const float measure = 110, pitch = 14;
  const XQPoint origin{200, 200};
  std::vector<std::string> upright;
  for (const bool alone : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (alone ? ", the paragraph set alone" : ", reflowed"));
      // The text's frame on the page: along its lines and towards the next.
      const XQPoint along{c.a, c.b}, down{-c.c, -c.d};
      auto place = [&](float x, float y) {
        return XQPoint{origin.x + x * along.x + y * down.x, origin.y + x * along.y + y * down.y};
      };
      auto frame = [&](const XQPoint& p) {
        const float dx = p.x - origin.x, dy = p.y - origin.y;
        return XQPoint{dx * along.x + dy * along.y, dx * down.x + dy * down.y};
      };
      std::string content;
      for (int k = 0; k < 3; ++k) {
        const XQPoint o = place(0, pitch * float(k));
        char tm[160];
        std::snprintf(tm, sizeof tm, "BT /F1 12 Tf %g %g %g %g %g %g Tm (%s) Tj ET\n", c.a, c.b, c.c, c.d, o.x, o.y,
                      lines[k]);
        content += tm;
      }
      Close();
      Open(content, c.rotate);
      // The column: from the lines' start to the measure along them, from
      // above the first line's glyphs to below the last's.
      const XQPoint start = place(0, -10);
      XQRect column{start.y, start.x, start.y, start.x};
      for (const XQPoint p : {place(measure, -10), place(0, 2 * pitch + 4), place(measure, 2 * pitch + 4)}) {
        column = XQRect{std::max(column.top, p.y), std::min(column.left, p.x), std::min(column.bottom, p.y),
                        std::max(column.right, p.x)};
      }
      XQGalley* g = Galley(column);
      ASSERT_NE(g, nullptr);
      ASSERT_EQ(xqTLGalleyLineCount(g), 3);
      if (c.turned_frame) {
        // The column as a new galley's quad stands: its corners named as in
        // the glyphs' turn (a quarter), the region the same.
        const double turn = std::atan2(c.b, c.a);
        auto turned = [&](const XQPoint& p, double by) {
          const double cs = std::cos(by), sn = std::sin(by);
          return XQPoint{float(p.x * cs - p.y * sn), float(p.x * sn + p.y * cs)};
        };
        float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
        for (const XQPoint p : {XQPoint{column.left, column.bottom}, XQPoint{column.right, column.top}}) {
          const XQPoint q = turned(p, -turn);
          lo_x = std::min(lo_x, q.x);
          hi_x = std::max(hi_x, q.x);
          lo_y = std::min(lo_y, q.y);
          hi_y = std::max(hi_y, q.y);
        }
        XQPoint quad[4] = {{lo_x, lo_y}, {lo_x, hi_y}, {hi_x, hi_y}, {hi_x, lo_y}};
        for (XQPoint& q : quad) q = turned(q, turn);
        xqTLGalleySetQuad(g, quad);
        ASSERT_NEAR(std::fabs(xqTLGalleyQuadAngle(g)), 90, 0.01);
      }
      const double angle = xqTLGalleyQuadAngle(g);
      // The column's measure is the frame's, not the lines' own extent.
      xqTLGalleySetLineLimits(g->firstLine);
      if (alone) {
        ASSERT_NE(xqTLReflowPara(g->firstLine), nullptr) << yzvErrorMessage();
      } else {
        xqTLMarkForReflow(g->firstLine);
        ASSERT_EQ(xqTLReflow(g->firstLine), 0) << yzvErrorMessage();
      }
      std::vector<std::string> texts;
      float baseline = 0;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
        if (xqTLLineIsBlank(l)) continue;
        SCOPED_TRACE("line " + std::to_string(texts.size()));
        texts.push_back(LineText(l));
        const XQPoint begins = frame(xqTLCharStart(l->chars[0]));
        EXPECT_NEAR(begins.x, 0, 0.01f) << texts.back();
        if (texts.size() > 1) {
          EXPECT_NEAR(begins.y - baseline, pitch, 0.01f) << texts.back();
        }
        baseline = begins.y;
        for (int i = 0; i < l->count; ++i) {
          const XQPoint from = frame(xqTLCharStart(l->chars[i])), to = frame(xqTLCharEnd(l->chars[i]));
          EXPECT_NEAR(from.y, baseline, 0.01f) << i;
          EXPECT_GE(to.x, from.x - 0.01f) << i;
          if (xqTLCharCode(l->chars[i]) > 32 && !xqTLIsControlChar(l->chars[i])) {
            EXPECT_LE(to.x, measure + 0.01f) << i;
          }
        }
      }
      std::string all;
      for (const std::string& t : texts) all += (all.empty() ? "" : " ") + t;
      EXPECT_EQ(all, "one two three four five six seven eight nine ten.");
      // The first line was wider than its measure.
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0], "one two three four");
      if (upright.empty()) {
        upright = texts;
      } else {
        EXPECT_EQ(texts, upright);
      }
      // The frame stands where it stood, turned as it was.
      EXPECT_NEAR(g->group.header.bbox.left, column.left, 0.01f);
      EXPECT_NEAR(g->group.header.bbox.right, column.right, 0.01f);
      EXPECT_NEAR(g->group.header.bbox.top, column.top, 0.01f);
      EXPECT_NEAR(xqTLGalleyQuadAngle(g), angle, 0.01);
    }
  }
}

TEST_F(GalleyGeometryTest, ACharactersSizeScalesItsMatrixAndCanBeKeptAsTheOriginal) {
  Open("BT /F1 12 Tf 20 300 Td (ab) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  XQTextVisual* c = g->firstLine->chars[0];
  const float a = c->matrix[0], d = c->matrix[3];
  ASSERT_EQ(xqTLSetCharSize(c, 9), 0);
  EXPECT_NEAR(std::fabs(c->fontSize), 9, 1e-4);
  EXPECT_NEAR(c->matrix[0], a * 0.75f, 1e-4);
  EXPECT_NEAR(c->matrix[3], d * 0.75f, 1e-4);
  EXPECT_EQ(c->originalSize, 0);
  for (float bad : {0.0f, -3.0f, NAN, 5000.0f}) {
    ASSERT_EQ(xqTLSetCharSize(c, bad), 0);
    EXPECT_NEAR(std::fabs(c->fontSize), 9, 1e-4) << bad;
  }
  ASSERT_EQ(xqTLSetCharSizeKeep(c, 15), 0);
  EXPECT_NEAR(c->originalSize, 15, 1e-4);
  ASSERT_EQ(xqTLSetCharSizeKeep(c, -1), 0);
  EXPECT_NEAR(c->originalSize, 15, 1e-4);
  uint8_t mark = 7;
  EXPECT_EQ(xqTLCheckGalleyKind(g->firstLine, &mark), 0);
  EXPECT_EQ(mark, 7);
}

TEST_F(GalleyGeometryTest, AGrowingFrameTakesItsTextsHeightAndKeepsItsFirstAsTheLeast) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  // No "CanGrow" and the engine's setting off: the frame stays.
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  EXPECT_NEAR(g->group.header.bbox.bottom, 290, 1e-3);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  EXPECT_EQ(xqDictGetInt(dict, "MinHeight", 0), 30);
  XQTextLine* third = g->firstLine->next->next;
  EXPECT_NEAR(g->group.header.bbox.bottom, third->bbox.bottom, 1e-3);
  EXPECT_NEAR(g->group.header.quad[0].y, third->bbox.bottom, 1e-3);
  // Less text: back to the least height, not below it.
  xqTLGalleyReleaseTrailingLines(g->firstLine);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  EXPECT_NEAR(g->group.header.bbox.bottom, 290, 1e-3);
  // A fitting galley is left to the fit.
  dict->PutBool("AutoFit", true);
  g->group.header.bbox.bottom = 250;
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  EXPECT_EQ(g->group.header.bbox.bottom, 250);
}

TEST_F(GalleyGeometryTest, GrowthRoundsThePageHeightPlusTheGrowthUpToWholeSteps) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  dict->PutNumber("MinHeight", 4);
  dict->PutNumber("GrowthStep", 12);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const double grown = 290 - g->group.header.bbox.bottom;
  const XQTextLine* third = g->firstLine->next->next;
  EXPECT_GE(grown, 290 - third->bbox.bottom - 1e-3);
  const double total = 400 + grown;  // the page's height and the growth
  EXPECT_NEAR(total / 12, std::round(total / 12), 1e-3) << grown;
}

TEST_F(GalleyGeometryTest, AReflowGrowsTheStorysLastGalleyAndKeepsItsAlignment) {
  Open("BT /F1 12 Tf 20 300 Td (one two three four five six seven eight nine ten) Tj ET\n");
  XQGalley* g = Galley(XQRect{312, 20, 296, 90});
  ASSERT_NE(g, nullptr);
  xqTLGalleyGetDict(g)->PutBool("CanGrow", true);
  xqTLMarkForReflow(g->firstLine);
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  XQTextLine* last = xqTLGalleyLastLine(g);
  while (last && last->count == 0 && last != g->firstLine) last = last->prev;
  ASSERT_NE(last, g->firstLine);
  EXPECT_NEAR(g->group.header.bbox.bottom, last->bbox.bottom, 1e-3);
  // Bottom alignment in a frame taller than its text.
  Close();
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  XQGalley* b = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(b, nullptr);
  b->vAlign = 'B';
  xqTLMarkForReflow(b->firstLine);
  ASSERT_EQ(xqTLReflow(b->firstLine), 0);
  EXPECT_NEAR(b->firstLine->bbox.bottom, 200, 1e-3);
}

TEST_F(GalleyGeometryTest, LeadingResolvesToADistanceByItsMode) {
  struct Case {
    const char* mode;  // null: no "LeadingMode"
    double leading;
    float height;
    int exact;
  };
  const Case cases[] = {{"AtLeast", 10, 14, 0}, {"Exactly", 10, 10, 1}, {"Auto", 1.2, 16.8f, 0}, {nullptr, 2, 16.8f, 0},
                        {"Exactly", 20, 20, 1}};
  for (const Case& c : cases) {
    Open("BT /F1 14 Tf 20 300 Td (line) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 20, 200, 200});
    ASSERT_NE(g, nullptr);
    SDF::Obj* dict = xqTLSetParaDict(g->firstLine, nullptr);
    ASSERT_NE(dict, nullptr);
    if (c.mode) dict->PutName("LeadingMode", c.mode);
    dict->PutNumber("Leading", c.leading);
    int exact = -1;
    xqTLParaGetLeading(g->firstLine, &exact);
    EXPECT_EQ(exact, c.exact) << (c.mode ? c.mode : "none");
    EXPECT_NEAR(xqTLLineHeight(g->firstLine), c.height, 1e-3) << (c.mode ? c.mode : "none");
    const char* mode = nullptr;
    float value = 0;
    xqTLParaGetLeadingSpec(g->firstLine, &mode, &value);
    EXPECT_STREQ(mode, c.mode ? c.mode : "Auto");
    EXPECT_NEAR(value, c.mode ? c.leading : 1.2, 1e-5);
    Close();
  }
}

TEST_F(GalleyGeometryTest, ParagraphEntriesAndSqueezeLimits) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  XQTextLine* b = a->next;
  // Two paragraphs: the first ends on its own line.
  ASSERT_EQ(xqTLAppendControl(a, kXQCharParaEnd), 0);
  SDF::Obj* dict = xqTLSetParaDict(a, nullptr);
  ASSERT_NE(dict, nullptr);
  xqTLSetParaDict(b, nullptr);
  dict->PutName("TextAlign", "Center");
  a->changed = b->changed = 0;
  SDF::Obj* holder = dict->PutDict("Scratch");
  SDF::Obj* same = holder->PutName("V", "Center");
  // The value it already has marks nothing.
  ASSERT_EQ(xqTLParaSetEntry(a, "TextAlign", same), 0);
  EXPECT_EQ(a->changed, 0);
  EXPECT_EQ(b->changed, 0);
  SDF::Obj* other = holder->PutName("W", "End");
  ASSERT_EQ(xqTLParaSetEntry(a, "TextAlign", other), 0);
  EXPECT_EQ(xqTLParaGetAlign(a), 'R');
  EXPECT_EQ(a->changed, 1);
  EXPECT_EQ(b->changed, 1);
  EXPECT_NE(xqTLParaGetEntry(a, "TextAlign"), nullptr);
  EXPECT_EQ(xqTLParaGetEntry(a, "Nothing"), nullptr);
  // Limits only widen.
  dict->PutNumber("MinCharSqueeze", 0.8);
  dict->PutNumber("MaxCharSqueeze", 1.2);
  ASSERT_EQ(xqTLParaWidenSqueeze(a, 0.9f, 1.1f, 0.7f, 1.3f), 0);
  EXPECT_NEAR(xqTLParaGetNumber(a, "MinCharSqueeze"), 0.8, 1e-5);
  EXPECT_NEAR(xqTLParaGetNumber(a, "MaxCharSqueeze"), 1.2, 1e-5);
  EXPECT_NEAR(xqTLParaGetNumber(a, "MinWordSqueeze"), 0.7, 1e-5);
  EXPECT_NEAR(xqTLParaGetNumber(a, "MaxWordSqueeze"), 1.3, 1e-5);
  ASSERT_EQ(xqTLParaWidenSqueeze(a, 1.0f, 1.0f, 1.0f, 1.0f), 0);
  EXPECT_NEAR(xqTLParaGetNumber(a, "MinWordSqueeze"), 0.7, 1e-5);
  // An exact leading and a factor convert both ways.
  dict->PutName("LeadingMode", "Exactly");
  dict->PutNumber("Leading", 18);
  ASSERT_EQ(xqTLParaLeadingToAuto(a), 1);
  EXPECT_STREQ(xqTLParaGetName(a, "LeadingMode"), "Auto");
  EXPECT_NEAR(xqTLParaGetNumber(a, "Leading"), 1.5, 1e-3);
  EXPECT_EQ(xqTLParaLeadingToAuto(a), 0);
  ASSERT_EQ(xqTLParaLeadingToExactly(a), 1);
  EXPECT_NEAR(xqTLParaGetNumber(a, "Leading"), 18, 1e-3);
  dict->PutNumber("SpaceAfter", 6);
  EXPECT_NEAR(xqTLParaGetSpaceAfter(a), 6, 1e-5);
  EXPECT_EQ(xqTLParaSetEntry(nullptr, "TextAlign", other), 3);
}

TEST_F(GalleyGeometryTest, TextTheClipHidesIsFoundAndRemoved) {
  // The clip starts at x 50: "X" is 8 wide from 20, so the fourth is a
  // quarter inside and goes with the three outside.
  Open("q 50 50 300 300 re W n BT /F1 12 Tf 20 300 Td (XXXXXX) Tj ET Q\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 200});
  ASSERT_NE(g, nullptr);
  XQRect area{};
  ASSERT_TRUE(xqTLGalleyVisibleArea(g->firstLine, &area));
  EXPECT_NEAR(area.left, 50, 1e-3);
  EXPECT_EQ(xqTLFindClipped(g->firstLine), &g->firstLine->chars[0]->header);
  EXPECT_TRUE(xqTLHasClippedText(g->firstLine));
  EXPECT_FALSE(xqTLAllTextHidden(g->firstLine));
  xqTLGalleyGetDict(g)->PutNumber("AllowClippedText", 1);
  EXPECT_FALSE(xqTLHasClippedText(g->firstLine));
  xqTLGalleyGetDict(g)->PutNumber("AllowClippedText", 0);
  ASSERT_EQ(xqTLRemoveClippedText(g->firstLine), 0);
  EXPECT_EQ(LineText(g->firstLine), "XX");
  EXPECT_EQ(xqTLFindClipped(g->firstLine), nullptr);
  EXPECT_FALSE(xqTLHasClippedText(g->firstLine));
}

TEST_F(GalleyGeometryTest, AGalleyClippedAwayHidesAllItsText) {
  Open("q 500 500 10 10 re W n BT /F1 12 Tf 20 300 Td (hidden) Tj ET Q\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 200});
  ASSERT_NE(g, nullptr);
  XQRect area{};
  EXPECT_FALSE(xqTLGalleyVisibleArea(g->firstLine, &area));
  EXPECT_EQ(xqTLFindClipped(g->firstLine), &g->group.header);
  EXPECT_TRUE(xqTLAllTextHidden(g->firstLine));
  // The story stays: a galley is not deleted for its clip.
  ASSERT_EQ(xqTLRemoveClippedText(g->firstLine), 0);
  EXPECT_EQ(LineText(g->firstLine), "hidden");
  EXPECT_FALSE(xqTLAllTextHidden(nullptr));
  EXPECT_EQ(xqTLFindClipped(nullptr), nullptr);
}

TEST_F(GalleyGeometryTest, TextWhollyOutsideItsClipIsAllHiddenAndTextInsideIsNot) {
  struct Case {
    const char* content;
    bool hidden;
  };
  const Case cases[] = {
      {"q 0 0 600 250 re W n BT /F1 12 Tf 20 300 Td (hidden) Tj ET Q\n", true},   // the area is below the text
      {"q 0 0 600 400 re W n BT /F1 12 Tf 20 300 Td (shown) Tj ET Q\n", false},   // the text is inside it
  };
  for (const Case& c : cases) {
    Open(c.content);
    XQGalley* g = Galley(XQRect{320, 20, 280, 200});
    ASSERT_NE(g, nullptr) << c.content;
    XQRect area{};
    EXPECT_TRUE(xqTLGalleyVisibleArea(g->firstLine, &area)) << c.content;
    EXPECT_EQ(xqTLAllTextHidden(g->firstLine), c.hidden) << c.content;
    Close();
  }
}

TEST(QuadClipTest, EdgesAreClippedToTheRectangle) {
  const XQPoint quad[4] = {{0, 0}, {0, 10}, {20, 10}, {20, 0}};
  XQPoint out[4];
  ASSERT_EQ(xqQuadClipToRect(quad, XQRect{20, 5, -5, 15}, out), 1);
  const XQPoint want[4] = {{5, 0}, {5, 10}, {15, 10}, {15, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(out[i].x, want[i].x, 1e-4) << i;
    EXPECT_NEAR(out[i].y, want[i].y, 1e-4) << i;
  }
  // Inside: nothing crosses, nothing moves.
  ASSERT_EQ(xqQuadClipToRect(quad, XQRect{50, -10, -10, 40}, out), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].x, quad[i].x);
    EXPECT_EQ(out[i].y, quad[i].y);
  }
}

TEST_F(GalleyGeometryTest, ResizingMovesTheLinesWithTheTopOrTheBottom) {
  struct Case {
    XQRect to;
    float dy;     // of the lines
    bool sides;   // limits taken from the new frame
  };
  const Case cases[] = {
      {XQRect{330, 20, 200, 200}, 10, false},  // the top
      {XQRect{320, 20, 190, 200}, -10, false}, // only the bottom: the text goes with it
      {XQRect{320, 30, 200, 150}, 0, true},    // the sides
  };
  for (const Case& c : cases) {
    Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 20, 200, 200});
    ASSERT_NE(g, nullptr);
    xqTLGalleyGetDict(g)->PutNumber("GalleyColumn", 77);
    const std::vector<float> before = Baselines(g);
    ASSERT_EQ(xqTLGalleySetRect(g, c.to), 0);
    const std::vector<float> after = Baselines(g);
    for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(after[k], before[k] + c.dy, 1e-3);
    EXPECT_NEAR(g->group.header.bbox.bottom, c.to.bottom, 1e-4);
    EXPECT_NEAR(g->group.header.quad[2].x, c.to.right, 1e-4);
    EXPECT_EQ(xqDictGetInt(xqTLGalleyGetDict(g), "GalleyColumn", -1), 0);
    if (c.sides) {
      EXPECT_NEAR(g->firstLine->endX, c.to.right, 1e-4);
      EXPECT_NEAR(g->firstLine->startX, 30, 1e-4);
      EXPECT_EQ(g->firstLine->changed, 1);
    }
    Close();
  }
}

TEST_F(GalleyGeometryTest, AGalleyMostlyOnItsPageIsCutToIt) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, -100, 200, 300});
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(xqTLGalleyOnPage(g));
  ASSERT_EQ(xqTLGalleyClipToPage(g), 1);
  EXPECT_NEAR(g->group.header.bbox.left, 5, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.right, 300, 1e-3);
  EXPECT_EQ(xqTLGalleyClipToPage(g), 0);
  // Exactly a tenth on the page: left alone.
  const XQPoint off[4] = {{-900, 200}, {-900, 300}, {100, 300}, {100, 200}};
  xqTLGalleySetQuad(g, off);
  EXPECT_FALSE(xqTLGalleyOnPage(g));
  EXPECT_EQ(xqTLGalleyClipToPage(g), 0);
  EXPECT_NEAR(g->group.header.bbox.left, -900, 1e-3);
}

TEST_F(GalleyGeometryTest, ARangeIsSetWithTheAlignmentAskedForAndTheParagraphKeepsItsOwn) {
  Open("BT /F1 12 Tf 20 300 Td (one two three four five six seven) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 100});
  ASSERT_NE(g, nullptr);
  SDF::Obj* dict = xqTLSetParaDict(g->firstLine, nullptr);
  ASSERT_NE(dict, nullptr);
  dict->PutName("TextAlign", "End");
  const int added = xqTLReflowRange(g->firstLine, g->firstLine, 'C');
  EXPECT_GE(added, 2);
  EXPECT_STREQ(xqTLParaGetName(g->firstLine, "TextAlign"), "End");
  // Centred in the 80 wide measure, not set against its end.
  XQTextLine* l = g->firstLine;
  EXPECT_GT(l->bbox.left, 20.5f);
  EXPECT_LT(l->bbox.right, 99.5f);
  EXPECT_EQ(xqTLReflowRange(nullptr, l, 'C'), 0);
}

TEST_F(GalleyGeometryTest, AJustifyEntrySetsTheBlockInItsModeAsOneUndoStep) {
  Open("BT /F1 12 Tf 20 300 Td (one two three four five six seven) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 100});
  ASSERT_NE(g, nullptr);
  ASSERT_NE(xqTLReflowPara(g->firstLine), nullptr);  // set left in the 80 wide frame
  XQTextLine* first = g->firstLine;
  XQTextLine* last = xqTLParaLastLine(first);
  ASSERT_NE(last, first);
  // The narrowest line shows the alignment in the frame.
  XQTextLine* narrow = first;
  for (XQTextLine* l = first;; l = l->next) {
    if (l->bbox.right - l->bbox.left < narrow->bbox.right - narrow->bbox.left) narrow = l;
    if (l == last) break;
  }
  const float measure = 100;  // the frame's right edge
  const float left = narrow->bbox.left, width = narrow->bbox.right - narrow->bbox.left;
  ASSERT_NEAR(left, 20, 0.5);
  ASSERT_GT(measure - narrow->bbox.right, 5);
  const int steps = xqDocUndoCount(doc);
  struct Case {
    int (*entry)(XQTextLine**);
    char mode;
  };
  for (const Case& c : {Case{xqTLJustifyCentre, 'C'}, Case{xqTLJustifyRight, 'R'}, Case{xqTLJustifyLeft, 'L'}}) {
    XQTextLine* ref = first->next;  // any line of the paragraph
    ASSERT_EQ(c.entry(&ref), 0) << c.mode;
    EXPECT_EQ(ref, xqTLParaLastLine(first)) << c.mode;
    EXPECT_EQ(xqDocUndoCount(doc), steps + 1) << c.mode;
    if (c.mode == 'C') {
      EXPECT_NEAR(narrow->bbox.left - 20, measure - narrow->bbox.right, 0.8) << c.mode;
    } else if (c.mode == 'R') {
      EXPECT_NEAR(narrow->bbox.right, measure, 0.8) << c.mode;
    } else {
      EXPECT_NEAR(narrow->bbox.left, 20, 0.5) << c.mode;
    }
    EXPECT_NEAR(narrow->bbox.right - narrow->bbox.left, width, 0.05) << c.mode;
    EXPECT_EQ(xqTLParaGetName(first, "TextAlign"), nullptr) << c.mode;  // the paragraph keeps its own
    ASSERT_EQ(xqDocUndo(doc), 0) << c.mode;
    EXPECT_FLOAT_EQ(narrow->bbox.left, left) << c.mode;
  }
  // A range already set is set again in the alignment asked for.
  EXPECT_EQ(xqTLReflowRange(first, last, 'R'), 0);
  EXPECT_NEAR(narrow->bbox.right, measure, 0.8);
  XQTextLine* none = nullptr;
  EXPECT_EQ(xqTLJustify(&none, 'C'), 24);
  EXPECT_EQ(xqTLJustify(nullptr, 'C'), 24);
}

TEST_F(GalleyGeometryTest, AnAlignmentThatIsNoNameComesBackAfterARange) {
  Open("BT /F1 12 Tf 20 300 Td (one two three four five six seven) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 100});
  ASSERT_NE(g, nullptr);
  SDF::Obj* dict = xqTLSetParaDict(g->firstLine, nullptr);
  ASSERT_NE(dict, nullptr);
  dict->PutString("TextAlign", "End");
  xqTLReflowRange(g->firstLine, g->firstLine, 'C');
  dict = xqTLParaGetDict(g->firstLine, nullptr);
  ASSERT_NE(dict, nullptr);
  SDF::Obj* align = dict->FindObj("TextAlign");
  ASSERT_NE(align, nullptr);
  ASSERT_TRUE(align->IsString());
  UString text;
  align->GetAsPDFText(text);
  EXPECT_EQ(test::Utf8(text.GetRep().c_str()), "End");
}

TEST_F(GalleyGeometryTest, OversetIsWrittenForTextBelowTheFrame) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 284, 200});
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(xqTLGalleyHasOversetLine(g));
  EXPECT_EQ(xqTLUpdateOverset(g->firstLine), 1);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  ASSERT_TRUE(dict->FindObj("Overset") && dict->FindObj("Overset")->IsBool());
  EXPECT_TRUE(dict->FindObj("Overset")->GetBool());
  const XQPoint taller[4] = {{20, 200}, {20, 320}, {200, 320}, {200, 200}};
  xqTLGalleySetQuad(g, taller);
  EXPECT_FALSE(xqTLGalleyHasOversetLine(g));
  xqTLUpdateOverset(g->firstLine);
  EXPECT_FALSE(dict->FindObj("Overset")->GetBool());
}

// A line whose letters stand wholly past its box's side (a word that
// cannot be broken, or one in a box of one line's height, set wider than
// the box) says so; one whose last letter only reaches past it does not.
TEST_F(GalleyGeometryTest, ALineWithLettersWhollyPastItsBoxsSideIsReported) {
  Open("BT /F1 12 Tf 20 300 Td (Zorblat) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* l = g->firstLine;
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->count, 7);
  const float last_starts = xqTLCharStart(l->chars[6]).x;
  const struct {
    const char* what;
    float right;
    bool reported;
  } cases[] = {{"a box far narrower than its word", 40, true},
               {"the last letter past the side", last_starts + 0.2f, false},
               {"a box wider than its word", 200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g->group.header.bbox = XQRect{320, 20, 280, c.right};
    char text[200];
    EXPECT_EQ(xqTBOversetMessage(g, "B-M", text, sizeof text), c.reported);
    EXPECT_STREQ(text, c.reported ? "Overflow: 1 line of the text box B-M on page 1 runs past its sides and is shown "
                                    "outside it"
                                  : "");
  }
}

// A line is past its frame's foot (overset, held unseen when written) only
// when it reaches below it by more than a fifth of its height above the
// baseline: a descender that grazes the foot, as a new font's deeper one
// does in a frame built round the old, is set.
TEST_F(GalleyGeometryTest, ALineIsOversetOnlyWhenItReachesWellPastTheFoot) {
  Open("BT /F1 12 Tf 20 300 Td (Aged 15 and older) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* l = g->firstLine;
  ASSERT_NE(l, nullptr);
  const float height = l->bbox.top - l->baseline, bottom = l->bbox.bottom;
  ASSERT_GT(height, 5);
  const struct {
    const char* what;
    float foot;  // above the line's bottom
    bool overset;
  } cases[] = {{"foot below the line", -4, false},
               {"at the line's bottom", 0, false},
               {"a descender grazing it", 0.1f * height, false},
               {"past a fifth of the height", 0.2f * height + 0.1f, true},
               {"at the baseline", l->baseline - bottom, true},
               {"above the whole line", l->bbox.top - bottom + 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const float foot = bottom + c.foot;
    g->group.header.bbox = XQRect{320, 20, foot, 200};
    int set = -1, overset = -1;
    ASSERT_EQ(xqTBLineCounts(g, &set, &overset), 0);
    EXPECT_EQ(overset, c.overset ? 1 : 0);
    EXPECT_EQ(set, c.overset ? 0 : 1);
    EXPECT_EQ(xqTLGalleyHasOversetLine(g), c.overset);
    char text[200];
    EXPECT_EQ(xqTBOversetMessage(g, "B-M", text, sizeof text), c.overset);
    EXPECT_STREQ(text, c.overset ? "Overset: 1 line of the text box B-M on page 1 does not fit and is not shown: "
                                   "“Aged 15 and older”"
                                 : "");
  }
}

// The "Overset by" warning of a box names it after its corner by its id
// and the line it holds past its foot by its first words, a long line cut
// at a word with "…"; a box that holds none is named alone, and one not
// given, by its corner only. Given too little room, the words go first,
// then the whole parenthesis; the points and the place always stay.
TEST_F(GalleyGeometryTest, TheOversetByWarningNamesTheBoxAndTheWordsItHolds) {
  Open("BT /F1 12 Tf 20 300 Td (Aged 15 and older, or younger with a parent's consent) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 280, 400});
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->firstLine, nullptr);
  char oid[32];
  xqVisGetOID(g->firstLine->page, reinterpret_cast<XQVisual*>(g));
  xqVisOIDString(oid, g->firstLine->page, reinterpret_cast<XQVisual*>(g));
  const std::string at = "Overset by 4.50 points on page 1 in the text box at 20, 320";
  const std::string held = " (" + std::string(oid) + "; 1 line not shown: “Aged 15 and older, or younger…”)";
  char text[320];
  // Its foot above the line: the line is held back.
  g->group.header.bbox = XQRect{320, 20, g->firstLine->bbox.top - 1, 400};
  xqTBOversetByMessage(g, 4.5f, 1, 20, 320, text, sizeof text);
  EXPECT_EQ(std::string(text), at + held);
  for (const size_t room : {at.size() + held.size(), at.size() + std::strlen(oid) + 4, at.size() + 1}) {
    SCOPED_TRACE(room);
    xqTBOversetByMessage(g, 4.5f, 1, 20, 320, text, room);
    EXPECT_EQ(std::string(text), room > at.size() + std::strlen(oid) + 3 ? at + " (" + oid + ")" : at);
  }
  xqTBOversetByMessage(nullptr, 4.5f, 1, 20, 320, text, sizeof text);
  EXPECT_EQ(std::string(text), at);
  // Its foot below the line: nothing held, the box named alone.
  g->group.header.bbox = XQRect{320, 20, g->firstLine->bbox.bottom - 4, 400};
  xqTBOversetByMessage(g, 4.5f, 1, 20, 320, text, sizeof text);
  EXPECT_EQ(std::string(text), at + " (" + oid + ")");
}

// A line of a box upright as shown whose last or first glyphs stand wholly
// past the box's side is named, on a page turned each way (the side is
// then along another page coordinate); a line within the sides is not.
TEST_F(GalleyGeometryTest, ALineRunningPastItsBoxsSideIsNamedOnAPageTurnedEachWay) {
  struct Case {
    const char* rotate;
    float a, b, c, d;  // the glyphs' matrix that shows them upright on the page
  };
  const Case cases[] = {
      {"", 1, 0, 0, 1}, {"/Rotate 90", 0, 1, -1, 0}, {"/Rotate 180", -1, 0, 0, -1}, {"/Rotate 270", 0, -1, 1, 0}};
  const std::string past = "Overflow: 1 line of the text box B on page 1 runs past its sides and is shown outside it";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotate);
    char content[160];
    std::snprintf(content, sizeof content, "BT /F1 12 Tf %g %g %g %g 150 200 Tm (Overlongword) Tj ET\n", c.a, c.b, c.c,
                  c.d);
    Close();
    Open(content, c.rotate);
    XQGalley* g = Galley(XQRect{390, 10, 10, 390});
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(xqTBBoxAxes(g).Upright());
    const XQRect line = g->firstLine->bbox;  // as shown
    const float third = (line.right - line.left) / 3;
    ASSERT_GT(third, 5);
    auto message = [&](float left, float right) {
      g->group.header.bbox = xqPageRectFromDisplay(page, XQDisplayRect{line.top + 10, left, line.bottom - 10, right});
      char text[200];
      return xqTBOversetMessage(g, "B", text, sizeof text) ? std::string(text) : std::string();
    };
    EXPECT_EQ(message(line.left - 2, line.right + 2), "");
    EXPECT_EQ(message(line.left - 2, line.left + third), past);
    EXPECT_EQ(message(line.right - third, line.right + 2), past);
  }
}

// A box turned by its text (a quarter either way, a half turn), turned
// with its page, or mirrored has its foot in its own axes, where its next
// line would go: its lines past that edge are overset, counted and named,
// as an upright box's lines past its bottom are; its lines inside are set.
TEST_F(GalleyGeometryTest, ATurnedOrMirroredBoxsLinesPastItsOwnFootAreOverset) {
  struct Case {
    const char* what;
    const char* rotate;
    float a, b, c, d;  // the glyphs' matrix as content gives it
    float dx, dy;      // down its lines, as shown
  };
  const Case cases[] = {
      {"upright", "", 1, 0, 0, 1, 0, -1},
      {"text turned 90", "", 0, 1, -1, 0, 1, 0},
      {"text turned 180", "", -1, 0, 0, -1, 0, 1},
      {"text turned 270", "", 0, -1, 1, 0, -1, 0},
      {"text turned 90 on a page turned 270, upside down as shown", "/Rotate 270", 0, 1, -1, 0, 0, 1},
      {"mirrored", "", -1, 0, 0, 1, 0, -1},
      {"mirrored upside down", "", 1, 0, 0, -1, 0, 1},
      {"mirrored on a page turned 90, shown sideways", "/Rotate 90", -1, 0, 0, 1, -1, 0},
  };
  const float pitch = 14;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three lines down from (200, 200) in content space, where down is
    // against the glyphs' y axis.
    std::string content;
    for (int k = 0; k < 3; ++k) {
      char tm[160];
      std::snprintf(tm, sizeof tm, "BT /F1 12 Tf %g %g %g %g %g %g Tm (one two three) Tj ET\n", c.a, c.b, c.c, c.d,
                    200 - c.c * pitch * float(k), 200 - c.d * pitch * float(k));
      content += tm;
    }
    Close();
    Open(content, c.rotate);
    XQGalley* g = Galley(XQRect{390, 10, 10, 390});
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(xqTLGalleyLineCount(g), 3);
    // The frame round the lines, then with its foot at the first line's.
    XQDisplayRect f{-1e9f, 1e9f, 1e9f, -1e9f};
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
      f = XQDisplayRect{std::max(f.top, l->bbox.top), std::min(f.left, l->bbox.left), std::min(f.bottom, l->bbox.bottom),
                        std::max(f.right, l->bbox.right)};
    }
    auto counts = [&](const XQDisplayRect& frame) {
      g->group.header.bbox = xqPageRectFromDisplay(page, frame);
      int set = -1, overset = -1;
      EXPECT_EQ(xqTBLineCounts(g, &set, &overset), 0);
      return std::make_pair(set, overset);
    };
    EXPECT_EQ(counts(f), std::make_pair(3, 0));
    const XQRect& first = g->firstLine->bbox;
    XQDisplayRect held = f;
    if (c.dy < 0) held.bottom = first.bottom;
    if (c.dy > 0) held.top = first.top;
    if (c.dx > 0) held.right = first.right;
    if (c.dx < 0) held.left = first.left;
    EXPECT_EQ(counts(held), std::make_pair(1, 2));
    char text[200];
    EXPECT_TRUE(xqTBOversetMessage(g, "B-M", text, sizeof text));
    EXPECT_STREQ(text, "Overset: 2 lines of the text box B-M on page 1 do not fit and are not shown, from “one two three”");
    // The part shown ends at the first held line's top, in the box's axes.
    const XQTBAxes axes = xqTBBoxAxes(g);
    const XQDisplayRect shown = xqTBShownPart(held, axes, g->firstLine->next);
    const XQRect& second = g->firstLine->next->bbox;
    if (c.dy < 0) {
      EXPECT_FLOAT_EQ(shown.bottom, std::min(held.top, std::max(held.bottom, second.top)));
    } else if (c.dy > 0) {
      EXPECT_FLOAT_EQ(shown.top, std::max(held.bottom, std::min(held.top, second.bottom)));
    } else if (c.dx > 0) {
      EXPECT_FLOAT_EQ(shown.right, std::max(held.left, std::min(held.right, second.left)));
    } else {
      EXPECT_FLOAT_EQ(shown.left, std::min(held.right, std::max(held.left, second.right)));
    }
  }
}

TEST_F(GalleyGeometryTest, ALineOffItsSpacingIsMarkedChanged) {
  struct Case {
    const char* second;  // where the second line is drawn
    bool marked;
  };
  // 12 point lines are 14.4 apart.
  const Case cases[] = {{"285.6", false}, {"285.55", false}, {"286", true}, {"280", true}};
  for (const Case& c : cases) {
    Open(std::string("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 ") + c.second + " Td (two) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 20, 200, 200});
    ASSERT_NE(g, nullptr);
    g->firstLine->changed = g->firstLine->next->changed = 0;
    xqTLMarkSpacingChanges(g->firstLine->next);
    EXPECT_EQ(g->firstLine->next->changed, c.marked ? 1 : 0) << c.second;
    Close();
  }
}

TEST_F(GalleyGeometryTest, TheChainsChangedParagraphsAreSetAgain) {
  Open("BT /F1 12 Tf 20 300 Td (one two three four five six seven) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 100});
  ASSERT_NE(g, nullptr);
  g->firstLine->changed = 0;
  g->firstLine->reflowLast = 0;
  ASSERT_EQ(xqTLReflowGalleyChain(g->firstLine), 0);
  EXPECT_EQ(g->firstLine->next, nullptr);
  g->firstLine->changed = 1;
  ASSERT_EQ(xqTLReflowGalleyChain(g->firstLine), 0);
  EXPECT_NE(g->firstLine->next, nullptr);
}

TEST_F(GalleyGeometryTest, TheMostCommonFontAndSizeAndTheLargestNominalSize) {
  // The size shown counts, whether Tf gives it or "1 Tf" leaves it to the
  // text matrix.
  for (const char* content : {"BT /F1 12 Tf 20 300 Td (abc) Tj ET\nBT /F1 9 Tf 20 286 Td (defgh) Tj ET\n",
                              "BT /F1 1 Tf 12 0 0 12 20 300 Tm (abc) Tj ET\nBT /F1 1 Tf 9 0 0 9 20 286 Tm (defgh) Tj ET\n"}) {
    Close();
    Open(content);
    XQGalley* g = Galley(XQRect{320, 20, 200, 200});
    ASSERT_NE(g, nullptr) << content;
    float size = 0;
    PDF::YzvFont* font = xqTLGetMostCommonFont(g->firstLine->next, &size);
    EXPECT_NE(font, nullptr) << content;
    EXPECT_NEAR(size, 9, 1e-4) << content;  // five characters against three
    EXPECT_EQ(xqTLGetMostCommonFontOfLine(g->firstLine, &size), font) << content;
    EXPECT_NEAR(size, 12, 1e-4) << content;
    EXPECT_EQ(xqTLGalleyMostCommonFont(g, &size), font) << content;
    EXPECT_NEAR(size, 9, 1e-4) << content;
  }
  Close();
  Open("BT /F1 12 Tf 20 300 Td (abc) Tj ET\nBT /F1 9 Tf 20 286 Td (defgh) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  float size = 0;
  EXPECT_EQ(xqTLGetMostCommonFont(nullptr, &size), nullptr);
  EXPECT_EQ(size, 1);
  EXPECT_NEAR(xqTLLargestNominalSize(a), 12, 1e-4);
  a->chars[1]->originalSize = 20;  // an adjusted character counts as it was
  EXPECT_NEAR(xqTLLargestNominalSize(a), 20, 1e-4);
  EXPECT_EQ(xqTLLargestNominalSize(nullptr), 0);
}

TEST_F(GalleyGeometryTest, GalleyQueries) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(xqTLGalleyFillLines(g, 12), 0);
  EXPECT_GT(xqTLGalleyLineCount(g), 2);
  EXPECT_EQ(xqTLGalleyTextLineCount(g), 2);
  EXPECT_EQ(xqTLGalleyChainTextLineCount(g), 2);
  EXPECT_EQ(xqTLGalleyLastTextLine(g), g->firstLine->next);
  EXPECT_EQ(xqTLGalleyFirstChar(g), g->firstLine->chars[0]);
  int counted = 0;
  auto count = [](XQTextVisual*, void* data) {
    ++*static_cast<int*>(data);
    return *static_cast<int*>(data) == 4 ? 9 : 0;
  };
  EXPECT_EQ(xqTLGalleyForEachChar(g, count, &counted), 9);
  EXPECT_EQ(counted, 4);
  EXPECT_EQ(xqTLGalleyOfVisual(page, &g->firstLine->chars[1]->header), g);
  EXPECT_EQ(xqTLGalleyFirstLineOf(&g->group.header), g->firstLine);
  EXPECT_EQ(xqTLGalleyPage(g), page);
  EXPECT_EQ(xqTLGalleyPrev(g, page), nullptr);
  xqTLGalleyGetDict(g)->PutNumber("Depth", 42);
  EXPECT_EQ(xqTLGalleyGetNumber(g->firstLine, "Depth", -1), 42);
  EXPECT_EQ(xqTLGalleyGetNumber(g->firstLine, "Missing", -1), -1);
  EXPECT_EQ(xqTLGalleyGetVAlign(g->firstLine), 'T');
  g->firstLine->changed = 0;
  EXPECT_EQ(xqTLGalleySetVAlign(g->firstLine, 'B'), 1);
  EXPECT_EQ(g->vAlign, 'B');
  EXPECT_EQ(g->firstLine->changed, 1);
  EXPECT_EQ(xqTLGalleySetVAlign(g->firstLine, 'B'), 0);
  EXPECT_EQ(xqTLGalleyGetVAlign(nullptr), 'T');
  EXPECT_EQ(xqTLGalleyChangeCount(nullptr), 0);
  EXPECT_EQ(xqTLGalleyHasVisibleText(g), 1);
  EXPECT_EQ(xqTLGalleyFromDict(g), 0);
}

TEST_F(GalleyGeometryTest, TheFrameIsBuiltAgainFromItsLines) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{380, 10, 100, 390});
  ASSERT_NE(g, nullptr);
  xqTLGalleyRecomputeBox(g);
  const XQRect b = g->group.header.bbox;
  EXPECT_NEAR(b.left, 20, 0.5);
  EXPECT_LT(b.right, 60);
  EXPECT_GT(b.top, 300);
  EXPECT_LT(b.bottom, 286);
  EXPECT_GT(b.bottom, 280);
}

TEST_F(GalleyGeometryTest, EmbeddedBreaksAreSetOnLinesOfTheirOwn) {
  Open("BT /F1 12 Tf 20 300 Td (one two) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* l = g->firstLine;
  // A forced break after "one".
  XQTextVisual* lf = xqTLNewControlChar(page, l->chars[2], kXQCharLineBreak);
  ASSERT_NE(lf, nullptr);
  ASSERT_EQ(xqTLInsertCharAt(l, 3, lf), 0);
  ASSERT_EQ(l->next, nullptr);
  ASSERT_EQ(xqTLGalleysReflowEmbeddedBreaks(page), 0);
  ASSERT_NE(l->next, nullptr);
  EXPECT_EQ(LineText(l->next), "two");
  EXPECT_EQ(xqTLGalleysReflowEmbeddedBreaks(nullptr), 0);
}

TEST_F(GalleyGeometryTest, WalksByParagraphBlockAndGalley) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
       "BT /F1 12 Tf 20 258 Td (four) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 200, 200});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  XQTextLine* b = a->next;
  XQTextLine* c = b->next;
  XQTextLine* d = c->next;
  // Paragraphs "one two" and "three four"; "three" ends with a forced break.
  ASSERT_EQ(xqTLAppendControl(b, kXQCharParaEnd), 0);
  ASSERT_EQ(xqTLAppendControl(c, kXQCharLineBreak), 0);
  ASSERT_EQ(xqTLGalleyFillLines(g, 12), 0);
  EXPECT_EQ(xqTLLastLine(a), d);
  EXPECT_EQ(xqTLNextLine(a), b);
  EXPECT_EQ(xqTLNextNonEmptyLine(d), nullptr);
  EXPECT_EQ(xqTLNextParaFirstLine(a), c);
  EXPECT_EQ(xqTLPrevParaFirstLine(d), a);
  EXPECT_EQ(xqTLPrevParaFirstLine(b), nullptr);
  EXPECT_EQ(xqTLBlockFirstLine(b), a);
  EXPECT_EQ(xqTLBlockFirstLine(d), d);
  EXPECT_EQ(xqTLParaLineCount(a), 2);
  EXPECT_EQ(xqTLParaCharCount(a), 3 + 3 + 1);
  EXPECT_TRUE(xqTLEndsParaOrBreak(b));
  EXPECT_TRUE(xqTLEndsParaOrBreak(c));
  EXPECT_FALSE(xqTLEndsParaOrBreak(a));
  EXPECT_TRUE(xqTLEndsParaOrPlaceholder(b));
  EXPECT_FALSE(xqTLEndsParaOrPlaceholder(c));
  EXPECT_TRUE(xqTLEndsBreakAt(c, 1000));
  EXPECT_FALSE(xqTLEndsBreakAt(c, 0));
  EXPECT_EQ(xqTLGalleyLine(g, 2), c);
  EXPECT_EQ(xqTLGalleyLine(g, -1), xqTLGalleyLastLine(g));
  EXPECT_EQ(xqTLGalleyLine(g, 100000), nullptr);
  EXPECT_EQ(xqTLLastGalley(page), g);
  EXPECT_EQ(xqTLParaLineCount(nullptr), 0);
}

class GalleyOverflowTest : public GalleyGeometryTest {
protected:
  // The page's text objects as lines of one chain each, in order.
  std::vector<XQTextLine*> Lines() {
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    std::vector<XQTextLine*> out;
    for (XQVisual* v : texts) out.push_back(xqTLCreate(page, &v, 1, nullptr));
    return out;
  }
  static std::string ChainText(XQTextLine* first) {
    std::string out;
    for (XQTextLine* l = first; l; l = l->next) out += test::Words(LineText(l)) + " ";
    return test::Words(out);
  }
};

TEST_F(GalleyOverflowTest, AGalleysCharactersTakeAStrokeWidthAndItsChainsRestKeepsTheirs) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n"
       "BT /F1 12 Tf 20 100 Td (next) Tj ET\n");
  std::vector<XQTextLine*> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  xqTLLink(lines[0], lines[1]);
  XQGalley* a = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{312, 20, 280, 200}, 0));
  XQGalley* b = xqTLGalleyOf(xqTLGalleyCreate(lines[2], XQRect{112, 20, 90, 200}, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(xqTLGalleyLink(a, b), 0);
  const float before = b->firstLine->chars[0]->lineWidth;
  struct Case {
    float width;
    int status;
    float expected;  // every character of the galley afterwards
  };
  const Case cases[] = {
      {2.5f, 0, 2.5f}, {0, 0, 0}, {10000, 0, 10000}, {-1, 24, 10000}, {10001, 24, 10000}, {NAN, 24, 10000}, {INFINITY, 24, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(xqTLGalleySetStrokeWidth(page, a, c.width, 7), c.status);
    int seen = 0;
    for (XQTextLine* l = a->firstLine; l && l->galley == &a->group.header; l = l->next) {
      for (int i = 0; i < l->count; ++i, ++seen) EXPECT_FLOAT_EQ(l->chars[i]->lineWidth, c.expected);
    }
    EXPECT_GE(seen, 6);
    EXPECT_FLOAT_EQ(b->firstLine->chars[0]->lineWidth, before);
  }
  EXPECT_FALSE(xqPageModified(page).empty());
  // Without a page the galley's own is used.
  EXPECT_EQ(xqTLGalleySetStrokeWidth(nullptr, a, 1, 1), 0);
  EXPECT_FLOAT_EQ(a->firstLine->chars[0]->lineWidth, 1);
  EXPECT_EQ(xqTLGalleySetStrokeWidth(page, nullptr, 1, 1), 19);
}

TEST_F(GalleyOverflowTest, OnlyALoneOneLineFrameWithoutAutoFitIsMarkedForFittingWhole) {
  Open("BT /F1 12 Tf 20 300 Td (alone) Tj ET\nBT /F1 12 Tf 20 250 Td (fits) Tj ET\n"
       "BT /F1 12 Tf 20 200 Td (two) Tj ET\nBT /F1 12 Tf 20 186 Td (lines) Tj ET\n"
       "BT /F1 12 Tf 20 120 Td (chained) Tj ET\nBT /F1 12 Tf 20 60 Td (on) Tj ET\n");
  std::vector<XQTextLine*> lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  xqTLLink(lines[2], lines[3]);
  XQGalley* alone = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{312, 20, 290, 200}, 0));
  XQGalley* fits = xqTLGalleyOf(xqTLGalleyCreate(lines[1], XQRect{262, 20, 240, 200}, 0));
  XQGalley* two = xqTLGalleyOf(xqTLGalleyCreate(lines[2], XQRect{212, 20, 180, 200}, 0));
  XQGalley* head = xqTLGalleyOf(xqTLGalleyCreate(lines[4], XQRect{132, 20, 110, 200}, 0));
  XQGalley* tail = xqTLGalleyOf(xqTLGalleyCreate(lines[5], XQRect{72, 20, 50, 200}, 0));
  for (XQGalley* g : {alone, fits, two, head, tail}) ASSERT_NE(g, nullptr);
  ASSERT_EQ(xqTLGalleyLink(head, tail), 0);
  xqTLGalleyGetDict(fits)->PutNumber("AutoFit", 1);
  struct Case {
    XQGalley* galley;
    uint8_t marked;  // with one-line resizing on, then off
    uint8_t markedWithResizingOff;
  };
  const Case cases[] = {{alone, 1, 0}, {fits, 0, 0}, {two, 0, 0}, {head, 0, 0}, {tail, 0, 0}};
  const uint8_t resizing = xqGetNoSingleLineResize();
  for (const uint8_t off : {uint8_t{0}, uint8_t{1}}) {
    xqSetNoSingleLineResize(off);
    // Every mark is set one way or the other, whatever it was.
    for (const Case& c : cases) c.galley->firstLine->reflowLast = off ? 1 : uint8_t(1 - c.marked);
    xqTLGalleysResetSingleLine(xqPageFirstVisual(page));
    for (const Case& c : cases) {
      SCOPED_TRACE(test::Words(LineText(c.galley->firstLine)));
      EXPECT_EQ(c.galley->firstLine->reflowLast, off ? c.markedWithResizingOff : c.marked) << int(off);
    }
  }
  xqSetNoSingleLineResize(resizing);
  xqTLGalleysResetSingleLine(nullptr);
}

TEST_F(GalleyOverflowTest, TextBelowTheFrameMovesToTheNextGalleyInOrder) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n"
       "BT /F1 12 Tf 20 272 Td (three) Tj ET\nBT /F1 12 Tf 20 258 Td (four) Tj ET\n"
       "BT /F1 12 Tf 20 100 Td (next) Tj ET\n");
  std::vector<XQTextLine*> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 3; ++i) xqTLLink(lines[i], lines[i + 1]);
  XQGalley* a = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{312, 20, 280, 200}, 0));
  XQGalley* b = xqTLGalleyOf(xqTLGalleyCreate(lines[4], XQRect{112, 20, 90, 200}, 0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const XQPoint quad[4] = {{20, 280}, {20, 312}, {200, 312}, {200, 280}};
  xqTLGalleySetQuad(a, quad);
  ASSERT_EQ(xqTLGalleyLink(a, b), 0);
  const std::string before = ChainText(a->firstLine);
  ASSERT_EQ(xqTLGalleyPushOverflow(a), 0);
  // "three" and "four" lay under the frame's bottom: they lead the next
  // galley now, and the chain reads as before.
  EXPECT_EQ(xqTLGalleyLineCount(a), 2);
  EXPECT_EQ(ChainText(a->firstLine), before);
  EXPECT_EQ(test::Words(LineText(b->firstLine)).rfind("three four", 0), 0u) << LineText(b->firstLine);
  EXPECT_EQ(xqTLGalleySpareCount(a->firstLine), 2);
  EXPECT_TRUE(b->firstLine->changed);
  // One undo puts the text back where it was.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqTLGalleyLineCount(a), 4);
  EXPECT_EQ(test::Words(LineText(b->firstLine)), "next");
  EXPECT_EQ(ChainText(a->firstLine), before);
}

TEST_F(GalleyOverflowTest, NothingBelowFillsTheFrameAndTheChainsEndPushesNothing) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 100 Td (next) Tj ET\n");
  std::vector<XQTextLine*> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  XQGalley* a = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{312, 20, 260, 200}, 0));
  XQGalley* b = xqTLGalleyOf(xqTLGalleyCreate(lines[1], XQRect{112, 20, 90, 200}, 0));
  const XQPoint quad[4] = {{20, 260}, {20, 312}, {200, 312}, {200, 260}};
  xqTLGalleySetQuad(a, quad);
  // The chain ends here: nothing to push to.
  ASSERT_EQ(xqTLGalleyPushOverflow(a), 0);
  EXPECT_EQ(xqTLGalleyLineCount(a), 1);
  ASSERT_EQ(xqTLGalleyLink(a, b), 0);
  b->firstLine->changed = 0;
  ASSERT_EQ(xqTLGalleyPushOverflow(a), 0);
  // Empty lines 14.4 apart down to the frame's foot.
  EXPECT_EQ(xqTLGalleyLineCount(a), 4);
  EXPECT_LE(xqTLGalleyLastLine(a)->baseline, 260);
  EXPECT_EQ(test::Words(LineText(a->firstLine)), "one");
  EXPECT_TRUE(b->firstLine->changed);
}

TEST_F(GalleyGeometryTest, AGrowingFrameMovesWhatLiesBelowItAndTheFootOfThePage) {
  Open("0 0 1 rg 20 360 40 20 re f\n"
       "BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
       "1 0 0 rg 20 100 40 40 re f\n");
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  std::vector<XQVisual*> squares;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) squares.push_back(v);
  }
  ASSERT_EQ(squares.size(), 2u);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  dict->PutNumber("MinHeight", 4);
  // Without "MoveObjects" nothing else moves.
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  EXPECT_NEAR(squares[1]->bbox.bottom, 100, 1e-3);
  g->group.header.bbox.bottom = 290;
  const XQPoint quad[4] = {{20, 290}, {20, 320}, {200, 320}, {200, 290}};
  xqTLGalleySetQuad(g, quad);
  dict->PutBool("MoveObjects", true);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const float d = g->group.header.bbox.bottom - 290;
  ASSERT_LT(d, -1);
  // The square below went down with the frame's foot, the one above stayed,
  // and the page grew at its foot by as much.
  EXPECT_NEAR(squares[1]->bbox.bottom, 100 + d, 1e-3);
  EXPECT_NEAR(squares[0]->bbox.bottom, 360, 1e-3);
  XQRect media{};
  ASSERT_EQ(xqPageGetBox(page, "MediaBox", &media), 0);
  EXPECT_NEAR(media.bottom, d, 1e-3);
  EXPECT_NEAR(media.top, 400, 1e-3);
  EXPECT_NEAR(xqPageGetMediaBox(page).bottom, d, 1e-3);
}

// The growth's undo takes off the page the crop box it inherited, and
// leaves the page tree's own as it was.
TEST_F(GalleyGeometryTest, UndoingAGrowthTakesBackTheInheritedCropBoxOnly) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
       "1 0 0 rg 20 100 40 40 re f\n");
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* tree = dict->FindObj("Parent");
  ASSERT_NE(tree, nullptr);
  tree->PutRect("CropBox", 0, 0, 400, 400);
  ASSERT_EQ(xqPageReloadBoxes(page), 0);
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  SDF::Obj* gd = xqTLGalleyGetDict(g);
  gd->PutBool("CanGrow", true);
  gd->PutNumber("MinHeight", 4);
  gd->PutBool("MoveObjects", true);
  g->group.header.bbox.bottom = 290;
  const XQPoint quad[4] = {{20, 290}, {20, 320}, {200, 320}, {200, 290}};
  xqTLGalleySetQuad(g, quad);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const float d = g->group.header.bbox.bottom - 290;
  ASSERT_LT(d, -1);
  XQRect crop{};
  ASSERT_EQ(xqPageGetBox(page, "CropBox", &crop), 0);
  EXPECT_NEAR(crop.bottom, d, 1e-3);
  ASSERT_NE(dict->FindObj("CropBox"), nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(dict->FindObj("CropBox"), nullptr);
  ASSERT_EQ(xqPageGetBox(page, "CropBox", &crop), 0);
  EXPECT_NEAR(crop.bottom, 0, 1e-3);
  EXPECT_NEAR(xqPageGetCropBox(page).bottom, 0, 1e-3);
  ASSERT_EQ(xqDocRedo(doc), 0);
  ASSERT_EQ(xqPageGetBox(page, "CropBox", &crop), 0);
  EXPECT_NEAR(crop.bottom, d, 1e-3);
  EXPECT_NEAR(tree->FindObj("CropBox")->GetAt(1)->GetNumber(), 0, 1e-9);
}

TEST_F(GalleyGeometryTest, APageGrowsOnlyAtItsFootAndOnlyWhenUpright) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  for (float bad : {0.0f, -5.0f, NAN, INFINITY}) EXPECT_EQ(xqPageExtendDown(page, bad), 24) << bad;
  yzvErrorClear();
  ASSERT_EQ(xqPageSetCropBox(page, nullptr), 0);
  ASSERT_EQ(xqPageExtendDown(page, 30), 0);
  XQRect crop{};
  ASSERT_EQ(xqPageGetBox(page, "CropBox", &crop), 0);
  EXPECT_NEAR(crop.bottom, -30, 1e-3);
  EXPECT_NEAR(crop.top, 400, 1e-3);
}

// Grown upright and then turned, or given its boxes outright, a page is
// mapped on the box it has then.
TEST_F(GalleyGeometryTest, APageTurnedOrReboxedAfterGrowingIsMappedAfresh) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  ASSERT_EQ(xqPageExtendDown(page, 30), 0);
  auto same = [](const XQRect& a, const XQRect& b) {
    return std::fabs(a.top - b.top) < 1e-3 && std::fabs(a.left - b.left) < 1e-3 && std::fabs(a.bottom - b.bottom) < 1e-3 &&
           std::fabs(a.right - b.right) < 1e-3;
  };
  EXPECT_TRUE(same(xqPageGetDisplayBox(page), xqPageGetMediaBox(page)));
  ASSERT_EQ(xqPageSetRotate(page, 90), 0);
  const XQDisplayRect shown = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
  EXPECT_NEAR(shown.left, 0, 1e-3);
  EXPECT_NEAR(shown.right, 430, 1e-3);
  // Grown while turned, the mapping stays; boxes set outright drop it.
  ASSERT_EQ(xqPageExtendDown(page, 20), 0);
  EXPECT_FALSE(same(xqPageGetDisplayBox(page), xqPageGetMediaBox(page)));
  ASSERT_EQ(xqPageReloadBoxes(page), 0);
  EXPECT_TRUE(same(xqPageGetDisplayBox(page), xqPageGetMediaBox(page)));
  ASSERT_EQ(xqPageExtendDown(page, 20), 0);
  ASSERT_EQ(xqPageSetRotate(page, 180), 0);
  EXPECT_TRUE(same(xqPageGetDisplayBox(page), xqPageGetMediaBox(page)));
}

// A turned page grows at the edge shown at its foot, and what was placed
// in display space keeps its place there.
TEST_F(GalleyGeometryTest, ATurnedPageGrowsAtTheFootItShows) {
  struct Case {
    int rotate;
    XQRect media;  // after growing by 30
  } cases[] = {{90, {400, 0, 0, 430}}, {180, {430, 0, 0, 400}}, {270, {400, -30, 0, 400}}, {0, {400, 0, -30, 400}}};
  for (const Case& c : cases) {
    Close();
    Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n", "/Rotate " + std::to_string(c.rotate));
    const XQDisplayRect shown = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
    const XQDisplayPoint at = xqPageToDisplay(page, XQPoint{20, 300});
    ASSERT_EQ(xqPageExtendDown(page, 30), 0) << c.rotate;
    const XQRect m = xqPageGetMediaBox(page);
    EXPECT_NEAR(m.top, c.media.top, 1e-3) << c.rotate;
    EXPECT_NEAR(m.left, c.media.left, 1e-3) << c.rotate;
    EXPECT_NEAR(m.bottom, c.media.bottom, 1e-3) << c.rotate;
    EXPECT_NEAR(m.right, c.media.right, 1e-3) << c.rotate;
    const XQDisplayRect grown = xqPageRectToDisplay(page, m);
    EXPECT_NEAR(grown.top, shown.top, 1e-3) << c.rotate;
    EXPECT_NEAR(grown.bottom, shown.bottom - 30, 1e-3) << c.rotate;
    EXPECT_NEAR(grown.left, shown.left, 1e-3) << c.rotate;
    EXPECT_NEAR(grown.right, shown.right, 1e-3) << c.rotate;
    const XQDisplayPoint still = xqPageToDisplay(page, XQPoint{20, 300});
    EXPECT_NEAR(still.x, at.x, 1e-3) << c.rotate;
    EXPECT_NEAR(still.y, at.y, 1e-3) << c.rotate;
  }
}

// On a page turned by 90 degrees the frame grows down the page as shown,
// the square shown below it follows, the one above stays, and the saved
// page is longer at its foot with the square drawn there.
TEST_F(GalleyGeometryTest, AGrowingFrameOnATurnedPageMovesWhatIsShownBelowIt) {
  // Shown upright: display (x, y) is content (400 - y, x) turned back.
  Open("0 0 1 rg 20 20 20 40 re f\n"
       "BT /F1 12 Tf 0 1 -1 0 100 20 Tm (one) Tj ET\nBT /F1 12 Tf 0 1 -1 0 114 20 Tm (two) Tj ET\n"
       "BT /F1 12 Tf 0 1 -1 0 128 20 Tm (three) Tj ET\n1 0 0 rg 260 20 40 40 re f\n",
       "/Rotate 90");
  ASSERT_EQ(xqPageGetQuadrant(page), 1);
  XQGalley* g = Galley(XQRect{200, 80, 20, 110});
  ASSERT_NE(g, nullptr);
  std::vector<XQVisual*> squares;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) squares.push_back(v);
  }
  ASSERT_EQ(squares.size(), 2u);
  const XQDisplayRect frame0 = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  ASSERT_NEAR(frame0.bottom, 290, 1e-3);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  dict->PutNumber("MinHeight", 4);
  dict->PutBool("MoveObjects", true);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const float d = frame.bottom - 290;
  ASSERT_LT(d, -1);
  EXPECT_NEAR(frame.top, 320, 1e-3);
  auto shown = [&](XQVisual* v) { return xqPageRectToDisplay(page, xqRectNormalised(v->bbox)); };
  EXPECT_NEAR(shown(squares[1]).bottom, 100 + d, 1e-3);
  EXPECT_NEAR(shown(squares[1]).left, 20, 1e-3);
  EXPECT_NEAR(shown(squares[0]).bottom, 360, 1e-3);
  const XQRect media = xqPageGetMediaBox(page);
  EXPECT_NEAR(media.right, 400 - d, 1e-3);
  EXPECT_NEAR(media.left, 0, 1e-3);
  EXPECT_NEAR(media.bottom, 0, 1e-3);
  if (!test::ToolAvailable("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_turned_growth.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // The page is shown 400 wide and 400 - d high; rows count from its top.
  const int row_of = [&](float y) { return int(std::lround(400 - y)); }(100 + d + 20);
  EXPECT_EQ(PagePixel(out, 40, row_of), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(PagePixel(out, 30, int(400 - 370)), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(PagePixel(out, 40, int(std::lround(400 - (140 + d + 2)))), (std::vector<int>{255, 255, 255}));
}

// An inline image is drawn where the file has it and is no object that
// moves: a growing frame with something below it to push down (upright,
// or its text turned with a page turned a quarter) holds at its foot, its
// text past it overset, and nothing moves, rather than move all else
// below and leave the picture behind. An image of the page's own above
// the frame stands in no way.
TEST_F(GalleyGeometryTest, AGrowingFrameWithAnInlineImageBelowHoldsAndMovesNothing) {
  const std::string image = "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";
  const struct {
    const char* what;
    std::string content;
    const char* keys;
    XQRect frame;
    bool holds;
  } cases[] = {
      {"upright, image below",
       "BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
       "1 0 0 rg 20 100 40 40 re f\nq 40 0 0 40 100 100 cm " + image,
       "", XQRect{320, 20, 290, 200}, true},
      {"upright, image above",
       "q 40 0 0 20 100 360 cm " + image +
           "BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
           "1 0 0 rg 20 100 40 40 re f\n",
       "", XQRect{320, 20, 290, 200}, false},
      // Shown upright: display (x, y) is content (400 - y, x) turned back.
      {"turned page, image below",
       "BT /F1 12 Tf 0 1 -1 0 100 20 Tm (one) Tj ET\nBT /F1 12 Tf 0 1 -1 0 114 20 Tm (two) Tj ET\n"
       "BT /F1 12 Tf 0 1 -1 0 128 20 Tm (three) Tj ET\n1 0 0 rg 260 20 40 40 re f\nq 40 0 0 40 260 100 cm " + image,
       "/Rotate 90", XQRect{200, 80, 20, 110}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Close();
    Open(c.content, c.keys);
    ASSERT_EQ(xqPageInlineImages(page)->size(), 1u);
    XQGalley* g = Galley(c.frame);
    ASSERT_NE(g, nullptr);
    XQVisual* square = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v && !square; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) square = v;
    }
    ASSERT_NE(square, nullptr);
    const XQRect square_was = square->bbox;
    const XQRect media_was = xqPageGetMediaBox(page);
    const float foot = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox)).bottom;
    ASSERT_NEAR(foot, 290, 1e-3);
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    dict->PutBool("CanGrow", true);
    dict->PutNumber("MinHeight", 4);
    dict->PutBool("MoveObjects", true);
    ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
    const float now = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox)).bottom;
    if (c.holds) {
      EXPECT_NEAR(now, foot, 1e-3);
      EXPECT_TRUE(xqTLGalleyHasOversetLine(g));
      EXPECT_NEAR(square->bbox.bottom, square_was.bottom, 1e-3);
      EXPECT_NEAR(square->bbox.left, square_was.left, 1e-3);
      EXPECT_NEAR(xqPageGetMediaBox(page).bottom, media_was.bottom, 1e-3);
      EXPECT_NEAR(xqPageGetMediaBox(page).right, media_was.right, 1e-3);
    } else {
      EXPECT_LT(now, foot - 1);
      EXPECT_FALSE(xqTLGalleyHasOversetLine(g));
      EXPECT_NEAR(square->bbox.bottom, square_was.bottom + (now - foot), 1e-3);
    }
  }
}

// Under a clip over the whole page, what moved below the old foot is drawn:
// the clip grows with the page, and one undo takes it back.
TEST_F(GalleyGeometryTest, APageWideClipGrowsWithThePageSoWhatMovedBelowItIsDrawn) {
  Open("q 0 0 400 400 re W n\n"
       "BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
       "1 0 0 rg 20 5 40 40 re f\nQ\n");
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  XQVisual* clip = nullptr;
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_PATH) continue;
    (xqVisIsClipPath(v) ? clip : square) = v;
  }
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(square, nullptr);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  dict->PutNumber("MinHeight", 4);
  dict->PutBool("MoveObjects", true);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const float d = g->group.header.bbox.bottom - 290;
  ASSERT_LT(d, -12);  // the square goes more than halfway below the old foot
  EXPECT_NEAR(square->bbox.bottom, 5 + d, 1e-3);
  EXPECT_NEAR(xqRectNormalised(clip->bbox).bottom, d, 1e-3);
  EXPECT_NEAR(xqRectNormalised(clip->bbox).top, 400, 1e-3);
  EXPECT_NEAR(xqRectNormalised(clip->group->bbox).bottom, d, 1e-3);
  // The galley, inside the same clip, moved with its growth alone.
  EXPECT_NEAR(g->group.header.bbox.top, 320, 1e-3);
  if (test::ToolAvailable("pdftoppm")) {
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_clip_growth.pdf";
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    // Rows from the grown page's top at 400: y = d / 2 lies below the old foot.
    EXPECT_EQ(PagePixel(out, 40, int(std::lround(400 - d / 2))), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(PagePixel(out, 100, int(std::lround(400 - d / 2))), (std::vector<int>{255, 255, 255}));
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(xqRectNormalised(clip->bbox).bottom, 0, 1e-3);
  EXPECT_NEAR(square->bbox.bottom, 5, 1e-3);
}

// A clip that does not reach across the page, or ends above its foot,
// keeps its shape.
TEST_F(GalleyGeometryTest, OnlyAClipAcrossThePageThatEndsAtTheFootGrows) {
  struct Case {
    const char* clip;
    float bottom;  // after the stretch
  } cases[] = {{"0 0 400 400 re", -30}, {"0 0 200 400 re", 0}, {"0 50 400 350 re", 50}, {"-5 -0.5 410 401 re", -30}};
  for (const Case& c : cases) {
    Close();
    Open(std::string("q ") + c.clip + " W n 1 0 0 rg 20 5 40 40 re f Q\n");
    XQVisual* clip = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (xqVisIsClipPath(v)) clip = v;
    }
    ASSERT_NE(clip, nullptr) << c.clip;
    ASSERT_EQ(xqPageStretchFootClips(page, 0, -30, nullptr), 0);
    EXPECT_NEAR(xqRectNormalised(clip->bbox).bottom, c.bottom, 0.6) << c.clip;
  }
  // On a page turned by 90 degrees the foot shown is the content's right
  // edge: the clip grows there, and only there.
  Close();
  Open("q 0 0 400 400 re W n 1 0 0 rg 20 5 40 40 re f Q\n", "/Rotate 90");
  XQVisual* clip = xqPageFirstVisual(page) ? xqGroupFirstChild(xqPageFirstVisual(page)) : nullptr;
  ASSERT_TRUE(xqVisIsClipPath(clip));
  ASSERT_EQ(xqPageStretchFootClips(page, 0, -30, nullptr), 0);
  const XQRect r = xqRectNormalised(clip->bbox);
  EXPECT_NEAR(r.right, 430, 1e-3);
  EXPECT_NEAR(r.left, 0, 1e-3);
  EXPECT_NEAR(r.top, 400, 1e-3);
  EXPECT_NEAR(r.bottom, 0, 1e-3);
}

// A crop box set on the page tree grows on the page that grows, and on no
// other page of that tree.
TEST_F(XqdTest, AnInheritedCropBoxGrowsOnThePage) {
  const std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 /CropBox [0 0 300 600] >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 600] /Contents 4 0 R >>",
                                   Stream("0 0 1 rg 10 10 50 50 re f\n")});
  XQDoc* doc = xqDocOpen(WriteTemp("xqd_inherited_crop.pdf", pdf).c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  ASSERT_EQ(xqPageExtendDown(page, 30), 0);
  SDF::Obj* own = xqPageGetDict(page)->FindObj("CropBox");
  ASSERT_NE(own, nullptr);
  XQRect crop{};
  ASSERT_EQ(xqPageGetBox(page, "CropBox", &crop), 0);
  EXPECT_NEAR(crop.bottom, -30, 1e-3);
  EXPECT_NEAR(crop.top, 600, 1e-3);
  EXPECT_NEAR(xqPageGetCropBox(page).bottom, -30, 1e-3);
  SDF::Obj* tree = xqPageGetDict(page)->FindObj("Parent")->FindObj("CropBox");
  ASSERT_NE(tree, nullptr);
  EXPECT_NEAR(tree->GetAt(1)->GetNumber(), 0, 1e-9);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A line's measure for the leading pass is the same whether it is taken
// by the short walk of a line of one size or by the walk of every code:
// while the check is set, each short measure is compared with the full one.
TEST_F(GalleyOverflowTest, ALinesMeasureIsTheSameByTheShortWalkAndTheFullOne) {
  struct Case {
    const char* shows;  // the line's text showing, at 12 points unless it sets a size
    bool short_walk;
    bool uniform;
  };
  const Case cases[] = {
      {"(one two) Tj", true, true},
      {"(   lead) Tj", true, true},  // spaces before the first printing character
      {"(   ) Tj", false, true},  // nothing prints
      {"(big) Tj /F1 6 Tf (small) Tj", false, false},
      {"(word) Tj /F1 20 Tf ( ) Tj /F1 12 Tf (more) Tj", false, true},  // a space of a size of its own
  };
  std::string content;
  const int n = int(std::size(cases));
  for (int i = 0; i < n; ++i) {
    content += "BT /F1 12 Tf 20 " + std::to_string(350 - 40 * i) + " Td " + cases[i].shows + " ET\n";
  }
  Open(content);
  std::vector<std::vector<XQVisual*>> shown(static_cast<size_t>(n));
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    const int i = int(std::lround((350 - reinterpret_cast<XQTextVisual*>(v)->matrix[5]) / 40));
    ASSERT_TRUE(i >= 0 && i < n);
    shown[size_t(i)].push_back(v);
  }
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].shows);
    XQTextLine* line = xqTLCreate(page, shown[size_t(i)].data(), int(shown[size_t(i)].size()), nullptr);
    ASSERT_NE(line, nullptr);
    XQLineMeasureCheck check;
    xqTLCheckLentMeasures(&check);
    const bool uniform = xqTLUniformSize(line);
    xqTLCheckLentMeasures(nullptr);
    EXPECT_EQ(uniform, cases[i].uniform);
    EXPECT_EQ(check.oneSize, cases[i].short_walk ? 1u : 0u);
    EXPECT_EQ(check.differed, 0u);
  }
}

TEST_F(GalleyOverflowTest, AParagraphsCommonLeadingAndBreaksBeforeBlankLines) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n"
       "BT /F1 12 Tf 20 272 Td (three) Tj ET\nBT /F1 12 Tf 20 258 Td (   ) Tj ET\n"
       "BT /F1 12 Tf 20 244 Td (five) Tj ET\n");
  std::vector<XQTextLine*> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 4; ++i) xqTLLink(lines[i], lines[i + 1]);
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{312, 20, 230, 200}, 0));
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(xqTLUniformSize(lines[0]));
  // Four gaps of 14 at size 12.
  EXPECT_NEAR(xqTLParaLeadingValue(lines[0]), 14.0 / 12, 1e-3);
  EXPECT_EQ(xqTLParaLeadingValue(lines[4]), 0);  // one line
  ASSERT_EQ(xqTLBreakBeforeBlankLines(lines[0]), 0);
  EXPECT_FALSE(xqTLEndsBreak(lines[0]));
  EXPECT_FALSE(xqTLEndsBreak(lines[1]));
  EXPECT_TRUE(xqTLEndsBreak(lines[2]));  // the line after it prints nothing
  EXPECT_FALSE(xqTLEndsBreak(lines[3]));
  EXPECT_FALSE(xqGalleyHasFontFit(g));
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("AutoFit", true);
  EXPECT_FALSE(xqGalleyHasFontFit(g));
  dict->PutNumber("DoShrink", 1);
  EXPECT_TRUE(xqGalleyHasFontFit(g));
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A growth that moves what lies below and the page's foot is one undo
// step: frame, objects and boxes go back together, and come again on redo.
TEST_F(GalleyGeometryTest, OneUndoTakesBackTheGrowthTheMovesAndThePagesFoot) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n"
       "1 0 0 rg 20 100 40 40 re f\n");
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) square = v;
  }
  ASSERT_NE(square, nullptr);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  dict->PutNumber("MinHeight", 4);
  dict->PutBool("MoveObjects", true);
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const float grown = g->group.header.bbox.bottom;
  const float d = grown - 290;
  ASSERT_LT(d, -1);
  ASSERT_NEAR(square->bbox.bottom, 100 + d, 1e-3);
  ASSERT_NEAR(xqPageGetMediaBox(page).bottom, d, 1e-3);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(g->group.header.bbox.bottom, 290, 1e-3);
  EXPECT_NEAR(square->bbox.bottom, 100, 1e-3);
  XQRect media{};
  ASSERT_EQ(xqPageGetBox(page, "MediaBox", &media), 0);
  EXPECT_NEAR(media.bottom, 0, 1e-3);
  EXPECT_NEAR(xqPageGetMediaBox(page).bottom, 0, 1e-3);
  // The page had no crop box of its own and is given none.
  EXPECT_EQ(xqPageGetDict(page)->FindObj("CropBox"), nullptr);
  EXPECT_EQ(xqDocUndoCount(doc), steps);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_NEAR(g->group.header.bbox.bottom, grown, 1e-3);
  EXPECT_NEAR(square->bbox.bottom, 100 + d, 1e-3);
  EXPECT_NEAR(xqPageGetMediaBox(page).bottom, d, 1e-3);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A frame grown in a ruled table: the column rules that cross its old
// foot and rest on the table's last rule lengthen with the rows moved
// down, what lies wholly below (a short rule of a lower row, the last
// rule) moves at its length, and a bar beside the table that ends on
// nothing moved keeps its place; one undo puts all back.
TEST_F(GalleyGeometryTest, AGrowingFrameLengthensTheColumnRulesCrossingItsFoot) {
  Open("0 g 12 80 0.8 250 re f\n250 80 0.8 250 re f\n12 80 239 0.8 re f\n100 90 0.8 50 re f\n380 150 1 180 re f\n"
       "BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 290, 200});
  ASSERT_NE(g, nullptr);
  std::vector<XQVisual*> paths;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) paths.push_back(v);
  }
  ASSERT_EQ(paths.size(), 5u);
  std::vector<XQRect> was;
  for (XQVisual* v : paths) was.push_back(xqRectNormalised(v->bbox));
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  dict->PutBool("CanGrow", true);
  dict->PutNumber("MinHeight", 4);
  dict->PutBool("MoveObjects", true);
  ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
  const float d = g->group.header.bbox.bottom - 290;
  ASSERT_LT(d, -1);
  std::vector<XQRect> now;
  for (XQVisual* v : paths) now.push_back(xqRectNormalised(v->bbox));
  for (int k : {0, 1}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(now[k].top, was[k].top, 0.01);
    EXPECT_NEAR(now[k].bottom, was[k].bottom + d, 0.01);
    EXPECT_NEAR(now[k].left, was[k].left, 0.01);
    EXPECT_NEAR(now[k].right, was[k].right, 0.01);
  }
  for (int k : {2, 3}) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(now[k].top, was[k].top + d, 0.01);
    EXPECT_NEAR(now[k].bottom, was[k].bottom + d, 0.01);
  }
  EXPECT_NEAR(now[4].top, was[4].top, 0.01);
  EXPECT_NEAR(now[4].bottom, was[4].bottom, 0.01);
  ASSERT_EQ(xqDocUndo(doc), 0);
  for (size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(k);
    const XQRect back = xqRectNormalised(paths[k]->bbox);
    EXPECT_NEAR(back.top, was[k].top, 0.01);
    EXPECT_NEAR(back.bottom, was[k].bottom, 0.01);
  }
}

TEST_F(GalleyGeometryTest, OversetCountsMultiLineFramesAndTheTextQuad) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\nBT /F1 12 Tf 20 272 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 260, 200});
  ASSERT_NE(g, nullptr);
  int fitting = -1, overset = -1;
  ASSERT_EQ(xqTLGalleyCountOverset(g, &fitting, &overset), 0);
  EXPECT_EQ(fitting, 3);
  EXPECT_EQ(overset, 0);
  EXPECT_EQ(xqTLGalleyHasOversetLine(g), overset > 0);
  EXPECT_TRUE(xqTLGalleyIsMultiLine(g));  // 60 tall for an ascent under 12
  XQPoint quad[4];
  ASSERT_TRUE(xqTLGalleyTextQuad(quad, g));
  XQTextLine* last = xqTLGalleyLastTextLine(g);
  ASSERT_NE(last, nullptr);
  const float lift = (last->bbox.top - last->bbox.bottom) / 5;
  ASSERT_GT(lift, 1);
  EXPECT_NEAR(quad[0].y, 260 + lift, 1e-3);
  EXPECT_NEAR(quad[3].y, 260 + lift, 1e-3);
  EXPECT_NEAR(quad[1].y, 320, 1e-3);
  EXPECT_NEAR(quad[0].x, 20, 1e-3);
  EXPECT_NEAR(quad[3].x, 200, 1e-3);
  // A frame as short as one line holds one line's worth and no more.
  const XQPoint low[4] = {{20, 296}, {20, 306}, {200, 306}, {200, 296}};
  xqTLGalleySetQuad(g, low);
  g->group.header.bbox = XQRect{306, 20, 296, 200};
  EXPECT_FALSE(xqTLGalleyIsMultiLine(g));
  ASSERT_EQ(xqTLGalleyCountOverset(g, &fitting, &overset), 0);
  EXPECT_EQ(fitting + overset, 3);
  EXPECT_GE(overset, 1);
  EXPECT_EQ(xqTLGalleyCountOverset(nullptr, &fitting, &overset), 19);
  yzvErrorClear();
  EXPECT_EQ(fitting, 0);
  EXPECT_FALSE(xqTLGalleyIsMultiLine(nullptr));
  EXPECT_FALSE(xqTLGalleyTextQuad(quad, nullptr));
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

TEST_F(GalleyGeometryTest, LinesSymmetricAboutOneCentreMakeACentredColumn) {
  // "abab" and "ab" centred on x = 100.
  Open("BT /F1 12 Tf 86.656 300 Td (abab) Tj ET\nBT /F1 12 Tf 93.328 286 Td (ab) Tj ET\n"
       "BT /F1 12 Tf 86.656 272 Td (abab) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 260, 200});
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(xqTLGalleyGuessAlign(g), 'C');
  EXPECT_EQ(xqTLGalleyGetNumber(g->firstLine, "GalleyColumn", 0), 0);
  EXPECT_EQ(xqTLGalleysDetectCentred(page), 1);
  EXPECT_NE(xqTLGalleyGetNumber(g->firstLine, "GalleyColumn", 0), 0);
  EXPECT_EQ(xqTLGalleysDetectCentred(nullptr), 0);
}

// Two lines at the left, then two centred under them: the alignment pass
// reads all four as one left-aligned paragraph, the indent pass parts the
// centred lines from it, and each paragraph then has its own alignment.
TEST_F(GalleyGeometryTest, AParagraphPartedAtAnIndentTakesItsOwnAlignment) {
  Open("BT /F1 12 Tf 20 300 Td (the first line of the text) Tj ET\n"
       "BT /F1 12 Tf 20 286 Td (and a second one below) Tj ET\n"
       "BT /F1 12 Tf 20 272 Td (a centred line) Tj ET\n"
       "BT /F1 12 Tf 20 258 Td (below it) Tj ET\n");
  // The galley is made of the lines as they stand; the last two are then
  // centred over the first line's middle.
  std::vector<XQVisual*> texts;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) texts.push_back(v);
  }
  ASSERT_EQ(texts.size(), 4u);
  std::vector<XQTextLine*> lines;
  for (XQVisual* v : texts) {
    lines.push_back(xqTLCreate(page, &v, 1, nullptr));
    ASSERT_NE(lines.back(), nullptr);
    if (lines.size() > 1) xqTLLink(lines[lines.size() - 2], lines.back());
  }
  const float middle = (lines[0]->bbox.left + lines[0]->bbox.right) / 2;
  for (size_t i = 2; i < 4; ++i) {
    ASSERT_EQ(xqTLShiftLine(lines[i], middle - (lines[i]->bbox.left + lines[i]->bbox.right) / 2, 0), 0);
  }
  ASSERT_GT(lines[3]->bbox.left, lines[2]->bbox.left + 1);
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{320, 10, 200, 300}, 0));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  EXPECT_FALSE(xqTLEndsPara(lines[0]));
  EXPECT_TRUE(xqTLEndsPara(lines[1]));  // parted at the indent
  EXPECT_FALSE(xqTLEndsPara(lines[2]));
  EXPECT_EQ(xqTLParaGetAlign(lines[0]), 'L');
  EXPECT_EQ(xqTLParaGetAlign(lines[2]), 'C');
}

TEST_F(GalleyGeometryTest, LeftAlignedLinesAreNoCentredColumn) {
  Open("BT /F1 12 Tf 20 300 Td (abab) Tj ET\nBT /F1 12 Tf 20 286 Td (ab) Tj ET\nBT /F1 12 Tf 20 272 Td (abab) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 20, 260, 200});
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(xqTLGalleysDetectCentred(page), 0);
  EXPECT_EQ(xqTLGalleyGetNumber(g->firstLine, "GalleyColumn", 0), 0);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// The galley's frame as it stands on the page (the bounds of its quad).
XQRect StandingFrame(const XQGalley* g) {
  const XQPoint* q = g->group.header.quad;
  return xqBoundsOf<XQRect>(std::span<const XQPoint, 4>(q, 4));
}

double QuadDegrees(const XQGalley* g) {
  const XQPoint* q = g->group.header.quad;
  return std::atan2(q[3].y - q[0].y, q[3].x - q[0].x) * 180 / 3.14159265358979;
}

// A galley turned on an upright page grows down its own frame; on the page
// that lowers its foot by the growth times the cosine of its angle (not at
// all when it stands on its side). What lies below that foot moves by as
// much, the page grows by as much, what stands beside the galley stays,
// and one undo takes it all back.
TEST_F(GalleyGeometryTest, ATurnedGalleyGrowingOnAnUprightPageMovesWhatIsBelowItsFootAsItStands) {
  enum By { kReflow, kBracket, kAlone };  // the growth inside the straighten bracket, or called alone
  struct Case {
    double degrees;
    By by;
  } cases[] = {{30, kReflow}, {-30, kReflow}, {90, kReflow}, {0, kReflow}, {30, kBracket},
               {-30, kBracket}, {90, kBracket}, {30, kAlone}, {-30, kAlone}, {0, kAlone}};
  for (const Case& c : cases) {
    const bool reflow = c.by == kReflow;
    SCOPED_TRACE(::testing::Message() << c.degrees << " by " << int(c.by));
    Close();
    // The text is set turned about the frame's lower left corner (120, 196),
    // and the frame's quad is turned with it.
    const double a = c.degrees * 3.14159265358979 / 180, cs = std::cos(a), sn = std::sin(a);
    char cm[160];
    std::snprintf(cm, sizeof(cm), "q %.6f %.6f %.6f %.6f %.6f %.6f cm\n", cs, sn, -sn, cs, 120 - (cs * 120 - sn * 196),
                  196 - (sn * 120 + cs * 196));
    Open("1 0 0 rg 20 40 40 40 re f\n0 0 1 rg 310 220 40 20 re f\n" + std::string(cm) +
         std::string(reflow ? "BT /F1 12 Tf 120 200 Td (one two three four five six seven eight nine ten) Tj ET\n"
                              : "BT /F1 12 Tf 120 200 Td (one) Tj ET\nBT /F1 12 Tf 120 186 Td (two) Tj ET\n"
                                "BT /F1 12 Tf 120 172 Td (three) Tj ET\nBT /F1 12 Tf 120 158 Td (four) Tj ET\n") +
         "Q\n");
    auto turned = [&](float x, float y) {
      const double dx = x - 120.0, dy = y - 196.0;
      return XQPoint{float(120 + dx * cs - dy * sn), float(196 + dx * sn + dy * cs)};
    };
    const XQPoint quad[4] = {turned(120, 196), turned(120, 214), turned(190, 214), turned(190, 196)};
    XQRect bounds{quad[0].y, quad[0].x, quad[0].y, quad[0].x};
    for (const XQPoint& p : quad) {
      bounds = XQRect{std::max(bounds.top, p.y), std::min(bounds.left, p.x), std::min(bounds.bottom, p.y), std::max(bounds.right, p.x)};
    }
    XQGalley* g = Galley(bounds);
    ASSERT_NE(g, nullptr);
    xqTLGalleySetQuad(g, quad);
    XQVisual* below = nullptr;
    XQVisual* beside = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) (below ? beside : below) = v;
    }
    ASSERT_NE(beside, nullptr);
    const XQRect before = StandingFrame(g);
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    dict->PutBool("CanGrow", true);
    dict->PutNumber("MinHeight", 4);
    dict->PutBool("MoveObjects", true);
    const int steps = xqDocUndoCount(doc);
    if (reflow) {
      xqTLMarkForReflow(g->firstLine);
      ASSERT_EQ(xqTLReflow(g->firstLine), 0);
    } else {
      if (c.by == kBracket) xqTLStraightenBegin(g->firstLine);
      ASSERT_EQ(xqTLGalleyGrow(g->firstLine), 0);
      if (c.by == kBracket) xqTLStraightenEnd(g->firstLine);
    }
    EXPECT_EQ(g->straightenDepth, 0);
    EXPECT_NEAR(QuadDegrees(g), c.degrees, 1e-3);
    // The frame grew down its own frame by at least two lines.
    const XQPoint* q = g->group.header.quad;
    const float grown = float(std::hypot(double(q[1].x) - q[0].x, double(q[1].y) - q[0].y));
    ASSERT_GT(grown, 18 + 24);
    const XQRect after = StandingFrame(g);
    const float drop = after.bottom - before.bottom;
    EXPECT_NEAR(drop, -(grown - 18) * std::cos(c.degrees * 3.14159265358979 / 180), 0.05);
    EXPECT_NEAR(below->bbox.bottom, 40 + drop, 0.05);
    EXPECT_NEAR(beside->bbox.bottom, 220, 1e-3);
    EXPECT_NEAR(beside->bbox.left, 310, 1e-3);
    EXPECT_NEAR(xqPageGetMediaBox(page).bottom, drop, 0.05);
    if (c.degrees == 30 && reflow && test::ToolAvailable("pdftoppm")) {
      const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_turned_galley_growth.pdf";
      ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
      // Rows count from the page's top at 400.
      EXPECT_EQ(PagePixel(out, 40, int(std::lround(400 - (60 + drop)))), (std::vector<int>{255, 0, 0}));
      EXPECT_EQ(PagePixel(out, 40, int(std::lround(400 - (80 + drop + 5)))), (std::vector<int>{255, 255, 255}));
      EXPECT_EQ(PagePixel(out, 330, 400 - 230), (std::vector<int>{0, 0, 255}));
      std::remove(out.c_str());
      std::remove((out + ".px.ppm").c_str());
    }
    EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
    ASSERT_EQ(xqDocUndo(doc), 0);
    // The chain comes back as it stood, not as the bracket held it.
    const XQRect back = StandingFrame(g);
    EXPECT_NEAR(back.bottom, before.bottom, 1e-3);
    EXPECT_NEAR(back.top, before.top, 1e-3);
    EXPECT_NEAR(QuadDegrees(g), c.degrees, 1e-3);
    EXPECT_NEAR(below->bbox.bottom, 40, 1e-3);
    EXPECT_NEAR(xqPageGetMediaBox(page).bottom, 0, 1e-3);
  }
}

// A box grown past its foot pushes the rule below it down the page, and
// is then set smaller (its lines rise): the rule goes back to where a push
// for the text as it now ends puts it. Text still past the old room keeps
// the push it still needs, the rule a point under its end; text that ends
// no lower than it did before the edit needs none, even where its last
// line already ran across the rule then, and the rule stands where it
// stood. Something else moved meanwhile changes nothing; the rule moved
// again since is left where it is. Held a point under the text's end, the
// rule stayed pushed down for text that needed no room.
TEST_F(GalleyGeometryTest, APushTakenBackLeavesWhatMovedWhereTheTextAsSetSmallerNeedsIt) {
  enum Then { kUnderTheText, kWhereItStood, kLeft };
  const struct {
    const char* name;
    float rule_top;
    float rise;       // how far the lines go up, set smaller
    float reached;    // where the text ended before the edit (0: not given)
    int moved_since;  // 0: nothing; 1: another object; 2: the rule
    Then then;
  } cases[] = {
      {"rose, still past the room", 250, 10, 280, 0, kUnderTheText},
      {"rose, where it ended before not given", 250, 10, 0, 0, kUnderTheText},
      {"no lower than before, across the rule then", 230, 0.3f, 226.41f, 0, kWhereItStood},
      {"rose, another object moved since", 250, 10, 280, 1, kUnderTheText},
      {"rose, the rule moved since", 250, 10, 280, 2, kLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content = "0 1 0 rg 300 360 20 20 re f\n0 0 1 rg 20 " + std::to_string(c.rule_top - 1) +
                          " 160 1 re f\n0 g\n";
    for (int k = 0; k < 6; ++k) {
      content += "BT /F1 12 Tf 20 " + std::to_string(300 - 14 * k) + " Td (line" + std::to_string(k) + ") Tj ET\n";
    }
    Close();
    Open(content);
    XQGalley* g = Galley(XQRect{320, 20, 290, 200});
    ASSERT_NE(g, nullptr);
    std::vector<XQVisual*> paths;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) paths.push_back(v);
    }
    ASSERT_EQ(paths.size(), 2u);
    XQVisual* rule = paths[1];
    const float top = rule->bbox.top;
    // The lines past the frame's foot run past the rule: it goes down.
    bool moved = false;
    xqTLGalleyGrowMakingRoom(g, {&g->group.header}, &moved);
    ASSERT_TRUE(moved);
    ASSERT_GT(top - rule->bbox.top, c.rise + 1);
    ASSERT_FALSE(xqTLGalleyHasOversetLine(g));
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
      ASSERT_EQ(xqTLShiftLine(l, 0, c.rise), 0);
    }
    if (c.moved_since) {
      XQVisual* other = c.moved_since == 1 ? paths[0] : rule;
      ASSERT_EQ(xqPageMoveObjectsDown(page, &other, 1, 1), 0);
    }
    const float at = rule->bbox.top;
    const float back = xqTLGalleyTakeBackPush(g, nullptr, c.reached > 0 ? &c.reached : nullptr);
    EXPECT_NEAR(rule->bbox.top, at + back, 1e-3);
    float bottom = 0, left = 0, right = 0;
    ASSERT_TRUE(xqTLGalleyTextExtent(g, &bottom, &left, &right));
    switch (c.then) {
      case kUnderTheText:
        EXPECT_NEAR(rule->bbox.top, bottom - 1, 0.01);
        break;
      case kWhereItStood:
        EXPECT_NEAR(rule->bbox.top, top, 0.01);
        break;
      case kLeft:
        EXPECT_EQ(back, 0);
        break;
    }
    // The frame's foot went back up with it, never over the text.
    EXPECT_LE(StandingFrame(g).bottom, bottom + 1e-3);
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A ruled table below a growing frame whose outer column rules begin a
// little over its top rule (by half their width, as drawn), outside the
// text's own span: read first, before the top rule brings the table's
// width under the text, they went unmoved and stood beside the text
// pushed into their place. Every rule of the table goes down together; a
// bar beside it that meets none of it stays. So does the order of the
// rules in the content, and a bar whose top is as near.
TEST_F(GalleyGeometryTest, ATablePushedDownTakesItsOuterColumnRulesBeginningOverItsTopRule) {
  const std::string table =
      "10 239.5 240 0.5 re f\n10 224.5 240 0.5 re f\n10 209.5 240 0.5 re f\n"  // rows
      "100 210 0.5 30 re f\n";                                                 // an inner column rule
  const std::string outer = "9.75 209.75 0.5 30.55 re f\n249.75 209.75 0.5 30.55 re f\n";
  const std::string bar = "280 209.75 0.5 30.6 re f\n";
  const struct {
    const char* name;
    std::string rules;
  } cases[] = {
      {"outer rules after the rows", table + outer + bar},
      {"outer rules first", bar + outer + table},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content = "0 g\n" + c.rules;
    for (int k = 0; k < 6; ++k) {
      content += "BT /F1 12 Tf 20 " + std::to_string(300 - 14 * k) + " Td (line" + std::to_string(k) + ") Tj ET\n";
    }
    Close();
    Open(content);
    XQGalley* g = Galley(XQRect{320, 20, 290, 200});
    ASSERT_NE(g, nullptr);
    std::vector<XQVisual*> paths;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) paths.push_back(v);
    }
    ASSERT_EQ(paths.size(), 7u);
    std::vector<XQRect> was;
    for (XQVisual* v : paths) was.push_back(xqRectNormalised(v->bbox));
    bool moved = false;
    xqTLGalleyGrowMakingRoom(g, {&g->group.header}, &moved);
    ASSERT_TRUE(moved);
    float d = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
      const XQRect now = xqRectNormalised(paths[k]->bbox);
      if (was[k].left > 270) {
        EXPECT_NEAR(now.top, was[k].top, 1e-3) << "the bar beside";
        EXPECT_NEAR(now.bottom, was[k].bottom, 1e-3) << "the bar beside";
        continue;
      }
      SCOPED_TRACE(k);
      if (d == 0) d = now.top - was[k].top;
      ASSERT_LT(d, -1);
      EXPECT_NEAR(now.top, was[k].top + d, 1e-3);
      EXPECT_NEAR(now.bottom, was[k].bottom + d, 1e-3);
      EXPECT_NEAR(now.left, was[k].left, 1e-3);
    }
  }
}

// A box is read as centred by its place alone only as one paragraph of a
// few inked lines about one middle: lines without ink are passed over,
// and a fifth inked line makes it running text, wherever its lines stand.
TEST_F(GalleyGeometryTest, ABoxReadsAsCentredByPlaceOnlyForAFewInkedLines) {
  // "Heading" in Helvetica at 12 points is 44.688 points wide: set about
  // the middle of the 400-point page.
  const auto line = [](int y) { return "BT /F1 12 Tf 177.656 " + std::to_string(y) + " Td (Heading) Tj ET\n"; };
  const struct {
    const char* name;
    std::string content;
    bool centred;
  } cases[] = {
      {"one line", line(300), true},
      {"a blank line first", "BT /F1 12 Tf 177.656 314 Td (   ) Tj ET\n" + line(300), true},
      {"five lines", line(300) + line(286) + line(272) + line(258) + line(244), false},
      {"a blank line among five", line(300) + line(286) + "BT /F1 12 Tf 177.656 272 Td ( ) Tj ET\n" + line(258) +
                                      line(244) + line(230),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.content);
    XQGalley* g = Galley(XQRect{320, 20, 200, 380});
    ASSERT_NE(g, nullptr);
    float middle = 0;
    EXPECT_EQ(xqTLCentredByPlace(g, &middle), c.centred);
    if (c.centred) {
      EXPECT_NEAR(middle, 200, 1.0);
    }
    Close();
  }
}

}  // namespace
}  // namespace kyv::Qestra
