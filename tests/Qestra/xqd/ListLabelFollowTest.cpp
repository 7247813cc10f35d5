// A list item's bullet drawn as an object of its own follows its item's
// first line when a reflow above moves the item down the page.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// A 300 x 800 page of `content`, its font /F1 Helvetica.
std::string HelveticaPage(const std::string& content) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// Two items of Helvetica 12 at x 90, each with a bullet square at x 76 on
// its first line, and a stray square of the same size far from any line.
std::string ListPdf() {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
  content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
  content += "BT /F1 12 Tf 90 650 Td (Second item here.) Tj ET\n";
  content += "0 0 0 rg 76 702 4 4 re f\n";
  content += "0 0 0 rg 76 652 4 4 re f\n";
  content += "0 0 0 rg 20 400 4 4 re f\n";
  return HelveticaPage(content);
}

class ListLabelFollowTest : public test::XqdTest {
public:
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    test::XqdTest::TearDown();
  }
  // The display boxes of the page's paths, in content order.
  std::vector<XQDisplayRect> Squares() {
    std::vector<XQDisplayRect> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) out.push_back(xqPageRectToDisplay(page, xqRectNormalised(v->bbox)));
    }
    return out;
  }
  // The file written as `name` opened, its first page loaded.
  bool Open(const char* name, const std::string& pdf) {
    const std::string path = test::WriteTemp(name, pdf);
    doc = xqDocOpen(path.c_str());
    page = doc ? xqDocGetPage(doc, 0) : nullptr;
    return page && xqPageLoadContent(page) == 0;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(ListLabelFollowTest, ABulletMovesWithItsItemsFirstLineAndNothingElseMoves) {
  ASSERT_TRUE(Open("xqd_list_label.pdf", ListPdf()));
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 3u);
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{720, 88, 600, 240}, 0);
  ASSERT_NE(galley, nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
  const std::vector<XQDisplayRect> before = Squares();
  ASSERT_EQ(before.size(), 3u);
  XQTextLine* second = nullptr;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    if (l->count > 0 && xqTLCharCode(l->chars[0]) == 'S') second = l;
  }
  ASSERT_NE(second, nullptr);
  const float second_before = second->baseline;
  // The first item grows by a line.
  const std::u16string more = u" eta theta iota kappa lambda mu nu xi omicron";
  int inserted = 0;
  XQTextLine* last_of_first = nullptr;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    if (std::fabs(l->baseline - 686) < 0.5f) last_of_first = l;
  }
  ASSERT_NE(last_of_first, nullptr);
  // Before the paragraph's end.
  const int at = last_of_first->count - (xqTLEndsPara(last_of_first) ? 1 : 0);
  ASSERT_EQ(xqTLInsertString(last_of_first, at, reinterpret_cast<const ichar*>(more.c_str()),
                             int(more.size()), nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const float moved = second->baseline - second_before;
  ASSERT_LT(moved, -5.0f);  // down the page by a line
  const std::vector<XQDisplayRect> after = Squares();
  ASSERT_EQ(after.size(), 3u);
  // The first item's bullet and the stray square stay; the second's follows.
  EXPECT_NEAR(after[0].top, before[0].top, 0.01);
  EXPECT_NEAR(after[2].top, before[2].top, 0.01);
  EXPECT_NEAR(after[1].top - before[1].top, moved, 0.05);
  EXPECT_NEAR(after[1].left, before[1].left, 0.01);
}

// A footnote's number set as a box of its own beside where a body line
// stands that its box holds past its foot: the body line is not shown, and
// the number is not its label. When the body's first paragraph grows and
// the lines after it move, the number stays with the footnote it numbers.
TEST_F(ListLabelFollowTest, ANumberBesideALineHeldPastItsBoxsFootStaysWhereItIs) {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
  content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
  content += "BT /F1 12 Tf 90 650 Td (Held below the foot.) Tj ET\n";
  content += "BT /F1 12 Tf 70 647.5 Td (2) Tj ET\n";
  ASSERT_TRUE(Open("xqd_held_label.pdf", HelveticaPage(content)));
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 4u);
  XQTextLine* number = lines[3];
  ASSERT_EQ(xqTLCharCode(number->chars[0]), '2');
  // The number is a box of its own, not a line of the body.
  xqTLLink(lines[2], nullptr);
  number->prev = nullptr;
  XQVisual* body = xqTLGalleyCreate(lines[0], XQRect{720, 88, 600, 240}, 0);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(xqTLGalleyCreate(number, XQRect{660, 60, 640, 80}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(body)), 0);
  // The body's frame ends above its third line, which it holds past its
  // foot.
  body->bbox = XQRect{712, 88, 670, 240};
  XQTextLine* held = lines[2];
  ASSERT_EQ(held->galley, body);
  const float held_before = held->baseline, number_before = number->baseline;
  const std::u16string more = u" eta theta iota kappa lambda mu nu xi omicron";
  const int at = lines[1]->count - (xqTLEndsPara(lines[1]) ? 1 : 0);
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(lines[1], at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()),
                             nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  ASSERT_LT(held->baseline - held_before, -5.0f);  // the held line moved on down
  EXPECT_NEAR(number->baseline, number_before, 0.01);
}

