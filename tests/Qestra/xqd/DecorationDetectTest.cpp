// Drawn underlines and strike-throughs becoming the decorations of the
// characters they mark, and drawn again with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

class DecorationDetectTest : public test::XqdPageTest {
public:
  void Open(const std::string& content, const XQRect& frame = XQRect{720, 60, 600, 290}) {
    OpenPage("xqd_decor_detect.pdf", 300, 800, content);
    lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    ASSERT_NE(xqTLGalleyCreate(lines[0], frame, 0), nullptr);
  }
  int Paths() {
    int n = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) n += v->type == XQ_VIS_PATH && !v->ignored;
    return n;
  }
  // The characters of the line with the decoration on, as text.
  std::string On(XQTextLine* l, int kind) {
    std::string out;
    for (int i = 0; i < l->count; ++i) {
      if (xqTLCharDecorationOn(l->chars[i], kind)) out += char(xqTLCharCode(l->chars[i]) & 0x7F);
    }
    return out;
  }
  std::vector<XQTextLine*> lines;
};

// "The quick fox": "quick" runs from 96.012 to 124.02 at 12 pt.
constexpr const char* kText = "BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n";

TEST_F(DecorationDetectTest, ALineUnderAWordBecomesItsUnderlineAndIsDrawnWithIt) {
  Open(std::string(kText) + "0 0 1 RG 0.6 w 96 699.09 m 124 699.09 l S\n");
  ASSERT_EQ(Paths(), 1);
  int taken = 0;
  ASSERT_EQ(xqTLComputeDecorations(lines[0], &taken), 0);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(On(lines[0], 0), "quick");
  EXPECT_EQ(On(lines[0], 1), "");
  EXPECT_EQ(Paths(), 0);
  const XQTextVisual* q = lines[0]->chars[4];
  ASSERT_NE(q->decoration, nullptr);
  const XQDecorationSlot& slot = q->decoration->slot[0];
  EXPECT_EQ(slot.autoThickness, 1);  // 0.6 against 0.0493 of 12
  EXPECT_EQ(slot.autoOffset, 1);     // 0.91 below the baseline
  EXPECT_EQ(slot.textColour, 0);     // blue under black text
  EXPECT_NEAR(slot.colour.c[2], 1, 1e-6);
  std::vector<XQDecorationPath> drawn;
  xqTLDecorationPathsForLine(lines[0], drawn);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(drawn[0].rect.left, 96, 0.05);
  EXPECT_NEAR(drawn[0].rect.right, 124, 0.05);
  EXPECT_NEAR((drawn[0].rect.top + drawn[0].rect.bottom) / 2, 700 - 0.0757f * 12, 0.05);
  // Saved, the line is drawn once, blue, under the word.
  const std::string out = path + ".saved.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  const testing::RenderedPage r = testing::RenderFirstPage(test::ReadAll(out));
  const double s = r.width / 300.0;
  EXPECT_TRUE(r.Near(int(110 * s), int((800 - 699.09) * s), {0, 0, 255}, 80));
  EXPECT_TRUE(r.Near(int(140 * s), int((800 - 699.09) * s), {255, 255, 255}, 8));
  // One undo step puts the drawn line back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(On(lines[0], 0), "");
  EXPECT_EQ(Paths(), 1);
}

