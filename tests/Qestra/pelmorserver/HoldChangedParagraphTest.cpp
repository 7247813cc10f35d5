// A box at the page's foot whose changed paragraph no size down to the
// least fits above the foot is fitted as a whole: its unchanged paragraph
// is set smaller with it, and what still runs past the foot is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// One box of two paragraphs in Courier 10, a dozen points above the
// page's foot: the first ends at its short third line, the second holds
// "the".
std::string TwoParagraphsAtFootPdf() {
  const char* lines[] = {"Alpha beta gamma delta epsilon", "zeta eta iota kappa lambda mu", "nu xi.",
                         "Now the end of the line is here", "and more words go on below it."};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(100 - 12 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  return OnePagePdf(content, CourierFont());
}

TEST_F(ServerTest, AChangedParagraphThatCannotFitLeavesTheBoxFittedWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("hold_changed_para.pdf", TwoParagraphsAtFootPdf());
  const std::string out = TempPath("hold_changed_para_out.pdf");
  const std::string longer =
      "THE much longer words that run on and on past the box and further still, and on again, then more and "
      "more words beyond the room";
  const auto [run, root, results] = RunParsed(
      Commands("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
               "<From><Text>the</Text></From><To><Text>" + longer + "</Text></To></Replace></Command>"
               "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
               in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Set smaller as far as the fitting goes, and still past the foot.
  EXPECT_NE(run.results.find("Overset by "), std::string::npos) << run.results;
  EXPECT_NE(run.results.find("font size reduced to 70 %"), std::string::npos) << run.results;
  // The unchanged paragraph is set smaller too: its words stand at 70 %
  // of their height (7.86 at 10 points), and its second line's first
  // words now end its first.
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ASSERT_FALSE(words.empty());
  const test::WordBox* alpha = nullptr;
  const test::WordBox* zeta = nullptr;
  for (const test::WordBox& w : words) {
    if (w.text == "Alpha") alpha = &w;
    if (w.text == "zeta") zeta = &w;
  }
  ASSERT_TRUE(alpha && zeta);
  EXPECT_NEAR(alpha->yMax - alpha->yMin, 0.7 * 7.86, 0.3);
  EXPECT_NEAR(zeta->yMin, alpha->yMin, 0.5);
  EXPECT_GT(zeta->xMin, alpha->xMax);
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
