// Link annotations following the words an edit moved, and going back with
// them when the edit is undone.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"

#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtranslate.h"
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

// The first x of the page's first annotation's /QuadPoints.
double QuadLeft(XQPage* page) {
  SDF::Obj* quads = xqDictFind(xqPageGetAnnot(page, 0), "QuadPoints");
  return quads && xqObjSize(quads) == 8 ? xqObjGetDouble(xqArrayGet(quads, 0)) : -1;
}

// "The quick fox" at 12 pt from 72, a link over "fox" (from 127.35); its
// quadrilateral, where readers hit it, goes and comes back with it.
TEST_F(XqdTest, ALinkMovedWithItsWordsGoesBackWithThemOnUndo) {
  const std::string path = test::WriteTemp(
      "xqd_link_words.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Type /Annot /Subtype /Link /Rect [126 697 146 710] /QuadPoints [126 710 146 710 126 697 146 697] "
                     "/A << /S /URI /URI (http://a.example/) >> >>"}));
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
  EXPECT_NEAR(QuadLeft(page), moved, 1e-3);
  // One undo takes the words and their link back together; redo moves both again.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(LinkLeft(page), 126, 1e-3);
  EXPECT_NEAR(QuadLeft(page), 126, 1e-3);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_NEAR(LinkLeft(page), moved, 1e-3);
  EXPECT_NEAR(QuadLeft(page), moved, 1e-3);
  xqPageRelease(page);
  xqDocFree(doc);
}

// "The quick fox" with an Ink drawn round "fox" and a Line under it:
// text typed before them moves the word, and both go along by as much,
// their rectangles and the points they are drawn through; one undo takes
// the words and the marks back. A move whose undo record cannot be kept
// is taken back, the Ink left where it stood and named.
TEST_F(XqdTest, DrawnMarksMovedWithTheirWordsGoBackWithThemOnUndo) {
  for (const int kept : {-1, 0}) {
    SCOPED_TRACE(kept);
    const std::string path = test::WriteTemp(
        "xqd_drawn_marks.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                       test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       "<< /Type /Annot /Subtype /Ink /Rect [124 694 150 712] "
                       "/InkList [[124 703 137 712 150 703 137 694 124 703]] >>",
                       "<< /Type /Annot /Subtype /Line /Rect [126 698 148 706] /L [126 699 148 699] >>"}));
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
    // The first number of each entry that moves.
    const auto first = [&](int k, const char* key) {
      SDF::Obj* a = xqDictFind(xqPageGetAnnot(page, k), key);
      if (a && std::strcmp(key, "InkList") == 0) a = xqArrayGet(a, 0);
      return a ? xqObjGetDouble(xqArrayGet(a, 0)) : -1;
    };
    // The left of the "f" of "fox" in the box.
    const auto fox = [&] {
      for (XQTextLine* l = g->firstLine; l; l = l->next) {
        for (int i = 0; i + 2 < l->count; ++i) {
          if (xqTLCharCode(l->chars[i]) == 'f' && xqTLCharCode(l->chars[i + 1]) == 'o') {
            return double(xqRectNormalised(l->chars[i]->header.bbox).left);
          }
        }
      }
      return -1.0;
    };
    const double fox_was = fox();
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
    xqUndoFailRecordAfter(kept);
    EXPECT_EQ(xqTLFollowLinkWords(page, g, marks, false, &warning), kept < 0 ? 2 : 1);
    xqUndoFailRecordAfter(-1);
    const double dx = first(0, "Rect") - 124;
    if (kept == 0) {
      EXPECT_NEAR(dx, 0, 1e-3);
      EXPECT_NEAR(first(0, "InkList"), 124, 1e-3);
      EXPECT_EQ(warning,
                "1 annotation(s) could not follow their words and were left where they stood: Ink over \"fox\"");
    } else {
      EXPECT_TRUE(warning.empty()) << warning;
      // As far as the word went.
      EXPECT_GT(std::fabs(dx), 5);
      EXPECT_NEAR(dx, fox() - fox_was, 0.01);
      EXPECT_NEAR(first(0, "InkList"), 124 + dx, 1e-3);
    }
    // The Line went with the word.
    EXPECT_NEAR(first(1, "Rect"), 126 + fox() - fox_was, 0.01);
    EXPECT_NEAR(first(1, "L"), 126 + fox() - fox_was, 0.01);
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_NEAR(first(0, "Rect"), 124, 1e-3);
    EXPECT_NEAR(first(0, "InkList"), 124, 1e-3);
    EXPECT_NEAR(first(1, "Rect"), 126, 1e-3);
    EXPECT_NEAR(first(1, "L"), 126, 1e-3);
    xqPageRelease(page);
    xqDocFree(doc);
  }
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