// Text set at "1 Tf" with its size in the text matrix (as the engine
// writes every line it sets) is 12-point text: a line under it is read,
// and drawn again, as under "12 Tf", and so is an underline set on it.
TEST_F(DecorationDetectTest, TextSizedByItsMatrixTakesTheUnderlineOfItsShownSize) {
  for (const char* text : {kText, "BT /F1 1 Tf 12 0 0 12 72 700 Tm (The quick fox) Tj ET\n"}) {
    SCOPED_TRACE(text);
    Open(std::string(text) + "0 0 1 RG 0.6 w 96 699.09 m 124 699.09 l S\n");
    ASSERT_EQ(xqTLComputeDecorations(lines[0]), 0);
    ASSERT_EQ(On(lines[0], 0), "quick");
    const XQDecorationSlot& slot = lines[0]->chars[4]->decoration->slot[0];
    EXPECT_EQ(slot.autoThickness, 1);
    EXPECT_EQ(slot.autoOffset, 1);
    XQTextSelection* fox = xqTLSelectionFromPositions(lines[0], 10, lines[0], 13);
    ASSERT_NE(fox, nullptr);
    ASSERT_EQ(xqTLSelectSetDecoration(fox, 0, 1), 0);
    xqTLSelectFree(fox);
    std::vector<XQDecorationPath> drawn;
    xqTLDecorationPathsForLine(lines[0], drawn);
    ASSERT_EQ(drawn.size(), 2u);
    for (const XQDecorationPath& p : drawn) {
      EXPECT_NEAR((p.rect.top + p.rect.bottom) / 2, 700 - 0.0757f * 12, 0.05);
      EXPECT_NEAR(p.rect.top - p.rect.bottom, 0.0493f * 12, 0.05);
    }
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

TEST_F(DecorationDetectTest, OnlyLinesThatMarkTextAreTaken) {
  struct Case {
    const char* what;
    const char* drawing;
    const char* under;
    const char* through;
  };
  const Case cases[] = {
      {"a strike-through", "0 G 0.6 w 96 704 m 124 704 l S\n", "", "quick"},
      {"a filled bar under two words", "0 g 72 698.8 52 0.6 re f\n", "The quick", ""},
      {"a line under two letters", "0 G 0.6 w 96 699.09 m 109 699.09 l S\n", "qu", ""},
      {"a line far below", "0 G 0.6 w 96 680 m 124 680 l S\n", "", ""},
      {"a line across the text", "0 G 0.6 w 96 698 m 124 706 l S\n", "", ""},
      {"a box in two colours", "1 0 0 rg 0 0 1 RG 96 698.8 28 0.6 re B\n", "", ""},
      {"a bent line", "0 G 0.6 w 96 699.09 m 110 699.09 l 124 698 l S\n", "", ""},
      // A close takes a point of its own, a short curve two: the pieces
      // after them are read from their own points.
      {"a line closed, then a tick", "0 G 0.6 w 96 699.09 m 124 699.09 l h 124 699.09 m 124 697 l S\n", "", ""},
      {"a short curve, then a bend", "0 G 0.6 w 96 699.09 m 110 699.09 124 699.09 v 124 697 l S\n", "", ""},
      {"a tick, then a line", "0 G 0.6 w 96 697 m 96 699.09 l 124 699.09 l S\n", "", ""},
      {"a line closed", "0 G 0.6 w 96 699.09 m 124 699.09 l h S\n", "quick", ""},
      // Filled and stroked, an open line shows only its stroke; moves that
      // start nothing (a producer's stray current points) paint nothing.
      {"an open line filled and stroked", "0 g 0 G 0.6 w 96 699.09 m 124 699.09 l B\n", "quick", ""},
      {"the same with stray moves after it", "0 g 0 G 0.6 w 96 699.09 m 124 699.09 l 96 702 m 30 720 m B\n",
       "quick", ""},
      {"a stray move, then a line far below", "0 G 0.6 w 96 699.09 m 96 680 m 124 680 l S\n", "", ""},
  };
  for (const Case& c : cases) {
    Open(std::string(kText) + c.drawing);
    const int paths = Paths();
    ASSERT_EQ(xqTLComputeDecorations(lines[0]), 0) << c.what;
    EXPECT_EQ(On(lines[0], 0), c.under) << c.what;
    EXPECT_EQ(On(lines[0], 1), c.through) << c.what;
    EXPECT_EQ(Paths(), paths - (*c.under || *c.through ? 1 : 0)) << c.what;
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  EXPECT_EQ(xqTLComputeDecorations(nullptr), 0);
}

// A rule's width is read in the user space it was painted in: under
// "0.1 0 0 0.1 cm" a 5 w rule is half a point thick on the page, and under
// "10 0 0 10 cm" a 0.4 w one is a 4 point bar. A line where an underline
// sits is the word's underline, as thick as it paints; a bar as heavy as
// the letters, or a line far below, stays the page's. A rule running on
// into another at its height (a table's border drawn a cell at a time) or
// meeting a rule across it at an end (a box's side) stays the page's too,
// while an underline drawn a word at a time is taken whole.
TEST_F(DecorationDetectTest, ALinesWidthIsMeasuredOnThePageAndATablesRuleIsNoUnderline) {
  const struct {
    const char* what;
    const char* drawing;
    const char* under;
    int taken;
    float thickness;  // of the underline taken
  } cases[] = {
      {"unscaled, 0.5 w", "0 G 0.5 w 96 699.09 m 124 699.09 l S\n", "quick", 1, 0.5f},
      {"a tenth, 5 w", "q 0.1 0 0 0.1 0 0 cm 0 G 5 w 960 6990.9 m 1240 6990.9 l S Q\n", "quick", 1, 0.5f},
      {"ten times, 0.05 w", "q 10 0 0 10 0 0 cm 0 G 0.05 w 9.6 69.909 m 12.4 69.909 l S Q\n", "quick", 1, 0.5f},
      {"a tenth upright only, 5 w", "q 1 0 0 0.1 0 0 cm 0 G 5 w 96 6990.9 m 124 6990.9 l S Q\n", "quick", 1, 0.5f},
      {"a tenth, 5 w, far below", "q 0.1 0 0 0.1 0 0 cm 0 G 5 w 960 6800 m 1240 6800 l S Q\n", "", 0, 0},
      {"ten times, 0.4 w: a bar", "q 10 0 0 10 0 0 cm 0 G 0.4 w 9.6 69.909 m 12.4 69.909 l S Q\n", "", 0, 0},
      {"a table's rule a cell at a time", "0 G 0.5 w 72 699.09 m 124 699.09 l S 124 699.09 m 200 699.09 l S\n", "",
       0, 0},
      {"the same under a tenth",
       "q 0.1 0 0 0.1 0 0 cm 0 G 5 w 720 6990.9 m 1240 6990.9 l S 1240 6990.9 m 2000 6990.9 l S Q\n", "", 0, 0},
      {"a box's lower side",
       "0 G 0.5 w 96 699.09 m 124 699.09 l S 96 699.09 m 96 712 l S 124 699.09 m 124 712 l S\n", "", 0, 0},
      {"an underline a word at a time", "0 G 0.5 w 72 699.09 m 96 699.09 l S 96 699.09 m 124 699.09 l S\n",
       "The quick", 2, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(std::string(kText) + c.drawing);
    const int paths = Paths();
    int taken = -1;
    ASSERT_EQ(xqTLComputeDecorations(lines[0], &taken), 0);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(On(lines[0], 0), c.under);
    EXPECT_EQ(Paths(), paths - c.taken);
    for (int i = 0; i < lines[0]->count; ++i) {
      const XQTextVisual* ch = lines[0]->chars[i];
      if (xqTLCharDecorationOn(ch, 0)) {
        EXPECT_NEAR(ch->decoration->slot[0].thickness, c.thickness, 0.01) << i;
      }
    }
    std::vector<XQDecorationPath> drawn;
    xqTLDecorationPathsForLine(lines[0], drawn);
    EXPECT_EQ(drawn.empty(), c.taken == 0);
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

// A word processor's underline painted with B as an open line, with stray
// current points after it: the rule is the word's underline at its own
// height, not a box reaching up to the stray points.
TEST_F(DecorationDetectTest, AnOpenLinePaintedWithFillAndStrokeIsDrawnAtItsOwnHeight) {
  Open(std::string(kText) + "0 g 0 G 0.6 w 96 699.09 m 124 699.09 l 96 702 m 30 720 m B\n");
  ASSERT_EQ(xqTLComputeDecorations(lines[0]), 0);
  EXPECT_EQ(On(lines[0], 0), "quick");
  std::vector<XQDecorationPath> drawn;
  xqTLDecorationPathsForLine(lines[0], drawn);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR((drawn[0].rect.top + drawn[0].rect.bottom) / 2, 699.09, 0.05);
  EXPECT_NEAR(drawn[0].rect.top - drawn[0].rect.bottom, 0.6, 0.05);
}

// A scan's text layer (render mode 3) is not seen, and neither are its
// decorations: a line the page draws under it is the page's own, and an
// underline set on it draws nothing over the scan.
TEST_F(DecorationDetectTest, InvisibleTextTakesNoDrawnLineAndDrawsNoUnderline) {
  Open("BT 3 Tr /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n0 G 0.6 w 96 699.09 m 124 699.09 l S\n");
  ASSERT_EQ(Paths(), 1);
  int taken = -1;
  ASSERT_EQ(xqTLComputeDecorations(lines[0], &taken), 0);
  EXPECT_EQ(taken, 0);
  EXPECT_EQ(Paths(), 1);
  struct Case {
    const char* what;
    const char* content;
    size_t drawn;
    float right;  // of the one line drawn
  };
  const Case cases[] = {
      {"invisible text", "BT 3 Tr /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n", 0, 0},
      {"clip-only text", "q BT 7 Tr /F1 12 Tf 72 700 Td (The quick fox) Tj ET 0 0 300 800 re f Q\n", 0, 0},
      // Under the seen words only: "quick" ends at 124.02.
      {"seen words, then an unseen one", "BT /F1 12 Tf 72 700 Td (The quick ) Tj 3 Tr (fox) Tj ET\n", 1, 124.02f},
      {"seen words with unseen spaces", "BT /F1 12 Tf 72 700 Td (The) Tj 3 Tr ( ) Tj 0 Tr (quick) Tj ET\n", 1, 124.02f},
  };
  for (const Case& c : cases) {
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open(c.content);
    XQTextLine* l = lines[0];
    XQTextSelection* all = xqTLSelectionFromPositions(l, 0, l, l->count - 1);
    ASSERT_NE(all, nullptr) << c.what;
    ASSERT_EQ(xqTLSelectSetDecoration(all, 0, 1), 0) << c.what;
    xqTLSelectFree(all);
    std::vector<XQDecorationPath> drawn;
    xqTLDecorationPathsForLine(l, drawn);
    ASSERT_EQ(drawn.size(), c.drawn) << c.what;
    if (c.drawn) {
      EXPECT_NEAR(drawn[0].rect.left, 72, 0.05) << c.what;
      EXPECT_NEAR(drawn[0].rect.right, c.right, 0.05) << c.what;
    }
  }
}

// A box whose last line the page draws under a clip of its own (a table's
// next cell) that leaves its first line out: the first line's underline is
// drawn with that line's text, outside the clip, and shows under its words
// once the box is written again; the last line's shows under its own.
TEST_F(DecorationDetectTest, AnUnderlineIsDrawnUnderTheClipOfTheTextItMarks) {
  Open(std::string(kText) +
       "q 60 650 200 40 re W n BT /F1 12 Tf 72 686 Td (jumps over it) Tj ET Q\n");
  ASSERT_GE(lines.size(), 2u);
  XQTextLine* first = lines[0];
  XQTextLine* last = first->next;
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->galley, first->galley);
  // "quick" underlined, "jumps" too; "over " deleted from the last line,
  // so that both lines are written again.
  for (auto [line, from, to] : {std::tuple{first, 4, 9}, std::tuple{last, 0, 5}}) {
    XQTextSelection* word = xqTLSelectionFromPositions(line, from, line, to);
    ASSERT_NE(word, nullptr);
    ASSERT_EQ(xqTLSelectSetDecoration(word, 0, 1), 0);
    xqTLSelectFree(word);
  }
  XQTextSelection* over = xqTLSelectionFromPositions(last, 6, last, 11);
  ASSERT_NE(over, nullptr);
  ASSERT_EQ(xqTLSelectDelete(over), 0);
  xqTLSelectFree(over);
  ASSERT_EQ(xqTLReflow(last), 0);
  const std::string out = path + ".clipped.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  const test::GrayPage before = test::PopplerGrayPage(path);
  const test::GrayPage after = test::PopplerGrayPage(out);
  ASSERT_GT(after.width, 0);
  ASSERT_EQ(after.width, before.width);
  // Darkening of the rows about an underline's page y over [from, to).
  auto darkened = [&](float y, int from, int to) {
    int sum = 0;
    for (int row = 800 - int(y) - 1; row <= 800 - int(y) + 1; ++row) {
      for (int x = from; x < to; ++x) sum += std::max(0, int(before.At(x, row)) - int(after.At(x, row)));
    }
    return sum;
  };
  // "quick" runs from 96 to 124, "jumps" from 72 to 102.
  EXPECT_GT(darkened(700 - 0.0757f * 12, 98, 122), 20 * 100);
  EXPECT_GT(darkened(686 - 0.0757f * 12, 74, 100), 20 * 100);
  // Nothing under "The".
  EXPECT_LT(darkened(700 - 0.0757f * 12, 73, 92), 2 * 100);
}

// A line held past its box's foot (a table cell's text run past the rule
// below it) is not shown, and neither is its underline: drawn, it ran
// through whatever stands below the box.
TEST_F(DecorationDetectTest, AnUnderlineOfWordsHeldPastTheBoxFootIsNotDrawn) {
  Open(std::string(kText) + "BT /F1 12 Tf 72 686 Td (jumps over it) Tj ET\n");
  ASSERT_GE(lines.size(), 2u);
  XQTextLine* first = lines[0];
  XQTextLine* last = first->next;
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->galley, first->galley);
  for (auto [line, from, to] : {std::tuple{first, 4, 9}, std::tuple{last, 0, 5}}) {
    XQTextSelection* word = xqTLSelectionFromPositions(line, from, line, to);
    ASSERT_NE(word, nullptr);
    ASSERT_EQ(xqTLSelectSetDecoration(word, 0, 1), 0);
    xqTLSelectFree(word);
  }
  XQTextSelection* over = xqTLSelectionFromPositions(last, 6, last, 11);
  ASSERT_NE(over, nullptr);
  ASSERT_EQ(xqTLSelectDelete(over), 0);
  xqTLSelectFree(over);
  ASSERT_EQ(xqTLReflow(last), 0);
  // The box ends at a rule between the two lines.
  XQGalley* g = xqTLGalleyOf(reinterpret_cast<XQVisual*>(first->galley));
  ASSERT_NE(g, nullptr);
  g->holdsAtFoot = 1;
  g->group.header.bbox.bottom = 692;
  xqTLMarkChanged(first);
  xqTLMarkChanged(last);
  const std::string out = path + ".held.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  const test::GrayPage before = test::PopplerGrayPage(path);
  const test::GrayPage after = test::PopplerGrayPage(out);
  ASSERT_GT(after.width, 0);
  ASSERT_EQ(after.width, before.width);
  // How much darker than white the rows about a page y are over [from, to).
  auto ink = [&](float y, int from, int to) {
    int sum = 0;
    for (int row = 800 - int(y) - 1; row <= 800 - int(y) + 1; ++row) {
      for (int x = from; x < to; ++x) sum += 255 - int(after.At(x, row));
    }
    return sum;
  };
  // "quick" is shown and underlined; "jumps", held, shows neither its
  // letters' feet nor the line under them.
  EXPECT_GT(ink(700 - 0.0757f * 12, 98, 122), 20 * 100);
  EXPECT_LT(ink(686 - 0.0757f * 12, 74, 100), 2 * 100);
  std::remove(out.c_str());
}

// "Write to us at mail.mil today." in 6 pt with Helvetica's widths, at
// 10, 50 on a page of 200 by 100: the blank before "mail.mil" is 1.668
// wide and its last "l" 1.332, both narrower than the slack an underline's
// ends are read with. The address is underlined in blue by a 0.2 stroke
// with square caps from its first letter's start to its last one's end,
// as a form's mail link is drawn.
std::string UnderlinedAddressPdf() {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) {
    int w = 556;
    switch (c) {
      case ' ': case 't': case '.': w = 278; break;
      case 'W': w = 944; break;
      case 'r': w = 333; break;
      case 'i': case 'l': w = 222; break;
      case 's': case 'y': w = 500; break;
      case 'm': w = 833; break;
    }
    widths += " " + std::to_string(w);
  }
  // "Write to us at " is 6.169 em: the address runs from 47.014 to 67.342.
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream("BT /F1 6 Tf 10 50 Td (Write to us at mail.mil today.) Tj ET\n"
                    "0 0 1 RG 0.2 w 2 J 47.014 49.45 m 67.342 49.45 l S\n"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
       "/FirstChar 32 /LastChar 126 /Widths " + widths + " ] >>"});
}

// The underlined characters of the file's first box and where the address
// runs: its first letter's start and its last letter's end.
struct Underlined {
  std::string text;
  float from = 0, to = 0;
};
Underlined UnderlinedIn(const std::string& pdf) {
  Underlined out;
  GalleySession s;
  std::vector<XQVisual*> boxes;
  if (s.Open(pdf) || yzvEditPageCallback(s.doc, 0, &boxes) || boxes.empty()) return out;
  XQGalley* g = xqTLGalleyOf(boxes[0]);
  std::string line;
  std::vector<float> starts, ends;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) continue;
      line += char(xqTLCharCode(c) & 0x7F);
      starts.push_back(xqTLCharStart(c).x);
      ends.push_back(xqTLCharEnd(c).x);
      if (xqTLCharDecorationOn(c, 0)) out.text += char(xqTLCharCode(c) & 0x7F);
    }
  }
  if (const size_t at = line.find("mail.mil"); at != std::string::npos) {
    out.from = starts[at];
    out.to = ends[at + 7];
  }
  yzvErrorClear();
  return out;
}