// Three items of Helvetica 12 at x 90 (of two lines, two and one), each
// with a bullet square at x 76 two points over its first line's baseline, in a box whose frame runs well
// below them: a fit that sets its text larger steps up until the text runs
// past the frame, and takes that step back.
TEST_F(ListLabelFollowTest, AFitThatTakesAStepBackLeavesEachBulletOnItsItemsFirstLine) {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
  content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
  content += "BT /F1 12 Tf 90 650 Td (Second item here) Tj ET\n";
  content += "BT /F1 12 Tf 90 636 Td (and its end.) Tj ET\n";
  content += "BT /F1 12 Tf 90 600 Td (Third item here.) Tj ET\n";
  for (int y : {702, 652, 602}) content += "0 0 0 rg 76 " + std::to_string(y) + " 4 4 re f\n";
  ASSERT_TRUE(Open("xqd_list_label_fit.pdf", HelveticaPage(content)));
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 5u);
  XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{714, 88, 540, 290}, 0);
  ASSERT_NE(box, nullptr);
  XQGalley* g = xqTLGalleyOf(box);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  XQAutoFitSettings fit;
  xqAutoFitInit(&fit);
  fit.doStretch = 1;
  fit.onlyFitIfOverSet = 0;
  fit.fitting = 1;
  ASSERT_EQ(xqAutoFitStore(&fit, g->firstLine), 0);
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  // The frame's foot well below the text (the last baseline at 600).
  box->bbox.bottom = 540;
  ASSERT_LT(xqTLAutoFitOverset(g), -20.0f);
  ASSERT_EQ(xqTLAutoFitGalley(g->firstLine), 0);
  // The fit set the text larger, and no further than the frame holds.
  EXPECT_GT(g->textScale, 1.04);
  EXPECT_LE(xqTLAutoFitOverset(g), 0.01f);
  const std::vector<XQDisplayRect> squares = Squares();
  ASSERT_EQ(squares.size(), 3u);
  // The second and third items' bullets, moved with their lines, stand
  // beside them as they did: their foot two points over the baseline.
  // Set larger, the box's first line stands lower under its top; the
  // bullets stand off their lines by no more than that.
  const float first_drop = 700 - g->firstLine->baseline;
  int seen = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == box; l = l->next) {
    if (l->count <= 0 || xqTLParaFirstLine(l) != l) continue;
    const uint32_t first = xqTLCharCode(l->chars[0]);
    if (first != 'S' && first != 'T') continue;
    SCOPED_TRACE(first == 'S' ? "second item" : "third item");
    const XQDisplayRect& bullet = squares[first == 'S' ? 1 : 2];
    EXPECT_LE(std::fabs(std::min(bullet.top, bullet.bottom) - (l->baseline + 2)), first_drop + 0.05)
        << "the bullet off its line";
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

// A bullet of another box's item at 650 beside a blank line (at 653) of
// the box that reflows is
// not that line's label: the blank line moves on with the box's text and
// the bullet stays beside its own item. Taken along, it was left over
// another item of that box, or several stacked on one.
TEST_F(ListLabelFollowTest, ABlankLineTakesNoBulletAlong) {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
  content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
  content += "BT /F1 12 Tf 90 653 Td ( ) Tj ET\n";
  content += "BT /F1 12 Tf 90 650 Td (Item of its own box.) Tj ET\n";
  content += "0 0 0 rg 76 652 4 4 re f\n";
  ASSERT_TRUE(Open("xqd_blank_label.pdf", HelveticaPage(content)));
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_TRUE(xqTLLineIsBlank(lines[2]));
  XQTextLine* item = lines[3];
  xqTLLink(lines[2], nullptr);
  item->prev = nullptr;
  XQVisual* body = xqTLGalleyCreate(lines[0], XQRect{714, 88, 600, 290}, 0);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(xqTLGalleyCreate(item, XQRect{664, 88, 640, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(body)), 0);
  XQTextLine* blank = nullptr;
  for (XQTextLine* l = xqTLGalleyOf(body)->firstLine; l && l->galley == body; l = l->next) {
    if (xqTLLineIsBlank(l) && std::fabs(l->baseline - 653) < 0.5f) blank = l;
  }
  ASSERT_NE(blank, nullptr);
  const std::vector<XQDisplayRect> before = Squares();
  ASSERT_EQ(before.size(), 1u);
  const float blank_before = blank->baseline;
  const std::u16string more = u" eta theta iota kappa lambda mu nu xi omicron";
  const int at = lines[1]->count - (xqTLEndsPara(lines[1]) ? 1 : 0);
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(lines[1], at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()),
                             nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  ASSERT_LT(blank->baseline - blank_before, -5.0f);  // the blank line moved on down
  const std::vector<XQDisplayRect> after = Squares();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NEAR(after[0].top, before[0].top, 0.01) << "the bullet left its item";
  EXPECT_NEAR(item->baseline, 650, 0.01);
}

// A list item whose label the page set apart from its text by position (a
// word processor's tab after the bullet or number): after an edit of the
// item its text stays at its tab, the hanging indent, 26 points on from the
// label's start. Read as a word space, the gap closed up and the text ran
// up to its bullet. A section number ("3.1.108", "A.2.3") leading a
// definition or heading is such a label too, and so is a bare chapter
// number a heading sets apart by a space and a jump of the pen ("3   Model").
TEST_F(ListLabelFollowTest, AnItemsTextKeepsItsTabAfterItsLabelThroughAnEdit) {
  struct Case {
    const char* name;
    const char* label;  // shown at x 89, the item's text `tab` points on
    int tab = 26;
  };
  const Case cases[] = {
      {"bullet", "\\225"},
      {"number", "1."},
      {"letter", "a)"},
      {"letter and a space", "a) "},
      {"number and a space", "1. "},
      {"section number and a space", "3.1 ", 40},
      {"monospaced o", "o"},
      {"section number", "3.1.108", 60},
      {"lettered section number", "A.2.3", 50},
      {"chapter number", "3"},
      {"chapter number and a space", "3 "},
      {"two-digit chapter number and a space", "12 ", 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    const std::string content = std::string("BT /F1 12 Tf 89 700 Td (") + k.label +
                                ") Tj " + std::to_string(k.tab) +
                                " 0 Td (Level one item) Tj ET\n"
                                "BT /F1 12 Tf 89 680 Td (Next paragraph.) Tj ET\n";
    ASSERT_TRUE(Open("xqd_list_label_tab.pdf", HelveticaPage(content)));
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 80, 600, 280}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
    // The item's line and where its text starts.
    auto text_start = [&](XQTextLine** item) {
      for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          if (xqTLCharCode(l->chars[i]) == 'L') {
            *item = l;
            return xqTLCharStart(l->chars[i]).x;
          }
        }
      }
      return -1.0f;
    };
    XQTextLine* item = nullptr;
    ASSERT_NEAR(text_start(&item), 89 + k.tab, 0.01);
    // "one" becomes "ONE".
    int at = -1;
    for (int i = 0; i + 2 < item->count; ++i) {
      if (xqTLCharCode(item->chars[i]) == 'o' && xqTLCharCode(item->chars[i + 1]) == 'n') at = i;
    }
    ASSERT_GE(at, 0);
    int deleted = 0, inserted = 0;
    ASSERT_EQ(xqTLDeleteChars(item, at, at + 3, &deleted), 0);
    const std::u16string word = u"ONE";
    ASSERT_EQ(xqTLInsertString(item, at, reinterpret_cast<const ichar*>(word.c_str()), int(word.size()), nullptr, 0,
                               nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(xqTLReflow(item), 0);
    EXPECT_NEAR(text_start(&item), 89 + k.tab, 0.05);
  }
}

// Three items of Helvetica 12 whose bullets are dots of 4 points drawn in
// clips of 14 (as a layout program draws them), in a box whose frame ends
// above the last line: the fit sets the text smaller, and each step takes
// the dots along with their items' first lines. Once the text was set
// smaller than its clips, they were no longer taken for its labels and
// stayed over the middle of the items above.
TEST_F(ListLabelFollowTest, AFitThatSetsTheTextSmallerTakesDotsInTallerClipsAlong) {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
  content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
  content += "BT /F1 12 Tf 90 650 Td (Second item here) Tj ET\n";
  content += "BT /F1 12 Tf 90 636 Td (and its end.) Tj ET\n";
  content += "BT /F1 12 Tf 90 600 Td (Third item here.) Tj ET\n";
  for (int y : {700, 650, 600}) {
    content += "q 72 " + std::to_string(y - 3) + " 14 14 re W n 77 " + std::to_string(y + 2) + " 4 4 re f Q\n";
  }
  ASSERT_TRUE(Open("xqd_list_label_shrink.pdf", HelveticaPage(content)));
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 5u);
  XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{714, 88, 540, 290}, 0);
  ASSERT_NE(box, nullptr);
  XQGalley* g = xqTLGalleyOf(box);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  XQAutoFitSettings fit;
  xqAutoFitInit(&fit);
  fit.doShrink = 1;
  fit.fitting = 1;
  ASSERT_EQ(xqAutoFitStore(&fit, g->firstLine), 0);
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  // The frame's foot above the last baseline (at 600).
  box->bbox.bottom = 625;
  ASSERT_GT(xqTLAutoFitOverset(g), 10.0f);
  ASSERT_EQ(xqTLAutoFitGalley(g->firstLine), 0);
  ASSERT_LT(g->textScale, 0.9);  // smaller than the clips
  // The dots, in content order.
  std::vector<XQDisplayRect> dots;
  for (const XQDisplayRect& r : Squares()) {
    if (std::fabs(r.right - r.left) < 5) dots.push_back(r);
  }
  ASSERT_EQ(dots.size(), 3u);
  int seen = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == box; l = l->next) {
    if (l->count <= 0 || xqTLParaFirstLine(l) != l) continue;
    const uint32_t first = xqTLCharCode(l->chars[0]);
    const size_t item = first == 'A' ? 0 : first == 'S' ? 1 : first == 'T' ? 2 : 3;
    if (item > 2) continue;
    SCOPED_TRACE(item);
    // The dot's foot stood two points over the baseline; set smaller, the
    // line keeps its top and the dot stays within its text's height.
    const float foot = std::min(dots[item].top, dots[item].bottom);
    EXPECT_GE(foot, l->baseline - 1) << "the dot below its line";
    EXPECT_LE(foot, l->baseline + 0.7f * l->fontSize) << "the dot above its line";
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

// The marks noted before an edit set the box anew, and the box's lines
// then moved without them (as a fit that set the text smaller left a dot
// in a clip taller than the new size): the second item's bullet goes back
// beside its first line, as far over its baseline as it stood, and the
// first item's bullet and the stray square stay. Where the items can no
// longer be told apart (two run into one), a mark beside no item's first
// line stays and is named.
TEST_F(ListLabelFollowTest, AMarkLeftOffItsItemGoesBackBesideItOrIsNamed) {
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "items run together" : "items as they were");
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    ASSERT_TRUE(Open("xqd_list_label_keep.pdf", ListPdf()));
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 3u);
    XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{720, 88, 600, 240}, 0);
    ASSERT_NE(box, nullptr);
    XQGalley* g = xqTLGalleyOf(box);
    ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
    XQDrawnListLabels noted;
    xqTLListNoteDrawnLabels(g, &noted);
    ASSERT_EQ(noted.paras, 2);
    ASSERT_EQ(noted.labels.size(), 2u);
    const std::vector<XQDisplayRect> before = Squares();
    ASSERT_EQ(before.size(), 3u);
    XQTextLine* second = nullptr;
    for (XQTextLine* l = g->firstLine; l && l->galley == box; l = l->next) {
      if (l->count > 0 && xqTLCharCode(l->chars[0]) == 'S') second = l;
    }
    ASSERT_NE(second, nullptr);
    if (merge) {
      // The first item's end goes: one paragraph of both.
      XQTextLine* end = second->prev;
      ASSERT_NE(end, nullptr);
      ASSERT_TRUE(xqTLEndsPara(end));
      int deleted = 0;
      ASSERT_EQ(xqTLDeleteChars(end, end->count - 1, end->count, &deleted), 0);
      ASSERT_NE(xqTLParaFirstLine(second), second);
    }
    // The second item's lines move 30 points down, its bullet left behind.
    ASSERT_EQ(xqTLGalleyShiftLines(second, -30), 0);
    const std::string said = xqTLListKeepDrawnLabels(g, noted);
    const std::vector<XQDisplayRect> after = Squares();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NEAR(after[0].top, before[0].top, 0.01);
    EXPECT_NEAR(after[2].top, before[2].top, 0.01);
    if (merge) {
      EXPECT_NEAR(after[1].top, before[1].top, 0.01);
      EXPECT_EQ(said, "Left behind: the list mark of paragraph “Second item here.” on page 1 stays where it was");
    } else {
      EXPECT_NEAR(after[1].top - before[1].top, -30, 0.05);
      EXPECT_NEAR(after[1].left, before[1].left, 0.01);
      EXPECT_EQ(said, "");
    }
  }
}