// A box moved as an object takes the link and the highlight over its
// words along; one whose move cannot be kept stays, and the move names it
// for its command to report (the link by its target, the mark by its
// kind, each with its words): it was left behind under an answer of OK.
// A link drawn over two lines of the box goes with them as one rectangle:
// it stayed where it stood, over nothing.
TEST_F(XqdTest, MarksABoxMoveLeavesBehindAreNamed) {
  struct Case {
    const char* what;
    int kept;  // undo records kept before one fails, or -1
    bool linkMoves, highlightMoves;
    std::string named;
  } cases[] = {
      {"every move kept", -1, true, true, ""},
      {"the link's move refused", 0, false, true,
       "1 annotation(s) could not follow their words and were left where they stood: "
       "link to \"http://a.example/\" over \"fox\""},
      {"the highlight's move refused", 1, true, false,
       "1 annotation(s) could not follow their words and were left where they stood: Highlight over \"quick\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = test::WriteTemp(
        "xqd_moved_marks.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R] >>",
                       test::Stream("BT /F1 12 Tf 72 700 Td (The quick fox) Tj 0 -14 Td (jumps over it) Tj ET\n"),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       "<< /Type /Annot /Subtype /Link /Rect [126 697 146 710] /A << /S /URI /URI (http://a.example/) >> >>",
                       "<< /Type /Annot /Subtype /Highlight /Rect [95 697 125 710] "
                       "/QuadPoints [95 710 125 710 95 697 125 697] >>",
                       // "fox" and "jumps": the end of one line and the start of the next.
                       "<< /Type /Annot /Subtype /Link /Rect [71 683 147 709] /Dest [3 0 R /Fit] >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_GE(lines.size(), 2u);
    XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0);
    ASSERT_NE(xqTLGalleyOf(box), nullptr);
    ASSERT_GE(xqTLGalleyLineCount(xqTLGalleyOf(box)), 2);
    const auto left = [&](int k) {
      SDF::Obj* a = xqPageGetAnnot(page, k);
      SDF::Obj* at = xqDictFind(a, k == 1 ? "QuadPoints" : "Rect");
      return std::pair<double, double>{xqObjGetDouble(xqArrayGet(at, 0)), xqObjGetDouble(xqArrayGet(at, 1))};
    };
    const std::pair<double, double> was[3] = {left(0), left(1), left(2)};
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(sel, page, box), 0);
    const XQMatrix down{1, 0, 0, 1, 30, -200};
    xqUndoFailRecordAfter(c.kept);
    ASSERT_EQ(xqSelectTransform(sel, &down, page, "transform"), 0);
    xqUndoFailRecordAfter(-1);
    xqSelectFree(sel);
    const bool moves[3] = {c.linkMoves, c.highlightMoves, true};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(k);
      if (moves[k]) {
        // With its words, which the box sets again in its frame moved.
        EXPECT_NEAR(left(k).first, was[k].first + 30, 1.0);
        EXPECT_NEAR(left(k).second, was[k].second - 200, 1.0);
      } else {
        EXPECT_NEAR(left(k).first, was[k].first, 1e-3);
        EXPECT_NEAR(left(k).second, was[k].second, 1e-3);
      }
    }
    EXPECT_EQ(xqDocTakeLeftBehind(doc), c.named);
    EXPECT_EQ(xqDocTakeLeftBehind(doc), "");  // taken once
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// One line of two long runs of one word each ("a" then "b", 1500 times),
// a word between them that stays, and a highlight over the 700th word of
// each run; both runs are written anew with a word more at each end, as an
// import writes paragraphs. Matching the words found again costs a table
// of some 2.25M cells a run, and the tables of a galley share one budget
// of 4M: the first run's highlight follows its word, the second's, past
// the budget, is left where it stood and named (the work a galley of many
// such runs costs stays bounded).
TEST_F(XqdTest, ARewrittenGalleyMatchesItsWordsWithinOneBudget) {
  constexpr int kWords = 1500, kMarked = 700;
  std::string a, b;
  for (int k = 0; k < kWords; ++k) {
    a += "a ";
    b += "b ";
  }
  const std::string text = a + "keep " + b;
  const int b_at = int(a.size() + 5);
  // Courier 2: glyph i from 20 + 1.2 i.
  const auto x = [](int glyph, float margin) { return std::to_string(20 + 1.2 * glyph + margin); };
  const auto highlight = [&](int glyph) {
    return "<< /Type /Annot /Subtype /Highlight /Rect [" + x(glyph, -0.2f) + " 49 " + x(glyph + 1, 0.2f) +
           " 52] /QuadPoints [" + x(glyph, -0.2f) + " 52 " + x(glyph + 1, 0.2f) + " 52 " + x(glyph, -0.2f) + " 49 " +
           x(glyph + 1, 0.2f) + " 49] >>";
  };
  const std::string path = test::WriteTemp(
      "xqd_link_words_budget.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8000 100] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                     test::Stream("BT /F1 2 Tf 20 50 Td (" + text + ") Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>", highlight(2 * kMarked),
                     highlight(b_at + 2 * kMarked)}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_FALSE(lines.empty());
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{60, 10, 40, 7900}, 0));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->firstLine->count, int(text.size()));
  std::vector<XQLinkWords> marks;
  xqTLNoteLinkWords(page, g, &marks, true);
  ASSERT_EQ(marks.size(), 2u);
  const auto quad_left = [&](int k) {
    return xqObjGetDouble(xqArrayGet(xqDictFind(xqPageGetAnnot(page, k), "QuadPoints"), 0));
  };
  const double was[2] = {quad_left(0), quad_left(1)};
  {
    XQUndoEdit edit(doc, "rewrite");
    edit.MarkTextEdit();
    ASSERT_TRUE(edit.CaptureChain(g->firstLine));
    // The second run first: the first keeps its place until its turn.
    for (const auto& [from, run] : {std::pair<int, std::string>{b_at, b}, {0, a}}) {
      int deleted = 0;
      ASSERT_EQ(xqTLDeleteChars(g->firstLine, from, from + int(run.size()) - 1, &deleted), 0);
      ASSERT_EQ(deleted, int(run.size()));
      const std::u16string anew = u"x " + std::u16string(run.begin(), run.end()) + u"y ";
      int inserted = 0, units = 0;
      ASSERT_EQ(xqTLInsertString(g->firstLine, from, reinterpret_cast<const ichar*>(anew.data()), int(anew.size()),
                                 nullptr, 0, nullptr, nullptr, &inserted, &units),
                0);
    }
    edit.Commit();
  }
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  std::string warning;
  EXPECT_EQ(xqTLFollowLinkWords(page, g, marks, false, &warning), 1);
  EXPECT_NEAR(quad_left(0), was[0] + 2 * 1.2, 0.05);
  EXPECT_NEAR(quad_left(1), was[1], 1e-3);
  EXPECT_EQ(warning, "1 annotation(s) could not follow their words and were left where they stood: "
                     "Highlight over \"b\"");
  xqPageRelease(page);
  xqDocFree(doc);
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
// page's size over the same words is noted, and so is one of a
// quadrilateral a glyph over a page (thousands).
TEST_F(XqdTest, AHighlightOfEndlessQuadrilateralsIsLeftAsItIs) {
  for (const int quads : {3, 5000, 30000}) {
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
    EXPECT_EQ(marks.size(), quads < 20000 ? 1u : 0u);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// A highlight of many quadrilaterals, one a glyph of "The quick fox"
// (Courier 12 from 72), after two of its own given first: one over "fox",
// one far taller than the page over "The". Each character goes to the first
// quadrilateral that holds it, as when each was tried in turn: the glyph
// boxes of "The" and "fox" get none, those of "quick" their own glyph.
TEST_F(XqdTest, ACharacterUnderSeveralQuadrilateralsGoesToTheFirst) {
  const auto box = [](double l, double b, double r, double t) {
    return std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(t) + " " +
           std::to_string(l) + " " + std::to_string(b) + " " + std::to_string(r) + " " + std::to_string(b) + " ";
  };
  const std::string text = "The quick fox";
  std::string points = box(72 + 7.2 * 10, 697, 72 + 7.2 * 13, 710) + box(72, -2000, 72 + 7.2 * 3, 2800);
  std::vector<int> glyphs;
  for (int i = 0; i < int(text.size()); ++i) {
    if (text[size_t(i)] == ' ') continue;
    points += box(72 + 7.2 * i, 697, 72 + 7.2 * (i + 1), 710);
    glyphs.push_back(i);
  }
  const std::string path = test::WriteTemp(
      "xqd_first_quad.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                     "<< /Type /Annot /Subtype /Highlight /Rect [72 0 166 800] /QuadPoints [" + points + "] >>"}));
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
  ASSERT_EQ(marks.size(), 1u);
  ASSERT_EQ(marks[0].quads.size(), 2 + glyphs.size());
  EXPECT_EQ(marks[0].quads[0].text, "fox");
  EXPECT_EQ(marks[0].quads[1].text, "The");
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const int i = glyphs[k];
    const bool own = i > 3 && i < 9;  // "quick"
    SCOPED_TRACE(i);
    EXPECT_EQ(marks[0].quads[2 + k].chars.size(), own ? 1u : 0u);
    if (own) {
      EXPECT_EQ(marks[0].quads[2 + k].text, std::string(1, text[size_t(i)]));
    }
  }
  xqPageRelease(page);
  xqDocFree(doc);
}

// The x of glyph i of a line of Courier 12 set from 72, `margin` beyond.
std::string CourierX(int glyph, float margin) { return std::to_string(72 + 7.2 * glyph + margin); }

// A line of Courier 12 (codes 32 to `last_char` 600 wide) at 700, with the
// annotations given (each a dictionary, objects 6 on).
std::string AnnotatedCourierLinePdf(const std::string& text, int last_char, const std::vector<std::string>& annots) {
  std::string widths = "[";
  for (int c = 32; c <= last_char; ++c) widths += " 600";
  std::string refs;
  for (size_t i = 0; i < annots.size(); ++i) refs += (i ? " " : "") + std::to_string(6 + i) + " 0 R";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> /Annots [" + refs + "] >>",
      test::Stream("BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET\n"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
      "/FirstChar 32 /LastChar " + std::to_string(last_char) + " /Widths " + widths + " ] >>"};
  objects.insert(objects.end(), annots.begin(), annots.end());
  return test::MakePdf(objects);
}

// The quadrilateral over glyphs [from, to) of that line.
std::string CourierQuads(int from, int to) {
  return "/QuadPoints [" + CourierX(from, -1) + " 710 " + CourierX(to, 1) + " 710 " + CourierX(from, -1) + " 697 " +
         CourierX(to, 1) + " 697]";
}

std::string CourierHighlight(int from, int to) {
  return "<< /Type /Annot /Subtype /Highlight /Rect [" + CourierX(from, -1) + " 697 " + CourierX(to, 1) +
         " 710] /C [1 1 0] " + CourierQuads(from, to) + " >>";
}

// A line of Courier 12 (glyph i from 72 + 7.2 i) at 700, a highlight over
// its glyphs [from, to), and a link over [link_from, link_to) where that
// holds some.
std::string CourierLinePdf(const std::string& text, int from, int to, int link_from = 0, int link_to = 0) {
  std::vector<std::string> annots = {CourierHighlight(from, to)};
  if (link_to > link_from) {
    annots.push_back("<< /Type /Annot /Subtype /Link /Rect [" + CourierX(link_from, -1) + " 697 " +
                     CourierX(link_to, 1) + " 710] /Border [0 0 0] /A << /S /URI /URI (https://j.example) >> >>");
  }
  return AnnotatedCourierLinePdf(text, 255, annots);
}

// A highlight whose file gives one quadrilateral over "needle" many times
// over (the characters all go to the first): its words deleted, the whole
// mark goes and is named; moved along its line, the copies go with the
// first, none left over the words that take their place.
TEST_F(XqdTest, AQuadrilateralGivenAgainGoesWhereTheFirstGoes) {
  const std::string text = "alpha lima needle november oscar";
  for (const int copies : {3, 2000}) {
    for (const bool deleting : {true, false}) {
      SCOPED_TRACE(std::to_string(copies) + (deleting ? " deleted" : " moved"));
      std::string quads = CourierQuads(11, 17);
      const std::string one = quads.substr(quads.find('[') + 1, quads.find(']') - quads.find('[') - 1);
      std::string points;
      for (int k = 0; k < copies; ++k) points += one + " ";
      const std::string highlight = "<< /Type /Annot /Subtype /Highlight /Rect [" + CourierX(11, -1) + " 697 " +
                                    CourierX(17, 1) + " 710] /C [1 1 0] /QuadPoints [" + points + "] >>";
      const std::string path = test::WriteTemp("xqd_twin_quads.pdf", AnnotatedCourierLinePdf(text, 255, {highlight}));
      XQDoc* doc = xqDocOpen(path.c_str());
      ASSERT_NE(doc, nullptr);
      XQPage* page = xqDocGetPage(doc, 0);
      ASSERT_EQ(xqPageLoadContent(page), 0);
      std::vector<XQTextLine*> lines = test::BuildLines(page);
      ASSERT_FALSE(lines.empty());
      XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 400}, 0));
      ASSERT_NE(g, nullptr);
      std::vector<XQLinkWords> marks;
      xqTLNoteLinkWords(page, g, &marks);
      ASSERT_EQ(marks.size(), 1u);
      if (deleting) {
        int deleted = 0;
        ASSERT_EQ(xqTLDeleteChars(g->firstLine, 11, 17, &deleted), 0);
      } else {
        const std::u16string added = u"big ";
        int inserted = 0, units = 0;
        ASSERT_EQ(xqTLInsertString(g->firstLine, 0, reinterpret_cast<const ichar*>(added.data()), int(added.size()),
                                   nullptr, 0, nullptr, nullptr, &inserted, &units),
                  0);
      }
      ASSERT_EQ(xqTLReflow(g->firstLine), 0);
      std::string warning;
      xqTLFollowLinkWords(page, g, marks, deleting, &warning);
      if (deleting) {
        EXPECT_EQ(xqPageAnnotCount(page), 0);
        EXPECT_NE(warning.find("Highlight over \"needle\""), std::string::npos) << warning;
      } else {
        ASSERT_EQ(xqPageAnnotCount(page), 1);
        SDF::Obj* mark = xqPageGetAnnot(page, 0);
        ASSERT_EQ(xqAnnotQuadCount(mark), 1);
        EXPECT_NEAR(xqObjGetDouble(xqArrayGet(xqDictFind(mark, "QuadPoints"), 0)), 72 + 7.2 * 15 - 1, 0.3);
      }
      xqPageRelease(page);
      xqDocFree(doc);
    }
  }
}

