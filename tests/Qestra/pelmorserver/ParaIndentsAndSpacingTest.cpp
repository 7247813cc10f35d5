// A paragraph's new indents and spacing show on the saved page at once:
// Set Para Attribs lays the paragraph out between its new indents, whether
// or not its breaks would change, keeps a justified paragraph to the
// measure its lines were set to, and indents a line alone in a table's
// cell from the cell's left rather than setting it flush against the
// cell's right rule. Space after a box's last paragraph moves what follows
// the box; space a box cannot take is told, not hidden text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ParseResults;
using test::Results;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// Courier 10 (6 points a letter) lines at x 72, 12 points apart.
std::string SetParaLinesPdf(const std::vector<std::pair<float, std::string>>& lines, const std::string& before = "") {
  std::string content = before;
  for (const auto& [y, text] : lines) {
    char place[32];
    std::snprintf(place, sizeof place, "%.1f", double(y));
    content += "BT /F1 10 Tf 72 " + std::string(place) + " Td (" + text + ") Tj ET\n";
  }
  return OnePagePdf(content, CourierFont());
}

// A ragged paragraph of three lines whose breaks a new start does not
// change on their own (each next first word is too long for the line
// before, and the lines end on a blank), then one of two lines.
std::string SetParaRaggedPdf() {
  return SetParaLinesPdf({{700, "Send the cart to the north field and the barrow to the south field as well "},
                   {688, "before the rain comes in tonight, and bring them both back to the yard by "},
                   {676, "midday tomorrow."},
                   {652, "Keep the gate shut at night "},
                   {640, "or the goats get out."}});
}

// A paragraph of three lines justified to x 300 by word spacing, in a box
// as wide as the page's margins; then a short one.
std::string SetParaJustifiedPdf() {
  const char* lines[] = {"Send the cart to the north", "field before the rain comes", "in tonight and bring it back."};
  std::string content;
  for (int k = 0; k < 3; ++k) {
    const std::string text = lines[k];
    int blanks = 0;
    for (char c : text) blanks += c == ' ';
    const double spacing = k < 2 ? (300 - 72 - 6.0 * double(text.size())) / blanks : 0;
    char head[96];
    std::snprintf(head, sizeof head, "BT /F1 10 Tf %.4f Tw 72 %d Td (", spacing, 700 - 12 * k);
    content += head + text + ") Tj ET\n";
  }
  content += "BT /F1 10 Tf 72 652 Td (Keep the gate shut) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// A ruled table of two rows and three columns (rules at x 72, 216, 360 and
// 504), a name alone in each cell, 6 points in from its left rule; with
// `above`, a paragraph of two lines over it, a box of its own.
std::string SetParaCellsPdf(bool above = false) {
  std::string content = "0.5 w\n";
  if (above) {
    content += "BT /F1 10 Tf 72 748 Td (Quarterly report for the garden committee: the table) Tj ET\n"
               "BT /F1 10 Tf 72 736 Td (below lists the plots and their keepers.) Tj ET\n";
  }
  for (int y : {712, 694, 676}) content += "72 " + std::to_string(y) + " m 504 " + std::to_string(y) + " l S\n";
  for (int x : {72, 216, 360, 504}) content += std::to_string(x) + " 676 m " + std::to_string(x) + " 712 l S\n";
  const char* cells[2][3] = {{"Plot", "Keeper", "Crop"}, {"North one", "Anna Berg", "Potatoes"}};
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 3; ++k) {
      content += "BT /F1 10 Tf " + std::to_string(78 + 144 * k) + " " + std::to_string(699 - 18 * r) + " Td (" +
                 cells[r][k] + ") Tj ET\n";
    }
  }
  return OnePagePdf(content, CourierFont());
}

// The words of each line, by their tops, from the left.
std::vector<std::vector<WordBox>> SetParaLines(const std::vector<WordBox>& words) {
  std::map<long, std::vector<WordBox>> by_top;
  for (const WordBox& w : words) by_top[std::lround(w.yMin * 2)].push_back(w);
  std::vector<std::vector<WordBox>> lines;
  for (auto& [top, line] : by_top) {
    std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.xMin < b.xMin; });
    lines.push_back(line);
  }
  return lines;
}

