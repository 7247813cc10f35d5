// Gaps a page set up to default tab stops (no stop of the paragraph's own;
// the stops every 1.25 cm from the line's left edge, as a word processor
// sets them): Replace Text keeps the text after such a gap at the next
// stop past where the new text ends, Translate Export writes the gap as
// the tab (one for each stop it passes), and Translate Import sets an
// imported tab there again. A justified line's wide spaces that happen to
// end on a stop stay spaces, and so does a lone gap no other agrees with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace default_stop_gaps {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;
using test::XliffOfUnits;
using test::XliffSources;

// The stops: every 1.25 cm (or half an inch) from the lines' left edge
// at x 72.
constexpr double kLeft = 72;
constexpr double kCentimetres = 72 / 2.54 * 1.25;
constexpr double kHalfInch = 36;
double Stop(int k, double step = kCentimetres) { return kLeft + k * step; }

// Courier 11: every glyph 6.6 points.
constexpr double kPitch = 6.6;

std::string Run(double x, double y, const std::string& text) {
  return "BT /F1 11 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Three lines of a form under a line of its prose (which ends at 276.6),
// set as a word processor sets tabs to its default stops: the text after each gap is drawn on its own at the stop ("Jo
// Smith" ends at 124.8, its "end" at the second stop, 142.87; "York" ends
// at 98.4, short of the first stop, and its two tabs reach the second).
// Below, with `justified`, a justified paragraph whose words stand 18.07
// apart on its first two lines: the first line's second word starts on the
// second stop too.
std::string FormPdf(bool justified, bool lone = false, double step = kCentimetres) {
  std::string content = Run(kLeft, 714, "Please write in capitals below.");
  content += Run(kLeft, 700, "Jo Smith") + Run(Stop(2, step), 700, "end");
  if (!lone) {
    content += Run(kLeft, 686, "York") + Run(Stop(2, step), 686, "end");
    content += Run(kLeft, 672, "Code 123") + Run(Stop(2, step), 672, "end");
  }
  if (justified) {
    // Each line's words spread to end at 258.2, the gaps of a line alike
    // and wider than two spaces.
    const std::vector<std::vector<std::string>> lines = {{"Moreover", "the", "garden", "was"},
                                                         {"planted", "with", "beans", "here"},
                                                         {"sown", "in", "rows", "by", "hand"}};
    double y = 600;
    for (const auto& words : lines) {
      double ink = 0;
      for (const std::string& w : words) ink += kPitch * double(w.size());
      const double gap = (258.2 - kLeft - ink) / double(words.size() - 1);
      double x = kLeft;
      for (const std::string& w : words) {
        content += Run(x, y, w);
        x += kPitch * double(w.size()) + gap;
      }
      y -= 14;
    }
    content += Run(kLeft, y, "The end of it.");
  }
  return OnePagePdf(content, CourierFont());
}

const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text, double near_y) {
  for (const test::WordBox& w : words) {
    if (w.text == text && std::fabs(w.yMin - near_y) < 3) return &w;
  }
  return nullptr;
}

