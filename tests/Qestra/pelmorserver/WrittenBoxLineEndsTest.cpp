// A box the engine wrote, read again: the lines it forced and the
// paragraphs it began carry their marks, and a line without one was
// wrapped there by the reflow, however short it came out beside a forced
// one or however far its lines stand apart. Judged again as an author's
// end, or parted by its spacing, the wrapped line's end parted a phrase
// running across it, and a replace of that phrase (as of the text a
// replace had put there) found nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

std::string Line(double y, const std::string& text, int x = 72) {
  return "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// A page of Courier with the paragraph styles the engine writes with its
// boxes, named Para1-1 and on.
std::string PageWithStyles(const std::string& content, int styles) {
  std::string names;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                      test::Stream(content), test::PlainCourierFont()};
  for (int k = 1; k <= styles; ++k) {
    names += " /Para1-" + std::to_string(k) + " " + std::to_string(5 + k) + " 0 R";
    objects.push_back("<< /Type /Para /Name /Para1-" + std::to_string(k) + " >>");
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> /Para <<" + names + " >> >> >>";
  return test::MakePdf(objects);
}


// Four Courier lines as the engine writes a box: its galley's mark and
// its paragraph's style, a forced break marked after the first and the
// third line, the second line wrapped after "longer" (the replace before
// the save grew it).
std::string WrittenBoxPdf() {
  const std::string content =
      "/QestraObject <</ID 1/Quad[72 600 72 712 400 712 400 600]/TagType/QestraObject/Type/Galley>> DP\n"
      "/QestraObject <</Name/Para1-1/Type/Para>> DP\n" +
      Line(700, "The House of Representatives shall chuse their ") + "/LineBreak MP\n" +
      Line(688, "Speaker and other Officers; and shall have THE longer") + Line(676, "word sole ") +
      "/LineBreak MP\n" + Line(664, "Power of Impeachment.");
  return PageWithStyles(content, 1);
}

// Two paragraphs as the engine writes a box, the second's start marked,
// their lines `pitch` points apart; the first wrapped after "longer".
std::string SpacedBoxPdf(double pitch) {
  const char* lines[][2] = {{"90", "The following lists show THE longer word source of the"},
                            {"72", "expressions. Expressions are used to build THE longer"},
                            {"72", "word expression tree."},
                            {"90", "Every expression has to implement the method that returns"},
                            {"72", "a boolean, and the parameter holds the names and values."}};
  std::string content =
      "/QestraObject <</ID 1/Quad[72 620 72 712 440 712 440 620]/TagType/QestraObject/Type/Galley>> DP\n"
      "/QestraObject <</Name/Para1-1/Type/Para>> DP\n";
  for (int k = 0; k < 5; ++k) {
    if (k == 3) content += "/ParaBreak MP\n/QestraObject <</Name/Para1-2/Type/Para>> DP\n";
    content += Line(700 - k * pitch, lines[k][1], std::atoi(lines[k][0]));
  }
  return PageWithStyles(content, 2);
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

class WrittenBoxLineEndsTest : public ServerTest {
 protected:
  // The answer of one replace of "THE longer word" by "the" in `in`, saved
  // to `saved`.
  ParsedRun ReplaceBack(const std::string& in, const std::string& saved) {
    return RunParsed(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>THE longer word</Text></From><To><Text>the</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
  }
};

TEST_F(WrittenBoxLineEndsTest, APhraseAcrossALineTheReflowWrappedIsFoundAndTheForcedEndsStay) {
  const std::string in = WriteTemp("written_box_line_ends.pdf", WrittenBoxPdf());
  const std::string saved = TempPath("written_box_line_ends_saved.pdf");
  const ParsedRun p = ReplaceBack(in, saved);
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

// Lines set half as far apart again as their size asks read as wrapped
// in the paragraph the box marks, as lines set closer do: each one
// parted, the phrase across the first paragraph's second line end went
// unfound, and the export gave a unit a line.
TEST_F(WrittenBoxLineEndsTest, LinesSetWideApartStayInTheParagraphTheBoxMarks) {
  const std::vector<std::string> units = {
      "The following lists show THE longer word source of the expressions. Expressions are used to build THE "
      "longer word expression tree.",
      "Every expression has to implement the method that returns a boolean, and the parameter holds the names "
      "and values."};
  for (const double pitch : {12.0, 15.2}) {
    SCOPED_TRACE(pitch);
    const std::string in = WriteTemp("written_box_spaced.pdf", SpacedBoxPdf(pitch));
    const std::string saved = TempPath("written_box_spaced_saved.pdf"), xliff = TempPath("written_box_spaced.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    EXPECT_EQ(test::XliffSources(test::ReadAll(xliff)), units);
    const ParsedRun p = ReplaceBack(in, saved);
    ASSERT_EQ(p.results.size(), 3u) << p.run.results;
    EXPECT_EQ(ChildText(p.results[1], "Found"), "2") << p.run.results;
    EXPECT_EQ(ChildText(p.results[1], "Replaced"), "2") << p.run.results;
    for (const std::string& f : {saved, xliff, in}) std::remove(f.c_str());
  }
}

}  // namespace
}  // namespace written_box_line_ends
}  // namespace kyv::Qestra
