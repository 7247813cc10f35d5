// Blocks of short lines their writer broke (an address, a dateline set
// flush right) keep their lines through an edit and an export: read as
// one paragraph wrapped at its widest line, a shorter first line pulled
// the next line's words up and a longer one wrapped the whole block anew.
#include <gtest/gtest.h>

#include <algorithm>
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

// Lines of 11-point Helvetica from x 72, every 13 points down from y 700,
// or each centred on the page's middle (306).
std::string LinesContent(const std::vector<std::string>& lines, bool centred, double top = 700) {
  std::string content;
  double y = top;
  for (const std::string& line : lines) {
    const double x = centred ? 306 - HelveticaWidth(line, 11) / 2 : 72;
    content += "BT /F1 11 Tf " + Fixed(x) + " " + Fixed(y) + " Td (" + line + ") Tj ET\n";
    y -= 13;
  }
  return content;
}

// The words of a text set greedily to a measure from x 72: each line takes
// words while they fit.
std::vector<std::string> Wrapped(const std::string& text, double measure) {
  std::vector<std::string> lines;
  std::string line, word;
  const auto take = [&]() {
    if (word.empty()) return;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && HelveticaWidth(longer, 11) > measure) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') take();
    else word += c;
  }
  take();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

const test::WordBox* FindOnLine(const std::vector<test::WordBox>& words, const std::string& text, double y_min) {
  for (const test::WordBox& w : words) {
    if (w.text == text && std::fabs(w.yMin - y_min) < 0.5) return &w;
  }
  return nullptr;
}