std::string Listed(const std::vector<test::WordBox>& words) {
  std::string out;
  for (const test::WordBox& w : words) out += w.text + " @" + std::to_string(w.xMin) + "," + std::to_string(w.yMin) + "\n";
  return out;
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class DefaultStopGapsTest : public ServerTest {
protected:
  // The page's words as read from the file the commands saved.
  std::vector<test::WordBox> Saved(const std::string& pdf, const std::string& commands, std::string* results) {
    const std::string in = WriteTemp("dstops_in.pdf", pdf);
    const std::string out = TempPath("dstops_out.pdf");
    const ServerRun run =
        ServerTest::Run(Commands(commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    *results = run.results;
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return words;
  }
  // The sources a Translate Export writes for the page.
  std::vector<std::string> Exported(const std::string& pdf) {
    const std::string in = WriteTemp("dstops_exp.pdf", pdf);
    const std::string xlf = TempPath("dstops_exp.xlf");
    const ServerRun run =
        ServerTest::Run(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<std::string> sources = XliffSources(ReadAll(xlf));
    std::remove(in.c_str());
    std::remove(xlf.c_str());
    return sources;
  }
};

// The text after a gap set up to a stop goes to the next stop past where
// the new text ends: the second stop still where the text ends short of
// it, the third where it ends past the second, and two tabs reach two
// stops; so with stops 1.25 cm apart as half an inch apart. The lines the
// edit did not touch keep theirs. Set one word space after the new text,
// "end" left the column the other lines keep.
TEST_F(DefaultStopGapsTest, ReplaceKeepsTheTextAfterTheGapAtTheNextStop) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* name;
    std::string from, to;
    double y;   // the line's
    int end_at;  // the stop its "end" starts at
  };
  const Case cases[] = {
      {"longer, still short of the stop", "Smith", "Smithy", 85, 2},
      {"longer, past the stop", "Smith", "Smith-Jones", 85, 3},
      {"two tabs, the first to the next stop", "York", "Yorkshire", 99, 3},
      {"shorter, to the first stop", "Smith", "S", 85, 1},
      {"the last line", "123", "12345", 113, 2},
  };
  for (const double step : {kCentimetres, kHalfInch}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (step == kHalfInch ? ", half an inch apart" : ", 1.25 cm apart"));
      std::string results;
      const std::vector<test::WordBox> words = Saved(FormPdf(false, false, step), ReplaceCommand(c.from, c.to), &results);
      EXPECT_NE(results.find("<Replaced>1</Replaced>"), std::string::npos) << results;
      EXPECT_EQ(results.find("Overset"), std::string::npos) << results;
      const test::WordBox* end = Word(words, "end", c.y);
      ASSERT_TRUE(end) << Listed(words);
      EXPECT_NEAR(end->xMin, Stop(c.end_at, step), 0.3) << Listed(words);
      // The other lines' "end" stays at the second stop.
      for (const double y : {85.0, 99.0, 113.0}) {
        if (y == c.y) continue;
        const test::WordBox* other = Word(words, "end", y);
        ASSERT_TRUE(other) << Listed(words);
        EXPECT_NEAR(other->xMin, Stop(2, step), 0.3) << Listed(words);
      }
    }
  }
}

// Translate Export writes each such gap as the tab it stands for, one for
// each stop it passes, as it writes a tab the page's text holds; the
// justified paragraph's spaces, as wide and one of them ending on a stop,
// stay spaces. A page with one such gap alone, that no other agrees with,
// keeps it a space.
TEST_F(DefaultStopGapsTest, ExportWritesTheGapsAsTabsAndAJustifiedLinesSpacesAsSpaces) {
  const std::vector<std::string> sources = Exported(FormPdf(true));
  auto has = [&](const std::string& s) { return std::find(sources.begin(), sources.end(), s) != sources.end(); };
  // The form's first two lines read with the prose line over them, as one
  // paragraph parted by line breaks; its last line as one of its own.
  EXPECT_TRUE(has("Please write in capitals below.&#13;Jo Smith&#x0009;end&#13;York&#x0009;&#x0009;end"))
      << ::testing::PrintToString(sources);
  EXPECT_TRUE(has("Code 123&#x0009;end")) << ::testing::PrintToString(sources);
  bool justified = false;
  for (const std::string& s : sources) {
    if (s.find("Moreover") == std::string::npos) continue;
    justified = true;
    EXPECT_EQ(s.find("&#x0009;"), std::string::npos) << s;
    EXPECT_NE(s.find("Moreover the garden was"), std::string::npos) << s;
  }
  EXPECT_TRUE(justified) << ::testing::PrintToString(sources);
  const std::vector<std::string> lone = Exported(FormPdf(false, true));
  EXPECT_EQ(lone, std::vector<std::string>{"Please write in capitals below. Jo Smith end"});
}

