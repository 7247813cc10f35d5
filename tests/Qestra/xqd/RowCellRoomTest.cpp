// A replace inside a cell of a table row whose cells stand at columns:
// the cell grown or shrunk takes its room from the gap after it, and the
// cells after it keep their columns; read back from the saved page's
// word boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "TextLineSupport.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ServerTest;

// A page of Courier 10 (6 points a character) with the content given.
std::string CourierRowsPdf(const std::string& content) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content), test::CourierFont()});
}

// The word boxes with the text, in page order.
std::vector<test::WordBox> WordsOf(const std::vector<test::WordBox>& words, const std::string& text) {
  std::vector<test::WordBox> out;
  for (const test::WordBox& w : words) {
    if (w.text == text) out.push_back(w);
  }
  return out;
}

std::string Read(const std::vector<test::WordBox>& words) {
  std::string read;
  for (const test::WordBox& w : words) read += w.text + "@" + std::to_string(w.xMin) + "," + std::to_string(w.yMin) + " ";
  return read;
}

struct Replaced {
  test::ParsedRun parsed;
  std::vector<test::WordBox> words;
  std::string details;
};

}  // namespace

class RowCellRoomTest : public ServerTest {
protected:
  // Replace All of `from` by `to` on page 1 of `in`, saved; the saved
  // page's words and the replace's details.
  Replaced ReplaceAndRead(const std::string& in, const std::string& from, const std::string& to, bool whole = false) {
    const std::string saved = test::TempPath("row_cell_room_saved.pdf");
    Replaced out;
    out.parsed = RunParsed(test::Commands(
        "<Command Name='Edit Page'><StartPage>1</StartPage></Command>"
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase>" +
            std::string(whole ? "<WholeWords>1</WholeWords>" : "") + "<From><Text>" + from +
            "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File><NoEdit/></Command>",
        in));
    out.words = test::PdfWordBoxes(saved);
    if (out.parsed.results.size() > 2) {
      for (ezxml_t c = out.parsed.results[2]->child; c; c = c->ordered) {
        if (std::string(c->name) == "Detail") out.details += std::string(c->txt) + "\n";
      }
    }
    std::remove(saved.c_str());
    return out;
  }
};

// Headers over a row of three cells at columns 72, 192 and 312, parted
// by runs of spaces in one text object: the row a line of a paragraph of
// rows, or a paragraph of its own after a line of one space. The middle
// cell grown within its gap keeps every cell at its column; shortened, the
// cells after it stay too (no pull to the left); grown past its gap, it is
// set smaller to fit its column, and said so; grown past what the smallest
// size fits, the cell after it is pushed on and named.
TEST_F(RowCellRoomTest, AGrownCellTakesItsRoomFromTheGapAfterIt) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string head = "(Name                Amount              Date)";
  const std::string row = "(pear                12.50               01/02)";
  enum Outcome { kKept, kSetSmaller, kPushed };
  const struct {
    const char* to;
    Outcome outcome;
  } cases[] = {
      {"12.50 EUR", kKept},
      {"1.5", kKept},
      {"12.50 plus a long note", kSetSmaller},
      {"12.50 plus a much longer note here", kPushed},
  };
  for (const bool blank_line : {false, true}) {
    SCOPED_TRACE(blank_line ? "a row after a line of one space" : "a paragraph of rows");
    const std::string content = "BT /F1 10 Tf 72 720 Td " + head + " Tj " +
                                (blank_line ? std::string("0 -12 Td ( ) Tj ") : std::string()) + "0 -12 Td " + row +
                                " Tj ET\n";
    const std::string in = test::WriteTemp("row_cell_room.pdf", CourierRowsPdf(content));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.to);
      const Replaced r = ReplaceAndRead(in, "12.50", c.to);
      const std::string read = Read(r.words);
      ASSERT_EQ(WordsOf(r.words, "pear").size(), 1u) << read;
      const test::WordBox pear = WordsOf(r.words, "pear")[0];
      const std::vector<test::WordBox> date = WordsOf(r.words, "01/02");
      ASSERT_EQ(date.size(), 1u) << read;
      EXPECT_NEAR(date[0].yMin, pear.yMin, 0.05) << read;  // one line
      // The headers never move.
      for (const auto& [word, x] : {std::pair<const char*, double>{"Name", 72}, {"Amount", 192}, {"Date", 312}}) {
        ASSERT_EQ(WordsOf(r.words, word).size(), 1u) << read;
        EXPECT_NEAR(WordsOf(r.words, word)[0].xMin, x, 0.05) << word << "\n" << read;
      }
      // The grown cell's last word ends a word space (6 points) short of
      // the next column at the least, where that column is kept.
      const std::string last_word = std::string(c.to).substr(std::string(c.to).rfind(' ') + 1);
      const std::vector<test::WordBox> last = WordsOf(r.words, last_word);
      ASSERT_FALSE(last.empty()) << read;
      switch (c.outcome) {
        case kKept:
          EXPECT_NEAR(date[0].xMin, 312, 0.05) << read;
          EXPECT_TRUE(r.details.empty()) << r.details;
          EXPECT_LE(last.back().xMax, 306 + 0.05) << read;
          break;
        case kSetSmaller:
          EXPECT_NEAR(date[0].xMin, 312, 0.05) << read;
          EXPECT_LE(last.back().xMax, 306 + 0.05) << read;
          EXPECT_NE(r.details.find("in a table row: font size reduced to 86 % to fit its cell"), std::string::npos)
              << r.details;
          break;
        case kPushed:
          EXPECT_GT(date[0].xMin, 312 + 1) << read;
          EXPECT_GE(date[0].xMin, last.back().xMax + 5.9) << read;
          EXPECT_NE(r.details.find("\"01/02\""), std::string::npos) << r.details;
          break;
      }
    }
    std::remove(in.c_str());
  }
}

