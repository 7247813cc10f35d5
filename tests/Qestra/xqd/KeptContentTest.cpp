// What an edit leaves alone on the page it edits goes out as the file had
// it: a save kept whole, with all it holds, is written as its own bytes
// (numbers with all their digits, operators as they stood), under the
// state the content before it leaves, whatever the edit wrote there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/Deflated.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::ReadAll;
using test::ShellQuote;
using test::Stream;
using test::ToolAvailable;
using test::WriteTemp;

// One 300 x 800 page in Helvetica (/F1), with a half-opaque fill (/GS1).
std::string OnePage(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /ExtGState << /GS1 6 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  "<< /Type /ExtGState /ca 0.5 >>"});
}

// The first page's content as qpdf writes it out plain.
std::string PageContent(const std::string& pdf) {
  const std::string qdf = pdf + ".content.qdf";
  std::system(("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " " + ShellQuote(qdf) + " >/dev/null 2>&1").c_str());
  const std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  const size_t mark = text.find("%% Contents for page 1");
  const size_t begin = mark == std::string::npos ? mark : text.find("stream\n", mark);
  const size_t end = begin == std::string::npos ? begin : text.find("endstream", begin);
  return end == std::string::npos ? std::string() : text.substr(begin + 7, end - begin - 7);
}

std::string PageWords(const std::string& pdf) {
  std::string all;
  for (const test::LayoutLine& l : test::PdfToTextLines(pdf, 1)) {
    for (const test::Box& w : l.words) all += w.text + " ";
  }
  return all;
}

// Pixels near `rgb` in the rectangle [x0, x1) x [y0, y1) (rows from the top).
int Near(const testing::RenderedPage& page, int x0, int y0, int x1, int y1, unsigned rgb, int tolerance) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += page.Inside(x, y) && page.IsNear(x, y, rgb, tolerance);
  }
  return n;
}

struct Edited {
  std::string in, out, content;
  testing::RenderedPage page;
};

