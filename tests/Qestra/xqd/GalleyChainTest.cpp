// Chains of galleys: their ends, their galley changes and taking a galley out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

class GalleyChainTest : public test::XqdPageTest {
protected:
  void SetUp() override {
    test::XqdPageTest::SetUp();
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (First column) Tj ET\nBT /F1 12 Tf 72 600 Td (Second column) Tj ET\n"
        "BT /F1 12 Tf 72 500 Td (Third column) Tj ET\n";
    OpenPage("xqd_chain.pdf", 300, 800, content);
    lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 3u);
    for (XQTextLine* l : lines) l->prev = l->next = nullptr;
    for (XQTextLine* l : lines) {
      XQVisual* v = xqTLGalleyCreate(l, XQRect{l->bbox.top + 2, l->bbox.left, l->bbox.bottom - 2, l->bbox.right}, 0);
      ASSERT_NE(v, nullptr);
      galleys.push_back(xqTLGalleyOf(v));
    }
    ASSERT_EQ(xqTLGalleyLink(galleys[0], galleys[1]), 0);
    ASSERT_EQ(xqTLGalleyLink(galleys[1], galleys[2]), 0);
  }
  std::vector<XQTextLine*> lines;
  std::vector<XQGalley*> galleys;
};

TEST_F(GalleyChainTest, TheMiddleGalleyTakenOutLinksItsNeighboursAndUndoPutsItBack) {
  EXPECT_EQ(xqTLGalleyIsChainEnd(galleys[0]), 0);
  EXPECT_EQ(xqTLGalleyIsChainEnd(galleys[2]), 1);
  EXPECT_EQ(xqTLGalleyIsChainEnd(nullptr), 1);
  EXPECT_EQ(xqTLChainGalleyChanges(lines[0]), 2);
  EXPECT_EQ(xqTLChainGalleyChanges(lines[2]), 3);  // from the third galley: first line already differs
  EXPECT_EQ(xqTLChainGalleyChanges(nullptr), 0);

  XQTextLine* rest = xqTLGalleyUnchain(galleys[1]);
  EXPECT_EQ(rest, lines[0]);
  EXPECT_EQ(lines[0]->next, lines[2]);
  EXPECT_EQ(lines[2]->prev, lines[0]);
  EXPECT_EQ(lines[1]->prev, nullptr);
  EXPECT_EQ(lines[1]->next, nullptr);
  // The first galley's text ends its paragraph; the galley taken out
  // keeps its own text, its line ends invisible.
  EXPECT_TRUE(xqTLEndsPara(lines[0]));
  EXPECT_EQ(xqTLChainGalleyChanges(lines[0]), 1);
  for (int i = 0; i < lines[1]->count; ++i) {
    if (xqTLIsControlChar(lines[1]->chars[i])) {
      EXPECT_EQ(lines[1]->chars[i]->render & 0x0F, 3);
    }
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(lines[0]->next, lines[1]);
  EXPECT_EQ(lines[1]->next, lines[2]);
  EXPECT_EQ(xqTLChainGalleyChanges(lines[0]), 2);
}

TEST_F(GalleyChainTest, TheFirstOrLastGalleyTakenOutLeavesTheRest) {
  EXPECT_EQ(xqTLGalleyUnchain(galleys[0]), lines[1]);
  EXPECT_EQ(lines[1]->prev, nullptr);
  EXPECT_TRUE(xqTLEndsPara(lines[0]));
  EXPECT_EQ(xqTLGalleyUnchain(galleys[2]), lines[1]);
  EXPECT_EQ(lines[1]->next, nullptr);
  // Alone, nothing remains.
  EXPECT_EQ(xqTLGalleyUnchain(galleys[0]), nullptr);
}

using PendingBreaksTest = test::XqdTest;

// Breaks a reflow left pending on a line's first character go onto the
// line before: its closing wrap space or forced break turns into the
// break (a forced break only into a paragraph's end) and keeps nothing it
// held as what it was; a line with neither takes a new control.
TEST_F(PendingBreaksTest, APendingBreakTurnsTheClosingControlOfTheLineBefore) {
  const struct {
    const char* name;
    uint16_t tail;  // 0: none
    int32_t pending;
    uint16_t ends;
    bool appended;
  } cases[] = {
      {"a wrap space before a forced break", kXQCharSyntheticSpace, kXQPendingLineBreak, kXQCharLineBreak, false},
      {"a forced break before a paragraph's end", kXQCharLineBreak, kXQPendingParaBreak, kXQCharParaEnd, false},
      {"a wrap space before a paragraph's end", kXQCharSyntheticSpace, kXQPendingParaBreak, kXQCharParaEnd, false},
      {"text before a forced break", 0, kXQPendingLineBreak, kXQCharLineBreak, true},
  };
  const std::string content = "BT /F1 12 Tf 72 700 Td (First line) Tj ET\nBT /F1 12 Tf 72 686 Td (Second line) Tj ET\n";
  const std::string path = test::WriteTemp(
      "xqd_pending_breaks.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    const std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 2u);
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{712, 70, 680, 200}, 0));
    ASSERT_NE(g, nullptr);
    XQTextLine* before = lines[0];
    while (before->count > 0 && xqTLIsControlChar(before->chars[before->count - 1])) {
      ASSERT_EQ(xqTLDeleteChar(before, before->count - 1), 0);
    }
    if (c.tail) {
      ASSERT_EQ(xqTLAppendControl(before, c.tail), 0);
    }
    ASSERT_FALSE(xqTLEndsPara(before));
    // What the control held as itself: a dictionary of its own.
    SDF::Obj* own = c.tail ? xqObjCreateIndirectDict(xqDocGetKyvDoc(doc)->GetSDFDoc()) : nullptr;
    if (c.tail) before->chars[before->count - 1]->header.dict = own;
    const int count = before->count;
    XQTextVisual* first = lines[1]->chars[0];
    first->flags |= c.pending;
    first->lineBreaks = 1;
    EXPECT_EQ(xqTLGalleyApplyPendingBreaks(g), 0);
    ASSERT_EQ(before->count, count + (c.appended ? 1 : 0));
    XQTextVisual* tail = before->chars[before->count - 1];
    EXPECT_TRUE(xqTLIsControlChar(tail));
    EXPECT_EQ(xqTLCharCode(tail), c.ends);
    if (c.tail) {
      EXPECT_NE(tail->header.dict, own);
    }
    EXPECT_EQ(first->flags & (kXQPendingLineBreak | kXQPendingParaBreak), 0);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

}  // namespace
}  // namespace kyv::Qestra
