// Setting a line's characters again along its baseline, moving whole
// lines' text along a chain, and transforming and resizing galleys whole.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlplace.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqvisual.h"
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

class TextLinePlaceTest : public XqdTest {
protected:
  void Open(const std::string& content) {
    path = WriteTemp("xqd_place.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                                               "/Resources << /Font << /F1 5 0 R >> >> >>",
                                               Stream(content),
                                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  // One line per text object, chained, in galleys of the frames (the
  // lines shared out in order, per galley as many as asked).
  std::vector<XQGalley*> Galleys(const std::vector<std::pair<XQRect, int>>& frames) {
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    std::vector<XQGalley*> out;
    size_t at = 0;
    XQTextLine* before = nullptr;
    for (const auto& [frame, n] : frames) {
      XQTextLine* first = nullptr;
      XQTextLine* prev = nullptr;
      for (int i = 0; i < n && at < texts.size(); ++i, ++at) {
        XQTextLine* l = xqTLCreate(page, &texts[at], 1, nullptr);
        if (!l) return {};
        if (prev) xqTLLink(prev, l);
        if (!first) first = l;
        prev = l;
      }
      if (!first) return {};
      XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(first, frame, 0));
      const XQPoint quad[4] = {{frame.left, frame.bottom}, {frame.left, frame.top}, {frame.right, frame.top}, {frame.right, frame.bottom}};
      xqTLGalleySetQuad(g, quad);
      if (before) xqTLLink(before, first);
      before = xqTLGalleyLastLine(g);
      out.push_back(g);
    }
    return out;
  }
  XQGalley* Galley(const XQRect& frame, int lines = 100) {
    std::vector<XQGalley*> g = Galleys({{frame, lines}});
    return g.empty() ? nullptr : g[0];
  }
  std::vector<std::string> Texts(XQTextLine* first) {
    std::vector<std::string> out;
    for (XQTextLine* l = first; l; l = l->next) out.push_back(LineText(l));
    return out;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

XQMatrix At(float x, float y) { return XQMatrix{1, 0, 0, 1, x, y}; }

TEST_F(TextLinePlaceTest, CharactersAreSetFromAPenWithTheirAdvancesAndRises) {
  Open("BT /F1 12 Tf 50 300 Td (Hello world) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* line = g->firstLine;
  ASSERT_EQ(LineText(line), "Hello world");
  std::vector<float> steps;
  for (int i = 0; i + 1 < line->count; ++i) steps.push_back(xqTLCharStart(line->chars[i + 1]).x - xqTLCharStart(line->chars[i]).x);
  // A raised character keeps its height above the baseline.
  xqTLMoveChar(line->chars[1], {0, 3});
  ASSERT_EQ(xqTLPlaceFrom(line, 0, At(100, 250)), 0);
  EXPECT_NEAR(xqTLCharStart(line->chars[0]).x, 100, 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[0]).y, 250, 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[1]).y, 253, 1e-3);
  EXPECT_NEAR(line->baseline, 250, 1e-3);
  for (int i = 0; i + 1 < line->count; ++i) {
    EXPECT_NEAR(xqTLCharStart(line->chars[i + 1]).x - xqTLCharStart(line->chars[i]).x, steps[size_t(i)], 1e-3) << i;
  }
  EXPECT_EQ(LineText(line), "Hello world");
  EXPECT_NEAR(line->bbox.left, 100, 0.5);

  // A range moves alone; the rest stays.
  const float fifth = xqTLCharStart(line->chars[5]).x;
  ASSERT_EQ(xqTLPlaceRange(line, 2, 4, At(200, 250)), 0);
  EXPECT_NEAR(xqTLCharStart(line->chars[2]).x, 200, 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[3]).x - 200, steps[2], 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[5]).x, fifth, 1e-4);

  // Setting the line again closes a gap far wider than any spacing.
  ASSERT_EQ(xqTLReplace(line), 0);
  for (int i = 0; i + 1 < line->count; ++i) {
    EXPECT_NEAR(xqTLCharStart(line->chars[i + 1]).x - xqTLCharStart(line->chars[i]).x, steps[size_t(i)], 1e-3) << i;
  }
  EXPECT_NEAR(xqTLCharStart(line->chars[1]).y, 253, 1e-3);

  EXPECT_EQ(xqTLPlaceFrom(nullptr, 0, At(0, 0)), 0);
  EXPECT_EQ(xqTLPlaceFrom(line, 0, At(NAN, 0)), 24);
  EXPECT_EQ(xqTLPlaceRange(line, 5, 2, At(0, 0)), 0);  // an empty range moves nothing
  EXPECT_NEAR(xqTLCharStart(line->chars[5]).x, 100 + steps[0] + steps[1] + steps[2] + steps[3] + steps[4], 1e-3);
}