// An imported tab goes to the next stop of the page's step past its new
// text; an unchanged import leaves every word where it stood.
TEST_F(DefaultStopGapsTest, ImportSetsTheTabsAtTheStopsAndAnUnchangedOneLeavesThePage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string pdf = FormPdf(false);
  const std::string was_path = WriteTemp("dstops_was.pdf", pdf);
  const std::vector<test::WordBox> was = test::PdfWordBoxes(was_path);
  std::remove(was_path.c_str());
  const std::string source = "Please write in capitals below.&#13;Jo Smith&#9;end&#13;York&#9;&#9;end";
  const std::string last = "Code 123&#9;end";
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "a longer target" : "the target as its source");
    const std::string target =
        changed ? "Please write in capitals below.&#13;Jo Smith Jones&#9;end&#13;North York&#9;&#9;end" : source;
    const std::string xlf = WriteTemp("dstops_imp.xlf", XliffOfUnits({{"p1-1", source, target}, {"p1-2", last, last}}));
    std::string results;
    const std::vector<test::WordBox> words =
        Saved(pdf, "<Command Name=\"Translate Import\"><File>" + xlf + "</File></Command>", &results);
    std::remove(xlf.c_str());
    EXPECT_EQ(results.find("set as spaces"), std::string::npos) << results;
    EXPECT_EQ(results.find("not imported"), std::string::npos) << results;
    const test::WordBox* first = Word(words, "end", 85);
    const test::WordBox* second = Word(words, "end", 99);
    const test::WordBox* third = Word(words, "end", 113);
    ASSERT_TRUE(first && second && third) << Listed(words) << results;
    if (changed) {
      EXPECT_NE(results.find("<Imported>1</Imported>"), std::string::npos) << results;
      // "Jo Smith Jones" ends at 164.4: the third stop; "North York" ends
      // at 138: its two tabs reach the second stop and the third.
      EXPECT_NEAR(first->xMin, Stop(3), 0.3) << Listed(words);
      EXPECT_NEAR(second->xMin, Stop(3), 0.3) << Listed(words);
      EXPECT_NEAR(third->xMin, Stop(2), 0.3) << Listed(words);
    } else {
      ASSERT_EQ(words.size(), was.size()) << Listed(words);
      for (size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(words[k].text, was[k].text);
        EXPECT_NEAR(words[k].xMin, was[k].xMin, 0.05) << words[k].text;
        EXPECT_NEAR(words[k].yMin, was[k].yMin, 0.05) << words[k].text;
      }
    }
  }
}

// A form as a word processor sets one in Times 11 with its default stops
// every 1.25 cm from x 56.8: each row's label, value and "end" drawn on
// their own, the value and "end" at stops. The rows stand 9.5 apart, so
// close that each row's box reaches into the next by its ascent; a gap
// under "Town:" parts the first two rows from the other two. The
// telephone number's "end" stands at the fifth stop, 234.1.
std::string FormRowsPdf() {
  const double stop = 56.8, step = kCentimetres;
  const auto at = [&](int k) { return stop + k * step; };
  struct Row {
    double y;
    const char* label;
    const char* value;
    int value_at, end_at;
  };
  const Row rows[] = {{774.9, "Name:", "John Smith", 2, 4},
                      {765.4, "Town:", "Leeds", 2, 3},
                      {740.4, "Telephone:", "01234 567890", 3, 5},
                      {730.9, "Code:", "LS1", 2, 3}};
  std::string content;
  for (const Row& r : rows) {
    content += Run(stop, r.y, r.label) + Run(at(r.value_at), r.y, r.value) + Run(at(r.end_at), r.y, "end");
  }
  return OnePagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                    "595 842");
}