// Three items of Helvetica 12 at x 90 (of two lines, two and one) in one
// box, and their bullets set as text in a box of their own, a column at
// x 76 a point under the items' baselines (as a word processor's export
// sets a list's marks apart). The box of marks is built with its frame
// about its three lines.
class TextMarkBoxTest : public ListLabelFollowTest {
public:
  bool Build() {
    std::string content;
    content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
    content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
    content += "BT /F1 12 Tf 90 650 Td (Bravo item here ) Tj ET\n";
    content += "BT /F1 12 Tf 90 636 Td (and its end.) Tj ET\n";
    content += "BT /F1 12 Tf 90 600 Td (Charlie item here.) Tj ET\n";
    for (int y : {699, 649, 599}) content += "BT /F1 12 Tf 76 " + std::to_string(y) + " Td (\\225) Tj ET\n";
    if (!Open("xqd_text_marks.pdf", HelveticaPage(content))) return Fail("open");
    std::vector<XQTextLine*> lines = test::BuildLines(page, 0.5f);
    if (lines.size() != 8u) return Fail("lines " + std::to_string(lines.size()));
    std::vector<XQTextLine*> body, marks;
    for (XQTextLine* l : lines) (l->bbox.left < 85 ? marks : body).push_back(l);
    if (body.size() != 5u || marks.size() != 3u) return Fail("body and marks");
    const auto chain = [](const std::vector<XQTextLine*>& v) {
      v.front()->prev = nullptr;
      for (size_t k = 0; k + 1 < v.size(); ++k) xqTLLink(v[k], v[k + 1]);
      xqTLLink(v.back(), nullptr);
    };
    chain(body);
    chain(marks);
    XQVisual* box = xqTLGalleyCreate(body[0], XQRect{714, 88, 600, 290}, 0);
    markBox = xqTLGalleyCreate(marks[0], XQRect{710, 74, 595, 84}, 0);
    if (!box || !markBox) return Fail("boxes");
    items = xqTLGalleyOf(box);
    if (xqTLGalleyAnalyse(items) != 0 || xqTLGalleyAnalyse(xqTLGalleyOf(markBox)) != 0) return Fail("analysis");
    this->marks = marks;
    for (XQTextLine* l = items->firstLine; l && l->galley == box; l = l->next) {
      if (l->count > 0 && xqTLParaFirstLine(l) == l) firsts.push_back(l);
    }
    return firsts.size() == 3u || Fail("items " + std::to_string(firsts.size()));
  }
  static bool Fail(const std::string& what) {
    ADD_FAILURE() << "the fixture: " << what;
    return false;
  }
  // Each mark against its item's first line: how far its baseline stands
  // from the item's, by item.
  std::vector<float> Offsets() const {
    std::vector<float> out;
    for (size_t k = 0; k < 3; ++k) out.push_back(marks[k]->baseline - firsts[k]->baseline);
    return out;
  }
  XQGalley* items = nullptr;
  XQVisual* markBox = nullptr;
  std::vector<XQTextLine*> marks, firsts;
};

