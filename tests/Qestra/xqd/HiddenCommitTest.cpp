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
  // A 400-point page of `content` with Helvetica as /F1, a black 2 by 2
  // picture as /Im1 and a form filling 20 by 20 black as /Fm1.
  void OpenWithPicture(const std::string& content) {
    path = test::WriteTemp(
        "hidden_commit.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> >> >>",
                       test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       test::Stream(std::string(4, '\0'),
                                    "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8"),
                       test::Stream("0 g 0 0 20 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]")}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  // The page saved: its words and the page drawn at 72 dpi.
  struct Saved {
    std::vector<std::string> words;
    kyv::testing::RenderedPage page;
  };
  // Saved with the page committed first, or as the save commits it.
  Saved Save(bool commit) {
    Saved s;
    if (commit) {
      EXPECT_EQ(xqPageCommit(page), 0);
    }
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

// The "w" of "words" (x 50 to 58.7 in Helvetica 12 at 20, 300), a blue
// square, a black picture and a form drawn at twice its size are hidden
// together and saved, committed and saved, then shown again and saved
// (a save commits what hiding and showing changed, as any edit). The
// glyph is hidden in a text box whose line, or whose other line, is then
// moved (so that the commit writes the box again), in a box with no other
// edit (where the glyph's string draws its whole line), and in loose text.
// Before, the rewritten box drew the hidden "w", the unedited line and the
// loose string lost all of their words with it, and nothing shown again
// came back.
TEST_F(HiddenCommitTest, AHiddenGlyphAloneIsLeftOutAndWhatIsShownAgainIsDrawnAgain) {
  const struct {
    const char* name;
    bool box;
    int moved;  // the line moved, or -1
  } cases[] = {
      {"in a text box whose line is written again", true, 0},
      {"in a text box whose other line is written again", true, 1},
      {"in a text box with no other edit", true, -1},
      {"in loose text", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWithPicture(
        "BT /F1 12 Tf 20 300 Td (Plain words here) Tj ET\n"
        "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n"
        "0 0 1 rg 20 100 50 50 re f\n"
        "q 50 0 0 50 200 100 cm /Im1 Do Q\n"
        "q 2 0 0 2 150 200 cm /Fm1 Do Q\n");
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 2u);
    if (c.box) {
      ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 300}, 0), nullptr);
    }
    ASSERT_GE(lines[0]->count, 7);
    XQVisual* w = &lines[0]->chars[6]->header;
    ASSERT_EQ(xqTextUnicodeAt(lines[0]->chars[6], 0), uint32_t('w'));
    XQVisual* square = nullptr;
    XQVisual* picture = nullptr;
    XQVisual* form = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH && !square) square = v;
      if (v->type == XQ_VIS_IMAGE) picture = v;
      if (v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) form = v;
    }
    ASSERT_NE(square, nullptr);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(form, nullptr);
    const int dy = c.moved == 0 ? 2 : 0;  // the glyph's line moved up the page
    xqVisSetHidden(w, 1);
    xqVisSetHidden(square, 1);
    xqVisSetHidden(picture, 1);
    xqVisSetHidden(form, 1);
    if (c.moved >= 0) {
      ASSERT_EQ(xqTLShiftLine(lines[size_t(c.moved)], 0, 2), 0);
    }
    {
      const Saved s = Save(false);
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "ords", "here", "second", "line"}));
      ASSERT_FALSE(s.page.pixels.empty());
      EXPECT_EQ(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 0);  // the "w"
      EXPECT_GT(Ink(s.page, 21, 301 + dy, 27, 307 + dy), 10);  // the "P" beside it
      EXPECT_GT(Ink(s.page, 60, 301 + dy, 80, 305 + dy), 20);  // "ords"
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 0);            // the square
      EXPECT_EQ(Ink(s.page, 205, 105, 245, 145), 0);          // the picture
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 0);          // the form
    }
    // A commit with nothing shown keeps them out.
    {
      const Saved s = Save(true);
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "ords", "here", "second", "line"}));
      EXPECT_EQ(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 0);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 0);
      EXPECT_EQ(Ink(s.page, 205, 105, 245, 145), 0);
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 0);
    }
    xqVisSetHidden(w, 0);
    xqVisSetHidden(square, 0);
    xqVisSetHidden(picture, 0);
    xqVisSetHidden(form, 0);
    {
      const Saved s = Save(false);
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "words", "here", "second", "line"}));
      EXPECT_GT(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 10);
      EXPECT_GT(Ink(s.page, 21, 301 + dy, 27, 307 + dy), 10);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 41 * 41);
      EXPECT_EQ(Ink(s.page, 205, 105, 245, 145), 41 * 41);
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 31 * 31);
      EXPECT_EQ(Ink(s.page, 145, 195, 148, 245), 0);  // nothing beside it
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
  const Saved s = Save(false);
  EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "word", "second", "line"}));
  EXPECT_EQ(Ink(s.page, 77, 303, 81, 307), 0);  // the "s", from 76 to 82
  EXPECT_GT(Ink(s.page, 70, 303, 75, 311), 10);  // the "d" before it
}

}  // namespace
}  // namespace kyv::Qestra
