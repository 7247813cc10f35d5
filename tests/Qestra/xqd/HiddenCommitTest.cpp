// Hidden objects through commits made by the engine's own calls: a hidden
// glyph is drawn by none of the content written, whether its line is
// written again or stays, and takes none of the glyphs beside it along;
// an object shown again after a commit left it out is drawn again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdPageTest;

class HiddenCommitTest : public XqdPageTest {
protected:
  // The page saved: its words and the page drawn at 72 dpi.
  struct Saved {
    std::vector<std::string> words;
    kyv::testing::RenderedPage page;
  };
  Saved CommitAndSave() {
    Saved s;
    EXPECT_EQ(xqPageCommit(page), 0);
    const std::string out = test::WriteTemp("hidden_commit_saved.pdf", "");
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    for (const test::LayoutLine& l : test::PdfToTextLines(out, 1)) {
      for (const test::Box& w : l.words) s.words.push_back(w.text);
    }
    s.page = kyv::testing::RenderFirstPage(test::ReadAll(out), {PDF::PDFDraw::kGray});
    std::remove(out.c_str());
    return s;
  }
};

// Dark pixels over page points [x0, x1] x [y0, y1] of the 400-point page.
int Ink(const kyv::testing::RenderedPage& p, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int x = x0; x <= x1; ++x) {
    for (int y = 400 - y1; y <= 400 - y0; ++y) ink += p.Inside(x, y) && p.At(x, y)[0] < 128;
  }
  return ink;
}

// The "w" of "words" (x 50 to 58.7 in Helvetica 12 at 20, 300) and a blue
// square are hidden together, committed and saved, then shown again. The
// glyph is hidden in a text box whose line is then moved (so that the
// commit writes it again), in a box with no other edit (where the glyph's
// string draws its whole line), and in loose text. Before, the moved line
// drew the hidden "w", the unedited line and the loose string lost all of
// their words with it, and nothing shown again came back.
TEST_F(HiddenCommitTest, AHiddenGlyphAloneIsLeftOutAndWhatIsShownAgainIsDrawnAgain) {
  const struct {
    const char* name;
    bool box;
    bool move;
  } cases[] = {
      {"in a text box whose line is written again", true, true},
      {"in a text box with no other edit", true, false},
      {"in loose text", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenPage("hidden_commit.pdf", 400,
             "BT /F1 12 Tf 20 300 Td (Plain words here) Tj ET\n"
             "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n"
             "0 0 1 rg 20 100 50 50 re f\n");
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 2u);
    if (c.box) {
      ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 300}, 0), nullptr);
    }
    ASSERT_GE(lines[0]->count, 7);
    XQVisual* w = &lines[0]->chars[6]->header;
    ASSERT_EQ(xqTextUnicodeAt(lines[0]->chars[6], 0), uint32_t('w'));
    XQVisual* square = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) {
      if (v->type == XQ_VIS_PATH) square = v;
    }
    ASSERT_NE(square, nullptr);
    const int dy = c.move ? 2 : 0;  // the line moved up the page
    xqVisSetHidden(w, 1);
    xqVisSetHidden(square, 1);
    if (c.move) {
      ASSERT_EQ(xqTLShiftLine(lines[0], 0, float(dy)), 0);
    }
    {
      const Saved s = CommitAndSave();
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "ords", "here", "second", "line"}));
      ASSERT_FALSE(s.page.pixels.empty());
      EXPECT_EQ(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 0);  // the "w"
      EXPECT_GT(Ink(s.page, 21, 301 + dy, 27, 307 + dy), 10);  // the "P" beside it
      EXPECT_GT(Ink(s.page, 60, 301 + dy, 80, 305 + dy), 20);  // "ords"
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 0);            // the square
    }
    // A second commit with nothing shown keeps both out.
    {
      const Saved s = CommitAndSave();
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "ords", "here", "second", "line"}));
      EXPECT_EQ(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 0);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 0);
    }
    xqVisSetHidden(w, 0);
    xqVisSetHidden(square, 0);
    {
      const Saved s = CommitAndSave();
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "words", "here", "second", "line"}));
      EXPECT_GT(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 10);
      EXPECT_GT(Ink(s.page, 21, 301 + dy, 27, 307 + dy), 10);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 41 * 41);
    }
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    std::remove(path.c_str());
  }
}

// The last glyph of an ActualText span hidden in a line written again: the
// span goes with it (its text would read the letter no longer drawn) and
// the line reads as its glyphs; before, the span was opened and never
// closed.
TEST_F(HiddenCommitTest, AGlyphHiddenInASpanTakesTheSpanAway) {
  OpenPage("hidden_span.pdf", 400,
           "BT /F1 12 Tf 20 300 Td /Span << /ActualText (PLAIN WORDS) >> BDC (Plain words) Tj EMC ET\n"
           "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n");
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 300}, 0), nullptr);
  XQTextVisual* last = nullptr;
  for (int i = 0; i < lines[0]->count; ++i) {
    if (!xqTLIsControlChar(lines[0]->chars[i])) last = lines[0]->chars[i];
  }
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(xqTextUnicodeAt(last, 0), uint32_t('s'));
  ASSERT_NE(last->actualText, nullptr);
  xqVisSetHidden(&last->header, 1);
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, 2), 0);
  const Saved s = CommitAndSave();
  EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "word", "second", "line"}));
  EXPECT_EQ(Ink(s.page, 77, 303, 81, 307), 0);  // the "s", from 76 to 82
  EXPECT_GT(Ink(s.page, 70, 303, 75, 311), 10);  // the "d" before it
}

}  // namespace
}  // namespace kyv::Qestra
