// Chains of galleys: their ends, their galley changes and taking a galley out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

class GalleyChainTest : public test::XqdTest {
protected:
  void SetUp() override {
    test::XqdTest::SetUp();
    const std::string content =
        "BT /F1 12 Tf 72 700 Td (First column) Tj ET\nBT /F1 12 Tf 72 600 Td (Second column) Tj ET\n"
        "BT /F1 12 Tf 72 500 Td (Third column) Tj ET\n";
    path = test::WriteTemp("xqd_chain.pdf",
                           test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                          "/Resources << /Font << /F1 5 0 R >> >> >>",
                                          test::Stream(content),
                                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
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
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    test::XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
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

}  // namespace
}  // namespace kyv::Qestra