size_t SetParaWordCount(const std::vector<std::vector<WordBox>>& lines, size_t from, size_t to) {
  size_t n = 0;
  for (size_t k = from; k < to && k < lines.size(); ++k) n += lines[k].size();
  return n;
}

class ParaIndentsAndSpacingTest : public ServerTest {
 protected:
  // Edits page 1 of `pdf` with the one command (its box's OID put for
  // %OID%), saves it and reads the saved page's lines; the command's
  // statuses in `statuses`.
  std::vector<std::vector<WordBox>> Edited(const std::string& pdf, const std::string& oid, std::string command,
                                           std::vector<std::string>* statuses, std::string* details = nullptr) {
    for (size_t at = command.find("%OID%"); at != std::string::npos; at = command.find("%OID%")) {
      command.replace(at, 5, oid);
    }
    const std::string out = TempPath("para_indent_out.pdf");
    const auto run = Run(Commands(test::EditPageCommand() + command + "<Command Name=\"SavePDF\"><File>" + out +
                                      "</File></Command>",
                                  pdf));
    EXPECT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    if (results.size() == 4) *statuses = Statuses(results[2]);
    for (ezxml_t d = results.size() == 4 ? ezxml_child(results[2], "Detail") : nullptr; d && details; d = d->next) {
      *details += std::string(d->txt) + "\n";
    }
    const auto lines = SetParaLines(test::PdfWordBoxes(out));
    std::remove(out.c_str());
    return lines;
  }
};

// The paragraph's lines move to their new start limits at once. Its breaks
// would have stood where they were, so the reflow kept the lines where they
// stood: the setting read back, the saved page did not show it.
TEST_F(ParaIndentsAndSpacingTest, AnIndentChangeMovesTheParagraphAtOnce) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* what;
    const char* key;
    double first_at, later_at;  // where the paragraph's first and later lines start after
  } cases[] = {
      {"start indent", "<Key Name='StartIndent' Type='real'>36</Key>", 108, 108},
      {"first-line indent", "<Key Name='TextIndent' Type='real'>24</Key>", 96, 72},
      {"both", "<Key Name='StartIndent' Type='real'>30</Key><Key Name='TextIndent' Type='real'>12</Key>", 114, 102},
  };
  const std::string in = WriteTemp("para_indent_ragged.pdf", SetParaRaggedPdf());
  const auto before = SetParaLines(test::PdfWordBoxes(in));
  ASSERT_EQ(before.size(), 5u);
  const size_t words = SetParaWordCount(before, 0, 3), other_words = SetParaWordCount(before, 3, 5);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> statuses;
    const auto lines = Edited(in, oid,
                              "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>" +
                                  std::string(c.key) + "</Command>",
                              &statuses);
    EXPECT_EQ(statuses, std::vector<std::string>{"OK"});
    ASSERT_GE(lines.size(), 5u);
    // The paragraph is the lines before the second one's two.
    const size_t para = lines.size() - 2;
    EXPECT_EQ(SetParaWordCount(lines, 0, para), words);
    EXPECT_NEAR(lines[0].front().xMin, c.first_at, 0.1) << lines[0].front().text;
    for (size_t k = 1; k < para; ++k) EXPECT_NEAR(lines[k].front().xMin, c.later_at, 0.1) << "line " << k;
    for (size_t k = 0; k < para; ++k) EXPECT_LT(lines[k].back().xMax, 540.5) << lines[k].back().text;
    // The paragraph after it keeps its start.
    EXPECT_EQ(SetParaWordCount(lines, para, lines.size()), other_words);
    for (size_t k = para; k < lines.size(); ++k) EXPECT_NEAR(lines[k].front().xMin, 72, 0.1) << "line " << k;
  }
  std::remove(in.c_str());
}