// Two Replace commands in one job, each lengthening the value of another
// row: the first sends "John Smith-Jones"'s "end" to the fifth stop, the
// column of the telephone number's "end". The page read again for the
// second must not let that "end", reaching into the row below by its
// ascent alone, bound the town's room: "Leeds and Bradford" sends its own
// "end" to the fifth stop too, on its line, nothing overset or shrunk. So
// whichever command comes first.
TEST_F(DefaultStopGapsTest, TwoReplacesInOneJobKeepEachRowsTextAfterTheGapOnItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string name = ReplaceCommand("Smith", "Smith-Jones");
  const std::string town = ReplaceCommand("Leeds", "Leeds and Bradford");
  const double fifth = 56.8 + 5 * kCentimetres;
  for (const bool name_first : {true, false}) {
    SCOPED_TRACE(name_first ? "the name first" : "the town first");
    std::string results;
    const std::vector<test::WordBox> words = Saved(FormRowsPdf(), name_first ? name + town : town + name, &results);
    EXPECT_EQ(results.find("Overset"), std::string::npos) << results;
    EXPECT_EQ(results.find("reduced"), std::string::npos) << results;
    EXPECT_EQ(results.find("Moved"), std::string::npos) << results;
    // Each row's "end" by its top as pdftotext reads it, 842 - y - 7.3.
    const struct {
      double top, x;
    } ends[] = {{59.6, fifth}, {69.1, fifth}, {94.1, 234.1}, {103.6, 56.8 + 3 * kCentimetres}};
    for (const auto& e : ends) {
      const test::WordBox* end = Word(words, "end", e.top);
      ASSERT_TRUE(end) << e.top << "\n" << Listed(words);
      EXPECT_NEAR(end->xMin, e.x, 0.3) << e.top << "\n" << Listed(words);
    }
    const test::WordBox* bradford = Word(words, "Bradford", 69.1);
    ASSERT_TRUE(bradford) << Listed(words);
    EXPECT_LT(bradford->xMax, fifth) << Listed(words);
  }
}

// A table set with default stops every 1.25 cm from x 56.8 in Times 11,
// each cell drawn on its own at a stop; its last row "Total:<tab>5,780.50
// <tab>all items<tab>end" is read as three boxes, the amount in the
// label's.
std::string TotalRowsPdf() {
  const std::vector<std::vector<std::pair<double, std::string>>> rows = {
      {{56.8, "Item"}, {92.3, "Qty"}, {127.7, "Price"}, {163.2, "Note"}},
      {{56.8, "Oil"}, {92.3, "2"}, {127.7, "1,200.00"}, {198.6, "paid"}},
      {{56.8, "Lamps"}, {92.3, "14"}, {127.7, "80.50"}, {163.2, "open"}},
      {{56.8, "Roof"}, {92.3, "1"}, {127.7, "4,500.00"}, {198.6, "due"}},
      {{56.8, "Total:"}, {92.3, "5,780.50"}, {163.2, "all items"}, {234.1, "end"}}};
  std::string content;
  double y = 737.1;
  for (const auto& row : rows) {
    for (const auto& [x, text] : row) content += Run(x, y, text);
    y -= 12.7;
  }
  return OnePagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                    "595 842");
}

// A longer label sends the amount after its tab to the second stop,
// 127.7, where it would run into "all items" at the fifth: the amount
// goes under the row, and the answer says so, naming it and the box
// beside. A shorter label keeps the amount at its stop on the row's line,
// and nothing is said.
TEST_F(DefaultStopGapsTest, ReplaceNamesARowWhoseTextAfterTheTabCannotReachItsStop) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const double row_top = 842 - 686.3 - 7.5;  // the row's top as pdftotext reads it
  for (const bool longer : {true, false}) {
    SCOPED_TRACE(longer ? "Grand total:" : "Sum:");
    std::string results;
    const std::vector<test::WordBox> words =
        Saved(TotalRowsPdf(), ReplaceCommand("Total:", longer ? "Grand total:" : "Sum:"), &results);
    EXPECT_NE(results.find("<Replaced>1</Replaced>"), std::string::npos) << results;
    const bool named = results.find("does not reach its next default stop on the row's line, which the text box at "
                                    "163, 694 holds: \"5,780.50\" is set on a line of its own under the row") !=
                       std::string::npos;
    EXPECT_EQ(named, longer) << results;
    const test::WordBox* amount = nullptr;
    for (const test::WordBox& w : words) {
      if (w.text == "5,780.50") amount = &w;
    }
    ASSERT_TRUE(amount) << Listed(words);
    if (longer) {
      EXPECT_GT(amount->yMin, row_top + 6) << Listed(words);
    } else {
      EXPECT_NEAR(amount->yMin, row_top, 3) << Listed(words);
      EXPECT_NEAR(amount->xMin, 92.3, 0.3) << Listed(words);
    }
  }
}

}  // namespace
}  // namespace default_stop_gaps
}  // namespace kyv::Qestra
