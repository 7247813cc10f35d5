// Link annotations following the words an edit moved, and going back with
// them when the edit is undone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

// The left edge of the page's first annotation's rectangle.
double LinkLeft(XQPage* page) {
  SDF::Obj* rect = xqDictFind(xqPageGetAnnot(page, 0), "Rect");
  return rect ? xqObjGetDouble(xqArrayGet(rect, 0)) : -1;
}

// "The quick fox" at 12 pt from 72, a link over "fox" (from 127.35).
TEST_F(XqdTest, ALinkMovedWithItsWordsGoesBackWithThemOnUndo) {
  const std::string path = test::WriteTemp(
      "xqd_link_words.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Type /Annot /Subtype /Link /Rect [126 697 146 710] /A << /S /URI /URI (http://a.example/) >> >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_FALSE(lines.empty());
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0));
  ASSERT_NE(g, nullptr);
  std::vector<XQLinkWords> links;
  xqTLNoteLinkWords(page, g, &links);
  ASSERT_EQ(links.size(), 1u);
  {
    XQUndoEdit edit(doc, "insert");
    edit.MarkTextEdit();
    ASSERT_TRUE(edit.CaptureChain(g->firstLine));
    const std::u16string text = u"Very ";
    int inserted = 0, units = 0;
    ASSERT_EQ(xqTLInsertString(g->firstLine, 0, reinterpret_cast<const ichar*>(text.data()), int(text.size()), nullptr,
                               0, nullptr, nullptr, &inserted, &units),
              0);
    edit.Commit();
  }
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  EXPECT_EQ(xqTLFollowLinkWords(page, g, links), 1);
  const double moved = LinkLeft(page);
  // On "fox" where it now stands, with the margin it had before it.
  const XQTextVisual* f = nullptr;
  for (XQTextLine* l = g->firstLine; l && !f; l = l->next) {
    for (int i = 0; i + 2 < l->count && !f; ++i) {
      if (xqTLCharCode(l->chars[i]) == 'f' && xqTLCharCode(l->chars[i + 1]) == 'o') f = l->chars[i];
    }
  }
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(moved, xqRectNormalised(f->header.bbox).left - 1.35, 0.3);
  EXPECT_GT(std::fabs(moved - 126), 10);
  // One undo takes the words and their link back together; redo moves both again.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(LinkLeft(page), 126, 1e-3);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_NEAR(LinkLeft(page), moved, 1e-3);
  xqPageRelease(page);
  xqDocFree(doc);
}

