// Comment notes written as a spot in the text (a rectangle of next to no
// width at the place they were made, as office exports write them) go
// with the words they stand among when the text moves: in the box whose
// text is set larger, and in the boxes that box pushes down the page.
// Their rectangles held no glyph's middle, were tied to no word, and stayed
// where they stood, over other text, with OK.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/vadrel2/FindFixture.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "SDF/Obj.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

class NoteSpotsFollowTest : public ServerTest {};

// Two paragraphs of Courier 12 (glyph i of a line from x 72 + 7.2 i) in
// one box and a heading in Courier 18 in a box of its own under them,
// with four notes: a spot in the space before "delta" (line 1, x 208.8),
// one at the start of "papa" (second paragraph, x 115.2) with its pop-up,
// one at the start of "below" in the heading (x 158.4), and one far off
// any text.
std::string NotedParagraphsPdf() {
  const char* lines[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november",
                         "oscar papa quebec romeo", "sierra tango uniform"};
  const char* ys[] = {"700", "685.6", "671.2", "630", "615.6"};
  std::string content;
  for (int k = 0; k < 5; ++k) content += "BT /F1 12 Tf 72 " + std::string(ys[k]) + " Td (" + lines[k] + ") Tj ET\n";
  content += "BT /F1 18 Tf 72 585 Td (Heading below) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
                  Stream(content), CourierFont(),
                  "<< /Type /Annot /Subtype /Text /Rect [208.8 697 208.85 710] /Contents (one) >>",
                  "<< /Type /Annot /Subtype /Text /Rect [115.2 627 115.25 640] /Contents (two) /Popup 8 0 R >>",
                  "<< /Type /Annot /Subtype /Popup /Rect [400 600 550 680] /Parent 7 0 R >>",
                  "<< /Type /Annot /Subtype /Text /Rect [158.4 581 158.4 600] /Contents (three) >>",
                  "<< /Type /Annot /Subtype /Text /Rect [500 100 500.05 112] /Contents (four) >>"});
}

// The rectangles of the file's first page's annotations, in page order.
std::vector<XQRect> NoteRects(const std::string& path) {
  std::vector<XQRect> out;
  XQDoc* doc = xqDocOpen(path.c_str());
  if (!doc) return out;
  XQPage* page = xqDocGetPage(doc, 0);
  for (int i = 0; page && i < xqPageAnnotCount(page); ++i) {
    XQRect r{};
    xqAnnotGetRect(xqPageGetAnnot(page, i), &r);
    out.push_back(xqRectNormalised(r));
  }
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  return out;
}

const test::WordBox* NotedWord(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

TEST_F(NoteSpotsFollowTest, NotesAtSpotsGoWithTheirWordsAsTheTextIsSetLarger) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("noted_paragraphs.pdf", NotedParagraphsPdf());
  const std::string saved = in + ".saved.pdf";
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const std::vector<XQRect> was = NoteRects(in);
  ASSERT_EQ(was.size(), 5u);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const int para_chars = 30 + 31 + 23 + 2;
  const auto [run, root, r] = RunParsed(
      Commands(test::EditPageCommand() + "<Command Name='Set Font Size' OID='" + oid + "' Pos='0' GlyphCount='" +
                   std::to_string(para_chars) + "'><FontSize>18</FontSize></Command>"
                   "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
               in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(saved);
  const std::vector<XQRect> now = NoteRects(saved);
  ASSERT_EQ(now.size(), 5u);
  // Each note moved as the word after its spot did (pdftotext measures
  // down from the page's top): the spot before "delta" keeps its distance
  // to the word's start as the space before it grows too, so only down.
  const struct {
    size_t note;
    const char* word;
    bool across;  // its distance along the line to the word kept
  } cases[] = {{0, "delta", false}, {1, "papa", true}, {3, "below", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const test::WordBox* w0 = NotedWord(before, c.word);
    const test::WordBox* w1 = NotedWord(after, c.word);
    ASSERT_TRUE(w0 && w1);
    const double down = w1->yMax - w0->yMax;
    ASSERT_GT(down, 10) << run.results;
    EXPECT_NEAR(was[c.note].bottom - now[c.note].bottom, down, 1.5);
    if (c.across) {
      EXPECT_NEAR(now[c.note].left - was[c.note].left, w1->xMin - w0->xMin, 0.5);
    }
    // It stands on its word's line, before the word, not past its start.
    EXPECT_LE(now[c.note].left, w1->xMin + 0.5);
    EXPECT_GT(now[c.note].left, w1->xMin - 8);
    EXPECT_LT(792 - now[c.note].top, w1->yMax);
    EXPECT_GT(792 - now[c.note].bottom, w1->yMin);
    // No wider than it was.
    EXPECT_NEAR(now[c.note].right - now[c.note].left, was[c.note].right - was[c.note].left, 0.01);
  }
  // The pop-up of the note on "papa" went by as much as its note; the
  // note off all text stayed.
  EXPECT_NEAR(now[2].bottom - was[2].bottom, now[1].bottom - was[1].bottom, 0.01);
  EXPECT_NEAR(now[2].left - was[2].left, now[1].left - was[1].left, 0.01);
  EXPECT_NEAR(now[4].bottom, was[4].bottom, 0.001);
  EXPECT_NEAR(now[4].left, was[4].left, 0.001);
  std::remove(in.c_str());
  std::remove(saved.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