// Read as the address's underline, the drawn line runs under its letters,
// its narrow last one too, and not under the blank before it; it stays so
// through a Replace that moves the address, a save, and a second Replace
// on the saved file that moves it back, where it is read from the marks
// the first save wrote.
TEST(DecorationFollow, AnUnderlineKeepsToItsWordsAcrossASaveAndASecondReplace) {
  const std::string in = test::WriteTemp("underlined_address.pdf", UnderlinedAddressPdf()), once = in + ".once.pdf",
                    back = in + ".back.pdf";
  const Underlined was = UnderlinedIn(in);
  EXPECT_EQ(was.text, "mail.mil");
  ASSERT_NEAR(was.from, 47.014, 0.01);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, once, {{"us", "us or our friends"}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  ASSERT_EQ(ReplaceTextInPdf(once, back, {{"us or our friends", "us"}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  for (const std::string& file : {once, back}) {
    SCOPED_TRACE(file);
    const Underlined now = UnderlinedIn(file);
    EXPECT_EQ(now.text, "mail.mil");
    ASSERT_GT(now.to, now.from);
    EXPECT_NEAR(now.to - now.from, was.to - was.from, 0.01);
    // Drawn at 720 dpi: blue under the address's first and last letters,
    // white under the blank before it and the full stop after it.
    const std::string bytes = test::ReadAll(file);
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    PDF::PDFDraw draw(720);
    const testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kRGB);
    ASSERT_EQ(r.width, 2000);
    const auto blue_below = [&](float x) {
      for (int row = int((100 - 49.8) * 10); row <= int((100 - 49.1) * 10); ++row) {
        const unsigned px = r.RGB(int(x * 10), row);
        if ((px & 0xFF) > 200 && (px >> 16) < 100) return true;
      }
      return false;
    };
    EXPECT_FALSE(blue_below(now.from - 0.9f)) << "under the blank";
    EXPECT_TRUE(blue_below(now.from + 0.4f)) << "under the first letter";
    EXPECT_TRUE(blue_below(now.to - 0.4f)) << "under the last letter";
    EXPECT_FALSE(blue_below(now.to + 0.9f)) << "under the full stop";
  }
  std::remove(in.c_str());
  std::remove(once.c_str());
  std::remove(back.c_str());
}

namespace deco_frames {

// A page shown 300 by 100 with "The quick fox" at 12 pt from (20, 50) in
// a font whose glyphs are 0.556 em wide (0.278 for the blank): "quick"
// runs from 43.352 to 76.712, underlined in blue, and "fox" from 80.048
// to 100.064, struck through in red. The content is written in a frame
// the page's /Rotate turns back, or mirrored, as a producer can set it.
struct Variant {
  const char* name;
  const char* media;
  int rotate;
  const char* cm;  // shown point to user point
  bool lr, tb;     // how the page shows it: mirrored left-right, top-bottom
};

// With `highlighted`, "quick" is drawn on a grey fill from 46 to 60 instead.
std::string DecoratedPdf(const Variant& v, bool highlighted = false) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += c == ' ' ? " 278" : " 556";
  const std::string body = std::string("q ") + v.cm + " cm\n" +
                           (highlighted ? "0.8 g 43.352 46 33.36 14 re f 0 g\n" : "") +
                           "BT /F1 12 Tf 20 50 Td (The quick fox) Tj ET\n"
                           "0 0 1 RG 0.6 w 43.352 49.09 m 76.712 49.09 l S\n"
                           "1 0 0 RG 0.6 w 80.048 54 m 100.064 54 l S\nQ\n";
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + v.media + " /Rotate " + std::to_string(v.rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(body),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
       "/FirstChar 32 /LastChar 126 /Widths " + widths + " ] >>"});
}

// The file's first box's underlined and struck characters.
std::pair<std::string, std::string> DecoratedIn(const std::string& pdf) {
  std::pair<std::string, std::string> out;
  GalleySession s;
  std::vector<XQVisual*> boxes;
  if (s.Open(pdf) || yzvEditPageCallback(s.doc, 0, &boxes) || boxes.empty()) return out;
  XQGalley* g = xqTLGalleyOf(boxes[0]);
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) continue;
      if (xqTLCharDecorationOn(c, 0)) out.first += char(xqTLCharCode(c) & 0x7F);
      if (xqTLCharDecorationOn(c, 1)) out.second += char(xqTLCharCode(c) & 0x7F);
    }
  }
  yzvErrorClear();
  return out;
}

