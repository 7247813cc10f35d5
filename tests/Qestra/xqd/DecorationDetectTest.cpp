// Drawn underlines and strike-throughs becoming the decorations of the
// characters they mark, and drawn again with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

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
  void Open(const std::string& content) {
    OpenPage("xqd_decor_detect.pdf", 300, 800, content);
    lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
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

}  // namespace
}  // namespace kyv::Qestra