// The exported file `saved` with the target of the unit whose source is
// `source` set, imported and saved to `out`: the import's warnings, or
// one that tells where it failed.
std::vector<std::string> ImportTarget(const std::string& saved, const std::string& xliff, const std::string& source,
                                      const std::string& target, const std::string& out) {
  const size_t at = xliff.find("<source>" + source + "</source>");
  const size_t empty = at == std::string::npos ? at : xliff.find("<target/>", at);
  if (empty == std::string::npos) return {"no unit for " + source + " in " + xliff};
  std::string translation = xliff;
  translation.replace(empty, 9, "<target>" + target + "</target>");
  GalleySession s;
  if (s.Open(saved)) return {"open failed"};
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  if (xqTranslateImportRun(&ctx, translation, saved) || ctx.imported != 1 || yzvSaveDocumentAs(s.doc, out)) {
    return {std::string("import failed: ") + yzvErrorMessage()};
  }
  return ctx.warnings;
}

// The quadrilaterals (a link: the rectangles) of the file's annotations of
// the subtype, and the text of its first box under them: each character
// whose box's middle lies in one, '|' between lines, blanks at a line's
// ends left out.
std::string TextUnder(const std::string& pdf, const char* kind, std::vector<XQRect>* quads) {
  GalleySession s;
  std::vector<XQVisual*> boxes;
  if (s.Open(pdf) || yzvEditPageCallback(s.doc, 0, &boxes) || boxes.empty()) return "(no box)";
  XQGalley* g = xqTLGalleyOf(boxes[0]);
  XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
  if (!page) return "(no box)";
  quads->clear();
  for (int i = 0; i < xqPageAnnotCount(page); ++i) {
    SDF::Obj* a = xqPageGetAnnot(page, i);
    const char* subtype = a ? xqAnnotGetSubtype(a) : nullptr;
    if (!subtype || std::strcmp(subtype, kind) != 0) continue;
    for (int k = 0; k < xqAnnotQuadCount(a); ++k) quads->push_back(xqAnnotQuadBox(a, k));
    if (XQRect r{}; xqAnnotQuadCount(a) == 0 && xqAnnotGetRect(a, &r)) quads->push_back(xqRectNormalised(r));
  }
  std::string out;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    std::string line;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) continue;
      const XQRect b = xqRectNormalised(c->header.bbox);
      const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
      for (const XQRect& r : *quads) {
        if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) {
          line += char(xqTLCharCode(c));
          break;
        }
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    if (!line.empty()) out += (out.empty() ? "" : "|") + line;
  }
  yzvErrorClear();
  return out;
}

// An import writes the paragraph anew: the highlight over two of its
// words finds them among the new ones, where the words before them moved
// them or the paragraph now starts with them; a word of it replaced hands
// its place to the word put there, between words that came back. Words
// taken out, with the words round them back side by side, take it off
// with them, named; a paragraph translated word for word leaves it where
// it stood, named in the warning the import gives for marks it could not
// move. The link over its last word follows it so too, and follows its
// run where every word was translated.
TEST(LinkWordsImport, AHighlightOverPartOfAParagraphFollowsItsWordsThroughAnImport) {
  struct Case {
    const char* what;
    const char* target;       // [the link's style] as the export wrote it
    const char* highlighted;  // the words under it after the import; null: left where it stood; "": gone
    const char* linked;       // likewise the link's
  } cases[] = {
      {"the words before it changed", "A much slower brown fox [jumps]", "brown fox", "jumps"},
      {"the paragraph now starting with them", "brown fox [jumps]", "brown fox", "jumps"},
      {"the words after it changed too", "Then a brown fox [jumped high]", "brown fox", "jumped high"},
      {"its last word replaced", "The quick brown cat [jumps]", "brown cat", "jumps"},
      {"its words taken out", "The [jumps]", "", "jumps"},
      {"just its words taken out", "The quick [jumps]", "", "jumps"},
      // Other words in their place are theirs translated.
      {"its words translated", "The quick roter Fuchs [jumps]", "roter Fuchs", "jumps"},
      // The link's run kept: the link goes with it; the highlight, over
      // no run of its own, is left where it stood.
      {"every word translated", "Der schnelle braune Fuchs [springt]", nullptr, "springt"},
  };
  const std::string in = test::WriteTemp("fox_import.pdf", CourierLinePdf("The quick brown fox jumps", 10, 19, 20, 25)),
                    saved = in + ".ids.pdf", out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  std::vector<XQRect> quads, links;
  ASSERT_EQ(TextUnder(saved, "Highlight", &quads), "brown fox");
  ASSERT_EQ(TextUnder(saved, "Link", &links), "jumps");
  ASSERT_EQ(quads.size(), 1u);
  ASSERT_EQ(links.size(), 1u);
  const XQRect was[2] = {quads[0], links[0]};
  const std::string open = "<g id='1-1' ctype='x-cstyle'>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string target = c.target;
    target.replace(target.find('['), 1, open);
    target.replace(target.find(']'), 1, "</g>");
    const std::vector<std::string> warnings =
        ImportTarget(saved, xliff, "The quick brown fox " + open + "jumps</g>", target, out);
    const char* kinds[2] = {"Highlight", "Link"};
    const char* expected[2] = {c.highlighted, c.linked};
    // Each left is named: the mark by its kind, the link by its target,
    // each with the words it stood over.
    const char* names[2] = {"Highlight over \"brown fox\"", "link to \"https://j.example\" over \"jumps\""};
    int left = 0;
    std::string left_names, gone;
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(kinds[k]);
      const std::string under = TextUnder(out, kinds[k], &quads);
      if (expected[k] && !*expected[k]) {
        // Not left over the words moved up into their place.
        EXPECT_EQ(quads.size(), 0u);
        gone += std::string(gone.empty() ? " " : "; ") + names[k];
        continue;
      }
      ASSERT_EQ(quads.size(), 1u);
      if (expected[k]) {
        EXPECT_EQ(under, expected[k]);
      } else {
        ++left;
        left_names += std::string(left_names.empty() ? " " : "; ") + names[k];
        EXPECT_NEAR(quads[0].left, was[k].left, 1e-3);
        EXPECT_NEAR(quads[0].right, was[k].right, 1e-3);
      }
    }
    std::vector<std::string> named;
    if (!gone.empty()) named.push_back("50 Page 1: 1 annotation(s) whose words are gone were taken off:" + gone);
    if (left) {
      named.push_back("50 Page 1: " + std::to_string(left) +
                      " annotation(s) could not follow their words and were left where they stood:" + left_names);
    }
    EXPECT_EQ(warnings, named);
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// Words the import wrote again are matched in order: a highlight over the
// second of two "cat"s stays on the one that keeps its place among the
// words round it, whichever words came in before, between or instead.
TEST(LinkWordsImport, AHighlightOverARepeatedWordKeepsToTheSameOne) {
  struct Case {
    const char* target;
    int glyph;  // where its "cat" now starts
  } cases[] = {
      {"so the cat saw the cat", 19},
      {"the cat and the cat saw the cat", 28},
      {"one cat saw a cat", 14},
      {"the dog saw the cat go", 16},
  };
  const std::string in = test::WriteTemp("cat_import.pdf", CourierLinePdf("the cat saw the cat", 16, 19)),
                    saved = in + ".ids.pdf", out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  std::vector<XQRect> quads;
  ASSERT_EQ(TextUnder(saved, "Highlight", &quads), "cat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(ImportTarget(saved, xliff, "the cat saw the cat", c.target, out), std::vector<std::string>{});
    EXPECT_EQ(TextUnder(out, "Highlight", &quads), "cat");
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].left, 72 + 7.2 * c.glyph - 1, 0.3);
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// Two short paragraphs of Courier 12 (glyph i of a line from 72 + 7.2 i)
// at 700 and 682, one box, and a link over "heading" in the second.
std::string TwoHeadingParagraphsPdf() {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
       test::Stream("BT /F1 12 Tf 72 700 Td (Go to the heading.) Tj 0 -18 Td (The heading is here.) Tj ET\n"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
       "/FirstChar 32 /LastChar 126 /Widths " + widths + " ] >>",
       "<< /Type /Annot /Subtype /Link /Rect [" + CourierX(4, -1) + " 679 " + CourierX(11, 1) +
           " 692] /Border [0 0 0] /A << /S /URI /URI (https://h.example) >> >>"});
}