// Four rows of one paragraph, their figures set flush right at 210 by the
// runs of spaces before them: a figure grown to the left takes its room
// from the run before it and keeps its end, the cells after it and the
// rows below stand where they stood (set from the run's start, the grown
// row wrapped its last cell onto the next row's place, under OK).
TEST_F(RowCellRoomTest, AFigureGrownLeftTakesItsRoomFromTheGapBeforeIt) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "BT /F1 10 Tf 72 720 Td (pear              12.50          north) Tj 0 -12 Td "
      "(apple            112.50          south) Tj 0 -12 Td (fig                2.50          east) Tj 0 -12 Td "
      "(plum              42.50          west) Tj ET\n";
  const std::string in = test::WriteTemp("row_figures_right.pdf", CourierRowsPdf(content));
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  // The fig row's figure alone, then every row's: each row after the
  // first edited is read beside rows set cell by cell.
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "one row" : "every row");
    const Replaced r = ReplaceAndRead(in, "2.50", "2,222.50", whole);
    const std::string read = Read(r.words);
    ASSERT_GE(r.parsed.results.size(), 3u);
    EXPECT_EQ(test::ChildText(r.parsed.results[2], "Replaced"), whole ? "1" : "4");
    EXPECT_TRUE(r.details.empty()) << r.details;
    for (const test::WordBox& w : before) {
      SCOPED_TRACE(w.text);
      const bool figure = w.text.find("2.50") != std::string::npos;
      if (whole && w.text != "2.50" && figure) continue;  // not asked
      const std::string text = figure && (!whole || w.text == "2.50")
                                   ? w.text.substr(0, w.text.size() - 4) + "2,222.50" : w.text;
      const std::vector<test::WordBox> now = WordsOf(r.words, text);
      ASSERT_EQ(now.size(), 1u) << read;
      if (figure) {
        EXPECT_NEAR(now[0].xMax, w.xMax, 0.05) << read;  // its end kept
      } else {
        EXPECT_NEAR(now[0].xMin, w.xMin, 0.05) << read;
      }
      EXPECT_NEAR(now[0].yMin, w.yMin, 0.05) << read;
    }
  }
  std::remove(in.c_str());
}

