// Text set larger that has no room where it stands takes room below it:
// a ruled table's row grows (its rules and the rows under it go down
// across the table, each cell drawn in a clip of its own going with its
// clip), a one-line box pushes the box under it down, and the last line of
// a box that begins over the grown one and runs on under it goes down with
// what lies below. All of the grown text shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace grown_row_moves_below {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// A table of two rows of two cells, 18 points tall, its columns 40..200
// and 200..420, as a converter draws one: each cell's rules bars of their
// own (the cell's top and foot from its left to its right, its left side
// a bar ending where its top begins, the table's right side a bar just
// past its cells) and each cell's text in a clip of its own about the
// cell; a line of text under the table. 10-point Helvetica.
std::string ClippedCellsPage() {
  std::string content;
  const int lefts[] = {40, 200}, rights[] = {200, 420};
  const int tops[] = {500, 482};
  const char* const texts[2][2] = {{"First draft for the board talks", "Kept beside"}, {"Second row", "Other cell"}};
  const auto bar = [](double x, double y, double w, double h) {
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h) + " re f\n";
  };
  for (int r = 0; r < 2; ++r) {
    const int top = tops[r], foot = top - 18;
    for (int c = 0; c < 2; ++c) {
      const int l = lefts[c], w = rights[c] - lefts[c];
      content += bar(l, top - 0.5, w, 0.5) + bar(l, foot - 0.5, w, 0.5) + bar(l - 0.5, foot, 0.5, 18);
      content += "q " + std::to_string(l) + " " + std::to_string(foot) + " " + std::to_string(w) +
                 " 18 re W n BT /F1 10 Tf " + std::to_string(l + 4) + " " + std::to_string(foot + 5) + " Td (" +
                 texts[r][c] + ") Tj ET Q\n";
    }
    content += bar(420, foot - 0.5, 0.5, 18.5);
  }
  content += "BT /F1 10 Tf 40 440 Td (A line under the table.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "460 600");
}

// A heading of one line over a rule, a paragraph of two lines close under
// them.
std::string HeadingOverParagraphPage() {
  return OnePagePdf(
      "BT /F1 12 Tf 40 520 Td (A heading of one line) Tj ET\n0.5 w 40 512 m 300 512 l S\n"
      "BT /F1 10 Tf 40 500 Td (The paragraph under the heading begins here and) Tj ET\n"
      "BT /F1 10 Tf 40 488 Td (runs on to a second line of its own.) Tj ET\n",
      HelveticaFont(), "460 600");
}

// The first word box reading `text` at or past `from` down the page.
const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text, double from = 0) {
  for (const test::WordBox& w : words) {
    if (w.text == text && w.yMin >= from) return &w;
  }
  return nullptr;
}

// The details of a result.
std::vector<std::string> Details(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) out.emplace_back(d->txt ? d->txt : "");
  return out;
}

class GrownRowMovesBelowTest : public ServerTest {
 protected:
  // The OID of the text box whose text begins with `begins`.
  std::string BoxOid(const std::string& in, const std::string& begins) {
    for (const std::string& o : test::TextBoxOids(RunEditPage(in).results)) {
      const auto [run, root, r] = RunParsed(Commands(
          "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
          "<Command Name=\"Copy Text\" OID=\"" + o + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(begins.size()) +
              "\"><OutputRes/></Command>",
          in));
      if (r.size() == 3 && test::ChildText(r[2], "Text") == begins) return o;
    }
    return "";
  }
};