// A translation sets each paragraph's words anew; where the paragraph
// before now ends in the words of the link's own paragraph, the link
// stays over its own paragraph's word, or, where that paragraph no longer
// holds it, is named: never moved onto the other paragraph's word.
TEST(LinkWordsImport, ALinkStaysOverTheWordOfItsOwnParagraph) {
  struct Case {
    const char* what;
    const char* first;   // the first paragraph's target
    const char* second;  // the second's, [the link's style] as the export wrote it
    const char* under;   // the word under it on the second line; null: left where it stood, named
  } cases[] = {
      {"the first paragraph ending in the second's words", "GO TO THE HEADING. THE HEADING",
       "The [heading] is here. Again", "heading"},
      {"both upper-cased, the first repeating them", "GO TO THE HEADING. THE HEADING", "THE [HEADING] IS HERE.", "HEADING"},
      {"the second no longer holding the word", "GO TO THE HEADING. THE HEADING", "Das steht hier.", nullptr},
  };
  const std::string in = test::WriteTemp("heading_paras.pdf", TwoHeadingParagraphsPdf()), saved = in + ".ids.pdf",
                    out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  std::vector<XQRect> links;
  ASSERT_EQ(TextUnder(saved, "Link", &links), "heading");
  ASSERT_EQ(links.size(), 1u);
  const XQRect was = links[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string translation = xliff;
    bool both = true;
    std::string second = c.second;
    if (const size_t open = second.find('['); open != std::string::npos) {
      second.replace(open, 1, "<g id='2-1' ctype='x-cstyle'>");
      second.replace(second.find(']'), 1, "</g>");
    }
    for (const auto& [unit, target] : {std::pair<std::string, std::string>{"p1-1", c.first},
                                       std::pair<std::string, std::string>{"p1-2", second}}) {
      const size_t at = translation.find("<trans-unit id='" + unit + "'");
      const size_t empty = at == std::string::npos ? at : translation.find("<target/>", at);
      both = both && empty != std::string::npos;
      if (empty != std::string::npos) translation.replace(empty, 9, "<target>" + target + "</target>");
    }
    ASSERT_TRUE(both) << xliff;
    GalleySession s;
    ASSERT_EQ(s.Open(saved), 0);
    xqTranslateContext ctx;
    yzvTranslateContextInit(s.doc, &ctx);
    ASSERT_EQ(xqTranslateImportRun(&ctx, translation, saved), 0) << yzvErrorMessage();
    ASSERT_EQ(ctx.imported, 2);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
    // Whatever else the import says, the link's words are named where
    // they could not be followed.
    const bool named = std::any_of(ctx.warnings.begin(), ctx.warnings.end(), [](const std::string& w) {
      return w.find("link to \"https://h.example\" over \"heading\"") != std::string::npos;
    });
    const std::string under = TextUnder(out, "Link", &links);
    if (c.under) {
      EXPECT_EQ(under, c.under);
      ASSERT_EQ(links.size(), 1u);
      // On the second paragraph's line, not the first's.
      EXPECT_LT(links[0].top, 695);
      EXPECT_FALSE(named);
    } else {
      EXPECT_TRUE(named) << ::testing::PrintToString(ctx.warnings);
      // Left where it stood or taken off, not over the first line's word.
      for (const XQRect& r : links) {
        EXPECT_NEAR(r.left, was.left, 1e-3);
        EXPECT_NEAR(r.top, was.top, 1e-3);
      }
    }
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A paragraph of two lines of Courier 12 (glyph i of a line from
// 72 + 7.2 i) at 30 and 16, at the page's foot, and a strike-out over
// glyphs [from, to) of its second line.
std::string StruckParagraphPdf(const std::string& first, const std::string& second, int from, int to) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  const auto x = [](int glyph, float margin) { return std::to_string(72 + 7.2 * glyph + margin); };
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                        test::Stream("BT /F1 12 Tf 14 TL 72 30 Td (" + first + ") Tj T* (" + second + ") Tj ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                        "/FirstChar 32 /LastChar 126 /Widths " + widths + " ] >>",
                        "<< /Type /Annot /Subtype /StrikeOut /Rect [" + x(from, -1) + " 13 " + x(to, 1) +
                            " 26] /C [1 0 0] /QuadPoints [" + x(from, -1) + " 26 " + x(to, 1) + " 26 " +
                            x(from, -1) + " 13 " + x(to, 1) + " 13] >>"});
}

