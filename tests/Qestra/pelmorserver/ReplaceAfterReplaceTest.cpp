// Replace after replace with no page opened between them: the second one
// reads again the page the first one wrote. A box the engine wrote with
// one paragraph carries no break mark on its text (its closing mark stands
// after it); read by its spacing, a justified paragraph set at a wide line
// step came back parted, and the second replace broke it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace replace_after_replace {
namespace {

using test::Commands;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WriteTemp;
using test::XliffSources;

// Helvetica 10 pt on a 20 pt line step, justified by word spacing to a
// 320 pt measure; its last line, a sentence of its own, set short.
std::string WideStepParagraphPdf() {
  const std::vector<std::string> lines = {"The South Carolina Department of Insurance will hold a public",
                                          "hearing in accordance with the requirements of Section 38 on",
                                          "Thursday at the Conference and Business Center of the Grand",
                                          "Strand Campus from 5:30 p.m. to 7:00 p.m.  The purpose of",
                                          "this hearing is to offer input concerning the status of the",
                                          "coastal property insurance market.  The Center is located one",
                                          "mile south of the airport between Highway 17 and the Bypass.",
                                          "The telephone number for the Center is 843-477-2042."};
  std::string content;
  for (size_t k = 0; k < lines.size(); ++k) {
    double tw = 0;
    if (k + 1 < lines.size()) {
      const double spaces = double(std::count(lines[k].begin(), lines[k].end(), ' '));
      tw = (320 - test::HelveticaWidth(lines[k], 10)) / spaces;
    }
    // Each line closes with a blank, as a word processor writes it.
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 20 * int(k)) + " Td (" +
               lines[k] + " ) Tj ET\n";
  }
  return test::OnePagePdf(content, test::HelveticaFont());
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

std::string ExportCommand(const std::string& xliff) {
  return "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>";
}

// The text of the two paragraphs with every "the" made "THE longer word"
// and "Insurance" made "Insurance of the State".
std::vector<std::string> ReplacedUnits() {
  return {"The South Carolina Department of Insurance of the State will hold a public hearing in accordance with THE "
          "longer word requirements of Section 38 on Thursday at THE longer word Conference and Business Center of "
          "THE longer word Grand Strand Campus from 5:30 p.m. to 7:00 p.m.  The purpose of this hearing is to offer "
          "input concerning THE longer word status of THE longer word coastal property insurance market.  The Center "
          "is located one mile south of THE longer word airport between Highway 17 and THE longer word Bypass. ",
          "The telephone number for THE longer word Center is 843-477-2042. "};
}

using ReplaceAfterReplaceTest = ServerTest;

TEST_F(ReplaceAfterReplaceTest, AJustifiedParagraphStaysOneThroughTwoReplacesAndASave) {
  const std::string in = WriteTemp("replace_after_replace.pdf", WideStepParagraphPdf());
  const std::string before = TempPath("replace_after_replace_before.xlf");
  const std::string after = TempPath("replace_after_replace_after.xlf");
  const std::string reopened = TempPath("replace_after_replace_reopened.xlf");
  const std::string saved = TempPath("replace_after_replace_saved.pdf");
  ASSERT_EQ(Run(Commands(ExportCommand(before), in)).status, 0);
  const std::vector<std::string> read = XliffSources(test::ReadAll(before));
  ASSERT_EQ(read.size(), 2u) << test::ReadAll(before);
  const auto [run, root, r] = RunParsed(Commands(ReplaceCommand("the", "THE longer word") +
                                                     ReplaceCommand("Insurance", "Insurance of the State") +
                                                     ExportCommand(after) + "<Command Name=\"SavePDF\"><File>" + saved +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 5u) << run.results;
  for (size_t k = 1; k < r.size(); ++k) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
  // The second replace read the paragraph whole, and so does the export.
  EXPECT_EQ(XliffSources(test::ReadAll(after)), ReplacedUnits());
  // Opened again, the saved file reads the same paragraphs.
  ASSERT_EQ(Run(Commands(ExportCommand(reopened), saved)).status, 0);
  EXPECT_EQ(XliffSources(test::ReadAll(reopened)), ReplacedUnits());
  for (const std::string& f : {in, before, after, reopened, saved}) std::remove(f.c_str());
}

}  // namespace
}  // namespace replace_after_replace
}  // namespace kyv::Qestra
