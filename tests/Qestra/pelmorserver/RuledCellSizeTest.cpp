// A size set on the text of a ruled table's cell that makes it taller
// than the cell: the text is set smaller to fit the cell first, as a
// replacement in the cell is, and the answer says how far; text that would
// not show even at the least size keeps the size asked for, its row grown
// for it where the page has room under the table, and named as not shown
// where it has none.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// Two rows of two ruled cells, 16 points tall, the columns 160 and 60
// wide; 10-point text, the amount "245.00" in the upper right cell. With
// `full`, lines of text follow the table down to the page's foot, one
// under the other: no room is left under it.
std::string RuledTablePage(bool full = false) {
  std::string content = "0.5 w\n";
  for (const char* x : {"40", "200", "260"}) content += std::string(x) + " 468 m " + x + " 500 l S\n";
  for (const char* y : {"468", "484", "500"}) content += std::string("40 ") + y + " m 260 " + y + " l S\n";
  content += "BT /F1 10 Tf 44 488 Td (Oak writing desk) Tj ET\nBT /F1 10 Tf 220 488 Td (245.00) Tj ET\n"
             "BT /F1 10 Tf 44 472 Td (Brass lamp) Tj ET\nBT /F1 10 Tf 225 472 Td (86.50) Tj ET\n";
  for (int at = 456; full && at > 4; at -= 12) {
    content += "BT /F1 10 Tf 44 " + std::to_string(at) + " Td (More of the page goes on here.) Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont(), "300 600");
}

class RuledCellSizeTest : public ServerTest {
 protected:
  static std::string ReplaceCommand(const std::string& from, const std::string& to) {
    return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  }
  // The OID of the box whose text begins with `begins` once `commands` ran
  // on `in` (each OID tried in a run of its own).
  std::string BoxAfter(const std::string& in, const std::string& commands, const std::string& begins) {
    const std::string listed = Run(Commands(commands + test::EditPageCommand(1), in)).results;
    for (const std::string& o : test::TextBoxOids(listed)) {
      const auto [run, root, r] = RunParsed(Commands(commands + test::EditPageCommand(1) +
                                                         "<Command Name=\"Copy Text\" OID=\"" + o + "\" Pos=\"0\" GlyphCount=\"" +
                                                         std::to_string(begins.size()) + "\"><OutputRes/></Command>",
                                                     in));
      if (!r.empty() && test::ChildText(r.back(), "Text") == begins) return o;
    }
    return "";
  }
};

TEST_F(RuledCellSizeTest, ACellGrownPastItsRulesIsSetSmallerFirst) {
  // What the cell's text does: set smaller into the cell, or (no size
  // fitting it) kept at the size asked, its row grown where the page has
  // room under the table, or held at the cell's foot where it has none.
  enum class Then { Smaller, RowGrows, Held };
  const struct Case {
    const char* size;
    bool full;  // the page full under the table (RuledTablePage)
    Then then;
  } cases[] = {{"16", false, Then::Smaller}, {"40", false, Then::RowGrows}, {"40", true, Then::Held}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + (c.full ? " full page" : ""));
    const std::string in = WriteTemp("ruled_cell_size.pdf", RuledTablePage(c.full));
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
    {
      const bool shown = c.then == Then::Smaller;  // set smaller
      const std::string out = TempPath("ruled_cell_size_out.pdf");
      const auto [run, root, r] = RunParsed(Commands(
          "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
          "<Command Name=\"Set Font Size\" OID=\"" + oid + "\"><FontSize>" + c.size + "</FontSize></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
          in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_EQ(r.size(), 4u) << run.results;
      std::string reduced, overset, moved;
      for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
        const std::string text = d->txt;
        if (text.rfind("Font size reduced to ", 0) == 0) reduced = text;
        if (text.rfind("Overset", 0) == 0) overset = text;
        if (text.rfind("Moved: ", 0) == 0) moved = text;
      }
      switch (c.then) {
        case Then::Smaller:
          EXPECT_EQ(reduced.rfind("Font size reduced to 70 % to fit on page 1 in the text box at", 0), 0u)
              << run.results;
          EXPECT_EQ(overset.find("not shown"), std::string::npos) << overset;
          EXPECT_EQ(moved, "");
          break;
        case Then::RowGrows:
          // The lower row goes down for it, and all of its text shows.
          EXPECT_EQ(reduced, "");
          EXPECT_EQ(overset, "") << run.results;
          EXPECT_NE(moved.find(" below the text box " + oid + " on page 1 moved down by "), std::string::npos)
              << run.results;
          break;
        case Then::Held:
          EXPECT_EQ(reduced, "");
          EXPECT_EQ(moved, "") << run.results;
          EXPECT_NE(overset.find("1 line not shown: \u201C245.00\u201D"), std::string::npos) << run.results;
          break;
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
          EXPECT_GT(w.xMax - w.xMin, 1.668 * (shown ? 0.7 : 1.0) * asked - 0.5);
          EXPECT_LT(w.xMax - w.xMin, 3.058 * (shown ? 0.7 : 1.0) * asked + 0.5);
        }
        EXPECT_TRUE(found);
      }
      // Grown, the lower row stands under the amount: its "86.50" went
      // down by the amount's second line at least.
      if (c.then == Then::RowGrows && test::ToolOnPath("pdftotext")) {
        double before = 0, after = 0;
        for (const test::WordBox& w : test::PdfWordBoxes(in)) {
          if (w.text == "86.50") before = w.yMin;
        }
        for (const test::WordBox& w : test::PdfWordBoxes(out)) {
          if (w.text == "86.50") after = w.yMin;
        }
        EXPECT_GT(after - before, 30) << before << " -> " << after;
      }
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
  }
}

// A sheet's column of region names, 122 points wide, and a column of
// amounts set flush right: rows 15 points tall, their rules across, each
// row's rule between the columns a line of its own, and the table's border
// one stroked rectangle. Each name stands a point in from the border.
std::string BorderedSheetPage() {
  const char* const rows[][2] = {
      {"North East", "1,525.13"}, {"North West", "1,796.56"}, {"London", "1,512.49"}, {"Wales", "555.09"}};
  std::string content = "0.75 w\n39.9 440 194.2 60 re S\n";
  for (int k = 0; k < 4; ++k) {
    const std::string top = std::to_string(500 - 15 * k), foot = std::to_string(485 - 15 * k);
    if (k > 0) content += "40 " + top + " m 234 " + top + " l S\n";
    content += "162 " + foot + " m 162 " + top + " l S\n";
    const std::string y = std::to_string(489 - 15 * k);
    const std::string x = std::to_string(232 - test::HelveticaWidth(rows[k][1], 10));
    content += std::string("BT /F1 10 Tf 41 ") + y + " Td (" + rows[k][0] + ") Tj ET\n";
    content += "BT /F1 10 Tf " + x + " " + y + " Td (" + rows[k][1] + ") Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont(), "300 600");
}

// A longer name in a cell at the table's border wraps at the cell's rule,
// not at the old name's width: one that fits the cell stands on one line
// at its size; one that does not is set smaller to show it whole on that
// line, and the answer says so. Held to the old width, the cell's lines
// were hidden.
TEST_F(RuledCellSizeTest, ACellAtTheTablesBorderWrapsAtItsRule) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct Case {
    const char* text;
    const char* last;  // its last word
    bool smaller;      // set smaller to fit
  } cases[] = {{"Greater London Area", "Area", false}, {"London and the rest of the south east", "east", true}};
  const std::string in = WriteTemp("bordered_sheet.pdf", BorderedSheetPage());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  double foot = 0, height = 0;  // "London"'s, from the page's top
  for (const test::WordBox& w : before) {
    if (w.text == "London") foot = w.yMax, height = w.yMax - w.yMin;
  }
  ASSERT_GT(height, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = TempPath("bordered_sheet_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                    "<From><Text>London</Text></From><To><Text>") + c.text + "</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    std::string reduced, overset;
    for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) {
      const std::string text = d->txt;
      if (text.rfind("Font size reduced to ", 0) == 0) reduced = text;
      if (text.rfind("Overset", 0) == 0) overset = text;
    }
    EXPECT_EQ(overset, "") << run.results;
    if (c.smaller) {
      EXPECT_NE(reduced.find("to fit on page 1 in the text box at 41, "), std::string::npos) << run.results;
    } else {
      EXPECT_EQ(reduced, "") << run.results;
    }
    // Its first and last words on one line, within the cell's rules; at
    // its size, or smaller.
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    const std::string first = std::string(c.text).substr(0, std::string(c.text).find(' '));
    const test::WordBox* a = nullptr;
    const test::WordBox* b = nullptr;
    for (const test::WordBox& w : after) {
      if (!a && w.text == first) a = &w;
      if (w.text == c.last) b = &w;
    }
    ASSERT_TRUE(a && b) << test::PdfText(out);
    EXPECT_NEAR(a->yMax, b->yMax, 0.05);
    EXPECT_LT(b->xMax, 162);
    EXPECT_GT(a->xMin, 40);
    if (c.smaller) {
      EXPECT_LT(b->yMax - b->yMin, height - 1);
    } else {
      EXPECT_NEAR(b->yMax, foot, 0.05);
      EXPECT_NEAR(b->yMax - b->yMin, height, 0.05);
    }
    // The amount beside it stays where it stood.
    for (const test::WordBox& w : after) {
      if (w.text == "1,512.49") {
        EXPECT_NEAR(w.yMax, foot, 0.3);
      }
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A cell's text replaced by a longer one is set smaller to fit the cell;
// replaced back in the same run (a save between or not), the old text fits
// at its own size again and takes it: the cell reads as it did. Kept at
// the smaller size, the page did not come back and the answer said OK. A
// size set on the cell in between is the text's own: the text keeps it.
TEST_F(RuledCellSizeTest, ACellSetSmallerTakesItsSizeBackWithItsText) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("cell_back.pdf", BorderedSheetPage());
  double foot = 0, height = 0, left = 0;  // "London"'s, from the page's top
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "London") foot = w.yMax, height = w.yMax - w.yMin, left = w.xMin;
  }
  ASSERT_GT(height, 0);
  const std::string longer = "London and the rest of the south east";
  const auto replace = ReplaceCommand;
  // The longer text's box, as the replacement leaves it.
  const std::string oid = BoxAfter(in, replace("London", longer), "London and");
  ASSERT_FALSE(oid.empty());
  const std::string mid = TempPath("cell_back_mid.pdf");
  const struct Case {
    const char* what;
    std::string between;  // commands between the two replacements
    double size;          // the size the text ends at, in points (10 its own)
  } cases[] = {
      {"back", "", 10},
      {"saved between", "<Command Name=\"SavePDF\"><File>" + mid + "</File></Command>", 10},
      {"a size set between", test::EditPageCommand(1) + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                 "\" Pos=\"0\" GlyphCount=\"-1\"><FontSize>6</FontSize></Command>",
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = TempPath("cell_back_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(replace("London", longer) + c.between + replace(longer, "London") +
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 4u) << run.results;
    EXPECT_FALSE(test::DetailsStartingWith(r[1], {"Font size reduced to "}).empty()) << run.results;
    // Back at its size, nothing is told of it; at the size set, neither.
    EXPECT_EQ(test::ChildText(r[r.size() - 2], "Status"), "OK") << run.results;
    const test::WordBox* w = nullptr;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    for (const test::WordBox& b : after) {
      if (b.text == "London") w = &b;
    }
    ASSERT_TRUE(w) << test::PdfText(out);
    EXPECT_NEAR(w->yMax - w->yMin, height * c.size / 10, 0.05);
    EXPECT_NEAR(w->xMin, left, 0.05);
    if (c.size == 10) {
      EXPECT_NEAR(w->yMax, foot, 0.05);
    }
    std::remove(out.c_str());
  }
  std::remove(mid.c_str());
  std::remove(in.c_str());
}

// The same through the translation: the cell's text imported longer is
// set smaller to fit; its old text imported back (the page's text as the
// first import left it, back to what it was) takes its size again.
TEST_F(RuledCellSizeTest, ACellImportedLongerAndBackTakesItsSizeBack) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("cell_import.pdf", BorderedSheetPage());
  double height = 0, foot = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "London") foot = w.yMax, height = w.yMax - w.yMin;
  }
  ASSERT_GT(height, 0);
  const std::string xliff = TempPath("cell_import.xlf"), longer_x = TempPath("cell_import_long.xlf"),
                    back_x = TempPath("cell_import_back.xlf"), out = TempPath("cell_import_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string x = ReadAll(xliff), longer = "London and the rest of the south east";
  const size_t src = x.find("<source>London</source>");
  ASSERT_NE(src, std::string::npos) << x;
  const size_t tgt = x.find("<target/>", src);
  ASSERT_NE(tgt, std::string::npos) << x;
  std::string y = x;
  y.replace(tgt, 9, "<target>" + longer + "</target>");
  std::ofstream(longer_x, std::ios::binary) << y;
  y = x;
  y.replace(src, tgt + 9 - src, "<source>" + longer + "</source>\n<target>London</target>");
  std::ofstream(back_x, std::ios::binary) << y;
  const auto [run, root, r] =
      RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + longer_x + "</File></Command>"
                         "<Command Name=\"Translate Import\"><File>" + back_x + "</File></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                         in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_FALSE(test::DetailsStartingWith(r[1], {"Font size reduced to "}).empty()) << run.results;
  EXPECT_EQ(test::ChildText(r[2], "Status"), "OK") << run.results;
  const test::WordBox* w = nullptr;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
  for (const test::WordBox& b : after) {
    if (b.text == "London") w = &b;
  }
  ASSERT_TRUE(w) << test::PdfText(out);
  EXPECT_EQ(test::PdfText(out).find("south east"), std::string::npos);
  EXPECT_NEAR(w->yMax - w->yMin, height, 0.05);
  EXPECT_NEAR(w->yMax, foot, 0.05);
  for (const std::string& f : {xliff, longer_x, back_x, out}) std::remove(f.c_str());
  std::remove(in.c_str());
}

