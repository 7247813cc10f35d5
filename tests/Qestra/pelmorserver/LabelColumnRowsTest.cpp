// A form's items, each "Line N." at the left, its text after it and its
// later lines under the label, the labels read as a narrow box of their
// own. Set smaller, the first item's paragraph took
// less room, and the second item's text rose off the row of its label
// "Line 2." onto the line above, the label left below it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// The labels in bold (/F2), the items' text in Helvetica (/F1).
std::string ItemsPdf() {
  // Drawn as a form filled in later draws it: the printed labels and
  // last lines first, the items' text after them.
  const std::string content =
      "BT /F2 10 Tf 36 700 Td (Line 1.) Tj ET\n"
      "BT /F1 10 Tf 36 678 Td (return.) Tj ET\n"
      "BT /F2 10 Tf 36 664 Td (Line 2.) Tj ET\n"
      "BT /F1 10 Tf 36 653 Td (return.) Tj ET\n"
      "BT /F1 10 Tf 70 700 Td (Enter your social security number \\(SSN\\). If you are) Tj ET\n"
      "BT /F1 10 Tf 36 689 Td (filing a joint return, enter the SSN shown first on your) Tj ET\n"
      "BT /F1 10 Tf 70 664 Td (Give the number shown second on your) Tj ET\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                        "/F1 5 0 R /F2 6 0 R >> >> >>",
                        test::Stream(content), HelveticaFont(),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"});
}

std::vector<const test::WordBox*> All(const std::vector<test::WordBox>& words, const std::string& text) {
  std::vector<const test::WordBox*> out;
  for (const test::WordBox& w : words) {
    if (w.text == text) out.push_back(&w);
  }
  return out;
}

TEST_F(ServerTest, AnItemBesideItsLabelKeepsItsRowWhenTheItemAboveIsSetSmaller) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("label_rows.pdf", ItemsPdf());
  // The box that holds the first item's text.
  const auto listed = Run(Commands(test::EditPageCommand(), in));
  ASSERT_EQ(listed.status, 0) << listed.results;
  std::string dumps;
  const std::vector<std::string> oids = test::TextBoxOids(listed.results);
  for (const std::string& oid : oids) dumps += "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
  const auto dumped = RunParsed(Commands(test::EditPageCommand() + dumps, in));
  ASSERT_EQ(dumped.run.status, 0) << dumped.run.results;
  std::string oid;
  for (size_t k = 0; k < oids.size() && k + 2 < dumped.results.size() && oid.empty(); ++k) {
    for (const test::BoxWord& w : test::BoxWordsOf(dumped.results[k + 2])) {
      if (w.text == "Enter") oid = oids[k];
    }
  }
  ASSERT_FALSE(oid.empty()) << dumped.run.results;
  const std::string out = TempPath("label_rows_out.pdf");
  const auto run = Run(Commands(test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                    "\" Pos=\"0\" GlyphCount=\"100\"><FontSize>5</FontSize></Command>"
                                    "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  // The second label and its item's first line: each where it stood.
  for (const char* word : {"2.", "Give", "second"}) {
    SCOPED_TRACE(word);
    const std::vector<const test::WordBox*> was = All(before, word), now = All(after, word);
    ASSERT_EQ(was.size(), 1u);
    ASSERT_EQ(now.size(), 1u) << test::PdfText(out);
    EXPECT_NEAR(now[0]->xMin, was[0]->xMin, 0.5) << run.results;
    EXPECT_NEAR(now[0]->yMin, was[0]->yMin, 0.5) << run.results;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