TEST_F(TextLinePlaceTest, MovingALinesCharactersSetsThemAtTheTargetsStart) {
  Open("BT /F1 12 Tf 50 300 Td (first) Tj ET\nBT /F1 12 Tf 50 286 Td (second) Tj ET\nBT /F1 12 Tf 50 272 Td (third) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  XQTextLine* c = a->next->next;
  const float width = xqTLCharEnd(a->chars[a->count - 1]).x - xqTLCharStart(a->chars[0]).x;
  a->moved = a->changed = c->moved = c->changed = 0;
  ASSERT_EQ(xqTLMoveChars(c, a), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "second", "first"}));
  EXPECT_EQ(a->count, 0);
  EXPECT_NEAR(xqTLCharStart(c->chars[0]).x, c->startX, 1e-3);
  EXPECT_NEAR(xqTLCharStart(c->chars[0]).y, c->baseline, 1e-3);
  EXPECT_NEAR(xqTLCharEnd(c->chars[c->count - 1]).x - xqTLCharStart(c->chars[0]).x, width, 1e-3);
  EXPECT_TRUE(a->moved && a->changed && c->moved && c->changed);
  EXPECT_NEAR(c->bbox.bottom, c->baseline - 0.2 * 12, 1.5);
  // An empty source empties the target.
  ASSERT_EQ(xqTLMoveChars(c, a), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "second", ""}));
  EXPECT_EQ(xqTLMoveChars(nullptr, a), 0);
  EXPECT_EQ(xqTLMoveChars(a, a), 0);
}

TEST_F(TextLinePlaceTest, PushingDownAndPullingUpMoveTextByWholeLines) {
  Open("BT /F1 12 Tf 50 300 Td (A) Tj ET\nBT /F1 12 Tf 50 286 Td (B) Tj ET\nBT /F1 12 Tf 50 272 Td (C) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 100, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  const float base_b = a->next->baseline;
  struct Case {
    int k;
    std::vector<std::string> after;
  };
  ASSERT_EQ(xqTLPushDown(a, 2), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "", "A", "B", "C"}));
  // Each line's text stands on that line's baseline.
  EXPECT_NEAR(xqTLCharStart(a->next->next->chars[0]).y, a->next->next->baseline, 1e-3);
  EXPECT_NEAR(a->next->baseline, base_b, 1e-3);
  // Pushing from a later line leaves the lines above it as they are.
  ASSERT_EQ(xqTLPushDown(a->next->next, 1), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "", "", "A", "B", "C"}));
  // The gap after the first line closes up whole.
  ASSERT_EQ(xqTLMoveChars(a, a->next->next->next), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "", "", "", "B", "C"}));
  ASSERT_EQ(xqTLPullUp(a), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "B", "C", "", "", ""}));
  EXPECT_NEAR(xqTLCharStart(a->next->chars[0]).y, base_b, 1e-3);
  // Nothing to close, nothing to push.
  ASSERT_EQ(xqTLPullUp(a), 0);
  ASSERT_EQ(xqTLPushDown(a, 0), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "B", "C", "", "", ""}));
  EXPECT_EQ(xqTLPushDown(a, 1 << 30), 28);
}

TEST_F(TextLinePlaceTest, CuttingAtTheGalleyLeavesItsLinesAlone) {
  Open("BT /F1 12 Tf 50 300 Td (one) Tj ET\nBT /F1 12 Tf 50 286 Td (two) Tj ET\nBT /F1 12 Tf 50 200 Td (three) Tj ET\n"
       "BT /F1 12 Tf 50 186 Td (four) Tj ET\nBT /F1 12 Tf 50 100 Td (five) Tj ET\n");
  std::vector<XQGalley*> g = Galleys({{XQRect{320, 40, 280, 300}, 2}, {XQRect{220, 40, 180, 300}, 2}, {XQRect{120, 40, 80, 300}, 1}});
  ASSERT_EQ(g.size(), 3u);
  XQTextLine* three = g[1]->firstLine;
  ASSERT_EQ(LineText(xqTLFirstOfChain(three)), "one");
  xqTLCutAtGalley(three->next);
  EXPECT_EQ(Texts(three), (std::vector<std::string>{"three", "four"}));
  EXPECT_EQ(three->prev, nullptr);
  EXPECT_EQ(Texts(g[0]->firstLine), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(g[2]->firstLine->prev, nullptr);
  xqTLCutAtGalley(nullptr);
}

TEST_F(TextLinePlaceTest, ATransformMovesTheCharactersFrameAndLinesAsOneStep) {
  Open("BT /F1 12 Tf 50 300 Td (one two) Tj ET\nBT /F1 12 Tf 50 286 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* first = g->firstLine;
  SDF::Obj* para = xqTLSetParaDict(first->next, nullptr);
  ASSERT_NE(para, nullptr);
  ASSERT_EQ(xqTLParaSetNumber(first, "StartIndent", 5), 0);
  ASSERT_EQ(xqTLParaSetName(first, "LeadingMode", "Exactly"), 0);
  ASSERT_EQ(xqTLParaSetNumber(first, "Leading", 14), 0);
  const XQPoint start = xqTLCharStart(first->chars[0]);
  const float base2 = first->next->baseline;
  const int steps = xqDocUndoCount(doc);

  ASSERT_EQ(xqTLGalleyTransform(page, g, At(10, -20), 1), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, start.x + 10, 1e-3);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, start.y - 20, 1e-3);
  EXPECT_NEAR(first->next->baseline, base2 - 20, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.left, 50, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.top, 300, 1e-3);
  EXPECT_NEAR(first->startX, 50, 1e-3);  // the frame's side is the lines' limit
  EXPECT_NEAR(first->endX, 310, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(first, "StartIndent"), 5, 1e-4);  // no scale, no change
  EXPECT_EQ(LineText(first), "one two");

  // Doubled: the measures double with it, automatic leading stays.
  XQMatrix twice{2, 0, 0, 2, 0, 0};
  ASSERT_EQ(xqTLGalleyTransform(page, g, twice, 2), 0);
  EXPECT_NEAR(xqTLParaGetNumber(first, "StartIndent"), 10, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(first, "Leading"), 28, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.right, 620, 1e-2);
  EXPECT_NEAR(first->next->baseline, 2 * (base2 - 20), 1e-2);

  // Refused whole.
  const XQRect frame = g->group.header.bbox;
  EXPECT_EQ(xqTLGalleyTransform(page, g, XQMatrix{0, 0, 0, 0, 1, 1}, 1), 24);
  EXPECT_EQ(xqTLGalleyTransform(page, g, At(1, 1), 0), 24);
  EXPECT_EQ(xqTLGalleyTransform(page, g, At(1, 1), NAN), 24);
  EXPECT_FLOAT_EQ(g->group.header.bbox.left, frame.left);

  // One undo takes a transform back whole.
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, start.x, 1e-3);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, start.y, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.right, 300, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(first, "StartIndent"), 5, 1e-4);
}