const Variant kVariants[] = {
    {"upright", "[0 0 300 100]", 0, "1 0 0 1 0 0", false, false},
    {"turned 90", "[0 0 100 300]", 90, "0 1 -1 0 100 0", false, false},
    {"turned 180", "[0 0 300 100]", 180, "-1 0 0 -1 300 100", false, false},
    {"turned 270", "[0 0 100 300]", 270, "0 -1 1 0 0 300", false, false},
    {"mirrored left-right", "[0 0 300 100]", 0, "-1 0 0 1 300 0", true, false},
    {"mirrored top-bottom", "[0 0 300 100]", 0, "1 0 0 -1 0 100", false, true},
};

// The page after the words of the file are replaced, drawn at 720 dpi.
testing::RenderedPage ReplacedAndDrawn(const std::string& pdf, const std::string& name, const char* from,
                                       const char* to, std::pair<std::string, std::string>* decorated) {
  const std::string in = test::WriteTemp(name, pdf), out = in + ".out.pdf";
  ReplaceCounts counts;
  testing::RenderedPage r;
  if (ReplaceTextInPdf(in, out, {{from, to}}, ReplaceSettings{}, &counts) == 0 && counts.replaced == 1) {
    if (decorated) *decorated = DecoratedIn(out);
    const std::string bytes = test::ReadAll(out);
    PDF::PDFDoc doc(bytes.data(), bytes.size());
    PDF::PDFDraw draw(720);
    r = testing::DrawPage(draw, doc.GetPage(1), PDF::PDFDraw::kRGB);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  return r;
}

}  // namespace deco_frames