TEST_F(GrownRowMovesBelowTest, ARowOfCellsInClipsOfTheirOwnGrowsAndTheRowBelowGoesDown) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("grown_row_in.pdf", ClippedCellsPage());
  const std::string oid = BoxOid(in, "First draft for the board talks");
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("grown_row_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"31\"><FontSize>20</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<std::string> said = Details(r[2]);
  ASSERT_EQ(said.size(), 1u) << run.results;
  EXPECT_EQ(said[0].rfind("Moved: the text boxes at ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(" below the text box " + oid + " on page 1 moved down by "), std::string::npos) << said[0];
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  // Every word of the cell shows at the size asked, within its column.
  for (const char* word : {"First", "draft", "for", "the", "board", "talks"}) {
    const test::WordBox* w = Word(after, word);
    ASSERT_NE(w, nullptr) << word;
    EXPECT_GT(w->yMax - w->yMin, 17) << word;
    EXPECT_LT(w->xMax, 200) << word;
  }
  // The cell beside stays; the lower row and the line under the table go
  // down together, by the cell's second line at least.
  const test::WordBox *kept = Word(after, "Kept"), *kept_was = Word(before, "Kept");
  ASSERT_TRUE(kept && kept_was);
  EXPECT_NEAR(kept->yMin, kept_was->yMin, 0.5);
  double down = 0;
  for (const char* word : {"Second", "Other", "under"}) {
    const test::WordBox *w = Word(after, word), *was = Word(before, word);
    ASSERT_TRUE(w && was) << word;
    if (down == 0) down = w->yMin - was->yMin;
    EXPECT_NEAR(w->yMin - was->yMin, down, 0.5) << word;
  }
  EXPECT_GT(down, 18);
  // The rule under the first row went down across both columns, the column
  // rules lengthened to it: drawn at the new place, gone from the old one
  // under the cell beside.
  const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
  ASSERT_FALSE(page.pixels.empty());
  const auto dark = [&](int x, int y) {
    if (!page.Inside(x, y)) return false;
    const unsigned c = page.RGB(x, y);
    return ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
  };
  const auto dark_row = [&](int x, double y) {
    for (int dy = -1; dy <= 1; ++dy) {
      if (dark(x, int(std::lround(y)) + dy)) return true;
    }
    return false;
  };
  const double rule_was = 600 - 482 + 0.25, rule_now = rule_was + down;
  for (const int x : {120, 300}) {
    EXPECT_TRUE(dark_row(x, rule_now)) << "rule at x " << x;
    EXPECT_FALSE(dark_row(300, rule_was)) << "old rule beside the cell";
  }
  for (const int x : {39, 199, 420}) EXPECT_TRUE(dark_row(x, (rule_was + rule_now) / 2)) << "column rule at x " << x;
  // The lower row's rules went down with it, the table's outer ones too:
  // its left, middle and right rules run on down its middle as moved.
  for (const int x : {39, 199, 420}) EXPECT_TRUE(dark_row(x, rule_now + 9)) << "lower row's rule at x " << x;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(GrownRowMovesBelowTest, AOneLineBoxSetLargerPushesTheBoxUnderIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("grown_heading_in.pdf", HeadingOverParagraphPage());
  const std::string oid = BoxOid(in, "A heading of one line");
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("grown_heading_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"21\"><FontSize>24</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("print over"), std::string::npos) << run.results;
  bool named = false;
  for (const std::string& d : Details(r[2])) named = named || d.rfind("Moved: ", 0) == 0;
  EXPECT_TRUE(named) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* heading = Word(after, "heading");
  ASSERT_NE(heading, nullptr);
  EXPECT_GT(heading->yMax - heading->yMin, 20);
  // The paragraph went down under the larger heading, clear of it.
  for (const char* word : {"paragraph", "second"}) {
    const test::WordBox *w = Word(after, word), *was = Word(before, word);
    ASSERT_TRUE(w && was) << word;
    EXPECT_GT(w->yMin - was->yMin, 8) << word;
    EXPECT_GE(w->yMin, heading->yMax - 0.5) << word;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A court filing's caption: "Case No.: ..." is a box of one line inside
// the lines of the box that begins over it ("TCI 2 Holdings, LLC, et al."
// and, under the case number, "See Exhibit A ..."), the number beside the
// label a line of its own on the label's baseline. Set twice as large, the
// label shows with the number after it, and the line under it and what
// lies below go down.
TEST_F(GrownRowMovesBelowTest, ALineOfTheBoxAroundGoesDownUnderTheGrownLine) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("pdfbox-PDFBOX-2725-878725.pdf");
  const std::string out = TempPath("grown_caption_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() +
          "<Command Name=\"Set Font Size\" OID=\"A-Bc\" Pos=\"0\" GlyphCount=\"34\"><FontSize>24</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  bool named = false;
  for (const std::string& d : Details(r[2])) {
    named = named || (d.rfind("Moved: the text boxes at ", 0) == 0 && d.find(" below the text box A-Bc on page 1 ") !=
                                                                           std::string::npos);
  }
  EXPECT_TRUE(named) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* grown = Word(after, "Case");
  ASSERT_NE(grown, nullptr);
  EXPECT_GT(grown->yMax - grown->yMin, 20);
  // The number set beside the label on its baseline (a line of its own in
  // the box) goes on after the label set larger, not over it.
  const test::WordBox *label = Word(after, "No.:"), *number = Word(after, "09-13654");
  ASSERT_TRUE(label && number);
  EXPECT_GE(number->xMin, label->xMax) << number->xMin << " under " << label->xMax;
  EXPECT_GT(number->yMax, label->yMin);
  EXPECT_LT(number->yMin, label->yMax);
  EXPECT_EQ(run.results.find("print over"), std::string::npos) << run.results;
  // "See Exhibit A ..." and the line under the caption go down by one
  // amount, under the grown line.
  double down = 0;
  for (const char* word : {"See", "Debtor(s)"}) {
    const test::WordBox *w = Word(after, word), *was = Word(before, word);
    ASSERT_TRUE(w && was) << word;
    if (down == 0) down = w->yMin - was->yMin;
    EXPECT_NEAR(w->yMin - was->yMin, down, 0.5) << word;
    EXPECT_GE(w->yMin, grown->yMax - 1) << word;
  }
  EXPECT_GT(down, 8);
  std::remove(out.c_str());
}


// A table of two rows of two cells as ClippedCellsPage draws it, its
// rules filled bars or stroked lines, with no clips; the cell to grow in
// its last row. With `under`, a line of text under the table.
std::string LastRowPage(bool stroked, bool under) {
  std::string content;
  const int lefts[] = {40, 200}, rights[] = {200, 420};
  const int tops[] = {500, 482};
  const char* const texts[2][2] = {{"Kept above", "Kept beside"}, {"First draft for the board talks", "Other cell"}};
  const auto across = [&](double x, double y, double w) {
    if (stroked) {
      return "0.5 w " + std::to_string(x) + " " + std::to_string(y + 0.25) + " m " + std::to_string(x + w) + " " +
             std::to_string(y + 0.25) + " l S\n";
    }
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " 0.5 re f\n";
  };
  const auto down = [&](double x, double y, double h) {
    if (stroked) {
      return "0.5 w " + std::to_string(x + 0.25) + " " + std::to_string(y) + " m " + std::to_string(x + 0.25) + " " +
             std::to_string(y + h) + " l S\n";
    }
    return std::to_string(x) + " " + std::to_string(y) + " 0.5 " + std::to_string(h) + " re f\n";
  };
  for (int r = 0; r < 2; ++r) {
    const int top = tops[r], foot = top - 18;
    for (int c = 0; c < 2; ++c) {
      const int l = lefts[c], w = rights[c] - lefts[c];
      content += across(l, top - 0.5, w) + across(l, foot - 0.5, w) + down(l - 0.5, foot, 18);
      content += "BT /F1 10 Tf " + std::to_string(l + 4) + " " + std::to_string(foot + 5) + " Td (" + texts[r][c] +
                 ") Tj ET\n";
    }
    content += down(420, foot - 0.5, 18.5);
  }
  if (under) content += "BT /F1 10 Tf 40 400 Td (A line under the table.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "460 600");
}

// The last row grown: its bottom rule goes down by the growth, and every
// rule that bounded its cells (between them and the table's outer sides)
// reaches the new foot, with or without text under the table.
TEST_F(GrownRowMovesBelowTest, ALastRowGrownTakesItsColumnRulesDownToItsNewFoot) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    bool stroked, under;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.stroked ? "stroked" : "bars") + (c.under ? ", text under" : ""));
    const std::string in = WriteTemp("grown_last_row_in.pdf", LastRowPage(c.stroked, c.under));
    const std::string oid = BoxOid(in, "First draft for the board talks");
    ASSERT_FALSE(oid.empty());
    const std::string out = TempPath("grown_last_row_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
            "\" Pos=\"0\" GlyphCount=\"31\"><FontSize>20</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_FALSE(page.pixels.empty());
    const auto dark = [&](int x, int y) {
      if (!page.Inside(x, y)) return false;
      const unsigned px = page.RGB(x, y);
      return ((px >> 16) & 0xFF) < 0x80 && ((px >> 8) & 0xFF) < 0x80 && (px & 0xFF) < 0x80;
    };
    const auto dark_near = [&](int x, int y) { return dark(x - 1, y) || dark(x, y) || dark(x + 1, y); };
    // The bottom rule, found down the blank of the second column from the
    // old foot (600 - 464 as shown).
    const int foot_was = 600 - 464;
    int foot = -1;
    for (int y = foot_was + 3; y < 400 && foot < 0; ++y) {
      if (dark(300, y)) foot = y;
    }
    ASSERT_GT(foot, foot_was + 18) << "the bottom rule went down by the growth";
    EXPECT_TRUE(dark(120, foot) || dark(120, foot + 1) || dark(120, foot - 1)) << "bottom rule under the grown cell";
    EXPECT_FALSE(dark(300, foot_was) || dark(300, foot_was + 1)) << "the old bottom rule is gone";
    // Each rule between and beside the cells runs unbroken from the row's
    // top down to the new foot.
    for (const int x : {40, 200, 420}) {
      int gaps = 0;
      for (int y = 600 - 482 + 2; y < foot - 1; ++y) gaps += dark_near(x, y) ? 0 : 1;
      EXPECT_EQ(gaps, 0) << "column rule at x " << x;
    }
    if (c.under) {
      const test::WordBox* line = Word(test::PdfWordBoxes(out), "under");
      ASSERT_NE(line, nullptr);
      EXPECT_GT(line->yMin, foot);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace grown_row_moves_below
}  // namespace kyv::Qestra