// A longer translation runs the paragraph past the page's foot before the
// box is held to its room and its text set smaller: the strike-out that
// followed its word onto a line past the foot follows it again, up to
// where the smaller text set it, rather than stay over the blank below.
// Where its word went, it is left where it stood and named.
TEST(LinkWordsImport, AStrikeOutFollowsItsWordWhenTheLongerTextIsSetSmaller) {
  struct Case {
    const char* what;
    const char* target;
    const char* struck;  // the words under it after the import; null: left where it stood
  } cases[] = {
      {"its word kept",
       "The very quick and rather brown fox jumps over the lazy old dog by the old red barn near the bank of the "
       "wide river, while the black cat sleeps in the warm sun of the late afternoon.",
       "cat"},
      {"its word translated",
       "Der sehr schnelle und recht braune Fuchs springt ueber den faulen alten Hund bei der alten roten "
       "Scheune nahe dem Ufer des breiten Flusses, waehrend die schwarze Katze in der warmen Sonne des "
       "spaeten Nachmittags schlaeft.",
       nullptr},
  };
  const std::string first = "The quick brown fox jumps over the lazy dog by the old red barn",
                    second = "while the black cat sleeps in the warm sun of the late afternoon.";
  const std::string in = test::WriteTemp("struck_import.pdf", StruckParagraphPdf(first, second, 16, 19)),
                    saved = in + ".ids.pdf", out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  std::vector<XQRect> quads;
  ASSERT_EQ(TextUnder(saved, "StrikeOut", &quads), "cat");
  ASSERT_EQ(quads.size(), 1u);
  const XQRect was = quads[0];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> warnings = ImportTarget(saved, xliff, first + " " + second, c.target, out);
    // The import says it set the text smaller; the marks are what is asked.
    const auto smaller = std::find_if(warnings.begin(), warnings.end(), [](const std::string& w) {
      return w.rfind("50 Font size reduced to ", 0) == 0;
    });
    ASSERT_NE(smaller, warnings.end());
    warnings.erase(smaller);
    const std::string struck = TextUnder(out, "StrikeOut", &quads);
    ASSERT_EQ(quads.size(), 1u);
    if (c.struck) {
      EXPECT_EQ(struck, c.struck);
      EXPECT_EQ(warnings, std::vector<std::string>{});
      // On the second line, where the smaller text set its word: not on
      // the third, past the page's foot, where the longer text first ran.
      EXPECT_GT(quads[0].bottom, 10.f);
      EXPECT_LT(quads[0].top, was.top + 6);
    } else {
      // Not carried off over the new words by the setting smaller, as the
      // warning says.
      EXPECT_NEAR(quads[0].left, was.left, 1e-3);
      EXPECT_NEAR(quads[0].bottom, was.bottom, 1e-3);
      EXPECT_EQ(warnings, std::vector<std::string>{"50 Page 1: 1 annotation(s) could not follow their words and were "
                                                   "left where they stood: StrikeOut over \"cat\""});
    }
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A translation that came back in capitals is still its own words: a
// highlight over some of them covers them in their new case, and all the
// new letters of a word it held in part, where it shrank onto the one
// mark of punctuation it held; one
// over a whole box's words covers those words, not the longer text that
// took the box. One from or to the middle of a word translated covers
// the whole word put in its place; one whose first word was translated
// with the word before it covers the words found, and says which it no
// longer covers.
TEST(LinkWordsImport, AHighlightFollowsItsWordsBackInCapitals) {
  struct Case {
    const char* line;
    int from, to;  // the highlight's glyphs
    const char* target;
    const char* highlighted;
    const char* named = nullptr;  // the warning's words for it, if any
    const char* shown = nullptr;  // the line as the page's codes hold it, where not as read
  } cases[] = {
      {"The quick brown fox jumps", 10, 19, "THE QUICK BROWN FOX JUMPS", "BROWN FOX"},
      // "ß" comes back in capitals as two letters.
      {"Die Straße hier", 4, 10, "DIE STRASSE HIER", "STRASSE", nullptr, "Die Stra\xDF" "e hier"},
      {"Die Straße hier", 4, 8, "DIE STRASSE HIER", "STRASSE", nullptr, "Die Stra\xDF" "e hier"},
      {"Die Straße hier", 4, 10, "DIE NEUE STRASSE HIER", "STRASSE", nullptr, "Die Stra\xDF" "e hier"},
      {"Die alte Straße", 9, 15, "DIE ALTE STRASSE NEU", "STRASSE", nullptr, "Die alte Stra\xDF" "e"},
      // From inside a word: "ore text)" of "(more text)".
      {"Some (more text) here", 7, 16, "SOME (MORE TEXT) HERE", "MORE TEXT)"},
      {"Some (more text) here", 7, 16, "SOME (MORE TEXT) HERE AND THERE", "MORE TEXT)"},
      // "(more te": the end of its word too.
      {"Some (more text) here", 5, 13, "SOME (MORE TEXT) HERE", "(MORE TEXT"},
      // Back letter for letter, it covers the letters it did.
      {"Some (more text) here", 7, 16, "Some (more text) there", "ore text)"},
      {"France", 0, 6, "FRANCE FRANCE", "FRANCE"},
      {"Some (more text) here", 7, 16, "Einige (mehr Text) hier", "mehr Text)"},
      // "(more te"
      {"Some (more text) here", 5, 13, "Einige (mehr Worte) hier", "(mehr Worte"},
      {"The quick brown fox jumps", 10, 19, "Der schnelle braune fox jumps", "fox",
       "Highlight over \"brown fox\" no longer covers \"brown\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string in = test::WriteTemp("capitals_import.pdf", CourierLinePdf(c.shown ? c.shown : c.line, c.from, c.to)),
                      saved = in + ".ids.pdf", out = in + ".out.pdf";
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
    std::vector<XQRect> quads;
    ASSERT_FALSE(TextUnder(saved, "Highlight", &quads).empty());
    std::vector<std::string> warnings = ImportTarget(saved, xliff, c.line, c.target, out);
    // A longer text may be set smaller; the marks are what is asked.
    warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                  [](const std::string& w) { return w.rfind("50 Font size reduced to ", 0) == 0; }),
                   warnings.end());
    std::vector<std::string> named;
    if (c.named) named.push_back(std::string("50 Page 1: 1 annotation(s) could follow only some of their words: ") + c.named);
    EXPECT_EQ(warnings, named);
    EXPECT_EQ(TextUnder(out, "Highlight", &quads), c.highlighted);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    std::remove(out.c_str());
  }
}

// A paragraph of two lines of Courier 12 (glyph i of a line from
// 72 + 7.2 i) at 700 and 686, and a highlight over a phrase broken over
// them: glyphs [from, end) of the first line (its end: `first_to`, or
// the line's end) and [0, to) of the second, one quadrilateral a line.
// `kind`: the mark's subtype; a Link takes a target and no colour.
std::string PhraseOverTwoLinesPdf(const std::string& first, const std::string& second, int from, int to,
                                  int first_to = -1, const std::string& kind = "Highlight") {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  const auto x = [](int glyph, float margin) { return std::to_string(72 + 7.2 * glyph + margin); };
  const std::string end = x(first_to < 0 ? int(first.size()) : first_to, 1), start = x(0, -1), at = x(from, -1),
                    upto = x(to, 1);
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                        test::Stream("BT /F1 12 Tf 14 TL 72 700 Td (" + first + ") Tj T* (" + second + ") Tj ET\n"),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                        "/FirstChar 32 /LastChar 126 /Widths " + widths + " ] >>",
                        "<< /Type /Annot /Subtype /" + kind + " /Rect [" + start + " 683 " + end + " 710] " +
                            (kind == "Link" ? "/Border [0 0 0] /A << /S /URI /URI (https://q.example) >> "
                                            : "/C [1 1 0] ") +
                            "/QuadPoints [" + at + " 710 " + end + " 710 " + at + " 697 " + end + " 697 " + start +
                            " 696 " + upto + " 696 " + start + " 683 " + upto + " 683] >>"});
}

// The text under marks, its blanks and line breaks taken out: words
// rewrapped may stand on one line or two.
std::string Unbroken(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '|'; }), text.end());
  return text;
}

