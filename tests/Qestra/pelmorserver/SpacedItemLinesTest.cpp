// Numbered items whose wrapped lines a word processor pushed in with
// spaces, under the item's text, inside a ruled table cell: each item is
// one paragraph for a translation, reads one space where its lines meet,
// and comes back from its number with its lines hanging under its text;
// set smaller to fit, it leaves the footer under the cell as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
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

namespace spaced_items {

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

struct Item {
  const char* number;
  std::vector<const char*> lines;  // the first, then the wrapped ones
};

// The items' numbers stand at kNumberLeft; "1. " in 10-point Helvetica is
// as wide as four spaces, so each wrapped line's ink starts where the
// item's text does.
constexpr double kNumberLeft = 167.7, kCellRight = 682.1;
// Where the text after "1. " starts: four spaces in.
constexpr double kTextLeft = kNumberLeft + 4 * 2.78;

const std::vector<Item> kItems = {
    {"1.", {"To assess the effect of sixteen weeks of the study drug on plasma concentrations of",
            "CXCL10, sCD163, IL-6, sTNFR1 and 2, hs-CRP, sCD26 and the other markers of inflammation there."}},
    {"2.", {"To assess the effect of sixteen weeks of the study drug on the percentages of",
            "CD4 and CD8 cells carrying the activation markers, and of their subpopulations in the blood."}},
    // Its last line a word closed by a full stop: text, not the next label.
    {"3.", {"To assess the effect of sixteen weeks of the study drug on the percentages of",
            "classical, intermediate and non-classical monocyte subpopulations in the blood of those on",
            "ART."}},
};

// Above the items, in their cell, a one-line objective: its label at
// kLabelLeft, its text at the number's column. Under the cell, a footer
// across the page, its text at the left and the page's number at the right.
constexpr double kLabelLeft = 123.3, kFooterLeft = 9.3, kFooterBase = 314;
constexpr const char* kFooter = "Report Date: 5/2/2016 3:06:17 PM";

// With `turned_back`, the page is the landscape page's portrait twin that
// /Rotate 90 shows so, its content turned back by a matrix.
std::string ItemsPdf(bool neighbours = false, int rotate = 0, bool turned_back = false);

std::string ItemsPdf(bool neighbours, int rotate, bool turned_back) {
  const double top = neighbours ? 460 : 440, bottom = neighbours ? 328 : 300;
  std::string content = "0 G 0.5 w\n";
  if (neighbours) {
    content += "BT /F1 10 Tf " + Num(kLabelLeft) + " 448 Td (Primary:) Tj ET\n";
    content += "BT /F1 10 Tf " + Num(kNumberLeft) +
               " 448 Td (To assess the effect of sixteen weeks of the study drug on plasma sCD14 concentrations.) Tj ET\n";
    content += "BT /F1 10 Tf " + Num(kFooterLeft) + " " + Num(kFooterBase) + " Td (" + kFooter + ") Tj ET\n";
    content += "BT /F1 10 Tf 512.3 " + Num(kFooterBase) + " Td (Page 1 of 3) Tj ET\n";
  }
  for (double y : {top, bottom}) content += "109 " + Num(y) + " m " + Num(kCellRight + 1) + " " + Num(y) + " l S\n";
  for (double x : {109.0, kCellRight + 1}) {
    content += Num(x) + " " + Num(top) + " m " + Num(x) + " " + Num(bottom) + " l S\n";
  }
  double y = 425;
  for (const Item& item : kItems) {
    for (size_t k = 0; k < item.lines.size(); ++k, y -= 11.5) {
      const std::string text =
          k == 0 ? std::string(item.number) + " " + item.lines[k] + " " : std::string("    ") + item.lines[k];
      content += "BT /F1 10 Tf " + Num(kNumberLeft) + " " + Num(y) + " Td (" + text + ") Tj ET\n";
    }
    y -= 11.5;
  }
  if (rotate == 0) return OnePagePdf(content, HelveticaFont(), "792 612");
  if (turned_back) content = "q 0 1 -1 0 612 0 cm\n" + content + "Q\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                            std::string(turned_back ? "612 792" : "792 612") + "] /Rotate " + std::to_string(rotate) +
                            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content), HelveticaFont()});
}

std::string Joined(const Item& item) {
  std::string out = std::string(item.number) + " " + item.lines[0];
  for (size_t k = 1; k < item.lines.size(); ++k) out += std::string(" ") + item.lines[k];
  return out;
}

// The unit's text, the blanks at its end trimmed: inside it, the words
// of two lines meet at one space.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The first word of each line the words make, left to right, top down.
std::vector<test::WordBox> LineStarts(const std::vector<test::WordBox>& words) {
  std::vector<test::WordBox> out;
  for (const test::WordBox& w : words) {
    if (!out.empty() && std::fabs(out.back().yMin - w.yMin) < 2) {
      if (w.xMin < out.back().xMin) out.back() = w;
      continue;
    }
    out.push_back(w);
  }
  return out;
}