// The page with "fox" replaced by "wolf", saved.
Edited ReplaceFox(const std::string& name, const std::string& content) {
  Edited e;
  e.in = WriteTemp("kept_content_" + name + ".pdf", OnePage(content));
  e.out = e.in + ".out.pdf";
  ReplaceCounts counts;
  EXPECT_EQ(ReplaceTextInPdf(e.in, e.out, {{"fox", "wolf", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  e.content = PageContent(e.out);
  e.page = testing::RenderFirstPage(ReadAll(e.out));
  return e;
}

class KeptContentTest : public test::XqdTest {
protected:
  void SetUp() override {
    test::XqdTest::SetUp();
    if (!ToolAvailable("qpdf") || !ToolAvailable("pdftotext")) GTEST_SKIP() << "qpdf or pdftotext missing";
  }
};

TEST_F(KeptContentTest, AnUntouchedPathKeepsEveryDigitOfItsNumbers) {
  // The kept save as the file has it; rewritten element by element its
  // numbers were cut to six digits (427.146, 72.1235, 161.333).
  const std::string kept = "0.75 0 0 -0.75 72.12345 427.14636 cm 0.5 0 0 RG 1.33333 w 0 0 m 0 161.33317 l S Q";
  const Edited e = ReplaceFox("digits", "q " + kept + "\nBT /F1 12 Tf 72 700 Td (The quick brown fox) Tj ET\n");
  ASSERT_FALSE(e.content.empty()) << e.out;
  EXPECT_NE(e.content.find(kept), std::string::npos) << e.content;
  EXPECT_EQ(PageWords(e.out), "The quick brown wolf ");
  // And the rule is drawn where it was: x 72.1, from y 427.1 down 121 pt.
  ASSERT_FALSE(e.page.pixels.empty());
  EXPECT_GT(Near(e.page, 70, 800 - 420, 75, 800 - 320, 0x800000, 90), 60);
}

TEST_F(KeptContentTest, AKeptSaveAfterAnEditedTextObjectDrawsInTheStateItFound) {
  // Both saves take their fill, font and matrix from what came before: the
  // colour and font the edited text object set, the page's "cm" (20 pt
  // right) before it. The writer rewrote that text object in its own way.
  const std::string square = "40.12345 500.54321 30 30 re f";
  const std::string text = "BT 40 300 Td (jumps over) Tj ET";
  // The second save's own matrix (10 pt right), read just before it, goes
  // as it stands.
  const std::string shift = "1 0 0 1 10.123456 -0.0678912 cm";
  const Edited e = ReplaceFox("state", "1 0 0 1 20 0 cm\n0 1 0 rg 10 10 5 5 re f\n"
                                       "BT /F1 12 Tf 0 0 1 rg 40 700 Td (The quick brown fox) Tj ET\n"
                                       "q " + square + " Q\n" + shift + " q " + text + " Q\n");
  ASSERT_FALSE(e.content.empty()) << e.out;
  EXPECT_NE(e.content.find(square + " Q"), std::string::npos) << e.content;
  EXPECT_NE(e.content.find(text + " Q"), std::string::npos) << e.content;
  EXPECT_NE(e.content.find(shift), std::string::npos) << e.content;
  EXPECT_EQ(PageWords(e.out), "The quick brown wolf jumps over ");
  ASSERT_FALSE(e.page.pixels.empty());
  // The square, blue, at x 60.1-90.1 (the page's matrix applied), rows
  // 269.5-299.5 from the top; nothing where it would lie without the matrix.
  EXPECT_EQ(Near(e.page, 64, 274, 86, 296, 0x0000FF, 40), 22 * 22);
  EXPECT_EQ(Near(e.page, 42, 274, 56, 296, 0xFFFFFF, 10), 14 * 22);
  // The second save's text, in the font and colour it found: blue ink on
  // its line from x 70.1 on (both matrices applied), none left of it.
  EXPECT_GT(Near(e.page, 70, 490, 150, 501, 0x0000FF, 100), 40);
  EXPECT_EQ(Near(e.page, 38, 488, 69, 502, 0xFFFFFF, 10), 31 * 14);
}

TEST_F(KeptContentTest, AnEditedTextObjectInsideASaveAmongKeptSaves) {
  // The outer save holds the edit and is written element by element; the
  // saves beside the edited text inside it go as the file has them, under
  // the outer save's matrix (10 pt right), the second with its own /GS1.
  const std::string rule = "1 0 0 RG 2.5 w 30.12345 600.98765 m 200.5 600.98765 l S";
  const std::string square = "/GS1 gs 0 0.5 0 rg 40.54321 400.12345 40 40 re f";
  const Edited e = ReplaceFox("nested", "q 1 0 0 1 10 0 cm\nq " + rule + " Q\n"
                                        "q BT /F1 12 Tf 40 700 Td (The quick brown fox) Tj ET Q\n"
                                        "q " + square + " Q\nQ\n");
  ASSERT_FALSE(e.content.empty()) << e.out;
  EXPECT_NE(e.content.find(rule + " Q"), std::string::npos) << e.content;
  EXPECT_NE(e.content.find(square + " Q"), std::string::npos) << e.content;
  EXPECT_EQ(PageWords(e.out), "The quick brown wolf ");
  ASSERT_FALSE(e.page.pixels.empty());
  // The red rule at 199 from the top, x 40.1 to 210.5.
  EXPECT_GT(Near(e.page, 45, 198, 205, 201, 0xFF0000, 60), 150 * 2);
  EXPECT_EQ(Near(e.page, 215, 195, 240, 204, 0xFFFFFF, 10), 25 * 9);
  // The square at half opacity over white: (127, 191, 127), x 50.5-90.5.
  EXPECT_EQ(Near(e.page, 54, 364, 87, 396, 0x7FBF7F, 12), 33 * 32);
  EXPECT_EQ(Near(e.page, 42, 364, 49, 396, 0xFFFFFF, 10), 7 * 32);
  // The new word drawn: dark ink on the edited line.
  EXPECT_GT(Near(e.page, 50, 88, 200, 101, 0x000000, 120), 40);
}

TEST_F(KeptContentTest, ASaveKeptInDeflatedStreamsOfAnArrayIsFoundByItsOperators) {
  // Content in two deflated streams, split inside the first kept save
  // (between its rule's operands): the page's reading cannot tell where in
  // the bytes it stands, so the commit finds the save's bytes by counting
  // operators. The save's marked span holds a string with escaped brackets.
  const std::string rule = "1 0 0 RG 2.5 w 30.12345 600.98765 m 200.5 600.98765 l S";
  const std::string square = "/GS1 gs 0 0.5 0 rg 40.54321 400.12345 40 40 re f";
  const std::string span = "/Span <</ActualText (a \\) b \\( c)>> BDC ";
  const std::string head = "q 1 0 0 1 10 0 cm\nq " + span + rule.substr(0, 15);
  const std::string tail = rule.substr(15) + " EMC Q\nBT /F1 12 Tf 40 700 Td (The quick brown fox) Tj ET\n"
                           "q " + square + " Q\nQ\n";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents [4 0 R 5 0 R] "
       "/Resources << /Font << /F1 6 0 R >> /ExtGState << /GS1 7 0 R >> >> >>",
       Stream(testing::Deflated(head), "/Filter /FlateDecode"), Stream(testing::Deflated(tail), "/Filter /FlateDecode"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Type /ExtGState /ca 0.5 >>"});
  const std::string in = WriteTemp("kept_content_deflated.pdf", pdf);
  const std::string out = in + ".out.pdf", again = in + ".again.pdf";
  {
    XQDoc* doc = xqDocOpen(in.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 40, 680, 280}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
    XQTextSelection* fox = xqTLSelectionFromPositions(lines[0], 16, lines[0], 18);
    ASSERT_NE(fox, nullptr);
    XQColour colour{};
    xqColourSetRGB24(&colour, 0xFF0000);
    ASSERT_EQ(xqTLSelectSetColour(fox, &colour, 0), 0);
    xqTLSelectFree(fox);
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    // A second edit of the same page, and its save: the elements the first
    // save wrote as the file had them were numbered as the content written
    // gives them, so the edit finds its letters.
    XQTextSelection* quick = xqTLSelectionFromPositions(lines[0], 4, lines[0], 8);
    ASSERT_NE(quick, nullptr);
    xqColourSetRGB24(&colour, 0x0000FF);
    ASSERT_EQ(xqTLSelectSetColour(quick, &colour, 0), 0);
    xqTLSelectFree(quick);
    ASSERT_EQ(xqDocSave(doc, again.c_str()), 0);
    xqPageRelease(page);
    xqDocFree(doc);
  }
  {
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(again));
    ASSERT_FALSE(page.pixels.empty());
    EXPECT_GT(Near(page, 45, 198, 205, 201, 0xFF0000, 60), 150 * 2);
    EXPECT_EQ(Near(page, 54, 364, 87, 396, 0x7FBF7F, 12), 33 * 32);
    // "quick" blue, "fox" red.
    EXPECT_GT(Near(page, 70, 88, 100, 101, 0x0000FF, 90), 10);
    EXPECT_GT(Near(page, 120, 88, 160, 101, 0xFF0000, 90), 10);
  }
  const std::string content = PageContent(out);
  ASSERT_FALSE(content.empty()) << out;
  // The first save's bytes, the two streams' join a line end between them.
  EXPECT_NE(content.find(span + rule.substr(0, 15) + "\n" + rule.substr(15) + " EMC Q"), std::string::npos)
      << content;
  EXPECT_NE(content.find(square + " Q"), std::string::npos) << content;
  const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
  ASSERT_FALSE(page.pixels.empty());
  EXPECT_GT(Near(page, 45, 198, 205, 201, 0xFF0000, 60), 150 * 2);
  EXPECT_EQ(Near(page, 54, 364, 87, 396, 0x7FBF7F, 12), 33 * 32);
  EXPECT_EQ(Near(page, 42, 364, 49, 396, 0xFFFFFF, 10), 7 * 32);
  // "fox" red now, the rest of its line black.
  EXPECT_GT(Near(page, 120, 88, 160, 101, 0xFF0000, 90), 10);
  EXPECT_GT(Near(page, 50, 88, 110, 101, 0x000000, 120), 40);
}

}  // namespace
}  // namespace kyv::Qestra
