// Blocks of short lines their writer broke (an address, a dateline set
// flush right) keep their lines through an edit and an export: read as
// one paragraph wrapped at its widest line, a shorter first line pulled
// the next line's words up and a longer one wrapped the whole block anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool HaveWordBoxTool() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string Fixed(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The address's lines, 11-point Helvetica from x 86 every 14 points down
// from y 650: each ends short of the widest while the next one's first
// word would have fitted after it ("7" after "Mrs Ellen Carter").
const char* const kAddress[] = {"Mrs Ellen Carter", "7 Orchard Close", "Kennington", "Ashford TN25 4QT"};
constexpr double kAddressLeft = 86, kAddressTop = 650, kLead = 14;

// A letter's page: a wrapped paragraph across the column (72 to 540)
// above the address, the address, a dateline of two lines set flush
// right at 540, and a paragraph below.
std::string LetterPdf() {
  std::string content;
  const char* const above[] = {"Thank you for your letter of the first of the month about the survey of the house",
                               "and its garden, which we have now arranged for the week after next as you asked."};
  double y = 720;
  for (const char* line : above) {
    content += "BT /F1 11 Tf 72 " + Fixed(y) + " Td (" + line + ") Tj ET\n";
    y -= kLead;
  }
  y = kAddressTop;
  for (const char* line : kAddress) {
    content += "BT /F1 11 Tf " + Fixed(kAddressLeft) + " " + Fixed(y) + " Td (" + line + ") Tj ET\n";
    y -= kLead;
  }
  y = 560;
  for (const char* line : {"Ashford, the fourteenth of May", "and revised in the winter"}) {
    content += "BT /F1 11 Tf " + Fixed(540 - HelveticaWidth(line, 11)) + " " + Fixed(y) + " Td (" + line + ") Tj ET\n";
    y -= kLead;
  }
  content += "BT /F1 11 Tf 72 500 Td (Yours sincerely, and with our thanks for your patience in the matter.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

std::vector<std::string> Sources(const std::string& xliff) { return test::XliffSources(xliff); }

std::string Listed(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += "[" + p + "] ";
  return out;
}

std::string Listed(const std::vector<test::WordBox>& words) {
  std::string out;
  for (const test::WordBox& w : words) out += w.text + " @" + Fixed(w.xMin) + "," + Fixed(w.yMin) + "\n";
  return out;
}

const test::WordBox* Find(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

using WritersLineBreaksTest = ServerTest;

// The export keeps each line of the address and of the dateline apart by
// a forced break; the wrapped paragraphs keep their wrap spaces.
TEST_F(WritersLineBreaksTest, AnExportKeepsTheLinesOfAnAddressAndADateline) {
  const std::string in = WriteTemp("writers_breaks.pdf", LetterPdf());
  const std::string xliff = TempPath("writers_breaks.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  const auto has = [&](const std::string& s) {
    for (const std::string& t : sources) {
      if (t == s) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Mrs Ellen Carter&#13;7 Orchard Close&#13;Kennington&#13;Ashford TN25 4QT")) << Listed(sources);
  EXPECT_TRUE(has("Ashford, the fourteenth of May&#13;and revised in the winter")) << Listed(sources);
  EXPECT_TRUE(has("Thank you for your letter of the first of the month about the survey of the house and its garden, "
                  "which we have now arranged for the week after next as you asked."))
      << Listed(sources);
  for (const std::string& f : {in, xliff}) std::remove(f.c_str());
}

// The address's first line replaced shorter or longer: the lines after it
// keep their starts, a longer line grows into the free room beside it on
// its own baseline, and the answer is OK.
TEST_F(WritersLineBreaksTest, AnEditedAddressLineLeavesTheOtherLinesWhereTheyStood) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* to;
    const char* last_word;  // of the new first line
  } cases[] = {{"E. Carter", "Carter"}, {"Mrs Ellen Carter and Mr Thomas Carter", "Thomas"}};
  const std::string in = WriteTemp("writers_breaks_edit.pdf", LetterPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string out = TempPath("writers_breaks_edited.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>Mrs Ellen Carter</Text></From>"
        "<To><Text>" +
            std::string(c.to) + "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out +
            "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("<Status>Warning"), std::string::npos) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    // Every other line's first word where it stood.
    for (const char* word : {"7", "Kennington", "Ashford"}) {
      const test::WordBox* was = Find(before, word);
      const test::WordBox* now = Find(after, word);
      ASSERT_TRUE(was && now) << word << "\n" << Listed(after);
      EXPECT_NEAR(now->xMin, was->xMin, 0.5) << word << "\n" << Listed(after);
      EXPECT_NEAR(now->yMin, was->yMin, 0.5) << word << "\n" << Listed(after);
    }
    // The new first line is one line on the old first baseline.
    const test::WordBox* first = Find(before, "Mrs");
    const test::WordBox* end = Find(after, c.last_word);
    ASSERT_TRUE(first && end) << Listed(after);
    EXPECT_NEAR(end->yMin, first->yMin, 0.5) << Listed(after);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The dateline's first line made shorter keeps the second on its own
// line, still ending at the margin: read as wrapped, "and" rose beside
// "May".
TEST_F(WritersLineBreaksTest, AShorterLineOfAFlushRightDatelineKeepsItsBreak) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("writers_breaks_date.pdf", LetterPdf());
  const std::string out = TempPath("writers_breaks_date_edited.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>fourteenth</Text></From>"
      "<To><Text>14th</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* may = Find(after, "May");
  const test::WordBox* was_and = Find(before, "and");
  const test::WordBox* winter = Find(after, "winter");
  ASSERT_TRUE(may && was_and && winter) << Listed(after);
  // "and" of the dateline: the one on the second line's baseline.
  const test::WordBox* now_and = nullptr;
  for (const test::WordBox& w : after) {
    if (w.text == "and" && std::fabs(w.yMin - winter->yMin) < 0.5) now_and = &w;
  }
  ASSERT_TRUE(now_and) << Listed(after);
  EXPECT_GT(now_and->yMin, may->yMin + 5) << Listed(after);
  EXPECT_NEAR(winter->xMax, 540, 1) << Listed(after);
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A paragraph wrapped at its own narrow measure (about 200 points from
// x 72, nothing beside it up to the margin) with a word replaced by one
// wider than that measure: the word stands whole on a line of its own, in
// the free room past the measure, and reads as one word. Broken at the
// measure, "Grandjunction...workmen" read as two words with 270 points
// free beside it. A word wider than the whole room is broken, and told.
TEST_F(WritersLineBreaksTest, AWordWiderThanTheMeasureStandsWholeWhereItsFrameHasRoom) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  const char* const lines[] = {"The canal was cut by hand between", "1790 and 1796, and the men who dug",
                               "it lived in huts along the line of the", "works, moving on as each mile was done."};
  std::string content;
  double y = 700;
  for (const char* line : lines) {
    content += "BT /F1 11 Tf 72 " + Fixed(y) + " Td (" + line + ") Tj ET\n";
    y -= kLead;
  }
  const std::string in = WriteTemp("writers_wide_word.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string out = TempPath("writers_wide_word_edited.pdf");
  const std::string word = "Grandjunctioncanalandnavigationcompanyworkmen";
  ASSERT_GT(HelveticaWidth(word, 11), 220);
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>canal"
      "</Text></From><To><Text>" +
          word + "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
  const test::WordBox* whole = Find(after, word);
  ASSERT_TRUE(whole) << Listed(after);
  EXPECT_NEAR(whole->xMax - whole->xMin, HelveticaWidth(word, 11), 1) << Listed(after);
  EXPECT_LT(whole->xMax, 540) << Listed(after);
  // The paragraph's other words are all there, none of them broken, and
  // nothing was broken to tell.
  for (const char* w : {"hand", "between", "1796,", "huts", "done."}) EXPECT_TRUE(Find(after, w)) << w << Listed(after);
  EXPECT_EQ(run.results.find("Word broken"), std::string::npos) << run.results;
  // A word wider than all the frame's room is broken between its letters,
  // and the answer says so.
  std::string huge;
  while (HelveticaWidth(huge, 11) < 560) huge += "Grandjunction";
  const ServerRun broken = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>canal"
      "</Text></From><To><Text>" +
          huge + "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(broken.status, 0) << broken.results;
  EXPECT_NE(broken.results.find("<Status>Warning"), std::string::npos) << broken.results;
  EXPECT_NE(broken.results.find("Word broken: a word wider than its line's room on page 1"), std::string::npos)
      << broken.results;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
