// A table cell's text box has the room of its cell, not only its text's
// width: a longer text that fits the cell stays one line in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

class CellRoomTest : public ServerTest {};

// A letter page of Helvetica drawing `content`, turned by `rotate`.
std::string TablePagePdf(const std::string& content, int rotate) {
  if (rotate == 0) return OnePagePdf(content, HelveticaFont());
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /Rotate " + std::to_string(rotate) +
                            " /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content), HelveticaFont()});
}

// The rules across every row and down each column's side (`cols`: the
// two columns' sides), when `ruled`, and the first `rows` rows of cells
// in 12-point Helvetica, each row `pitch` under the one before from
// `top`, its text `lift` over the row's foot.
std::string TableContent(double top, double pitch, const double (&cols)[3], int rows, double lift, bool ruled) {
  const char* cells[4][2] = {{"Region", "Sales"}, {"North", "1,204"}, {"South", "2,870"}, {"East", "1,955"}};
  std::string content = "0.5 w\n";
  char op[160];
  if (ruled) {
    for (int row = 0; row <= rows; ++row) {
      std::snprintf(op, sizeof op, "%.2f %.2f m %.2f %.2f l S\n", cols[0] - 0.25, top - row * pitch, cols[2] + 0.25,
                    top - row * pitch);
      content += op;
    }
    for (const double x : cols) {
      std::snprintf(op, sizeof op, "%.2f %.2f m %.2f %.2f l S\n", x, top + 0.25, x, top - rows * pitch - 0.25);
      content += op;
    }
  }
  for (int row = 0; row < rows; ++row) {
    for (int col = 0; col < 2; ++col) {
      std::snprintf(op, sizeof op, "BT /F1 12 Tf 1 0 0 1 %.2f %.2f Tm (%s) Tj ET\n", cols[col] + 5.5,
                    top - (row + 1) * pitch + lift, cells[row][col]);
      content += op;
    }
  }
  return content;
}

// Two columns of four rows, Helvetica 12 on rows 10.4 points apart, as a
// word processor sets a table close: each line's ascent and descent reach
// a little into the rows above and below it. With `ruled`, rules across
// every row and down each column's sides (84.6, 300.6, 516.6); without,
// the same text alone. A paragraph under the table.
std::string CloseTablePdf(bool ruled, int note = 0, int rotate = 0) {
  const double top = 600, pitch = 10.4, cols[] = {84.6, 300.6, 516.6};
  std::string content = TableContent(top, pitch, cols, 4, 2, ruled);
  char op[160];
  std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 90.1 %.2f Tm (Text below the table.) Tj ET\n", top - 4 * pitch - 20);
  content += op;
  // A note in the margin beside the table's first row (1), or a heading
  // in large type across the page over it (2), its line reaching a point
  // into the second row's.
  if (note == 1) {
    std::snprintf(op, sizeof op, "BT /F1 16 Tf 1 0 0 1 430 %.2f Tm (Note) Tj ET\n", top - pitch + 3);
    content += op;
  } else if (note == 2) {
    std::snprintf(op, sizeof op, "BT /F1 40 Tf 1 0 0 1 60 %.2f Tm (A heading across it all) Tj ET\n",
                  top - pitch + 8);
    content += op;
  }
  return TablePagePdf(content, rotate);
}

// The words of the table's rows (from the page's top, as pdftotext
// measures) that start between `x_from` and `x_to`.
std::vector<test::WordBox> WordsAt(const std::string& pdf, double x_from, double x_to) {
  std::vector<test::WordBox> out;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    if (w.xMin >= x_from && w.xMin < x_to && w.yMin > 792 - 600 - 2 && w.yMin < 792 - 600 + 4 * 10.4) out.push_back(w);
  }
  return out;
}

std::string Listed(const std::vector<test::WordBox>& words) {
  std::string out;
  for (const test::WordBox& w : words) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %.1f %.1f %.1f %.1f\n", w.text.c_str(), w.xMin, w.yMin, w.xMax, w.yMax);
    out += line;
  }
  return out;
}

