// A size set on the text of a ruled table's cell that makes it taller
// than the cell: the text is set smaller to fit the cell first, as a
// replacement in the cell is, and the answer says how far; text that would
// not show even at the least size keeps the size asked for, and is named
// as not shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace ruled_cell_size {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// Two rows of two ruled cells, 16 points tall, the columns 160 and 60
// wide; 10-point text, the amount "245.00" in the upper right cell.
std::string RuledTablePage() {
  std::string content = "0.5 w\n";
  for (const char* x : {"40", "200", "260"}) content += std::string(x) + " 468 m " + x + " 500 l S\n";
  for (const char* y : {"468", "484", "500"}) content += std::string("40 ") + y + " m 260 " + y + " l S\n";
  content += "BT /F1 10 Tf 44 488 Td (Oak writing desk) Tj ET\nBT /F1 10 Tf 220 488 Td (245.00) Tj ET\n"
             "BT /F1 10 Tf 44 472 Td (Brass lamp) Tj ET\nBT /F1 10 Tf 225 472 Td (86.50) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "300 600");
}

class RuledCellSizeTest : public ServerTest {};

TEST_F(RuledCellSizeTest, ACellGrownPastItsRulesIsSetSmallerFirst) {
  const struct Case {
    const char* size;
    bool shown;  // fits the cell at the least size
  } cases[] = {{"16", true}, {"40", false}};
  const std::string in = WriteTemp("ruled_cell_size.pdf", RuledTablePage());
  // The amount's box: the one whose text reads "245.00".
  std::string oid;
  for (const std::string& o : test::TextBoxOids(RunEditPage(in).results)) {
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Copy Text\" OID=\"" + o + "\" Pos=\"0\" GlyphCount=\"6\"><OutputRes/></Command>",
        in));
    if (r.size() == 3 && test::ChildText(r[2], "Text") == "245.00") oid = o;
  }
  ASSERT_FALSE(oid.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string out = TempPath("ruled_cell_size_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\"><FontSize>" + c.size + "</FontSize></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    std::string reduced, overset;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
      const std::string text = d->txt;
      if (text.rfind("Font size reduced to ", 0) == 0) reduced = text;
      if (text.rfind("Overset", 0) == 0) overset = text;
    }
    if (c.shown) {
      EXPECT_EQ(reduced.rfind("Font size reduced to 70 % to fit on page 1 in the text box at", 0), 0u)
          << run.results;
      EXPECT_EQ(overset.find("not shown"), std::string::npos) << overset;
    } else {
      EXPECT_EQ(reduced, "");
      EXPECT_NE(overset.find("1 line not shown: \u201C245.00\u201D"), std::string::npos) << run.results;
    }
    // Set at 70 % of the size asked for, or at that size.
    if (test::ToolOnPath("pdftotext")) {
      const double asked = std::stod(c.size);
      bool found = false;
      for (const test::WordBox& w : test::PdfWordBoxes(out)) {
        // Its "245" (the rest may be read apart, past the page's clip) is
        // 1.668 of its size wide in Helvetica.
        if (w.text.rfind("245", 0) != 0) continue;
        found = true;
        EXPECT_NEAR(w.xMin, 220, 0.5);
        EXPECT_GT(w.xMax - w.xMin, 1.668 * (c.shown ? 0.7 : 1.0) * asked - 0.5);
        EXPECT_LT(w.xMax - w.xMin, 3.058 * (c.shown ? 0.7 : 1.0) * asked + 0.5);
      }
      EXPECT_TRUE(found);
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace ruled_cell_size
}  // namespace kyv::Qestra