// Each unit's target its source with about a third more of its own words
// after it, as a translation runs longer.
std::string ThirdLongerTargets(std::string x) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", at);
    if (open_end == std::string::npos || end == std::string::npos || target == std::string::npos) break;
    std::string body = x.substr(open_end + 1, end - open_end - 1);
    while (!body.empty() && body.back() == ' ') body.pop_back();
    std::vector<std::string> words;
    for (size_t from = 0; from < body.size();) {
      const size_t space = std::min(body.find(' ', from), body.size());
      if (space > from) words.push_back(body.substr(from, space - from));
      from = space + 1;
    }
    std::string more;
    // From its middle on: a number or a label opening it stays its only one.
    for (size_t k = words.size() / 2; !words.empty() && more.size() < body.size() / 3; ++k) {
      more += " " + words[k % words.size()];
    }
    const std::string filled = body + more;
    x.replace(target, 9, "<target>" + filled + "</target>");
    at = target + filled.size();
  }
  return x;
}

std::string Bracketed(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += "[" + p + "] ";
  return out;
}

std::string Words(const std::vector<test::WordBox>& words) {
  std::string out;
  for (const test::WordBox& w : words) out += w.text + " @" + Num(w.xMin) + "," + Num(w.yMin) + "\n";
  return out;
}

// Items typed line by line into a ruled cell: each line its author
// ended goes on in a line pushed in by four spaces under the item's text
// (kHandText), the lines the page wrapped between them set from the
// cell's start. The cell's foot stands just under the last item.
constexpr double kHandLeft = 168.9, kHandText = kHandLeft + 4 * 2.78, kHandRight = 440;

std::string HandItemsPdf(const std::vector<std::vector<const char*>>& items) {
  std::string text;
  double y = 485;
  for (const auto& item : items) {
    for (const char* line : item) {
      text += "BT /F1 10 Tf " + Num(kHandLeft) + " " + Num(y) + " Td (" + line + ") Tj ET\n";
      y -= 11.5;
    }
    y -= 11.5;
  }
  const double top = 500, bottom = y + 20;
  std::string content = "0 G 0.5 w\n";
  for (double at : {top, bottom}) content += "160 " + Num(at) + " m " + Num(kHandRight) + " " + Num(at) + " l S\n";
  for (double x : {160.0, kHandRight}) content += Num(x) + " " + Num(top) + " m " + Num(x) + " " + Num(bottom) + " l S\n";
  return OnePagePdf(content + text, HelveticaFont());
}

// The words of each line, top down.
std::vector<std::vector<test::WordBox>> Rows(const std::vector<test::WordBox>& words) {
  std::vector<std::vector<test::WordBox>> rows;
  for (const test::WordBox& w : words) {
    if (rows.empty() || std::fabs(rows.back().front().yMin - w.yMin) >= 2) rows.emplace_back();
    rows.back().push_back(w);
  }
  return rows;
}

}  // namespace spaced_items

class SpacedItemLinesTest : public ServerTest {};

TEST_F(SpacedItemLinesTest, EachItemIsOneUnitAndComesBackFromItsNumber) {
  using namespace spaced_items;
  const std::string in = WriteTemp("spaced_items.pdf", ItemsPdf(true));
  const std::string xliff = TempPath("spaced_items.xlf"), told = TempPath("spaced_items_told.xlf");
  const std::string out = TempPath("spaced_items_out.pdf");
  const ServerRun exported =
      Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  const std::string x = ReadAll(xliff);
  std::vector<std::string> sources;
  for (const std::string& s : test::XliffSources(x)) sources.push_back(Trimmed(s));
  std::vector<std::string> want;
  for (const Item& item : kItems) {
    EXPECT_EQ(std::count(sources.begin(), sources.end(), Joined(item)), 1) << Bracketed(sources);
  }

  WriteTemp("spaced_items_told.xlf", ThirdLongerTargets(x));
  const ServerRun imported = Run(Commands("<Command Name=\"Translate Import\"><File>" + told +
                                              "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                              "</File></Command>",
                                          in));
  ASSERT_EQ(imported.status, 0) << imported.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  for (const Item& item : kItems) {
    SCOPED_TRACE(item.number);
    int found = 0;
    for (size_t k = 0; k < words.size(); ++k) {
      if (words[k].text != item.number) continue;
      ++found;
      // The number where it stood, its text straight after it.
      EXPECT_NEAR(words[k].xMin, kNumberLeft, 0.5) << Words(words);
      ASSERT_LT(k + 1, words.size());
      EXPECT_EQ(words[k + 1].text.rfind("To", 0), 0u) << Words(words);
      EXPECT_LT(words[k + 1].xMin - words[k].xMax, 5) << Words(words);
    }
    EXPECT_EQ(found, 1) << Words(words);
  }
  // Every wrapped line hangs under its item's text, not under its number.
  // The objective above them keeps its label's place: set smaller with
  // the items, it is no line flush with the cell's end. The footer under
  // the cell keeps its size, the room beside it as free as before.
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
  double footer_height = 0;
  for (const test::WordBox& w : was) {
    if (w.text == "Report") footer_height = w.yMax - w.yMin;
  }
  ASSERT_GT(footer_height, 0);
  int labels = 0, footers = 0;
  for (const test::WordBox& w : LineStarts(words)) {
    if (w.text == "Primary:") {
      ++labels;
      EXPECT_NEAR(w.xMin, kLabelLeft, 0.5) << Words(words);
    } else if (w.text == "Report") {
      ++footers;
      EXPECT_NEAR(w.xMin, kFooterLeft, 0.5) << Words(words);
      EXPECT_NEAR(w.yMax - w.yMin, footer_height, 0.05) << Words(words);
    } else if (!(w.text.size() == 2 && w.text[1] == '.') && w.xMin > kLabelLeft) {
      EXPECT_NEAR(w.xMin, kTextLeft, 0.6) << w.text << "\n" << Words(words);
    }
  }
  EXPECT_EQ(labels, 1) << Words(words);
  EXPECT_EQ(footers, 1) << Words(words);
  for (const std::string& f : {in, xliff, told, out}) std::remove(f.c_str());
}