// The first item grows by two lines and the reflow takes the marks of the
// items below along; the box of marks then keeps them within its frame:
// left at its old foot, the third mark was held past it and not shown.
// Then an edit that sets the items anew without their marks (as a fit
// does): each mark goes back to its item's first line; where two items
// run into one, the mark of the one that went is named.
TEST_F(TextMarkBoxTest, MarksSetAsTextFollowTheirItemsAndStayShown) {
  ASSERT_TRUE(Build());
  ASSERT_EQ(xqPageGetIndex(page), 0);
  XQTextListLabels noted;
  xqTLListNoteTextLabels(page, &noted);
  ASSERT_EQ(noted.labels.size(), 3u);
  const std::vector<float> offsets = Offsets();
  for (float o : offsets) ASSERT_NEAR(o, -1, 0.01);
  const float mark_before[3] = {marks[0]->baseline, marks[1]->baseline, marks[2]->baseline};
  const XQRect frame_before = xqRectNormalised(markBox->bbox);
  // The first item grows by two lines.
  const std::u16string more =
      u" eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau upsilon phi chi psi omega";
  XQTextLine* end = firsts[0]->next;
  ASSERT_NE(end, nullptr);
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(end, end->count - (xqTLEndsPara(end) ? 1 : 0), reinterpret_cast<const ichar*>(more.c_str()),
                             int(more.size()), nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(items->firstLine), 0);
  const float grown = firsts[1]->baseline - 650;
  ASSERT_LT(grown, -20.0f);  // two lines down the page
  EXPECT_EQ(xqTLListKeepTextLabels(noted), "");
  EXPECT_NEAR(marks[0]->baseline, mark_before[0], 0.01);
  for (size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(marks[k]->baseline - mark_before[k], grown, 0.05);
  }
  EXPECT_FALSE(xqTLGalleyHasOversetLine(xqTLGalleyOf(markBox))) << "a mark held past its box's foot";
  const XQRect frame = xqRectNormalised(markBox->bbox);
  EXPECT_NEAR(frame.top, frame_before.top, 0.01);
  EXPECT_NEAR(frame.bottom - frame_before.bottom, grown, 0.05);

  // The items set anew 30 points lower from the second on, their marks
  // left where they stood.
  for (const bool merge : {false, true}) {
    SCOPED_TRACE(merge ? "items run together" : "items as they were");
    XQTextListLabels again;
    xqTLListNoteTextLabels(page, &again);
    ASSERT_EQ(again.labels.size(), 3u);
    const float was[3] = {marks[0]->baseline, marks[1]->baseline, marks[2]->baseline};
    if (merge) {
      // The first item's end goes: one paragraph of the first two.
      XQTextLine* last = firsts[1]->prev;
      ASSERT_TRUE(xqTLEndsPara(last));
      int deleted = 0;
      ASSERT_EQ(xqTLDeleteChars(last, last->count - 1, last->count, &deleted), 0);
      ASSERT_NE(xqTLParaFirstLine(firsts[1]), firsts[1]);
    }
    ASSERT_EQ(xqTLGalleyShiftLines(firsts[1], -30), 0);
    const std::string said = xqTLListKeepTextLabels(again);
    EXPECT_NEAR(marks[0]->baseline, was[0], 0.01);
    EXPECT_NEAR(marks[2]->baseline - was[2], -30, 0.05);
    EXPECT_NEAR(marks[2]->baseline - firsts[2]->baseline, -1, 0.05);
    if (merge) {
      EXPECT_NEAR(marks[1]->baseline, was[1], 0.01);
      EXPECT_EQ(said, "Left behind: the list mark of paragraph “Bravo item here and its end.” on page 1 stays where it was");
    } else {
      EXPECT_NEAR(marks[1]->baseline - was[1], -30, 0.05);
      EXPECT_EQ(said, "");
    }
    EXPECT_FALSE(xqTLGalleyHasOversetLine(xqTLGalleyOf(markBox)));
  }
}