// Three short paragraphs set with no space between them, each a sentence
// on a line far short of the column; a centred heading over its
// sub-heading. Each next line's first word would have fitted on the line
// before: the export keeps every line end as a forced break, and a longer
// word replaced in the first line leaves the other lines where they stood.
TEST_F(WritersLineBreaksTest, SentencesOneToALineAndACentredHeadingKeepTheirLines) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::string> body = {"Further text of the page, set across the column from its left margin to the",
                                         "right one, so that the column's sides are read from it as they stand."};
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool centred;
    const char* from;
    const char* to;
  } cases[] = {
      {"sentences",
       {"The report was printed in Cairo and Paris.", "Order number 4521 for the shipment of books.",
        "Peace be upon you and good day."},
       false, "Cairo", "Alexandria"},
      {"centred heading", {"MEDICINES CONTROL AGENCY", "Clinical Trials Unit"}, true, "MEDICINES", "MEDICINESmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string joined;
    for (const std::string& l : c.lines) joined += (joined.empty() ? "" : "&#13;") + l;
    const std::string in =
        WriteTemp("writers_sentences.pdf", OnePagePdf(LinesContent(c.lines, c.centred) + LinesContent(body, false, 600) +
                                                          LinesContent({"Yours sincerely,"}, false, 540),
                                                      HelveticaFont()));
    const std::string xliff = TempPath("writers_sentences.xlf");
    const ServerRun exported =
        Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(exported.status, 0) << exported.results;
    const std::vector<std::string> sources = Sources(ReadAll(xliff));
    EXPECT_NE(std::find(sources.begin(), sources.end(), joined), sources.end()) << Listed(sources);
    const std::string out = TempPath("writers_sentences_edited.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
            std::string(c.from) + "</Text></From><To><Text>" + c.to +
            "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("<Status>Warning"), std::string::npos) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    // Each line's first and last words on the line's own baseline.
    for (const std::string& l : c.lines) {
      const std::string first = l.substr(0, l.find(' ')), last = l.substr(l.rfind(' ') + 1);
      const test::WordBox* was = Find(before, first);
      ASSERT_TRUE(was) << first << "\n" << Listed(before);
      EXPECT_TRUE(FindOnLine(after, first == c.from ? c.to : first, was->yMin)) << first << "\n" << Listed(after);
      EXPECT_TRUE(FindOnLine(after, last, was->yMin)) << last << "\n" << Listed(after);
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A letterhead's name in 12-point capitals over its address line in 9
// points, a second column beside them: the next line's first word would
// have fitted, or nearly, and the lines read as wrapped at the name's
// line. A line set at another size opens anew: the export keeps the
// break, and a longer word in the name leaves the address line where it
// stood.
TEST_F(WritersLineBreaksTest, ALineSetAtAnotherSizeKeepsItsBreak) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  std::string content;
  content += "BT /F1 12 Tf 56 760 Td (DEUTSCHES PATENT UND MARKENAMT) Tj ET\n";
  content += "BT /F1 9 Tf 56 746 Td (80297 Munich) Tj ET\n";
  content += "BT /F1 9 Tf 360 760 Td (Office Jena) Tj ET\n";
  content += "BT /F1 9 Tf 360 748 Td (07738 Jena) Tj ET\n";
  content += LinesContent({"Further text of the page, set across the column from its left margin to the",
                           "right one, so that the column's sides are read from it as they stand."},
                          false, 600);
  const std::string in = WriteTemp("writers_sizes.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string xliff = TempPath("writers_sizes.xlf");
  const ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  bool kept = false;
  // The address line in a style run of its own, after the break.
  for (const std::string& t : sources) {
    const size_t at = t.find("MARKENAMT&#13;");
    kept = kept || (at != std::string::npos && t.find("80297 Munich", at) != std::string::npos);
  }
  EXPECT_TRUE(kept) << Listed(sources);
  const std::string out = TempPath("writers_sizes_edited.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>DEUTSCHES"
      "</Text></From><To><Text>DEUTSCHESdeu</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* name = Find(before, "DEUTSCHES");
  const test::WordBox* street = Find(before, "80297");
  ASSERT_TRUE(name && street) << Listed(before);
  EXPECT_TRUE(FindOnLine(after, "MARKENAMT", name->yMin)) << Listed(after);
  const test::WordBox* now = Find(after, "80297");
  ASSERT_TRUE(now) << Listed(after);
  EXPECT_NEAR(now->xMin, street->xMin, 0.5) << Listed(after);
  EXPECT_NEAR(now->yMin, street->yMin, 0.5) << Listed(after);
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// Soft-wrapped text keeps its reading: a ragged paragraph set greedily to
// the column (72 to 540), some of its lines ending on a sentence before
// a capital, and a long centred title wrapped at the column, are each one
// paragraph whose line ends are wrap spaces, not forced breaks.
TEST_F(WritersLineBreaksTest, TextWrappedWhereTheNextWordDidNotFitStaysOneParagraph) {
  const std::string ragged =
      "Our survey of the house began in the cellar. Damp had risen through the old brick floor over many years. "
      "The beams above it were sound. We measured every room on the ground floor and the first floor. Each window "
      "was checked for rot and for the state of its glass. The roof was seen from the garden and from the attic.";
  const std::string title =
      "A Survey of the Old House at the End of Orchard Close with Notes on its Cellar, Garden and Roof";
  const std::vector<std::string> ragged_lines = Wrapped(ragged, 468), title_lines = Wrapped(title, 468);
  ASSERT_GE(ragged_lines.size(), 3u);
  ASSERT_EQ(title_lines.size(), 2u);
  const std::string in = WriteTemp("writers_wrapped.pdf", OnePagePdf(LinesContent(title_lines, true, 720) +
                                                                         LinesContent(ragged_lines, false, 680) +
                                                                         LinesContent({"Yours sincerely,"}, false, 580),
                                                                     HelveticaFont()));
  const std::string xliff = TempPath("writers_wrapped.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  EXPECT_NE(std::find(sources.begin(), sources.end(), ragged), sources.end()) << Listed(sources);
  EXPECT_NE(std::find(sources.begin(), sources.end(), title), sources.end()) << Listed(sources);
  for (const std::string& f : {in, xliff}) std::remove(f.c_str());
}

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
