// A running header over the single paragraph of page-wide text above a
// section of two columns is a box of its own with the body's measure: a
// header made longer wraps at its size and moves the body and the columns
// down a line, named, with the body's text as it was set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace header_apart {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::OnePagePdf;
using test::PdfWordBoxes;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class HeaderApartTest : public ServerTest {};

std::string Text(double x, double y, const std::string& s) {
  char at[64];
  std::snprintf(at, sizeof at, "%.2f %.2f", x, y);
  return std::string("BT /F1 11 Tf ") + at + " Td (" + s + ") Tj ET\n";
}

// The header 22 points over a body paragraph of four lines, two columns
// of six lines under it (the left one's first line indented).
std::string HeaderPdf() {
  const char* const body[] = {"The committee met on Tuesday to review the annual budget and the plans for the",
                              "new library wing, and agreed that the repair of the old roof must come first. The",
                              "members asked for a clear report on heating and lighting costs before the next",
                              "meeting, so that the treasurer can set the figures for the coming year."};
  const char* const left[] = {"The committee met on Tuesday to review", "the annual budget and the plans for the",
                              "new library wing, and agreed that the",   "repair of the old roof must come first.",
                              "Members asked for a clear report on",     "heating and lighting costs before the"};
  const char* const right[] = {"next meeting, so that the treasurer can", "set the figures for the coming year. The",
                               "committee met on Tuesday to review the",  "annual budget and the plans for the new",
                               "library wing, and agreed that the repair", "of the old roof must come first today."};
  std::string c = Text(72, 740, "Garden Society minutes - confidential draft for members");
  for (int k = 0; k < 4; ++k) c += Text(72, 712 - 12.6 * k, body[k]);
  for (int k = 0; k < 6; ++k) c += Text(k ? 72 : 90, 661.6 - 12.6 * k, left[k]);
  for (int k = 0; k < 6; ++k) c += Text(317, 661.6 - 12.6 * k, right[k]);
  return OnePagePdf(c, HelveticaFont());
}

const WordBox* Find(const std::vector<WordBox>& words, const std::string& text, double near_y = -1) {
  for (const WordBox& w : words) {
    if (w.text == text && (near_y < 0 || std::fabs(w.yMin - near_y) < 6)) return &w;
  }
  return nullptr;
}

TEST_F(HeaderApartTest, ALongerHeaderWrapsAndMovesTheBodyAndColumnsDownALine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("header_apart.pdf", HeaderPdf());
  // The header's box is its line across the body's measure; the body's
  // box starts under it.
  const std::string listed = Run(Commands(EditPageCommand(), in)).results;
  EXPECT_NE(listed.find("<Point Name=\"BR\" X=\"540\" Y=\"736.706\">"), std::string::npos) << listed;
  EXPECT_NE(listed.find("<Point Name=\"TL\" X=\"72\" Y=\"719.898\">"), std::string::npos) << listed;

  const std::vector<WordBox> was = PdfWordBoxes(in);
  const WordBox* year_was = Find(was, "year.", 110);
  const WordBox* members_was = Find(was, "Members");
  ASSERT_TRUE(year_was && members_was);
  const WordBox year_before = *year_was, members_before = *members_was;
  const std::string out = TempPath("header_apart_out.pdf");
  const auto run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "confidential</Text></From><To><Text>confidential and not to be shown to anyone outside the committee of "
      "the society</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("moved down by 13.20 points"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("Font size reduced"), std::string::npos) << run.results;
  const std::vector<WordBox> now = PdfWordBoxes(out);
  const WordBox* society = Find(now, "society", 55);
  const WordBox* year = Find(now, "year.", 123);
  const WordBox* members = Find(now, "Members");
  ASSERT_TRUE(society && year && members) << run.results;
  // The header's second line; the body's last word and the left column a
  // line lower, at their size and where they stood across.
  EXPECT_NEAR(society->yMin, 57.3, 0.5);
  EXPECT_NEAR(year->yMin, year_before.yMin + 13.2, 0.3);
  EXPECT_NEAR(year->xMin, year_before.xMin, 0.3);
  EXPECT_NEAR(year->yMax - year->yMin, year_before.yMax - year_before.yMin, 0.2);
  EXPECT_NEAR(members->yMin, members_before.yMin + 13.2, 0.3);
  EXPECT_NEAR(members->xMin, members_before.xMin, 0.3);
  std::remove(out.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace header_apart
}  // namespace kyv::Qestra