// A highlight over a phrase that wraps over two lines: each quadrilateral
// follows its own words, through an import in capitals and a replace that
// rewraps them. Where the words of one line went, that quadrilateral
// stays where it stood while the other follows its words, and the
// warning says which words the mark no longer covers, not that it was
// left whole.
TEST(LinkWordsImport, AHighlightOverTwoLinesFollowsTheWordsOfEachLine) {
  const std::string first = "The quick brown fox", second = "jumps over the lazy dog";
  const std::string in = test::WriteTemp("phrase_lines.pdf", PhraseOverTwoLinesPdf(first, second, 10, 10)),
                    saved = in + ".ids.pdf", out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  std::vector<XQRect> quads;
  ASSERT_EQ(TextUnder(saved, "Highlight", &quads), "brown fox|jumps over");
  ASSERT_EQ(quads.size(), 2u);
  const XQRect was[2] = {quads[0], quads[1]};
  {
    SCOPED_TRACE("in capitals");
    EXPECT_EQ(ImportTarget(saved, xliff, first + " " + second, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", out),
              std::vector<std::string>{});
    EXPECT_EQ(Unbroken(TextUnder(out, "Highlight", &quads)), "BROWNFOXJUMPSOVER");
  }
  {
    SCOPED_TRACE("the second line's words translated");
    const std::vector<std::string> warnings =
        ImportTarget(saved, xliff, first + " " + second, "A brown fox springt ueber den faulen Hund", out);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "50 Page 1: 1 annotation(s) could follow only some of their words: Highlight over "
                            "\"brown fox jumps over\" no longer covers \"jumps over\""});
    const std::string under = TextUnder(out, "Highlight", &quads);
    EXPECT_EQ(under.rfind("brown fox", 0), 0u) << under;
    ASSERT_EQ(quads.size(), 2u);
    // The first followed "brown fox" to the left; the second stays.
    EXPECT_LT(quads[0].left, was[0].left - 10);
    EXPECT_NEAR(quads[1].left, was[1].left, 1e-3);
    EXPECT_NEAR(quads[1].right, was[1].right, 1e-3);
    EXPECT_NEAR(quads[1].bottom, was[1].bottom, 1e-3);
  }
  {
    SCOPED_TRACE("a replace that rewraps the phrase");
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"quick", "very much quicker"}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(Unbroken(TextUnder(out, "Highlight", &quads)), "brownfoxjumpsover");
    for (const std::string& w : counts.warnings) EXPECT_EQ(w.find("annotation(s)"), std::string::npos) << w;
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A word broken over the two lines, half under each quadrilateral (its
// hyphen under the first or under neither), and joined again by the
// import: the two quadrilaterals run over the whole word put in its place
// between them, and nothing is named as lost.
TEST(LinkWordsImport, AHighlightOverAWordBrokenOverTwoLinesCoversItJoined) {
  const std::string first = "The quick brown com-", second = "pile over the lazy dog";
  struct Case {
    int first_to;
    const char* marked;
  } cases[] = {{-1, "brown com-|pile"}, {19, "brown com|pile"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    const std::string in = test::WriteTemp("broken_word.pdf", PhraseOverTwoLinesPdf(first, second, 10, 4, c.first_to)),
                      saved = in + ".ids.pdf", out = in + ".out.pdf";
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
    std::vector<XQRect> quads;
    ASSERT_EQ(TextUnder(saved, "Highlight", &quads), c.marked);
    const size_t at = xliff.find("<source>"), to = xliff.find("</source>", at);
    ASSERT_NE(to, std::string::npos) << xliff;
    const std::string source = xliff.substr(at + 8, to - at - 8);
    EXPECT_EQ(ImportTarget(saved, xliff, source, "THE QUICK BROWN COMPILE OVER THE LAZY DOG", out),
              std::vector<std::string>{})
        << source;
    EXPECT_EQ(Unbroken(TextUnder(out, "Highlight", &quads)), "BROWNCOMPILE");
    std::remove(in.c_str());
    std::remove(saved.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A line of Courier 12 (glyph i from 72 + 7.2 i) at 700 with a link to
// https://n.example over glyphs [link_from, link_to) and, where
// mark_to > mark_from, a mark over [mark_from, mark_to): a highlight, or
// a square drawn round them.
std::string LinkedLinePdf(const std::string& text, int link_from, int link_to, int mark_from = 0, int mark_to = 0,
                          bool square = false) {
  std::vector<std::string> annots = {"<< /Type /Annot /Subtype /Link /Rect [" + CourierX(link_from, -1) + " 697 " +
                                     CourierX(link_to, 1) + " 710] " + CourierQuads(link_from, link_to) +
                                     " /Border [0 0 0] /A << /S /URI /URI (https://n.example) >> >>"};
  if (mark_to > mark_from) {
    annots.push_back(square ? "<< /Type /Annot /Subtype /Square /Rect [" + CourierX(mark_from, -2) + " 695 " +
                                  CourierX(mark_to, 2) + " 712] /C [1 0 0] >>"
                            : CourierHighlight(mark_from, mark_to));
  }
  return AnnotatedCourierLinePdf(text, 126, annots);
}

// A link or highlight over words a Replace took out with nothing of
// theirs put in their place goes with them, named: left, it lay over the
// words moved up into its place, and clicking them followed a link they
// never had. One whose words went in part shrinks to those left, and
// those over words that only moved follow them.
TEST(LinkWordsDeleted, MarksOverWordsReplacedAwayGoWithThem) {
  const std::string line = "alpha lima needle november oscar";
  const std::string link_gone = "Page 1: 1 annotation(s) whose words are gone were taken off: link to "
                                "\"https://n.example\" over \"needle\"";
  struct Case {
    const char* find;
    const char* with;
    int link_from, link_to, mark_from, mark_to;  // glyphs under the link, and the highlight (none: 0, 0)
    const char* linked;                          // the words under the link after ("": it went)
    const char* marked;                          // likewise the highlight's
    std::string warning;                         // "": none about annotations
    bool square = false;                         // a square drawn round the marked words, for the highlight
  } cases[] = {
      {"lima needle november", "", 11, 17, 0, 0, "", "", link_gone},
      {"lima needle november", "lima november", 11, 17, 0, 0, "", "", link_gone},
      {"needle", "", 11, 17, 0, 0, "", "", link_gone},
      // Its other word stands: it shrinks onto that one.
      {"needle", "", 11, 26, 0, 0, "november", "", ""},
      // The highlight's word went; the link over a word that moved follows it.
      {"lima needle november", "", 27, 32, 11, 17, "oscar", "",
       "Page 1: 1 annotation(s) whose words are gone were taken off: Highlight over \"needle\""},
      {"needle", "", 27, 32, 11, 26, "oscar", "november", ""},
      // A word replaced by another hands its marks to that one.
      {"needle", "pin", 11, 17, 11, 17, "pin", "pin", ""},
      // A word the match and its new text share at an end stays, and its
      // link and highlight with it, whatever the rest of the match became.
      {"lima needle november", "lima needle and november", 11, 17, 11, 17, "needle", "needle", ""},
      {"alpha lima needle", "a needle", 11, 17, 0, 0, "needle", "", ""},
      {"needle november", "needle", 11, 17, 0, 0, "needle", "", ""},
      // Typed again inside a longer match, its words keep their link.
      {"lima needle november", "the needle in november", 11, 17, 0, 0, "needle", "", ""},
      {"lima needle november", "the NEEDLE in november", 11, 17, 0, 0, "NEEDLE", "", ""},
      // Not typed again: it goes with them, named.
      {"lima needle", "the pin", 11, 17, 0, 0, "", "", link_gone},
      // A shape drawn round words that went goes too; round a word
      // replaced, it stays as drawn, over the new one and the next, and
      // says so.
      {"lima needle november", "", 27, 32, 11, 17, "oscar", "",
       "Page 1: 1 annotation(s) whose words are gone were taken off: Square over \"needle\"", true},
      {"needle", "pin", 27, 32, 11, 17, "oscar", "pin no",
       "Page 1: 1 annotation(s) could not follow their words and were left where they stood: Square over \"needle\"",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.find) + " -> " + c.with + " under " + std::to_string(c.link_from) +
                 (c.square ? " square" : ""));
    const std::string in = test::WriteTemp(
                          "linked_line.pdf", LinkedLinePdf(line, c.link_from, c.link_to, c.mark_from, c.mark_to, c.square)),
                      out = in + ".out.pdf";
    std::vector<XQRect> quads;
    ASSERT_FALSE(TextUnder(in, "Link", &quads).empty());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.find, c.with}}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(TextUnder(out, "Link", &quads), c.linked);
    // Gone from the page, not left over no words.
    EXPECT_EQ(quads.size(), *c.linked ? 1u : 0u);
    EXPECT_EQ(TextUnder(out, c.square ? "Square" : "Highlight", &quads), c.marked);
    EXPECT_EQ(quads.size(), *c.marked ? 1u : 0u);
    std::vector<std::string> named;
    for (const std::string& w : counts.warnings) {
      if (w.find("annotation(s)") != std::string::npos) named.push_back(w);
    }
    EXPECT_EQ(named, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Words deleted from the box (as Delete Text deletes them): a link and a
// highlight whose words all went are taken off and named, one undo puts
// them back with their words, and redo takes them off again. A link over
// words of which some stand shrinks onto those.
TEST(LinkWordsDeleted, MarksOverDeletedWordsGoAndComeBackOnUndo) {
  struct Case {
    int from, to;  // the glyphs deleted
    int link_from, link_to, mark_from, mark_to;
    const char* warning;  // "": none
    const char* linked;   // the link's words after ("": it went)
    bool square = false;  // the mark drawn round its words
  } cases[] = {
      {6, 27, 11, 17, 11, 17,
       "2 annotation(s) whose words are gone were taken off: link to \"https://n.example\" over \"needle\"; "
       "Highlight over \"needle\"",
       ""},
      {11, 17, 11, 26, 0, 0, "", "november"},
      {6, 27, 11, 17, 11, 17,
       "2 annotation(s) whose words are gone were taken off: link to \"https://n.example\" over \"needle\"; "
       "Square over \"needle\"",
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.square ? " square" : ""));
    const std::string path = test::WriteTemp(
        "linked_deleted.pdf",
        LinkedLinePdf("alpha lima needle november oscar", c.link_from, c.link_to, c.mark_from, c.mark_to, c.square));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 400}, 0));
    ASSERT_NE(g, nullptr);
    std::vector<XQLinkWords> links;
    xqTLNoteLinkWords(page, g, &links);
    const int annots = xqPageAnnotCount(page);
    ASSERT_EQ(links.size(), size_t(annots));
    {
      XQUndoEdit edit(doc, "delete");
      edit.MarkTextEdit();
      ASSERT_TRUE(edit.CaptureChain(g->firstLine));
      int deleted = 0;
      ASSERT_EQ(xqTLDeleteChars(g->firstLine, c.from, c.to, &deleted), 0);
      edit.Commit();
    }
    ASSERT_EQ(xqTLReflow(g->firstLine), 0);
    std::string warning;
    xqTLFollowLinkWords(page, g, links, true, &warning);
    EXPECT_EQ(warning, c.warning);
    const int after = xqPageAnnotCount(page);
    EXPECT_EQ(after, *c.linked ? annots : 0);
    if (*c.linked) {
      // From the "n" of "november", now where "needle" began.
      EXPECT_NEAR(LinkLeft(page), 72 + 7.2 * 11 - 1, 0.3);
      EXPECT_LT(xqObjGetDouble(xqArrayGet(xqDictFind(xqPageGetAnnot(page, 0), "Rect"), 2)), 72 + 7.2 * 20);
    }
    // The words and their marks come back together, and go again.
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_EQ(xqPageAnnotCount(page), annots);
    EXPECT_NEAR(LinkLeft(page), 72 + 7.2 * c.link_from - 1, 1e-3);
    ASSERT_EQ(xqDocRedo(doc), 0);
    EXPECT_EQ(xqPageAnnotCount(page), after);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// The text pieces the saved file's first page draws.
int SavedTextPieces(const std::string& path) {
  XQDoc* doc = xqDocOpen(path.c_str());
  if (!doc) return -1;
  XQPage* page = xqDocGetPage(doc, 0);
  int n = -1;
  if (page && xqPageLoadContent(page) == 0) {
    n = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) n += v->type == XQ_VIS_TEXT;
  }
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return n;
}

// A text box of two lines deleted whole through a selection: only its
// first line's element left the saved page, the second line stayed, and
// the link and highlight over its words stayed over the empty place,
// unnamed. Now all its text goes, the link and highlight go with it in
// the same step, the stamp stays, and both are named; one undo brings
// back the box and its marks, a redo takes them off again. Without undo
// the marks go all the same.
TEST(LinkWordsDeleted, ATextBoxDeletedWholeTakesItsMarksAlongAndOneUndoPutsBothBack) {
  // "needle" on the first line, "quebec" on the second, 14 points lower.
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  const std::string pdf = test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R] >>",
       test::Stream("BT /F1 12 Tf 72 700 Td (alpha lima needle november oscar) Tj 0 -14 Td (papa quebec romeo) Tj ET\n"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths [" + widths + " ] >>",
       "<< /Type /Annot /Subtype /Link /Rect [" + CourierX(11, -1) + " 697 " + CourierX(17, 1) + " 710] " +
           CourierQuads(11, 17) + " /Border [0 0 0] /A << /S /URI /URI (https://n.example) >> >>",
       "<< /Type /Annot /Subtype /Highlight /Rect [" + CourierX(5, -1) + " 683 " + CourierX(11, 1) +
           " 696] /C [1 1 0] /QuadPoints [" + CourierX(5, -1) + " 696 " + CourierX(11, 1) + " 696 " + CourierX(5, -1) +
           " 683 " + CourierX(11, 1) + " 683] >>",
       "<< /Type /Annot /Subtype /Stamp /Rect [70 695 110 712] /Name /Approved >>"});
  const std::string path = test::WriteTemp("box_deleted_whole.pdf", pdf), out = path + ".out.pdf";
  const int drawn = SavedTextPieces(path);
  ASSERT_GT(drawn, 1);
  const std::string named =
      "2 annotation(s) whose words are gone were taken off: link to \"https://n.example\" over \"needle\"; "
      "Highlight over \"quebec\"; 1 annotation(s) could not follow their words and were left where they stood: "
      "Stamp over \"alpha\"";
  for (const int undo : {1, 0}) {
    SCOPED_TRACE(undo ? "with undo" : "without undo");
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{720, 60, 670, 400}, 0));
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(xqTLGalleyLineCount(g), 2);
    ASSERT_EQ(xqPageAnnotCount(page), 3);
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAdd(sel, page, &g->group.header), 0);
    ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, undo), 1);
    xqSelectFree(sel);
    EXPECT_EQ(xqDocTakeLeftBehind(doc), named);
    EXPECT_EQ(xqPageAnnotCount(page), 1);
    if (undo) {
      ASSERT_EQ(xqDocUndo(doc), 0) << yzvErrorMessage();
      EXPECT_EQ(xqPageAnnotCount(page), 3);
      ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
      EXPECT_EQ(SavedTextPieces(out), drawn);
      ASSERT_EQ(xqDocRedo(doc), 0) << yzvErrorMessage();
    } else {
      EXPECT_EQ(xqDocUndoCount(doc), 0);
    }
    EXPECT_EQ(xqPageAnnotCount(page), 1);
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    EXPECT_EQ(SavedTextPieces(out), 0);
    xqPageRelease(page);
    xqDocFree(doc);
  }
  std::remove(path.c_str());
  std::remove(out.c_str());
}