// A mark cannot pass another line of its own box: a column of marks whose
// second item moved past the third's mark keeps its order and names the
// mark it could not move; nothing is noted for marks beside no item, or on
// a page without marks.
TEST_F(TextMarkBoxTest, AMarkThatWouldPassAnotherOfItsBoxStaysAndIsNamed) {
  ASSERT_TRUE(Build());
  XQTextListLabels noted;
  xqTLListNoteTextLabels(page, &noted);
  ASSERT_EQ(noted.labels.size(), 3u);
  const float was[3] = {marks[0]->baseline, marks[1]->baseline, marks[2]->baseline};
  // The second item alone goes 70 points down, past the third's mark.
  for (XQTextLine* l = firsts[1]; l && l != firsts[2]; l = l->next) ASSERT_EQ(xqTLShiftLine(l, 0, -70), 0);
  const std::string said = xqTLListKeepTextLabels(noted);
  EXPECT_EQ(said, "Left behind: the list mark of paragraph “Bravo item here and its end.” on page 1 stays where it was");
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(marks[k]->baseline, was[k], 0.01) << k;
  // Noted with nothing to note.
  XQTextListLabels none;
  xqTLListNoteTextLabels(nullptr, &none);
  EXPECT_TRUE(none.labels.empty());
  EXPECT_EQ(xqTLListKeepTextLabels(none), "");
}

