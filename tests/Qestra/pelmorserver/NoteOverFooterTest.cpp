// A note under its short rule and the page's running footer below it are
// two boxes: a note made longer wraps at its size and grows up over its
// rule, and the footer (with the page number beside it) keeps its place
// and its size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace note_over_footer {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::OnePagePdf;
using test::PdfWordBoxes;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class NoteOverFooterTest : public ServerTest {};

std::string Text(double x, double y, const std::string& s) {
  char at[64];
  std::snprintf(at, sizeof at, "%.2f %.2f", x, y);
  return std::string("BT /F1 11 Tf ") + at + " Td (" + s + ") Tj ET\n";
}

// A letter page: two body lines at its top; the notes' rule, one note, and
// the footer twenty points under the note with the page's number beside it.
std::string NoteAndFooterPdf() {
  std::string c;
  c += Text(72, 720, "The committee met on Tuesday to review the annual budget and the plans for the");
  c += Text(72, 707.4, "new library wing, and agreed that the repair of the old roof must come first.");
  c += "72 87.5 117 0.5 re f\n";
  c += Text(72, 75, "2 Footnote 2: the treasurer keeps the receipts in the office safe.");
  c += Text(72, 55, "Printed for the committee of the society");
  c += Text(285, 55, "page 2");
  return OnePagePdf(c, HelveticaFont());
}

const WordBox* Find(const std::vector<WordBox>& words, const std::string& text) {
  for (const WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

TEST_F(NoteOverFooterTest, ALongerNoteGrowsUpAndTheFooterKeepsItsPlaceAndSize) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("note_over_footer.pdf", NoteAndFooterPdf());
  const std::vector<WordBox> was = PdfWordBoxes(in);
  const WordBox* printed_was = Find(was, "Printed");
  const WordBox* note_was = Find(was, "Footnote");
  ASSERT_TRUE(printed_was && note_was);
  const WordBox printed_before = *printed_was, note_before = *note_was;

  // The note and the footer are read as two boxes (and the page number a
  // third): the footer's box starts at its own line.
  const std::string listed = Run(Commands(EditPageCommand(), in)).results;
  EXPECT_NE(listed.find("<Point Name=\"TL\" X=\"72\" Y=\"62.898\">"), std::string::npos) << listed;

  const std::string out = TempPath("note_over_footer_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "receipts</Text></From><To><Text>receipts, the invoices and all the bank statements of the past three years "
      "of the society</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Nothing set smaller, nothing hidden.
  for (ezxml_t result : r) {
    for (const std::string& s : Statuses(result)) EXPECT_EQ(s, "OK") << run.results;
  }
  const std::vector<WordBox> now = PdfWordBoxes(out);
  const WordBox* printed = Find(now, "Printed");
  const WordBox* note = Find(now, "Footnote");
  const WordBox* years = Find(now, "years");
  const WordBox* number = Find(now, "page");
  ASSERT_TRUE(printed && note && years && number) << run.results;
  // The footer is where it was, at its size.
  EXPECT_NEAR(printed->yMin, printed_before.yMin, 0.2);
  EXPECT_NEAR(printed->yMax - printed->yMin, printed_before.yMax - printed_before.yMin, 0.2);
  EXPECT_NEAR(printed->xMin, printed_before.xMin, 0.2);
  // The note wraps at its size: its second line over the footer, its first
  // raised by a line.
  EXPECT_NEAR(note->yMax - note->yMin, note_before.yMax - note_before.yMin, 0.2);
  EXPECT_LT(note->yMax, note_before.yMin);
  EXPECT_GT(years->yMin, note->yMax - 1);
  EXPECT_LT(years->yMax, printed->yMin);
  std::remove(out.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace note_over_footer
}  // namespace kyv::Qestra
