// "Translate Import" of a table row led by dots ("No disability . . . 142,208",
// the dots set apart by moves of the pen) whose label alone the target
// changes: the label grows or shrinks, the leader gives way, and the row's
// figure stays whole at its column, as an edit of the label's words lays it
// out. Set anew whole, the pen moves between the old dots stayed with the
// places they held: the new label's letters were spread like the dots
// ("No no disabilit y") and the figure parted ("1 42,208").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace translate_leader_row {
namespace {

using test::Commands;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const test::WordBox* WordOf(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// tabula-us-001's table rows set their dots apart by character spacing
// and their figures in one string parted by offsets.
TEST_F(ServerTest, ALeaderRowWhoseLabelChangesKeepsItsLettersAndItsFigureWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  if (!::kyv::testing::HaveCorpus()) GTEST_SKIP() << ::kyv::testing::CorpusMissingReason();
  KYV_REQUIRE_CORPUS();
  const std::string in = ::kyv::testing::CorpusPath("tabula-us-001.pdf");
  const std::string xliff = TempPath("leader_row.xlf");
  ServerRun run = Run(Commands(
      "<Command Name=\"Translate Export\"><StartPage>1</StartPage><EndPage>1</EndPage><File>" + xliff +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadText(xliff);
  const std::string label = "No disability", source = "No disability ............... 142,208";
  ASSERT_NE(exported.find("<source>" + source + "</source>"), std::string::npos);
  struct Case {
    const char* name;
    std::string label, first, label_end;  // the new label; its first and last words as set
    std::string from, to;                  // the same change as an edit of the words it changes
  };
  const Case cases[] = {
      {"a word put in before the label's last", "No no disability", "No", "disability", label, "No no disability"},
      {"a word put in before the leader", "No disability disability", "No", "disability", label,
       "No disability disability"},
      {"a word changed for a longer one", "None with disability", "None", "disability", "No", "None with"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every other unit's target its source.
    std::string units;
    for (size_t at = 0;;) {
      const size_t open = exported.find("<source>", at);
      if (open == std::string::npos) {
        units += exported.substr(at);
        break;
      }
      const size_t close = exported.find("</source>", open);
      ASSERT_NE(close, std::string::npos);
      std::string text = exported.substr(open + 8, close - open - 8);
      if (text == source) text = c.label + source.substr(label.size());
      const size_t target = exported.find("<target/>", close);
      ASSERT_NE(target, std::string::npos);
      units += exported.substr(at, target - at) + "<target>" + text + "</target>";
      at = target + 9;
    }
    const std::string file = WriteTemp("leader_row_t.xlf", units);
    const std::string out = TempPath("leader_row_out.pdf");
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + file +
                           "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                       in));
    ASSERT_NE(run.results.find("<Imported>1</Imported>"), std::string::npos) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    // The row: the words on the baseline of "636" left of it.
    const test::WordBox* second = WordOf(words, "636");
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->xMin, 227.883, 0.1);
    std::vector<test::WordBox> row;
    for (const test::WordBox& w : words) {
      if (std::fabs(w.yMin - second->yMin) < 0.5 && w.xMin < second->xMin) row.push_back(w);
    }
    std::string listed;
    for (const test::WordBox& w : row) listed += w.text + " " + std::to_string(w.xMin) + "\n";
    // The figure whole, where it stood.
    const test::WordBox* figure = WordOf(row, "142,208");
    ASSERT_TRUE(figure) << listed;
    EXPECT_NEAR(figure->xMin, 173.0, 0.1) << listed;
    // The label's words whole, the first where the row starts; then dots
    // alone up to the figure, the last short of it.
    ASSERT_GE(row.size(), 5u) << listed;
    EXPECT_EQ(row[0].text, c.first) << listed;
    EXPECT_NEAR(row[0].xMin, 53.0, 0.1) << listed;
    size_t k = 1;
    while (k < row.size() && row[k].text != ".") ++k;
    ASSERT_LT(k, row.size()) << listed;
    EXPECT_EQ(row[k - 1].text, c.label_end) << listed;
    int dots = 0;
    double last_dot = 0;
    for (; k < row.size() && row[k].text == "."; ++k, ++dots) last_dot = row[k].xMax;
    EXPECT_GE(dots, 3) << listed;
    ASSERT_LT(k, row.size()) << listed;
    EXPECT_EQ(row[k].text, "142,208") << listed;
    // Where the old dots ended (161.98), or a dot's pitch short of it.
    EXPECT_LE(last_dot, 161.976 + 0.1) << listed;
    EXPECT_GT(last_dot, 161.976 - 4.448 - 0.1) << "the dots fill up to where they ended\n" << listed;
    // As the same edit of the label's words lays the row out.
    const std::string replaced = TempPath("leader_row_replaced.pdf");
    run = Run(Commands("<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace>"
                       "<MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + c.from +
                           "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>"
                           "<Command Name=\"SavePDF\"><File>" + replaced + "</File></Command>",
                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> by_replace = test::PdfWordBoxes(replaced);
    std::vector<test::WordBox> replace_row;
    for (const test::WordBox& w : by_replace) {
      if (std::fabs(w.yMin - second->yMin) < 0.5 && w.xMin < second->xMin) replace_row.push_back(w);
    }
    ASSERT_EQ(replace_row.size(), row.size()) << listed;
    for (size_t m = 0; m < row.size(); ++m) {
      EXPECT_EQ(replace_row[m].text, row[m].text) << m << "\n" << listed;
      EXPECT_NEAR(replace_row[m].xMin, row[m].xMin, 0.05) << m << "\n" << listed;
    }
    std::remove(replaced.c_str());
    std::remove(out.c_str());
    std::remove(file.c_str());
  }
  std::remove(xliff.c_str());
}

}  // namespace
}  // namespace translate_leader_row
}  // namespace kyv::Qestra