// "The quick fox" with a highlight over "quick" and the link over "fox":
// text typed before them moves both. A move whose undo record cannot be
// kept is taken back, the mark left where it stood, and the warning says
// so; the others move all the same, and undo takes them back.
TEST_F(XqdTest, AMarkWhoseMoveCannotBeKeptForUndoStaysAndIsNamed) {
  struct Case {
    const char* what;
    int kept;  // undo records kept before one fails, or -1
    bool linkMoves, highlightMoves;
  } cases[] = {
      {"every move kept", -1, true, true},
      {"the link's move refused", 0, false, true},
      {"the highlight's move refused", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = test::WriteTemp(
        "xqd_mark_words.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                       test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       "<< /Type /Annot /Subtype /Link /Rect [126 697 146 710] /A << /S /URI /URI (http://a.example/) >> >>",
                       "<< /Type /Annot /Subtype /Highlight /Rect [95 697 125 710] "
                       "/QuadPoints [95 710 125 710 95 697 125 697] >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0));
    ASSERT_NE(g, nullptr);
    std::vector<XQLinkWords> marks;
    xqTLNoteLinkWords(page, g, &marks);
    ASSERT_EQ(marks.size(), 2u);
    SDF::Obj* highlight = xqPageGetAnnot(page, 1);
    const double highlight_was = xqObjGetDouble(xqArrayGet(xqDictFind(highlight, "QuadPoints"), 0));
    {
      XQUndoEdit edit(doc, "insert");
      edit.MarkTextEdit();
      ASSERT_TRUE(edit.CaptureChain(g->firstLine));
      const std::u16string text = u"Very ";
      int inserted = 0, units = 0;
      ASSERT_EQ(xqTLInsertString(g->firstLine, 0, reinterpret_cast<const ichar*>(text.data()), int(text.size()),
                                 nullptr, 0, nullptr, nullptr, &inserted, &units),
                0);
      edit.Commit();
    }
    ASSERT_EQ(xqTLReflow(g->firstLine), 0);
    std::string warning;
    xqUndoFailRecordAfter(c.kept);
    EXPECT_EQ(xqTLFollowLinkWords(page, g, marks, false, &warning), int(c.linkMoves) + int(c.highlightMoves));
    xqUndoFailRecordAfter(-1);
    const auto highlight_left = [&] { return xqObjGetDouble(xqArrayGet(xqDictFind(highlight, "QuadPoints"), 0)); };
    EXPECT_EQ(std::fabs(LinkLeft(page) - 126) > 10, c.linkMoves);
    EXPECT_EQ(std::fabs(highlight_left() - highlight_was) > 10, c.highlightMoves);
    EXPECT_EQ(warning.empty(), c.linkMoves && c.highlightMoves) << warning;
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_NEAR(LinkLeft(page), 126, 1e-3);
    EXPECT_NEAR(highlight_left(), highlight_was, 1e-3);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// A highlight over the words of two boxes, both edited (as one Replace
// edits every box of its matches, the marks noted before any moved): each
// box moves the quadrilateral over its own words, and leaves the one the
// other box moved as it now stands.
TEST_F(XqdTest, AHighlightOverTwoBoxesFollowsTheWordsOfEach) {
  const std::string path = test::WriteTemp(
      "xqd_two_box_mark.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"
                                  "BT /F1 12 Tf 72 600 Td (A lazy dog) Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Type /Annot /Subtype /Highlight /Rect [82 597 125 710] "
                     "/QuadPoints [95 710 125 710 95 697 125 697 82 610 106 610 82 597 106 597] >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  // Two boxes of their own, not one text running on from the first.
  lines[0]->next = nullptr;
  lines[1]->prev = nullptr;
  XQGalley* boxes[2] = {xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 680, 290}, 0)),
                        xqTLGalleyOf(xqTLGalleyCreate(lines[1], XQRect{620, 60, 580, 290}, 0))};
  ASSERT_TRUE(boxes[0] && boxes[1]);
  ASSERT_NE(boxes[0], boxes[1]);
  std::vector<XQLinkWords> marks[2];
  for (int b = 0; b < 2; ++b) {
    xqTLNoteLinkWords(page, boxes[b], &marks[b]);
    ASSERT_EQ(marks[b].size(), 1u);
  }
  SDF::Obj* highlight = xqPageGetAnnot(page, 0);
  const auto left = [&](int k) { return xqObjGetDouble(xqArrayGet(xqDictFind(highlight, "QuadPoints"), 8 * k)); };
  // The first letter of each marked word, where it stands.
  const auto word_left = [&](int b) {
    for (XQTextLine* l = boxes[b]->firstLine; l && l->galley == &boxes[b]->group.header; l = l->next) {
      for (int i = 0; i + 1 < l->count; ++i) {
        const uint32_t c = xqTLCharCode(l->chars[i]), n = xqTLCharCode(l->chars[i + 1]);
        if ((c == 'q' && n == 'u') || (c == 'l' && n == 'a')) return double(xqRectNormalised(l->chars[i]->header.bbox).left);
      }
    }
    return -1.0;
  };
  const double margins[2] = {word_left(0) - 95, word_left(1) - 82};
  for (XQGalley* g : boxes) {
    const std::u16string text = u"Very ";
    int inserted = 0, units = 0;
    ASSERT_EQ(xqTLInsertString(g->firstLine, 0, reinterpret_cast<const ichar*>(text.data()), int(text.size()), nullptr,
                               0, nullptr, nullptr, &inserted, &units),
              0);
    ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  }
  EXPECT_EQ(xqTLFollowLinkWords(page, boxes[0], marks[0]), 1);
  EXPECT_EQ(xqTLFollowLinkWords(page, boxes[1], marks[1]), 1);
  ASSERT_EQ(xqAnnotQuadCount(highlight), 2);
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    EXPECT_NEAR(left(b), word_left(b) - margins[b], 0.3);
    EXPECT_GT(std::fabs(left(b) - (b == 0 ? 95 : 82)), 10);
  }
  xqPageRelease(page);
  xqDocFree(doc);
}

// A highlight of more quadrilaterals than any page's (a hostile file's) is
// left as it is rather than walked quadrilateral by character; one of a
// page's size over the same words is noted.
TEST_F(XqdTest, AHighlightOfEndlessQuadrilateralsIsLeftAsItIs) {
  for (const int quads : {3, 5000}) {
    SCOPED_TRACE(quads);
    std::string points;
    for (int k = 0; k < quads; ++k) points += "95 710 125 710 95 697 125 697 ";
    const std::string path = test::WriteTemp(
        "xqd_many_quads.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                       test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       "<< /Type /Annot /Subtype /Highlight /Rect [95 697 125 710] /QuadPoints [" + points + "] >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0));
    ASSERT_NE(g, nullptr);
    std::vector<XQLinkWords> marks;
    xqTLNoteLinkWords(page, g, &marks);
    EXPECT_EQ(marks.size(), quads < 100 ? 1u : 0u);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

}  // namespace
}  // namespace kyv::Qestra