// A picture deleted through a selection takes the link over it along in
// the same step, named, where the link stayed over the empty place; the
// note beside stays unnamed. One undo brings back both.
TEST(LinkWordsDeleted, ALinkOverADeletedPictureGoesWithItAndComesBackWithIt) {
  const std::string path = test::WriteTemp(
      "picture_deleted.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /XObject << /Im1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                     test::Stream("q 100 0 0 100 100 500 cm /Im1 Do Q\n"),
                     test::Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                        "/ColorSpace /DeviceGray /BitsPerComponent 8"),
                     "<< /Type /Annot /Subtype /Link /Rect [110 510 190 590] /Border [0 0 0] "
                     "/A << /S /URI /URI (https://p.example) >> >>",
                     "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (note) >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  XQVisual* picture = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !picture; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_IMAGE) picture = v;
  }
  ASSERT_NE(picture, nullptr);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(sel, page, picture), 0);
  ASSERT_EQ(xqSelectDelete(sel, 0, "delete", nullptr, 1), 1);
  xqSelectFree(sel);
  EXPECT_EQ(xqDocTakeLeftBehind(doc),
            "1 annotation(s) over what was deleted were taken off: link to \"https://p.example\" over a picture");
  EXPECT_EQ(xqPageAnnotCount(page), 1);
  ASSERT_EQ(xqDocUndo(doc), 0) << yzvErrorMessage();
  EXPECT_EQ(xqPageAnnotCount(page), 2);
  EXPECT_STREQ(xqAnnotGetSubtype(xqPageGetAnnot(page, 0)), "Link");
  ASSERT_EQ(xqDocRedo(doc), 0) << yzvErrorMessage();
  EXPECT_EQ(xqPageAnnotCount(page), 1);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A link over a web address that a Replace of the whole address by a
// longer one (the old at its start) hands the whole new address: it kept
// the old one's width. Undoing the replace gives the link back as the
// file wrote it, and redoing it the new one.
TEST(LinkWordsRetyped, ALinkOverAReplacedAddressCoversTheNewOneAndGoesBackOnUndo) {
  const std::string in = test::WriteTemp(
                        "address_link.pdf",
                        LinkedLinePdf("see https://q.example.org now", 4, 25)),
                    out = in + ".out.pdf";
  std::vector<XQRect> links;
  ASSERT_EQ(TextUnder(in, "Link", &links), "https://q.example.org");
  ASSERT_EQ(links.size(), 1u);
  const XQRect was = links[0];
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  YzvFind* find = yzvFindCreate(s.doc, u"https://q.example.org", 1, 1);
  ASSERT_NE(find, nullptr);
  yzvFindSetRange(find, 0, 0);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, u"https://q.example.org/docs/index");
  info->neverUndone = false;
  const int status = yzvReplaceAlterText(find, info);
  const size_t changed = xqReplaceInfoChangeCount(info);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  ASSERT_EQ(status, 0) << yzvErrorMessage();
  ASSERT_EQ(changed, 1u);
  const auto linked = [&](std::vector<XQRect>* rects) {
    if (yzvSaveDocumentAs(s.doc, out)) return std::string("(not saved)");
    return TextUnder(out, "Link", rects);
  };
  EXPECT_EQ(linked(&links), "https://q.example.org/docs/index");
  ASSERT_EQ(links.size(), 1u);
  // Its margins round the words as they were.
  EXPECT_NEAR(links[0].left, was.left, 1e-3);
  EXPECT_NEAR(links[0].right, was.right + 11 * 7.2, 0.05);
  const XQRect moved = links[0];
  ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  EXPECT_EQ(linked(&links), "https://q.example.org");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_NEAR(links[0].right, was.right, 1e-3);
  ASSERT_EQ(xqDocRedo(s.doc->engine), 0) << yzvErrorMessage();
  EXPECT_EQ(linked(&links), "https://q.example.org/docs/index");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_NEAR(links[0].right, moved.right, 1e-3);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A link and a highlight over one word a Replace types over both take all