TEST_F(TextLinePlaceTest, ATurnedGalleyIsResizedInItsOwnUprightFrame) {
  struct Case {
    const char* name;
    double degrees;
    XQRect upright;  // the new frame before it is turned
    bool textMoves;  // the characters follow the frame's top
  };
  const Case cases[] = {
      {"turned, wider", 30, XQRect{320, 40, 200, 340}, false},
      {"turned, lower top", 30, XQRect{310, 40, 200, 300}, true},
      {"turned, bottom only", 30, XQRect{320, 40, 150, 300}, false},
      {"upright, bottom only", 0, XQRect{320, 40, 150, 300}, false},
  };
  for (const Case& c : cases) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open("BT /F1 12 Tf 50 300 Td (one two) Tj ET\nBT /F1 12 Tf 50 286 Td (three) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 40, 200, 300});
    ASSERT_NE(g, nullptr) << c.name;
    const double radians = c.degrees * 3.14159265358979 / 180;
    XQMatrix turn;
    xqMatrixRotationAbout(&turn, radians, XQPoint{0, 0});
    if (c.degrees != 0) {
      ASSERT_EQ(xqTLGalleyTransform(page, g, turn, 1), 0) << c.name;
    }
    XQTextLine* first = g->firstLine;
    const XQPoint before = xqTLCharStart(first->chars[0]);
    first->changed = first->next->changed = 0;
    XQRect corners;
    xqMatrixTransformRectCorners(&corners, turn, c.upright);
    const int steps = xqDocUndoCount(doc);
    ASSERT_EQ(xqTLGalleySetRotatedRect(g, corners), 0) << c.name;
    EXPECT_EQ(xqDocUndoCount(doc), steps + 1) << c.name;
    // Turned back upright, the frame is the one asked for.
    XQMatrix upright;
    xqMatrixRotationAbout(&upright, -radians, XQPoint{0, 0});
    const XQPoint* q = g->group.header.quad;
    const XQPoint ll = xqMatrixApply(upright, q[0].x, q[0].y), ur = xqMatrixApply(upright, q[2].x, q[2].y);
    EXPECT_NEAR(ll.x, c.upright.left, 0.01) << c.name;
    EXPECT_NEAR(ll.y, c.upright.bottom, 0.01) << c.name;
    EXPECT_NEAR(ur.x, c.upright.right, 0.01) << c.name;
    EXPECT_NEAR(ur.y, c.upright.top, 0.01) << c.name;
    const XQPoint after = xqTLCharStart(first->chars[0]);
    const XQPoint moved = xqMatrixApply(upright, after.x, after.y), was = xqMatrixApply(upright, before.x, before.y);
    EXPECT_NEAR(moved.x, was.x, 0.01) << c.name;
    EXPECT_NEAR(moved.y - was.y, c.textMoves ? c.upright.top - 320 : 0, 0.01) << c.name;
    EXPECT_TRUE(first->changed || c.textMoves) << c.name;
    EXPECT_EQ(LineText(first), "one two") << c.name;
    ASSERT_EQ(xqDocUndo(doc), 0) << c.name;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, before.x, 1e-3) << c.name;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, before.y, 1e-3) << c.name;
  }
  EXPECT_EQ(xqTLGalleySetRotatedRect(nullptr, XQRect{1, 0, 0, 1}), 0);
}

}  // namespace
}  // namespace kyv::Qestra
