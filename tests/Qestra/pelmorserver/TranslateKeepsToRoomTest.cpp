// A longer translation keeps to the room its box had: a sidebar's text to
// the coloured panel it stands on, a one-line footer to its one line, a
// heading turned a quarter to its extent along the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// Each unit's target: its source changed by `change`.
std::string TargetsChangedBy(std::string x, const std::function<std::string(const std::string&)>& change) {
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    x.replace(target, 9, "<target>" + change(x.substr(at + 8, end - at - 8)) + "</target>");
  }
  return x;
}

// A sidebar of ten lines in Helvetica 10 on a light blue panel (300 to 550
// across, 560 to 700 up, 14 points under its last line), beside a column
// whose paragraph runs on in full lines under the panel (from 538 down):
// below the panel the room reaches down to those lines.
std::string PanelSidebarPdf() {
  std::string content = "0.8 0.925 1 rg 300 560 250 140 re f 0 g\n";
  for (int k = 0; k < 10; ++k) {
    content += "BT /F1 10 Tf 310 " + std::to_string(685 - 12 * k) + " Td (Sidebar line " + std::to_string(k + 1) +
               " tells of the grant and its aims.) Tj ET\n";
  }
  for (int k = 0; k < 12; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(685 - 12 * k) + " Td (Column text beside the panel " +
               std::to_string(k + 1) + ".) Tj ET\n";
  }
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(530 - 12 * k) +
               " Td (The paragraph runs on under the panel across the page, line " + std::to_string(k + 1) +
               " of its full lines.) Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

// The sidebar translated a third longer needs more lines than the panel
// holds at its size: the import sets it smaller onto the panel, or says
// what it could not show. No word of it is set past the panel's foot
// (792 - 560 from the page's top) onto the white page, where it ran into
// the room above the lines below and the import said it fitted.
TEST_F(ServerTest, ASidebarTranslationKeepsToItsPanel) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("sidebar_panel.pdf", PanelSidebarPdf());
  const std::string xliff = TempPath("sidebar_panel.xlf"), out = TempPath("sidebar_panel_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  bool any = false;
  const std::string x = TargetsChangedBy(ReadAll(xliff), [&](const std::string& source) {
    if (source.find("Sidebar") == std::string::npos) return source;
    any = true;
    return source + " It also tells more of the grant, of its aims and of its three years of work.";
  });
  std::ofstream(xliff, std::ios::binary) << x;
  ASSERT_TRUE(any) << ReadAll(xliff);
  const auto run =
      Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  const bool overset = run.results.find("Overset") != std::string::npos;
  if (!overset) {
    EXPECT_NE(run.results.find("Font size reduced to "), std::string::npos) << run.results;
  }
  int on_panel = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    // Not the column beside (from 72), nor the paragraph under the panel
    // (its top 792 - 538 from the page's top).
    if (w.xMin < 305 || w.yMin > 792 - 540) continue;
    EXPECT_LE(w.yMax, 792 - 560 + 0.5) << w.text << "\n" << run.results;
    ++on_panel;
  }
  EXPECT_GT(on_panel, 60) << run.results;
  // The paragraph under the panel stays as it was.
  EXPECT_NE(test::PdfText(out).find("line 4 of its full lines."), std::string::npos);
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// A page of a column of text and, centred under it, a page number alone
// on its line: the analysis frames it as wide as its text.
std::string CentredFooterPdf(const std::string& more) {
  std::string content;
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) +
               " Td (A line of the body text that runs across the column from one side to the other.) Tj ET\n";
  }
  content += "BT /F1 10 Tf 303 60 Td (7) Tj ET\n" + more;
  return OnePagePdf(content, HelveticaFont());
}

