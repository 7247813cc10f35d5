// A box whose growth pushed what lay below it down the page gives the room
// back when a later edit of the same run makes its text shorter again: the
// row of a table that grew shrinks back and the paragraph under the table
// returns to its place. Kept, the row stayed taller and left an empty band
// in the table, under an answer of OK.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace push_taken_back {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;


// A table as a word processor sets one: four rows of three columns, 144
// points wide and about 13 points tall, the head row shaded, 11-point text
// (ruled or not), two lines of text over it and a paragraph of two lines
// just under it.
std::string TablePage(bool ruled) {
  std::string content = "0.1 w\n0.62 0.76 0.9 rg\n";
  for (const char* x : {"84.6", "228.6", "372.6"}) content += std::string(x) + " 667.85 143.95 13.15 re f*\n";
  content += "0 0 0 rg 0 0 0 RG\n";
  const auto rule = [&](double x0, double y0, double x1, double y1) {
    char op[160];
    std::snprintf(op, sizeof op, "q 0.5 w 0 J 1 j %.2f %.2f m %.2f %.2f l S Q\n", x0, y0, x1, y1);
    content += op;
  };
  for (const double y : {680.75, 667.55, 654.45, 641.25, 628.15}) {
    if (ruled) rule(84.35, y, 516.85, y);
  }
  for (const double x : {84.6, 228.6, 372.6, 516.6}) {
    if (ruled) rule(x, 681, x, 627.9);
  }
  const char* cells[4][3] = {{"Plot", "Keeper", "Crop"},
                             {"North one", "Anna Berg", "Potatoes"},
                             {"North two", "Bridget Lane", "Onions"},
                             {"South", "Carl Osman", "Beans"}};
  const double baselines[4] = {670.6, 657.4, 644.3, 631.1};
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) {
      char op[200];
      std::snprintf(op, sizeof op, "BT /F1 11 Tf %.1f %.1f Td (%s) Tj ET\n", 90.1 + 144 * col, baselines[row],
                    cells[row][col]);
      content += op;
    }
  }
  content += "BT /F1 11 Tf 90.1 710.1 Td (Quarterly allotment report for the garden committee. The table) Tj ET\n"
             "BT /F1 11 Tf 90.1 695.6 Td (below lists the plots and their keepers.) Tj ET\n";
  content += "BT /F1 11 Tf 90.1 618 Td (The committee meets again in the autumn to settle the rents and the) Tj ET\n"
             "BT /F1 11 Tf 90.1 603.5 Td (water charge for the coming year.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

constexpr auto Find = test::FindWordBox;

constexpr auto Listed = test::ListedWordBoxes;

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>" + from +
         "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

class PushTakenBackTest : public ServerTest {
 protected:
  // The OID of the box whose text begins with `begins`.
  std::string BoxOf(const std::string& in, const std::string& begins) {
    for (const std::string& o : test::TextBoxOids(RunEditPage(in).results)) {
      const auto [run, root, r] = RunParsed(Commands(
          test::EditPageCommand(1) + "<Command Name=\"Copy Text\" OID=\"" + o + "\" Pos=\"0\" GlyphCount=\"" +
              std::to_string(begins.size()) + "\"><OutputRes/></Command>",
          in));
      if (r.size() == 3 && test::ChildText(r[2], "Text") == begins) return o;
    }
    return "";
  }
};

// Each case grows the last row's right cell (its first edit pushes the
// paragraph under the table down, and says so) and then gives it its text
// back or shorter: the paragraph and the table's rules stand where they
// stood, and the second edit's answer is OK.
TEST_F(PushTakenBackTest, AGrownRowShrinksBackWhenItsTextIsShortenedAgain) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("push_taken_back.pdf", TablePage(false));
  const std::string oid = BoxOf(in, "Carl Osman");
  ASSERT_FALSE(oid.empty());
  const std::string longer = " and his daughter Dora from the old mill by the lane";
  struct Case {
    const char* name;
    std::string grow;
    std::string shrink;
  } const cases[] = {
      {"Replace, then the reverse Replace", ReplaceCommand("Carl Osman", "Carl Osman" + longer),
       ReplaceCommand("Carl Osman" + longer, "Carl Osman")},
      {"Insert Text, then Delete Text of it",
       "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"10\"><Text>" + longer + "</Text></Command>",
       "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"10\" GlyphCount=\"" + std::to_string(longer.size()) +
           "\"/>"},
      {"Replace, then a shorter Replace", ReplaceCommand("Carl Osman", "Carl Osman" + longer),
       ReplaceCommand("Carl Osman" + longer, "C. Osman")},
  };
  const std::vector<WordBox> was = test::PdfWordBoxes(in);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("push_taken_back_out.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(test::EditPageCommand(1) + c.grow + c.shrink + "<Command Name=\"SavePDF\"><File>" + out +
                     "</File></Command>",
                 in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_NE(run.results.find("Moved: "), std::string::npos) << run.results;
    EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<WordBox> now = test::PdfWordBoxes(out);
    for (const char* word : {"committee", "charge", "Plot", "North"}) {
      const WordBox* b = Find(was, word);
      const WordBox* a = Find(now, word);
      ASSERT_NE(b, nullptr) << word << "\n" << Listed(was);
      ASSERT_NE(a, nullptr) << word << "\n" << Listed(now);
      EXPECT_NEAR(a->yMin, b->yMin, 0.05) << word << "\n" << Listed(now);
    }
  }
}

}  // namespace
}  // namespace push_taken_back
}  // namespace kyv::Qestra