// A justified paragraph set in keeps the right edge its lines were set to
// (x 300), not its box's, which the box's margins made wider: set to that,
// its lines ran on to x 540, past the text beside and below them.
TEST_F(ParaIndentsAndSpacingTest, AJustifiedParagraphSetInKeepsItsRightEdge) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("para_indent_justified.pdf", SetParaJustifiedPdf());
  const auto before = SetParaLines(test::PdfWordBoxes(in));
  ASSERT_EQ(before.size(), 4u);
  ASSERT_NEAR(before[0].back().xMax, 300, 0.1);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* what;
    const char* keys;
    double start, right;  // where the paragraph's lines start, and where its full lines end
  } cases[] = {
      {"start indent", "<Key Name='StartIndent' Type='real'>36</Key>", 108, 300},
      {"and end indent", "<Key Name='StartIndent' Type='real'>36</Key><Key Name='EndIndent' Type='real'>24</Key>", 108,
       276},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> statuses;
    const auto lines =
        Edited(in, oid, "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>" + std::string(c.keys) +
                            "</Command>",
               &statuses);
    EXPECT_EQ(statuses, std::vector<std::string>{"OK"});
    ASSERT_GE(lines.size(), 4u);
    const size_t para = lines.size() - 1;
    EXPECT_EQ(SetParaWordCount(lines, 0, para), SetParaWordCount(before, 0, 3));
    for (size_t k = 0; k < para; ++k) {
      EXPECT_NEAR(lines[k].front().xMin, c.start, 0.1) << "line " << k;
      EXPECT_LT(lines[k].back().xMax, c.right + 0.5) << "line " << k;
    }
    // Its lines but the last fill the measure.
    for (size_t k = 0; k + 1 < para; ++k) EXPECT_NEAR(lines[k].back().xMax, c.right, 0.5) << "line " << k;
    EXPECT_NEAR(lines[para].front().xMin, 72, 0.1);
  }
  std::remove(in.c_str());
}

// A name alone in a ruled cell is set in from its start by the indent
// asked for. It was set flush against the cell's right rule whatever the
// value, its new start read as a place near the cell's right. One that
// leaves it too little room is told.
TEST_F(ParaIndentsAndSpacingTest, ALineAloneInACellIsIndentedByTheValueAsked) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("para_indent_cells.pdf", SetParaCellsPdf());
  // The cell of "Anna Berg": the fifth text box of the page.
  const auto page = RunEditPage(in);
  const std::vector<std::string> oids = test::TextBoxOids(page.results);
  ASSERT_EQ(oids.size(), 6u) << page.results;
  for (const double indent : {20.0, 60.0}) {
    SCOPED_TRACE(indent);
    std::vector<std::string> statuses;
    char key[96];
    std::snprintf(key, sizeof key, "<Key Name='StartIndent' Type='real'>%g</Key>", indent);
    const auto lines = Edited(in, oids[4],
                              "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>" +
                                  std::string(key) + "</Command>",
                              &statuses);
    EXPECT_EQ(statuses, std::vector<std::string>{"OK"});
    bool found = false;
    for (const auto& line : lines) {
      for (size_t k = 0; k < line.size(); ++k) {
        if (line[k].text != "Anna") continue;
        found = true;
        EXPECT_NEAR(line[k].xMin, 222 + indent, 0.1);
        ASSERT_LT(k + 1, line.size());
        EXPECT_EQ(line[k + 1].text, "Berg");
        // Well short of the rule at 360: not flush against it.
        EXPECT_LT(line[k + 1].xMax, 222 + indent + 54.5);
      }
    }
    EXPECT_TRUE(found);
  }
  // An indent that leaves the name too little of the cell wraps it, and
  // the answer says so.
  std::vector<std::string> statuses;
  std::string details;
  Edited(in, oids[4],
         "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>"
         "<Key Name='StartIndent' Type='real'>100</Key></Command>",
         &statuses, &details);
  EXPECT_NE(details.find("“Anna Berg” no longer fits on one line"), std::string::npos) << details;
  std::remove(in.c_str());
}

