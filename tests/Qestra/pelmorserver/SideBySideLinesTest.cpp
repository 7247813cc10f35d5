// A paragraph whose lines a page set side by side on one baseline (a
// running footer's parts with blanks between, a header's two runs) is
// made longer by a replacement: a line that would now run over another on
// its baseline goes under it, so that no two of its words print over each
// other; what the room below cannot take is set smaller or named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace side_by_side_lines {
namespace {

using test::Commands;
using test::ServerTest;
using test::TempPath;

struct Case {
  const char* file;
  int page;            // counted from 1
  const char* from;    // a whole word of the row
  const char* to;      // its longer replacement
  double band_top;     // the row's band on the page, y from its top
  double band_bottom;
};

// Pairs of words on one line of the band whose boxes overlap along it.
std::vector<std::string> OverprintedPairs(const std::vector<test::WordBox>& words, int page, double top,
                                          double bottom) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const test::WordBox& a = words[i];
    if (a.page != page || a.yMin < top || a.yMin > bottom) continue;
    for (size_t j = i + 1; j < words.size(); ++j) {
      const test::WordBox& b = words[j];
      if (b.page != page || b.yMin < top || b.yMin > bottom) continue;
      const double h = std::min(a.yMax - a.yMin, b.yMax - b.yMin);
      const double rows = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      const double along = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      if (rows > 0.5 * h && along > 1.0) out.push_back(a.text + " / " + b.text);
    }
  }
  return out;
}

TEST_F(ServerTest, ALongerPartOfARowSetSideBySideNeverPrintsOverItsNeighbour) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  const Case cases[] = {
      // A footer band at the foot of the page: the authors' part of the
      // row wraps with no room below it.
      {"pdfcpu-The_Go_Language_Gigon-Odienne-Wartel.pdf", 1, "Raphael", "Raphael Emmanuel Jean-Baptiste", 2400,
       2514},
      // A header whose first run grows into the second run beside it.
      {"pdfbox-PDFBOX-2725-878725.pdf", 5, "Holdin", "Holdin holdin holdings", 10, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = testing::CorpusPath(c.file);
    const std::string out = TempPath(std::string("side_by_side_") + std::to_string(c.page) + ".pdf");
    const std::string page = std::to_string(c.page);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><StartPage>" + page + "</StartPage><EndPage>" + page +
            "</EndPage><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + c.from +
            "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>"
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_GE(r.size(), 2u) << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Replaced"), "1") << run.results;
    // No answer tells of the box's own lines over each other: there are none.
    EXPECT_EQ(run.results.find("print over each other"), std::string::npos) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(OverprintedPairs(words, c.page - 1, c.band_top, c.band_bottom).empty())
        << ::testing::PrintToString(OverprintedPairs(words, c.page - 1, c.band_top, c.band_bottom));
    // Each word of the replacement is on the page, or the answer names
    // lines not shown.
    const std::string text = test::PdfText(out, c.page, c.page);
    const bool named_hidden = run.results.find("not shown") != std::string::npos;
    const std::string to = c.to;
    for (size_t at = 0; at < to.size();) {
      const size_t end = std::min(to.find(' ', at), to.size());
      const std::string word = to.substr(at, end - at);
      EXPECT_TRUE(text.find(word) != std::string::npos || named_hidden) << word << "\n" << run.results;
      at = end + 1;
    }
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace side_by_side_lines
}  // namespace kyv::Qestra
