// A box the engine wrote, read again: the lines it forced carry their
// marks, and a line without one was wrapped there by the reflow, however
// short it came out beside a forced one. Judged again as an author's end,
// the wrapped line's end parted a phrase running across it, and a replace
// of that phrase (as of the text a replace had put there) found nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/TextLineSupport.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace written_box_line_ends {
namespace {

using test::ChildText;
using test::Commands;
using test::ParsedRun;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::ToolAvailable;
using test::WriteTemp;

std::string Line(int y, const std::string& text) {
  return "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Four Courier lines as the engine writes a box: its galley's mark and
// its paragraph's style, a forced break marked after the first and the
// third line, the second line wrapped after "longer" (the replace before
// the save grew it). The page holds the paragraph styles the engine
// writes with its boxes.
std::string WrittenBoxPdf() {
  const std::string content =
      "/QestraObject <</ID 1/Quad[72 600 72 712 400 712 400 600]/TagType/QestraObject/Type/Galley>> DP\n"
      "/QestraObject <</Name/Para1-1/Type/Para>> DP\n" +
      Line(700, "The House of Representatives shall chuse their ") + "/LineBreak MP\n" +
      Line(688, "Speaker and other Officers; and shall have THE longer") + Line(676, "word sole ") +
      "/LineBreak MP\n" + Line(664, "Power of Impeachment.");
  const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 5 0 R >> /Para << /Para1-1 6 0 R >> >> >>",
                                      test::Stream(content), test::PlainCourierFont(),
                                      "<< /Type /Para /Name /Para1-1 >>"};
  return test::MakePdf(objects);
}

// The saved page's lines as pdftotext lays them out, blanks trimmed.
std::vector<std::string> ShownLines(const std::string& pdf) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : test::ShellOutput("pdftotext -q -layout '" + pdf + "' -") + "\n") {
    if (c != '\n' && c != '\f') {
      line += c;
      continue;
    }
    const size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
    if (a != std::string::npos) lines.push_back(line.substr(a, b - a + 1));
    line.clear();
  }
  return lines;
}

class WrittenBoxLineEndsTest : public ServerTest {};

TEST_F(WrittenBoxLineEndsTest, APhraseAcrossALineTheReflowWrappedIsFoundAndTheForcedEndsStay) {
  const std::string in = WriteTemp("written_box_line_ends.pdf", WrittenBoxPdf());
  const std::string saved = TempPath("written_box_line_ends_saved.pdf");
  const ParsedRun p = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>THE longer word</Text></From><To><Text>the</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(p.results.size(), 3u) << p.run.results;
  EXPECT_EQ(ChildText(p.results[1], "Found"), "1") << p.run.results;
  EXPECT_EQ(ChildText(p.results[1], "Replaced"), "1") << p.run.results;
  EXPECT_EQ(Statuses(p.results[1]), std::vector<std::string>{"OK"}) << p.run.results;
  if (ToolAvailable("pdftotext")) {
    // The phrase gone into one line, the two forced ends where they were.
    const std::vector<std::string> want = {"The House of Representatives shall chuse their",
                                           "Speaker and other Officers; and shall have the sole", "Power of Impeachment."};
    EXPECT_EQ(ShownLines(saved), want);
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace written_box_line_ends
}  // namespace kyv::Qestra