// Any edit's reflow takes the marks below a grown item along; a box of
// marks alone then takes its frame down to them as it is written, where it
// held the lowest past its foot and did not draw it. A box the reflow moved
// no mark of is left as it is.
TEST_F(TextMarkBoxTest, ABoxOfMarksTheReflowMovedTakesItsFrameAlongWhenWritten) {
  ASSERT_TRUE(Build());
  const XQRect frame_before = xqRectNormalised(markBox->bbox);
  EXPECT_FALSE(xqTLListHoldMovedMarks(xqTLGalleyOf(markBox)));
  const std::u16string more =
      u" eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau upsilon phi chi psi omega";
  XQTextLine* end = firsts[0]->next;
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(end, end->count - (xqTLEndsPara(end) ? 1 : 0), reinterpret_cast<const ichar*>(more.c_str()),
                             int(more.size()), nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(items->firstLine), 0);
  const float grown = firsts[1]->baseline - 650;
  ASSERT_LT(grown, -20.0f);
  for (size_t k = 1; k < 3; ++k) EXPECT_NEAR(marks[k]->baseline - firsts[k]->baseline, -1, 0.05) << k;
  ASSERT_TRUE(xqTLGalleyHasOversetLine(xqTLGalleyOf(markBox)));
  EXPECT_TRUE(xqTLListHoldMovedMarks(xqTLGalleyOf(markBox)));
  EXPECT_FALSE(xqTLGalleyHasOversetLine(xqTLGalleyOf(markBox))) << "a mark held past its box's foot";
  const XQRect frame = xqRectNormalised(markBox->bbox);
  EXPECT_NEAR(frame.top, frame_before.top, 0.01);
  EXPECT_LT(frame.bottom, frame_before.bottom + grown + 1);
  // Once written, the box is not looked at again.
  EXPECT_FALSE(xqTLListHoldMovedMarks(xqTLGalleyOf(markBox)));
  // The items' box, though the reflow moved its lines, holds text.
  EXPECT_FALSE(xqTLListHoldMovedMarks(items));
}