// The word's top on the page, or -1 when the page has no such word; its
// count in `count`.
double TopOf(const std::vector<std::vector<WordBox>>& lines, const std::string& word, int* count = nullptr) {
  double top = -1;
  int n = 0;
  for (const auto& line : lines) {
    for (const WordBox& w : line) {
      if (w.text != word) continue;
      if (n++ == 0) top = w.yMin;
    }
  }
  if (count) *count = n;
  return top;
}

// Space after the paragraph that ends its box moves what follows it on the
// page: the table under it goes down by as much. Nothing moved, and the
// answer said OK.
TEST_F(ParaIndentsAndSpacingTest, SpaceAfterTheLastParagraphOfABoxMovesWhatFollows) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("para_space_after_table.pdf", SetParaCellsPdf(true));
  const auto before = SetParaLines(test::PdfWordBoxes(in));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  std::vector<std::string> statuses;
  std::string details;
  const auto after = Edited(in, oid,
                            "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>"
                            "<Key Name='SpaceAfter' Type='real'>20</Key></Command>",
                            &statuses, &details);
  ASSERT_FALSE(statuses.empty());
  // The paragraph stays; the table's words go down 20 points.
  EXPECT_NEAR(TopOf(after, "Quarterly"), TopOf(before, "Quarterly"), 0.05);
  EXPECT_NEAR(TopOf(after, "keepers."), TopOf(before, "keepers."), 0.05);
  for (const char* word : {"Plot", "Keeper", "Anna", "Potatoes"}) {
    EXPECT_NEAR(TopOf(after, word), TopOf(before, word) + 20, 0.1) << word << "\n" << details;
  }
  EXPECT_NE(details.find("moved down by 20.00 points"), std::string::npos) << details;
  std::remove(in.c_str());
}

// Where nothing follows the box's last paragraph, its space after shows
// nowhere, and the answer says so rather than OK alone.
TEST_F(ParaIndentsAndSpacingTest, SpaceAfterThatShowsNowhereIsTold) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("para_space_after_alone.pdf",
                                   SetParaLinesPdf({{700, "Keep the gate shut at night "}, {688, "or the goats get out."}}));
  const auto before = SetParaLines(test::PdfWordBoxes(in));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  std::vector<std::string> statuses;
  std::string details;
  const auto after = Edited(in, oid,
                            "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>"
                            "<Key Name='SpaceAfter' Type='real'>20</Key></Command>",
                            &statuses, &details);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:26"), statuses.end());
  EXPECT_NE(details.find("SpaceAfter shows no space"), std::string::npos) << details;
  EXPECT_NEAR(TopOf(after, "goats"), TopOf(before, "goats"), 0.05);
  std::remove(in.c_str());
}

// Space before a line alone in a ruled cell, which cannot grow, pushed the
// line out of the cell and hid it under a warning of overset text, its
// words still in the page's text below the table. It stays in its cell,
// and the answer says the space was not applied.
TEST_F(ParaIndentsAndSpacingTest, SpaceBeforeABoxsOnlyLineThatCannotGrowKeepsTheLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("para_space_before_cell.pdf", SetParaCellsPdf());
  const auto before = SetParaLines(test::PdfWordBoxes(in));
  const auto page = RunEditPage(in);
  const std::vector<std::string> oids = test::TextBoxOids(page.results);
  ASSERT_EQ(oids.size(), 6u) << page.results;
  std::vector<std::string> statuses;
  std::string details;
  const auto after = Edited(in, oids[4],
                            "<Command Name='Set Para Attribs' OID='%OID%' Pos='0' GlyphCount='1'>"
                            "<Key Name='SpaceBefore' Type='real'>30</Key></Command>",
                            &statuses, &details);
  EXPECT_NE(details.find("SpaceBefore not applied"), std::string::npos) << details;
  EXPECT_EQ(details.find("not shown"), std::string::npos) << details;
  int count = 0;
  EXPECT_NEAR(TopOf(after, "Anna", &count), TopOf(before, "Anna"), 0.05);
  EXPECT_EQ(count, 1);
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