// Two matches in one row, the first one's grown cell giving up the run of
// spaces after it: the second match (after that run) is replaced too, and
// every cell stands at its column.
TEST_F(RowCellRoomTest, EveryMatchOfARowIsReplacedAsItsSpacesGiveWay) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "BT /F1 10 Tf 72 720 Td (Name                Amount              Date) Tj "
      "0 -12 Td ( ) Tj 0 -12 Td (12.50               12.50               01/02) Tj ET\n";
  const std::string in = test::WriteTemp("row_two_matches.pdf", CourierRowsPdf(content));
  const Replaced r = ReplaceAndRead(in, "12.50", "12.50 EUR");
  const std::string read = Read(r.words);
  ASSERT_GE(r.parsed.results.size(), 3u);
  EXPECT_STREQ(test::ChildText(r.parsed.results[2], "Replaced").c_str(), "2") << r.parsed.run.results;
  const std::vector<test::WordBox> amounts = WordsOf(r.words, "12.50"), units = WordsOf(r.words, "EUR");
  ASSERT_EQ(amounts.size(), 2u) << read;
  ASSERT_EQ(units.size(), 2u) << read;
  EXPECT_NEAR(amounts[0].xMin, 72, 0.05) << read;
  EXPECT_NEAR(amounts[1].xMin, 192, 0.05) << read;
  ASSERT_EQ(WordsOf(r.words, "01/02").size(), 1u) << read;
  EXPECT_NEAR(WordsOf(r.words, "01/02")[0].xMin, 312, 0.05) << read;
  EXPECT_TRUE(r.details.empty()) << r.details;
  std::remove(in.c_str());
}

// A form's row of dates under its headers, one paragraph with them, the
// cells parted by runs of spaces: a date grown by a suffix in another face
// (the subset lacks "Q") keeps the row under its headers, and a replace of
// every date of the row makes each replacement, the cells at their
// columns (within a point of where the page set them).
TEST_F(RowCellRoomTest, AFormsDatesStayUnderTheirHeaders) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("pdflib-with_annots.pdf");
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const auto x_of = [](const std::vector<test::WordBox>& words, const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.page == 0 && w.text == text) return w.xMin;
    }
    return -1.0;
  };
  const struct {
    const char* from;
    const char* to;
    const char* replaced;
    std::vector<std::pair<std::string, std::string>> cells;  // the word before, the word after
  } cases[] = {
      {"04/15/12", "04/15/2012 (Q1)", "1", {{"04/15/12", "04/15/2012"}, {"06/15/12", "06/15/12"},
                                             {"09/15/12", "09/15/12"}, {"01/15/13", "01/15/13"}}},
      {"/15/12", "/15/2012", "3", {{"04/15/12", "04/15/2012"}, {"06/15/12", "06/15/2012"},
                                   {"09/15/12", "09/15/2012"}, {"01/15/13", "01/15/13"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const Replaced r = ReplaceAndRead(in, c.from, c.to);
    ASSERT_GE(r.parsed.results.size(), 3u) << r.parsed.run.results;
    EXPECT_STREQ(test::ChildText(r.parsed.results[2], "Replaced").c_str(), c.replaced);
    EXPECT_EQ(r.details.find("table row"), std::string::npos) << r.details;
    double y = -1;
    for (const auto& [was, now] : c.cells) {
      const double x = x_of(before, was);
      ASSERT_GE(x, 0) << was;
      std::vector<test::WordBox> found;
      for (const test::WordBox& w : r.words) {
        if (w.page == 0 && w.text == now) found.push_back(w);
      }
      ASSERT_EQ(found.size(), 1u) << now << "\n" << Read(r.words);
      EXPECT_NEAR(found[0].xMin, x, 1.0) << now;
      if (y < 0) y = found[0].yMin;
      EXPECT_NEAR(found[0].yMin, y, 0.05) << now;  // one line
    }
  }
}

// A tax form's rows of labels, leaders and line numbers: a replace of a
// word in many rows makes every replacement.
TEST_F(RowCellRoomTest, EveryMatchOfAFormsRowsIsReplaced) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("pdflib-with_xfa_fields.pdf");
  size_t lines = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) lines += w.text == "line" && w.page == 0;
  ASSERT_GT(lines, 3u);
  const test::ParsedRun run = RunParsed(test::Commands(
      "<Command Name='Replace Text'><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>line</Text>"
      "</From><To><Text>lineextra</Text></To></Replace></Command>",
      in));
  ASSERT_GE(run.results.size(), 2u) << run.run.results;
  // Page 1's matches at the least, with those of page 2.
  EXPECT_GE(std::stoul(test::ChildText(run.results[1], "Replaced")), lines) << run.run.results;
  EXPECT_EQ(test::ChildText(run.results[1], "Replaced"), test::ChildText(run.results[1], "Found"));
}

}  // namespace kyv::Qestra