// What is noted as a list mark set as text: a bullet, a dash or a label
// alone on its line, just before an item of words in another box; not a
// dash or "(X)" before a figure (a table's cells), nor a word.
TEST_F(ListLabelFollowTest, OnlyMarksBeforeItemsOfWordsAreNotedAsListMarks) {
  struct Case {
    const char* name;
    const char* mark;  // as the content's string writes it
    const char* item;
    bool noted;
  };
  const Case cases[] = {
      {"bullet", "\\225", "Item of words", true},     {"dash", "\\226", "Item of words", true},
      {"number", "12.", "Item of words", true},        {"letter", "b\\)", "Item of words", true},
      {"roman numeral", "\\(iv\\)", "Item of words", true}, {"dash before a figure", "\\226", "38,599", false},
      {"(X) before a figure", "\\(X\\)", "303,858", false}, {"a word", "Total", "Item of words", false},
      {"a number alone", "12", "Item of words", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    const std::string content = std::string("BT /F1 12 Tf 100 700 Td (") + k.item + ") Tj ET\n" +
                                "BT /F1 12 Tf 70 699 Td (" + k.mark + ") Tj ET\n";
    ASSERT_TRUE(Open("xqd_text_mark_kinds.pdf", HelveticaPage(content)));
    std::vector<XQTextLine*> lines = test::BuildLines(page, 0.5f);
    ASSERT_EQ(lines.size(), 2u);
    xqTLLink(lines[0], nullptr);
    lines[1]->prev = nullptr;
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{714, 98, 690, 290}, 0), nullptr);
    ASSERT_NE(xqTLGalleyCreate(lines[1], XQRect{714, 68, 690, 96}, 0), nullptr);
    XQTextListLabels noted;
    xqTLListNoteTextLabels(page, &noted);
    EXPECT_EQ(noted.labels.size(), k.noted ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kyv::Qestra