// A cell's word replaced by a text 40 % longer and more that its cell has
// room for stays one line at its size and place, inside its rules (or,
// unruled, short of the page's margin), and the answer has nothing to
// say. The boxes had been made as wide as their words: the rows reaching
// into each other read as text beside the cell, so the cell's room was
// not given, and the new text wrapped over the row below (ruled) or
// grew the row (unruled) with room to spare beside it.
TEST_F(CellRoomTest, ALongerTextThatFitsItsCellStaysOneLineInIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    bool ruled;
    const char* from;
    const char* to;
    double left, right;  // the cell's text must stand between
  } const cases[] = {
      {true, "1,204", "1,204 units", 300.6, 516.6},
      {true, "North", "North, its coast and isles", 84.6, 300.6},
      {false, "1,204", "1,204 units sold", 300.6, 521.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ruled ? "ruled: " : "unruled: ") + c.to);
    const std::string in = WriteTemp("close_table.pdf", CloseTablePdf(c.ruled));
    const std::string out = TempPath("close_table_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        std::string("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                    "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                    "<From><Text>") +
            c.from + "</Text></From><To><Text>" + c.to +
            "</Text></To></Replace></Command>"
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(test::Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> was = WordsAt(in, c.left, c.right), now = WordsAt(out, c.left, c.right);
    ASSERT_EQ(was.size(), 4u) << Listed(was);
    // The replaced cell's words: on its row's line, at its size, within
    // its room; the column's other cells where they were.
    size_t words = 0;
    for (const test::WordBox& w : now) {
      if (w.yMin > was[1].yMin - 1 && w.yMin < was[1].yMin + 1) {
        ++words;
        EXPECT_NEAR(w.yMax - w.yMin, was[1].yMax - was[1].yMin, 0.1) << w.text << "\n" << Listed(now);
        EXPECT_LT(w.xMax, c.right) << w.text << "\n" << Listed(now);
        continue;
      }
      bool kept = false;
      for (const test::WordBox& v : was) {
        kept = kept || (v.text == w.text && std::fabs(v.xMin - w.xMin) < 0.05 && std::fabs(v.yMin - w.yMin) < 0.05);
      }
      EXPECT_TRUE(kept) << w.text << " moved or came in\n" << Listed(now);
    }
    size_t wanted = 1;
    for (const char* p = c.to; *p; ++p) wanted += *p == ' ';
    EXPECT_EQ(words, wanted) << Listed(now);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Longer than its cell can hold on a line, the text keeps within the
// cell: in a ruled table between its sides (set smaller or wrapped in
// it), the answer naming the box and every other word where it was;
// unruled, wrapped short of the next column's text, the rows below moved
// down and said so, every other word in its column.
TEST_F(CellRoomTest, ATextTooLongForItsCellKeepsWithinItAndIsNamed) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    bool ruled;
    const char* from;
    const char* to;
    double left, right;  // the cell's words stand between
    std::vector<std::string> told;
    int note = 0;
  } const cases[] = {
      {true, "1,204", "1,204 units sold in the north during the whole of the last year and more", 300.6, 516.6,
       {"Overset by ", "Font size reduced to "}},
      {true, "North", "North, its coast and the isles of the far northern sea and all beyond them", 84.6, 300.6,
       {"Overset by ", "Font size reduced to "}},
      // Half an em at least clear of the next column's text at 306.1.
      {false, "North", "North, its coast and the isles of the far north", 84.6, 300.1, {"Moved: "}},
      // The last column's cell with a note or a heading standing in its
      // way keeps short of it.
      {false, "1,204", "1,204 units sold in the north", 300.6, 430, {"Moved: ", "Overset by ", "Font size reduced to "},
       1},
      {false, "1,204", "1,204 units sold in the north", 300.6, 400, {"Moved: ", "Overset by ", "Font size reduced to "},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ruled ? "ruled: " : "unruled: ") + c.to);
    const std::string in = WriteTemp("close_table_long.pdf", CloseTablePdf(c.ruled, c.note));
    const std::string out = TempPath("close_table_long_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        std::string("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                    "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                    "<From><Text>") +
            c.from + "</Text></From><To><Text>" + c.to +
            "</Text></To></Replace></Command>"
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_FALSE(test::DetailsStartingWith(r[2], c.told).empty()) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    for (const test::WordBox& w : WordsAt(out, c.left, c.right)) {
      EXPECT_LT(w.xMax, c.right) << w.text << "\n" << Listed(words);
    }
    for (const test::WordBox& v : test::PdfWordBoxes(in)) {
      if (v.text == c.from) continue;
      bool kept = false;
      for (const test::WordBox& w : words) {
        kept = kept || (v.text == w.text && std::fabs(v.xMin - w.xMin) < 0.05 &&
                        (!c.ruled || std::fabs(v.yMin - w.yMin) < 0.05));
      }
      EXPECT_TRUE(kept) << v.text << " moved\n" << Listed(words);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Every cell translated to its text twice ("Sales sales", "1,204 1,204"),
// which each cell has room for on its line: every word stays on its
// cell's line at its size, none prints over another, and nothing is told
// as overset or set smaller. Each box had been held to its word's width,
// so the right column wrapped onto the row below and was set smaller.
TEST_F(CellRoomTest, CellsTranslatedTwiceAsLongStayOnTheirLines) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const bool ruled : {true, false}) {
    SCOPED_TRACE(ruled ? "ruled" : "unruled");
    const std::string in = WriteTemp("close_table_tr.pdf", CloseTablePdf(ruled));
    const std::string out = TempPath("close_table_tr_out.pdf"), xliff = TempPath("close_table_tr.xlf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string units = ReadAll(xliff);
    for (size_t at = 0; (at = units.find("<source>", at)) != std::string::npos;) {
      const size_t end = units.find("</source>", at), target = units.find("<target/>", at);
      if (end == std::string::npos || target == std::string::npos) break;
      const std::string text = units.substr(at + 8, end - at - 8);
      const std::string twice = "<target>" + text + " " + text + "</target>";
      units.replace(target, 9, twice);
      at = target + twice.size();
    }
    std::ofstream(xliff, std::ios::binary) << units;
    const auto [imported, root, r] = RunParsed(Commands(
        "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(imported.status, 0) << imported.results;
    ASSERT_EQ(r.size(), 3u) << imported.results;
    EXPECT_TRUE(test::DetailsStartingWith(r[1], {"Overset by ", "Font size reduced to "}).empty())
        << imported.results;
    const std::vector<test::WordBox> was = WordsAt(in, 0, 600), now = WordsAt(out, 0, 600);
    ASSERT_EQ(was.size(), 8u) << Listed(was);
    EXPECT_EQ(now.size(), 16u) << Listed(now);
    for (const test::WordBox& w : now) {
      bool on_a_line = false;
      for (const test::WordBox& v : was) {
        on_a_line = on_a_line || (std::fabs(v.yMin - w.yMin) < 0.05 && std::fabs(v.yMax - w.yMax) < 0.05 &&
                                  std::fabs(v.xMin - w.xMin) < 150);
      }
      EXPECT_TRUE(on_a_line) << w.text << " left its cell's line\n" << Listed(now);
      for (const test::WordBox& o : now) {
        if (&o == &w) continue;
        const bool meet = std::min(o.xMax, w.xMax) - std::max(o.xMin, w.xMin) > 0.5 &&
                          std::min(o.yMax, w.yMax) - std::max(o.yMin, w.yMin) > 0.5 * (w.yMax - w.yMin);
        EXPECT_FALSE(meet) << w.text << " prints over " << o.text << "\n" << Listed(now);
      }
    }
    for (const std::string& f : {in, out, xliff}) std::remove(f.c_str());
  }
}

// A page of two lines of text over a ruled table that stands past the
// text's right margin (its rules from 318.6 to 606.6, as a table made
// wider than its page's column), rows set close, and "Page 1" centred
// under the text at the page's foot.
std::string TablePastTheMarginPdf() {
  const double top = 500, pitch = 10.4, cols[] = {318.6, 462.6, 606.6};
  std::string content = TableContent(top, pitch, cols, 3, 2, true);
  content +=
      "BT /F1 11 Tf 1 0 0 1 90.1 700 Tm (The committee reviewed the quarterly figures and found that revenue grew "
      "in every) Tj ET\n"
      "BT /F1 11 Tf 1 0 0 1 90.1 686.8 Tm (region except the north, where a late harvest delayed shipments this year "
      "again.) Tj ET\n"
      "BT /F1 11 Tf 1 0 0 1 289.5 40 Tm (Page 1) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// The page number translated longer stays centred where it stood, at its
// size. Cells' boxes, given their room to their rules, had counted in the
// page's text column as far as the table's right rule: its middle moved,
// the number no longer read as centred on it and grew to the right.
TEST_F(CellRoomTest, APageNumberUnderATablePastTheMarginStaysCentred) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("table_past_margin.pdf", TablePastTheMarginPdf());
  const std::string out = TempPath("table_past_margin_out.pdf"), xliff = TempPath("table_past_margin.xlf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string units = ReadAll(xliff);
  const size_t target = units.find("<target/>", units.find("<source>Page 1</source>"));
  ASSERT_NE(target, std::string::npos) << units;
  units.replace(target, 9, "<target>Page 1 page 1</target>");
  std::ofstream(xliff, std::ios::binary) << units;
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  double was_left = 1e9, was_right = -1e9, left = 1e9, right = -1e9, height = 0, was_height = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.yMin < 700) continue;
    was_left = std::min(was_left, w.xMin);
    was_right = std::max(was_right, w.xMax);
    was_height = w.yMax - w.yMin;
  }
  size_t words = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.yMin < 700) continue;
    ++words;
    left = std::min(left, w.xMin);
    right = std::max(right, w.xMax);
    height = w.yMax - w.yMin;
  }
  ASSERT_EQ(words, 4u) << Listed(test::PdfWordBoxes(out));
  EXPECT_NEAR((left + right) / 2, (was_left + was_right) / 2, 1) << Listed(test::PdfWordBoxes(out));
  EXPECT_NEAR(height, was_height, 0.1);
  for (const std::string& f : {in, out, xliff}) std::remove(f.c_str());
}

// A diagram's class box inside the diagram's ruled frame (rules at 74 and
// 538 across, 300 and 700 down), as a modelling tool draws it: a stroked
// box from 131.3 to 239.9 with its title, a separator and one attribute
// line in Helvetica 7 at 134.2. With `neighbour`, a taller label in
// Helvetica 12 at 350 stands to the right, its line reaching 1 point
// into the attribute's; with `framed` false, the class box is not drawn.
std::string DiagramLabelPdf(bool framed, bool neighbour) {
  std::string content =
      "0.5 w\n74 300 m 74 700 l S\n538 300 m 538 700 l S\n74 700 m 538 700 l S\n74 300 m 538 300 l S\n";
  if (framed) content += "131.3 508.6 108.6 47.1 re S\n131.3 535 m 239.9 535 l S\n";
  content +=
      "BT /F1 9 Tf 1 0 0 1 160 542 Tm (PointEvent) Tj ET\n"
      "BT /F1 7 Tf 1 0 0 1 134.2 526.5 Tm (+ atPosition: LR_Position) Tj ET\n";
  if (neighbour) content += "BT /F1 12 Tf 1 0 0 1 350 517.9 Tm (Code List) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// The attribute made longer than its class box can hold on its line
// wraps inside the box (or is named), and stops short of a label that
// stands beside it: it never runs past the box's side or over the
// label. The cell's room had been given up to the diagram's frame,
// because a line reaching only a point into the attribute's did not read
// as text beside it, and the text ran out of its box across the diagram.
TEST_F(CellRoomTest, ALabelInADrawnBoxOrBesideATallerBoxKeepsToItsRoom) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    bool framed, neighbour;
    double right;  // the new words end before
  } const cases[] = {
      {true, true, 239.9},
      {true, false, 239.9},
      {false, true, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.framed ? "framed" : "unframed") + (c.neighbour ? ", beside a label" : ""));
    const std::string in = WriteTemp("diagram_label.pdf", DiagramLabelPdf(c.framed, c.neighbour));
    const std::string out = TempPath("diagram_label_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>LR_Position</Text></From><To><Text>LR_Position or LR_PointExpression or "
        "LR_AbsoluteLinearReference</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    size_t shown = 0;
    for (const test::WordBox& w : words) {
      if (w.xMin < 131 || w.xMin > 400 || w.yMin < 792 - 533) continue;
      if (w.text == "PointEvent" || w.text == "Code" || w.text == "List") continue;
      ++shown;
      EXPECT_LT(w.xMax, c.right) << w.text << "\n" << Listed(words) << run.results;
    }
    const bool told = !test::DetailsStartingWith(r[2], {"Overset by ", "Hidden: "}).empty();
    EXPECT_TRUE(shown == 7 || told) << Listed(words) << run.results;
    for (const test::WordBox& w : words) {
      if (w.text == "Code" || w.text == "List" || w.text == "PointEvent") {
        bool kept = false;
        for (const test::WordBox& v : test::PdfWordBoxes(in)) {
          kept = kept || (v.text == w.text && std::fabs(v.xMin - w.xMin) < 0.05 && std::fabs(v.yMin - w.yMin) < 0.05);
        }
        EXPECT_TRUE(kept) << w.text << " moved\n" << Listed(words);
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Typed past the foot of a ruled cell, the text is held in the cell and
// the lines past its rule are not shown, which the answer says, whether
// the page is upright or turned by /Rotate (its text upright in the page's
// own space). Turned, the hold was measured down the page as shown, where
// the cell's lines follow one another across it: nothing was told.
TEST_F(CellRoomTest, TextTypedPastARuledCellsFootIsNamedOnATurnedPageToo) {
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("close_table_typed.pdf", CloseTablePdf(true, 0, rotate));
    // The cell "North": the third text box the page lists.
    const auto [listed, listed_root, lr] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
    ASSERT_EQ(lr.size(), 2u) << listed.results;
    const std::vector<std::string> oids = test::TextBoxOids(lr[1]);
    ASSERT_GE(oids.size(), 3u) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Insert Text\" OID=\"" + oids[2] +
            "\" Pos=\"5\"><Text>, its coast and the isles of the far northern sea and all beyond them and more"
            "</Text></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> told = test::DetailsStartingWith(r[2], {"Overset by "});
    ASSERT_EQ(told.size(), 1u) << run.results;
    EXPECT_NE(told[0].find("2 lines not shown"), std::string::npos) << told[0];
    EXPECT_EQ(test::ChildText(r[2], "Status"), "Warning");
  }
}

// Two columns of four ruled rows 20 points apart, Helvetica 12 set in the
// middle of each, on a page turned by `rotate` (its text upright in the
// page's own space).
std::string SpacedTablePdf(int rotate) {
  const double top = 600, pitch = 20, cols[] = {84.6, 300.6, 516.6};
  std::string content = TableContent(top, pitch, cols, 4, 5.8, true);
  return TablePagePdf(content, rotate);
}

// The darkest pixel pdftoppm draws (gray, 72 dpi) over the page-space
// rectangle of a 612 x 792 page turned by `rotate`: 255 for none.
int DarkestIn(const test::GrayPage& page, int rotate, double x0, double y0, double x1, double y1) {
  const double w = 612, h = 792;
  int darkest = 255;
  for (double y = y0; y <= y1; y += 0.5) {
    for (double x = x0; x <= x1; x += 0.5) {
      double px = x, py = h - y;
      if (rotate == 90) px = y, py = x;
      if (rotate == 180) px = w - x, py = y;
      if (rotate == 270) px = h - y, py = w - x;
      const int ix = int(px), iy = int(py);
      if (ix < 0 || iy < 0 || ix >= page.width || iy >= page.height) continue;
      darkest = std::min(darkest, int(page.At(ix, iy)));
    }
  }
  return darkest;
}

// A ruled cell made to hold more than its room, on a page upright or
// turned by /Rotate: the lines it holds past its foot are not drawn over
// the rows below, a line whose letters stand inside it (only its box's
// descent reaches past) is drawn whole at the size asked, and the answer
// is upright's on every turn. Turned, the writer took a line's reach past
// the foot down the page as shown, where the cell's lines follow one
// another across it: the held lines printed over the row below while the
// answer said they were not shown, and a line whose ink stood inside was
// taken for held and set smaller.
TEST_F(CellRoomTest, ACellHoldsItsLinesPastItsFootOnATurnedPageAsUpright) {
  if (!test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* name;
    std::string command;  // on the cell "North"
  } const cases[] = {
      {"typed past its foot",
       "<Text>, its coast and the isles of the far northern sea and all beyond them and more</Text>"},
      {"set larger", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string upright_said;
    for (const int rotate : {0, 90, 180, 270}) {
      SCOPED_TRACE(rotate);
      const std::string in = WriteTemp("spaced_table_held.pdf", SpacedTablePdf(rotate));
      const std::string out = TempPath("spaced_table_held_out.pdf");
      const auto [listed, listed_root, lr] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
      ASSERT_EQ(lr.size(), 2u) << listed.results;
      const std::vector<std::string> oids = test::TextBoxOids(lr[1]);
      ASSERT_GE(oids.size(), 3u) << listed.results;
      const std::string edit =
          c.command.empty()
              ? "<Command Name=\"Set Font Size\" OID=\"" + oids[2] + "\" Pos=\"0\" GlyphCount=\"5\"><FontSize>16</FontSize></Command>"
              : "<Command Name=\"Insert Text\" OID=\"" + oids[2] + "\" Pos=\"5\">" + c.command + "</Command>";
      const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + edit +
                                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                     in));
      ASSERT_EQ(r.size(), 4u) << run.results;
      const std::vector<std::string> said = test::DetailsStartingWith(r[2], {""});
      ASSERT_EQ(said.size(), 1u) << run.results;
      if (rotate == 0) {
        upright_said = said[0];
        EXPECT_EQ(said[0].rfind("Overset by ", 0), 0u) << said[0];
      }
      EXPECT_EQ(said[0], upright_said);
      const test::GrayPage page = test::PopplerGrayPage(out);
      ASSERT_GT(page.width, 0);
      // The cell's own row shows its text; the rows "South" and "East"
      // nothing right of their own words.
      const double top = 600, pitch = 20;
      EXPECT_LT(DarkestIn(page, rotate, 91, top - 2 * pitch + 2, 120, top - pitch - 2), 128);
      for (const int row : {2, 3}) {
        EXPECT_EQ(DarkestIn(page, rotate, 130, top - (row + 1) * pitch + 2, 295, top - row * pitch - 2), 255) << row;
      }
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A title of two lines between a rule over it and a double rule under it
// (read as a cell), a heading and a paragraph below, on a page turned by
// `rotate`, its text upright in the page's own space.
std::string RuledTitlePdf(int rotate) {
  std::string content =
      "0.5 w\n72 770 m 540 770 l S\n72 712 m 540 712 l S\n72 709.5 m 540 709.5 l S\n"
      "BT /F1 14 Tf 1 0 0 1 150 748 Tm (STATEMENT OF INSOLVENCY PRACTICE 10) Tj ET\n"
      "BT /F1 14 Tf 1 0 0 1 260 731 Tm (\\(SCOTLAND\\)) Tj ET\n"
      "BT /F1 12 Tf 1 0 0 1 260 690 Tm (PROXY FORMS) Tj ET\n";
  char op[160];
  for (int k = 0; k < 6; ++k) {
    std::snprintf(op, sizeof op,
                  "BT /F1 10 Tf 1 0 0 1 72 %d Tm (This statement of practice is one of a series, line %d.) Tj ET\n",
                  660 - 12 * k, k);
    content += op;
  }
  return TablePagePdf(content, rotate);
}

// The title set twice as large grows its row, and what lies under it goes
// down by as much as upright on every turn of the page: turned, the push
// kept the gap under the title's frame, not under its text as it stood,
// and the heading and the paragraph came to stand some 15 points higher
// than upright.
TEST_F(CellRoomTest, ATitleBetweenRulesSetLargerPushesWhatIsBelowAsUprightOnATurnedPage) {
  std::string upright_said;
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("ruled_title.pdf", RuledTitlePdf(rotate));
    const auto [listed, listed_root, lr] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
    ASSERT_EQ(lr.size(), 2u) << listed.results;
    const std::vector<std::string> oids = test::TextBoxOids(lr[1]);
    ASSERT_GE(oids.size(), 1u) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Set Font Size\" OID=\"" +
            oids[0] + "\" Pos=\"0\" GlyphCount=\"46\"><FontSize>28</FontSize></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> said = test::DetailsStartingWith(r[2], {""});
    ASSERT_EQ(said.size(), 1u) << run.results;
    if (rotate == 0) {
      upright_said = said[0];
      EXPECT_EQ(said[0].rfind("Moved: ", 0), 0u) << said[0];
    }
    EXPECT_EQ(said[0], upright_said);
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