// it put in the word's place, whether it begins with the word, holds it
// after other words, or holds none of it; where it wraps, one link and one
// quadrilateral a line. Left on the word's old letters, they stopped
// short of the new text.
TEST(LinkWordsRetyped, ALinkAndAHighlightOverAReplacedWordCoverAllThatWentInForIt) {
  const struct {
    const char* with;
    const char* covered;  // the words under each after, '|' between lines
  } cases[] = {
      {"needle/docs/index", "needle/docs/index"},
      {"needle and thread", "needle and thread"},
      {"the needle", "the needle"},
      {"pin", "pin"},
      {"needle and a thread of many more words than the line has room for at all in the box",
       "needle and a thread of many more words than the line|has room for at all in the box"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with);
    const std::string in = test::WriteTemp("retyped_word.pdf",
                                           LinkedLinePdf("alpha lima needle november oscar", 11, 17, 11, 17)),
                      out = in + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"needle", c.with, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    for (const std::string& w : counts.warnings) EXPECT_EQ(w.find("annotation(s)"), std::string::npos) << w;
    const size_t lines = std::string(c.covered).find('|') == std::string::npos ? 1 : 2;
    std::vector<XQRect> quads;
    EXPECT_EQ(TextUnder(out, "Link", &quads), c.covered);
    EXPECT_EQ(quads.size(), lines);
    EXPECT_EQ(TextUnder(out, "Highlight", &quads), c.covered);
    EXPECT_EQ(quads.size(), lines);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A link or highlight whose quadrilaterals mark the end of one line and
// the start of the next (its rectangle holds both lines whole): each
// quadrilateral follows its words when words before them change, its
// words typed over whole hand it to what went in for them, and words gone
// take it off, named by the words its quadrilaterals marked.
TEST(LinkWordsRetyped, AMarkOverTwoLinesFollowsItsQuadrilateralsWords) {
  const std::string first = "The quick brown fox", second = "jumps over the lazy dog";
  const struct {
    const char* find;
    const char* with;
    const char* covered;  // the words under it after, blanks and line ends taken out; "": it went
    bool named;           // a warning names it as taken off
  } cases[] = {
      {"The quick", "A", "brownfoxjumpsover", false},
      {"brown fox jumps over", "pile", "pile", false},
      {"brown fox jumps over", "a very much longer stretch of new words", "averymuchlongerstretchofnewwords", false},
      {"brown fox jumps over", "", "", true},
  };
  for (const std::string kind : {"Link", "Highlight"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(kind + ": " + c.find + " -> " + c.with);
      const std::string in =
                            test::WriteTemp("quad_phrase.pdf", PhraseOverTwoLinesPdf(first, second, 10, 10, -1, kind)),
                        out = in + ".out.pdf";
      std::vector<XQRect> quads;
      ASSERT_EQ(TextUnder(in, kind.c_str(), &quads), "brown fox|jumps over");
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.find, c.with}}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      EXPECT_EQ(Unbroken(TextUnder(out, kind.c_str(), &quads)), c.covered);
      if (!*c.covered) {
        EXPECT_TRUE(quads.empty());
      }
      std::vector<std::string> named;
      for (const std::string& w : counts.warnings) {
        if (w.find("annotation(s)") != std::string::npos) named.push_back(w);
      }
      const std::string name = kind == "Link" ? "link to \"https://q.example\"" : kind;
      EXPECT_EQ(named, c.named ? std::vector<std::string>{"Page 1: 1 annotation(s) whose words are gone were taken "
                                                          "off: " + name + " over \"brown fox jumps over\""}
                               : std::vector<std::string>{});
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// An underline its file gives only a rectangle (no quadrilaterals): it
// follows its word as a link's rectangle does, and goes with it.
TEST(LinkWordsRetyped, AMarkWithOnlyARectangleFollowsItsWord) {
  const struct {
    const char* find;
    const char* with;
    const char* covered;  // "": it went
  } cases[] = {
      {"lima", "lima and more", "needle"},
      {"alpha lima", "a", "needle"},
      {"needle", "pin", "pin"},
      {"lima needle", "lima", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.find) + " -> " + c.with);
    const std::string in = test::WriteTemp(
                          "rect_underline.pdf",
                          AnnotatedCourierLinePdf("alpha lima needle november oscar", 255,
                                                  {"<< /Type /Annot /Subtype /Underline /Rect [" + CourierX(11, -1) +
                                                   " 697 " + CourierX(17, 1) + " 710] /C [0 0 1] >>"})),
                      out = in + ".out.pdf";
    std::vector<XQRect> quads;
    ASSERT_EQ(TextUnder(in, "Underline", &quads), "needle");
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.find, c.with}}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(TextUnder(out, "Underline", &quads), c.covered);
    EXPECT_EQ(quads.size(), *c.covered ? 1u : 0u);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Two links over words of one line, each its own run in the export. A
// translation that keeps both runs, in their order or the other way round,
// all its words new: each link goes to its run's words wherever they now
// stand, and nothing is named as left.
TEST(LinkWordsImport, LinksGoWithTheirRunsThroughATranslation) {
  const std::string link = "<< /Type /Annot /Subtype /Link /Rect [";
  const std::string in = test::WriteTemp(
                        "two_links.pdf",
                        AnnotatedCourierLinePdf(
                            "alpha lima needle november oscar", 255,
                            {link + CourierX(11, -1) + " 697 " + CourierX(17, 1) +
                                 " 710] /Border [0 0 0] /A << /S /URI /URI (https://n.example) >> >>",
                             link + CourierX(27, -1) + " 697 " + CourierX(32, 1) +
                                 " 710] /Border [0 0 0] /A << /S /URI /URI (https://o.example) >> >>"})),
                    saved = in + ".ids.pdf", out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  const size_t at = xliff.find("<source>"), to = xliff.find("</source>", at);
  ASSERT_NE(to, std::string::npos) << xliff;
  const std::string source = xliff.substr(at + 8, to - at - 8);
  // The runs as the export wrote them, each "<g ...>word</g>".
  const auto run_of = [&](const std::string& word) {
    const size_t end = source.find(word + "</g>");
    const size_t open = end == std::string::npos ? end : source.rfind("<g ", end);
    return open == std::string::npos ? std::string() : source.substr(open, end + word.size() + 4 - open);
  };
  std::string needle = run_of("needle"), oscar = run_of("oscar");
  ASSERT_FALSE(needle.empty()) << source;
  ASSERT_FALSE(oscar.empty()) << source;
  // Their words translated too.
  needle.replace(needle.find("needle"), 6, "Nadel");
  oscar.replace(oscar.find("oscar"), 5, "Oskar");
  const struct {
    const char* what;
    std::string target;
  } cases[] = {
      {"in order", "zuerst " + needle + " und dann ganz am Ende " + oscar},
      {"the other way round", "zuerst " + oscar + " und dann ganz am Ende " + needle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> warnings = ImportTarget(saved, xliff, source, c.target, out);
    for (const std::string& w : warnings) EXPECT_EQ(w.find("annotation(s)"), std::string::npos) << w;
    GalleySession s;
    ASSERT_EQ(s.Open(out), 0) << yzvErrorMessage();
    std::vector<XQVisual*> boxes;
    ASSERT_EQ(yzvEditPageCallback(s.doc, 0, &boxes), 0);
    ASSERT_FALSE(boxes.empty());
    XQGalley* g = xqTLGalleyOf(boxes[0]);
    XQPage* page = g ? xqTLGalleyPage(g) : nullptr;
    ASSERT_NE(page, nullptr);
    // The text under each link's rectangle, by its target.
    std::map<std::string, std::string> under;
    for (int i = 0; i < xqPageAnnotCount(page); ++i) {
      SDF::Obj* a = xqPageGetAnnot(page, i);
      XQRect r{};
      if (!a || !xqAnnotGetRect(a, &r)) continue;
      r = xqRectNormalised(r);
      SDF::Obj* action = xqDictFind(a, "A");
      SDF::Obj* uri = action ? xqDictFind(action, "URI") : nullptr;
      std::string text;
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
        for (int k = 0; k < l->count; ++k) {
          const XQTextVisual* ch = l->chars[k];
          if (xqTLIsControlChar(ch)) continue;
          const XQRect b = xqRectNormalised(ch->header.bbox);
          const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
          if (x >= r.left && x <= r.right && y >= r.bottom && y <= r.top) text += char(xqTLCharCode(ch));
        }
      }
      size_t length = 0;
      const unsigned char* bytes = uri ? xqObjGetStringBytes(uri, &length) : nullptr;
      under[bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : "?"] = text;
    }
    EXPECT_EQ(under, (std::map<std::string, std::string>{{"https://n.example", "Nadel"},
                                                         {"https://o.example", "Oskar"}}));
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A note mark (a small raised "1" after "needle") with a link to a place
// in the file over it. A translation that moves the mark's run to another
// word takes the link along with it, onto the mark where it now stands.
TEST(LinkWordsImport, ANoteMarksLinkGoesWithTheMarkATranslationMoves) {
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  const std::string in = test::WriteTemp(
                        "note_mark.pdf",
                        test::MakePdf(
                            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                             test::Stream("BT /F1 12 Tf 72 700 Td (alpha lima needle) Tj /F1 7 Tf 4 Ts (1) Tj "
                                          "/F1 12 Tf 0 Ts ( november oscar) Tj ET\n"),
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                             "/FirstChar 32 /LastChar 255 /Widths " + widths + " ] >>",
                             "<< /Type /Annot /Subtype /Link /Rect [194 702 199.5 711] /Border [0 0 0] "
                             "/Dest [3 0 R /XYZ 0 792 0] >>"})),
                    saved = in + ".ids.pdf", out = in + ".out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  const size_t at = xliff.find("<source>"), to = xliff.find("</source>", at);
  ASSERT_NE(to, std::string::npos) << xliff;
  const std::string source = xliff.substr(at + 8, to - at - 8);
  const size_t end = source.find(">1</g>"), open = end == std::string::npos ? end : source.rfind("<g ", end);
  ASSERT_NE(open, std::string::npos) << source;
  const std::string mark = source.substr(open, end + 6 - open);
  const std::vector<std::string> warnings = ImportTarget(saved, xliff, source, "Alpha Lima" + mark + " und Nadel", out);
  for (const std::string& w : warnings) EXPECT_EQ(w.find("annotation(s)"), std::string::npos) << w;
  std::vector<XQRect> links;
  EXPECT_EQ(TextUnder(out, "Link", &links), "1");
  ASSERT_EQ(links.size(), 1u);
  // After "Lima" now, well left of where it stood.
  EXPECT_LT(links[0].right, 160);
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
