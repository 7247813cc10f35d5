// A translation the import sets smaller to fit its box wraps at the box's
// width as it stands, not at the width its old lines were placed at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// Two columns in Courier 10 (6 points a letter): the left one's lines
// placed 30 letters wide (72 to 252 at most), its box reaching on to half
// the gutter before the right one at 330; a footer below the left one.
std::string SmallerColumnsPdf() {
  const char* left[] = {"The quick brown fox jumps over", "the lazy dog and then runs far",
                        "away into the deep forest where", "nobody can find it again. It",
                        "sleeps there until the sun."};
  const char* right[] = {"A column on the right side", "of the page holds words too", "and keeps the box narrow",
                         "so the text must wrap", "inside its own column."};
  std::string content;
  for (const char* const* column : {left, right}) {
    for (int k = 0; k < 5; ++k) {
      content += "BT /F1 10 Tf " + std::string(column == left ? "72 " : "330 ") + std::to_string(700 - 12 * k) +
                 " Td (" + column[k] + ") Tj ET\n";
    }
  }
  content += "BT /F1 10 Tf 72 630 Td (Footer text stays here) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// The left column's paragraph, translated half as long again, no longer
// fits above the footer at its size and is set smaller: its lines reach
// on to the box's width (294), where they were wrapped at the old lines'
// width (258) and set smaller than they needed. Every word stays, none
// runs into the right column, and the import says it set the text smaller.
TEST_F(ServerTest, ATranslationSetSmallerWrapsAtItsBoxsWidth) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("smaller_cols.pdf", SmallerColumnsPdf());
  const std::string xliff = TempPath("smaller_cols.xlf"), out = TempPath("smaller_cols_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string added = " And it sleeps more there, and more and more, with the fox and the dog and the sun.";
  std::string x = ReadAll(xliff);
  const size_t src = x.find("<source>The quick");
  ASSERT_NE(src, std::string::npos) << x;
  const size_t end = x.find("</source>", src), tgt = x.find("<target/>", src);
  ASSERT_TRUE(end != std::string::npos && tgt != std::string::npos) << x;
  const std::string source = x.substr(src + 8, end - src - 8);
  x.replace(tgt, 9, "<target>" + source + added + "</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  const auto [run, root, results] =
      RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                         in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("Font size reduced to "), std::string::npos) << run.results;
  // The left column's words above the footer (162 from the top).
  double reach = 0;
  std::string text;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.xMin >= 300 || w.yMax > 150) continue;
    EXPECT_LT(w.xMax, 300) << w.text;
    reach = std::max(reach, w.xMax);
    text += (text.empty() ? "" : " ") + w.text;
  }
  EXPECT_GT(reach, 276) << text << "\n" << run.results;
  EXPECT_EQ(text, source + added) << run.results;
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