// A size set on a cell's text that a fit had set smaller is the text's
// own: a longer text after it is set smaller from that size, never
// larger, and fits. Fitted from the text's size before the first fit, the
// size set was taken larger first, the fit could not bring it down far
// enough, and a line of the cell was left unseen.
TEST_F(RuledCellSizeTest, ASizeSetOnACellSetSmallerIsItsOwn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("cell_own_size.pdf", BorderedSheetPage());
  double height = 0;  // "London"'s, 10 points
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "London") height = w.yMax - w.yMin;
  }
  ASSERT_GT(height, 0);
  const std::string longer = "London and the rest of the south east";
  const std::string oid = BoxAfter(in, ReplaceCommand("London", longer), "London and");
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("cell_own_size_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      ReplaceCommand("London", longer) + test::EditPageCommand(1) + "<Command Name=\"Set Font Size\" OID=\"" + oid +
          "\" Pos=\"0\" GlyphCount=\"-1\"><FontSize>8</FontSize></Command>" +
          ReplaceCommand("east", "east coast") + "<Command Name=\"SavePDF\"><File>" + out +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 6u) << run.results;
  for (size_t k = 3; k < 5; ++k) {
    EXPECT_TRUE(test::DetailsStartingWith(r[k], {"Overset"}).empty()) << run.results;
  }
  const std::string text = test::PdfText(out);
  EXPECT_NE(text.find("east coast"), std::string::npos) << text;
  bool found = false;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.text != "London" && w.text != "coast") continue;
    found = true;
    EXPECT_LT(w.yMax - w.yMin, height * 0.8 + 0.05) << w.text;
  }
  EXPECT_TRUE(found) << text;
  std::remove(out.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace ruled_cell_size
}  // namespace kyv::Qestra