// A page turned by /Rotate shows the same items: each is one unit there
// too, its lines meeting at one space, as the page's upright twin gives;
// and so on a page /Rotate 90 shows upright, its content turned back by a
// matrix, whose lines run up the page on its own space.
TEST_F(SpacedItemLinesTest, ATurnedPageExportsTheItemsAsUpright) {
  using namespace spaced_items;
  std::vector<std::string> want;
  for (const Item& item : kItems) want.push_back(Joined(item));
  const std::pair<int, bool> turns[] = {{90, false}, {180, false}, {270, false}, {90, true}};
  for (const auto& [rotate, turned_back] : turns) {
    SCOPED_TRACE(std::to_string(rotate) + (turned_back ? ", content turned back" : ""));
    const std::string in = WriteTemp("spaced_items_turned.pdf", ItemsPdf(false, rotate, turned_back));
    const std::string xliff = TempPath("spaced_items_turned.xlf");
    const ServerRun exported =
        Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(exported.status, 0) << exported.results;
    std::vector<std::string> sources;
    for (const std::string& s : test::XliffSources(ReadAll(xliff))) sources.push_back(Trimmed(s));
    EXPECT_EQ(sources, want) << Bracketed(sources);
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// A longer word in an item sets its lines anew: they hang under the
// item's text, and the blanks that pushed them in open no gap.
TEST_F(SpacedItemLinesTest, ReplacedItemKeepsItsHangWithoutGaps) {
  using namespace spaced_items;
  const std::string in = WriteTemp("spaced_items_replace.pdf", ItemsPdf());
  const std::string out = TempPath("spaced_items_replaced.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "percentages</Text></From><To><Text>percentages and the numbers</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ASSERT_FALSE(words.empty());
  for (const test::WordBox& w : LineStarts(words)) {
    if (w.text.size() == 2 && w.text[1] == '.') {
      EXPECT_NEAR(w.xMin, kNumberLeft, 0.6) << w.text << "\n" << Words(words);
    } else {
      EXPECT_NEAR(w.xMin, kTextLeft, 0.6) << w.text << "\n" << Words(words);
    }
  }
  // Within a line, words stand a word space apart: no run of blanks.
  for (size_t k = 1; k < words.size(); ++k) {
    if (std::fabs(words[k].yMin - words[k - 1].yMin) > 2 || words[k].xMin < words[k - 1].xMax) continue;
    EXPECT_LT(words[k].xMin - words[k - 1].xMax, 5) << words[k - 1].text << " " << words[k].text << "\n" << Words(words);
  }
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// Items whose lines their author ended by hand, each going on in a line
// pushed in by spaces, made longer by a word: the lines stay where they
// stood while they fit the cell, in a short line's room or past where the
// lines ended into the room the cell leaves beside them, at their size.
// An item whose line no longer fits is wrapped anew, hanging under its
// text.
TEST_F(SpacedItemLinesTest, HandBrokenItemLinesStayWhereTheyFit) {
  using namespace spaced_items;
  struct Case {
    const char* name;
    std::vector<std::vector<const char*>> items;
    int rewrapped;  // the row of the item that wraps anew, -1 for none
  };
  const std::vector<Case> cases = {
      // Short lines ("and number of") with room for the next word beside
      // an item whose first line fills the cell.
      {"short lines",
       {{"1. Change from baseline to week 16 in the percentage ", "and number of",
         "    CD14+CD16- (classical), CD14+CD16+ (intermediate) ", "and CD14dim",
         "    CD16++ (non-classical) monocyte subpopulations."},
        {"2. Change from week 16 to week 20 in the number of T-cell ", "    and monocyte subpopulations."}},
       5},
      // Lines ending well short of the cell's end, the longer one running
      // past where the others end: set anew there, the item took a line
      // more and was set smaller than the item under it.
      {"lines short of the cell",
       {{"1. To assess the effect of the study drug on the ", "    number of markers of immune activation; we ",
         "    will assess the effect on the percentages of T-cells."},
        {"2. To assess the durability of the effect of the drug ", "    on the percentages of classical monocytes."}},
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("hand_items.pdf", HandItemsPdf(c.items));
    const std::string out = TempPath("hand_items_out.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
        "number</Text></From><To><Text>numbers and shares</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Font size reduced"), std::string::npos) << run.results;
    const std::vector<std::vector<test::WordBox>> was = Rows(test::PdfWordBoxes(in));
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(was.empty());
    const double height = was[0][0].yMax - was[0][0].yMin;
    for (const test::WordBox& w : words) EXPECT_NEAR(w.yMax - w.yMin, height, 0.05) << w.text << "\n" << Words(words);
    // A word of the text (any word, for `any_text`) at the place `want` had.
    const auto at = [&](const test::WordBox& want, bool any_text = false) {
      return std::any_of(words.begin(), words.end(), [&](const test::WordBox& w) {
        return (any_text || w.text == want.text) && std::fabs(w.xMin - want.xMin) < 0.6 &&
               std::fabs(w.yMin - want.yMin) < 0.6;
      });
    };
    for (size_t r = 0; r < was.size(); ++r) {
      const std::vector<test::WordBox>& row = was[r];
      const bool edited = std::any_of(row.begin(), row.end(), [](const test::WordBox& w) { return w.text == "number"; });
      if (int(r) == c.rewrapped) continue;
      if (int(r) == c.rewrapped + 1 && c.rewrapped >= 0) continue;
      // A line stays where it stood; the one made longer keeps its start
      // and all its words.
      for (const test::WordBox& w : row) {
        if (!edited) {
          EXPECT_TRUE(at(w)) << "row " << r << ": " << w.text << "\n" << Words(words);
        } else if (&w == &row.front()) {
          EXPECT_TRUE(at(w, true)) << "row " << r << ": " << w.text << "\n" << Words(words);
        }
      }
      if (edited) {
        int on_row = 0;
        for (const test::WordBox& w : words) on_row += std::fabs(w.yMin - row.front().yMin) < 0.6 ? 1 : 0;
        EXPECT_EQ(on_row, int(row.size()) + 2) << "row " << r << "\n" << Words(words);
      }
    }
    if (c.rewrapped >= 0) {
      // The wrapped item's last word goes down onto its next line, which
      // hangs under the item's text.
      const double next_top = was[size_t(c.rewrapped) + 1].front().yMin;
      const std::string& last = was[size_t(c.rewrapped)].back().text;
      double line_start = 1e9;
      bool moved = false;
      for (const test::WordBox& w : words) {
        if (std::fabs(w.yMin - next_top) >= 0.6) continue;
        line_start = std::min(line_start, w.xMin);
        moved = moved || w.text == last;
      }
      EXPECT_TRUE(moved) << last << "\n" << Words(words);
      EXPECT_NEAR(line_start, kHandText, 0.6) << Words(words);
    }
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// A heading of two lines whose words the file set two blanks apart:
// deleting the words about its line end leaves the second line opening
// with its blanks after a line ending on a word. Set again on one line,
// one blank still parts the two words ("AND COMMITTEE", not
// "ANDCOMMITTEE").
TEST_F(SpacedItemLinesTest, LinesMeetingOnOneLineKeepASpaceBetweenTheirWords) {
  const std::string content =
      "BT /F1 10 Tf 100 700 Td (TELEGRAPH  AND  TELEPHONE) Tj ET\n"
      "BT /F1 10 Tf 100 688 Td (CONSULTATIVE  COMMITTEE) Tj ET\n";
  const std::string in = WriteTemp("spaced_heading.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string out = TempPath("spaced_heading_out.pdf");
  const std::string oid = test::FirstTextOid(Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in)).results);
  ASSERT_FALSE(oid.empty());
  // From after "AND": "  TELEPHONE", the line's end and "CONSULTATIVE".
  const ServerRun run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                     "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"14\" GlyphCount=\"24\"/>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::vector<std::string> texts;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"TELEGRAPH", "AND", "COMMITTEE"})) << run.results;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