// A highlight behind words of text set turned on a turned page, or on a
// mirrored page, grows with them as on the page set upright: a Replace
// that sets longer words in the highlighted one's place lays the grey
// under all of them, and not under the word after them. It stayed where
// the old word was.
TEST(DecorationFollow, TurnedAndMirroredTextTakesItsHighlightThroughAReplace) {
  for (const deco_frames::Variant& v : deco_frames::kVariants) {
    SCOPED_TRACE(v.name);
    const std::string name = "deco_frames_hl_" + std::to_string(&v - deco_frames::kVariants) + ".pdf";
    const testing::RenderedPage r = deco_frames::ReplacedAndDrawn(deco_frames::DecoratedPdf(v, true), name, "quick",
                                                                  "slow brown and lazy", nullptr);
    ASSERT_EQ(r.width, 3000);
    ASSERT_EQ(r.height, 1000);
    // Below the letters' feet, within the grey.
    const auto grey = [&](float x) {
      const float sx = v.lr ? 300 - x : x, sy = v.tb ? 46.5f : 100 - 46.5f;
      const unsigned px = r.RGB(int(sx * 10), int(sy * 10));
      const unsigned red = px >> 16, green = (px >> 8) & 0xFF, blue = px & 0xFF;
      return red > 185 && red < 220 && green > 185 && green < 220 && blue > 185 && blue < 220;
    };
    EXPECT_TRUE(grey(45)) << "behind the first new letter";
    EXPECT_TRUE(grey(158)) << "behind the last new letter";
    EXPECT_FALSE(grey(173)) << "behind the word after them";
  }
}