// The page number translated "Page 7" (and replaced so) no longer fits its
// frame, as wide as the "7" was. With the room beside it free, it stays
// one line, about its old middle (305.8), where it wrapped its second word
// under the page at the margin. With a rule beside it, it cannot widen,
// and wraps as it did.
TEST_F(ServerTest, AOneLineFooterGivenASecondWordStaysOneLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const struct {
    const char* name;
    bool import;
    std::string more;  // drawn besides
    bool oneLine;
  } cases[] = {
      {"imported", true, "", true},
      {"replaced", false, "", true},
      {"imported, a rule beside", true, "0 g 318 56 0.8 14 re f\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("footer_one_line.pdf", CentredFooterPdf(c.more));
    const std::string xliff = TempPath("footer_one_line.xlf"), out = TempPath("footer_one_line_out.pdf");
    std::string edit;
    if (c.import) {
      ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
      const std::string x =
          TargetsChangedBy(ReadAll(xliff), [](const std::string& s) { return s == "7" ? std::string("Page 7") : s; });
      std::ofstream(xliff, std::ios::binary) << x;
      edit = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    } else {
      edit =
          "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>7"
          "</Text></From><To><Text>Page 7</Text></To></Replace></Command>";
    }
    const auto run =
        Run(Commands(edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::vector<test::WordBox> footer;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.yMin > 792 - 100 && w.xMin > 250 && w.xMax < 360) footer.push_back(w);
    }
    ASSERT_EQ(footer.size(), 2u) << test::PdfText(out) << run.results;
    const bool one_line = std::fabs(footer[0].yMin - footer[1].yMin) < 1;
    EXPECT_EQ(one_line, c.oneLine) << run.results;
    if (c.oneLine) {
      const double left = std::min(footer[0].xMin, footer[1].xMin), right = std::max(footer[0].xMax, footer[1].xMax);
      EXPECT_NEAR((left + right) / 2, 305.8, 1.0);
      // On its old line, not below it.
      EXPECT_NEAR(footer[0].yMax, 792 - 60 + 2.1, 1.5);
      EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// An upright page with a table's heading turned a quarter by its text
// matrix (reading up the page): two short lines, "Mechanism" over "and
// defect", from 300 up; a title set level across the page above it (at
// 360), and body text beside.
std::string TurnedHeadingPdf(const std::string& beside = std::string()) {
  std::string content = beside +
      "BT /F1 10 Tf 0 1 -1 0 100 300 Tm (Mechanism) Tj ET\n"
      "BT /F1 10 Tf 0 1 -1 0 112 300 Tm (and defect) Tj ET\n"
      "BT /F1 10 Tf 90 360 Td (Table 5: the title above) Tj ET\n";
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 10 Tf 200 " + std::to_string(340 - 12 * k) +
               " Td (Body text beside the turned heading, line " + std::to_string(k + 1) + ".) Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

// The heading translated upper-cased and a third longer stays where it
// was along the page: its lines are set anew within their old extent (292
// to 352 from the page's top, 300 to 351 up), growing across the page and
// set smaller where a word is wider than that extent, or the lines left
// unshown are said not to fit. Set as the page stands, the line was never
// broken and ran on up the page over the title. No word is broken between
// letters.
TEST_F(ServerTest, ATurnedHeadingTranslationStaysAtItsPlace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("turned_heading.pdf", TurnedHeadingPdf());
  const std::string xliff = TempPath("turned_heading.xlf"), out = TempPath("turned_heading_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  bool any = false;
  const std::string x = TargetsChangedBy(ReadAll(xliff), [&](const std::string& source) {
    if (source.find("Mechanism") == std::string::npos) return source;
    any = true;
    std::string up = source + " Mechanism";
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    return up;
  });
  std::ofstream(xliff, std::ios::binary) << x;
  ASSERT_TRUE(any) << ReadAll(xliff);
  const auto run =
      Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  const bool said = run.results.find("Overset") != std::string::npos;
  std::vector<std::string> heading;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    // The heading's words are the upper-cased ones; the title stays as it was.
    if (std::none_of(w.text.begin(), w.text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) ||
        w.text != [&] {
          std::string up = w.text;
          for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
          return up;
        }()) {
      continue;
    }
    heading.push_back(w.text);
    // Beside the title's left, never over the body.
    EXPECT_LT(w.xMax, 200) << w.text << "\n" << run.results;
    EXPECT_GE(w.yMin, 792 - 352 - 0.5) << w.text << "\n" << run.results;
    EXPECT_LE(w.yMax, 792 - 300 + 0.5) << w.text << "\n" << run.results;
  }
  std::sort(heading.begin(), heading.end());
  const std::vector<std::string> want{"AND", "DEFECT", "MECHANISM", "MECHANISM"};
  if (!said) {
    EXPECT_EQ(heading, want) << test::PdfText(out) << run.results;
  }
  // The title above is left whole where it stood.
  EXPECT_NE(test::PdfText(out).find("Table 5: the title above"), std::string::npos) << run.results;
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// The same heading with the next cell's shading beside it, across the
// page from its second line (from 116 to 176 across, 295 to 355 up): the
// translation's new line runs into it, and the overset warning says by
// its words which, not the points alone (which read as lines not shown).
TEST_F(ServerTest, ATurnedHeadingRunIntoTheShadingBesideSaysWhichWord) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("turned_shaded.pdf", TurnedHeadingPdf("0.85 g 116 295 60 60 re f 0 g\n"));
  const std::string xliff = TempPath("turned_shaded.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string x = TargetsChangedBy(ReadAll(xliff), [&](const std::string& source) {
    if (source.find("Mechanism") == std::string::npos) return source;
    std::string up = source + " Mechanism";
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    return up;
  });
  std::ofstream(xliff, std::ios::binary) << x;
  const auto run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  // The fourth line, "MECHANISM" from 116 across, stands on the shading;
  // the three before it stay clear of it. Said by that line's word alone.
  const size_t at = run.results.find("Overset by ");
  ASSERT_NE(at, std::string::npos) << run.results;
  const std::string said = run.results.substr(at, run.results.find('<', at) - at);
  EXPECT_NE(said.find(": its text “MECHANISM” runs into a picture or filled figure it did not reach before"),
            std::string::npos)
      << said;
  for (const std::string& f : {in, xliff}) std::remove(f.c_str());
}

// A table's heading cell turned a quarter, centred on two lines
// ("Mécanisme" over "et défaut", set in 5 points): translated longer it
// takes a third line, which starts where the second did. Its word, wider
// than the measure from there, is set back within the frame's ends, about
// their middle, not on 3 points past them.
TEST_F(ServerTest, ATurnedCentredHeadingsNewLineStaysWithinItsFrame) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = kyv::testing::CorpusPath("plumber-issue-71-duplicate-chars-2.pdf");
  const std::string xliff = TempPath("turned_centred.xlf"), out = TempPath("turned_centred_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  bool any = false;
  const std::string x = TargetsChangedBy(ReadAll(xliff), [&](const std::string& source) {
    if (source != "Mécanisme  et défaut") return source;
    any = true;
    return std::string("MÉCANISME  ET DÉFAUT MÉCANISME");
  });
  std::ofstream(xliff, std::ios::binary) << x;
  ASSERT_TRUE(any);
  const auto run =
      Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Page 7 is 900.9 high; the cell's frame runs from 682.1 to 725.7 up it,
  // its lines from 154.6 across.
  int words = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page != 6 || w.xMin < 150 || w.xMax > 190 || w.yMax > 900.9 - 670 || w.yMin < 900.9 - 740) continue;
    ++words;
    EXPECT_GE(w.yMin, 900.9 - 725.7 - 0.5) << w.text << "\n" << run.results;
    EXPECT_LE(w.yMax, 900.9 - 682.1 + 0.5) << w.text << "\n" << run.results;
  }
  EXPECT_EQ(words, 4) << run.results;
  // Its third line stands over the next cell's shading: the overset
  // warning names it, not the points alone. The box is named where its
  // text begins, its lines reading up the page: at the foot of the cell.
  const size_t box = run.results.find(" points on page 7 in the text box at 155, 683");
  ASSERT_NE(box, std::string::npos) << run.results;
  const std::string said = run.results.substr(box, run.results.find('<', box) - box);
  EXPECT_NE(said.find("its text “MÉCANISME” runs into a picture or filled figure"), std::string::npos) << said;
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