// An underline and a strike line of text set turned on a turned page, or
// on a mirrored page, are the text's own as on the page set upright: a
// Replace that sets longer words in the underlined one's place draws the
// underline under all of them, below their baseline as the page shows
// them, and the strike line keeps to the word it struck, through its
// letters. Read in
// the page's frame, the turned page's lines stayed where the words had
// been, and the mirrored page's underline was taken for a strike line and
// drawn over the letters.
TEST(DecorationFollow, TurnedAndMirroredTextKeepsItsUnderlineAndStrikeThroughAReplace) {
  for (const deco_frames::Variant& v : deco_frames::kVariants) {
    SCOPED_TRACE(v.name);
    std::pair<std::string, std::string> decorated;
    const std::string name = "deco_frames_" + std::to_string(&v - deco_frames::kVariants) + ".pdf";
    const testing::RenderedPage r = deco_frames::ReplacedAndDrawn(deco_frames::DecoratedPdf(v), name, "quick",
                                                                  "slow brown and lazy", &decorated);
    EXPECT_EQ(decorated.first, "slow brown and lazy");
    EXPECT_EQ(decorated.second, "fox");
    // "slow brown and lazy" runs from 43.352 to 160.112 and "fox" from
    // 163.448 to 183.464. Blue a point under the baseline under the first
    // and last new letters, none through their middle; red through the
    // middle of "fox", none under it.
    ASSERT_EQ(r.width, 3000);
    ASSERT_EQ(r.height, 1000);
    const auto seen = [&](float x, float y0, float y1, bool blue) {
      const float sx = v.lr ? 300 - x : x;
      for (float y = y0; y <= y1; y += 0.1f) {
        const float sy = v.tb ? y : 100 - y;
        const unsigned px = r.RGB(int(sx * 10), int(sy * 10));
        const unsigned red = px >> 16, b = px & 0xFF, green = (px >> 8) & 0xFF;
        if (blue ? b > 200 && red < 100 : red > 200 && b < 100 && green < 100) return true;
      }
      return false;
    };
    EXPECT_TRUE(seen(45, 48.6f, 49.6f, true)) << "under the first letter";
    EXPECT_TRUE(seen(158, 48.6f, 49.6f, true)) << "under the last new letter";
    EXPECT_FALSE(seen(158, 52, 56, true)) << "through the last new letter";
    EXPECT_TRUE(seen(173, 53.5f, 54.5f, false)) << "through the struck word";
    EXPECT_FALSE(seen(173, 47, 50, false)) << "under the struck word";
  }
}

}  // namespace
}  // namespace kyv::Qestra
