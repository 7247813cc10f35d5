// Text set flush right or centred keeps its end or its middle when Replace
// gives it a longer or a shorter text: a figure in a table's number column,
// a total set flush with the right margin, a note centred on the page. Made
// shorter, such a line was set from its start (a figure of the column ended
// points short of it); edited again without a save, it was set to its
// frame's edge, two points past its end; read back after a save, a line of
// its own lost the alignment the engine wrote for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace aligned_replace {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class AlignedReplaceTest : public ServerTest {};

constexpr double kSize = 11;

double Width(const std::string& text) { return test::HelveticaWidth(text, kSize); }

// A page as a word processor sets an invoice: text from the left margin at
// 90, a table of three columns (ruled, or with no rules at all) (items from the left, quantities
// centred, amounts flush right against the cells' padding), a total alone
// flush with the margin that mirrors the left one (522), a note alone
// centred on the page, a closing line.
constexpr double kAmountEnd = 511.35, kQtyMiddle = 358.7, kTotalEnd = 522, kNoteMiddle = 306;

std::string InvoicePdf(bool ruled) {
  std::string content = "0.5 w\n";
  char op[200];
  const double top = 680, pitch = 13.2, cols[] = {84.6, 316.6, 400.6, 516.6};
  for (int row = 0; row <= 4 && ruled; ++row) {
    std::snprintf(op, sizeof op, "84.35 %.2f m 516.85 %.2f l S\n", top - row * pitch, top - row * pitch);
    content += op;
  }
  for (const double x : cols) {
    if (!ruled) break;
    std::snprintf(op, sizeof op, "%.2f %.2f m %.2f %.2f l S\n", x, top + 0.25, x, top - 4 * pitch - 0.25);
    content += op;
  }
  const auto text = [&](double x, double y, const std::string& s) {
    std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", x, y, s.c_str());
    content += op;
  };
  text(90, 720, "Invoice summary for the quarter");
  text(90, 700, "Amounts are due within thirty days.");
  const char* rows[4][3] = {{"Item", "Qty", "Amount"}, {"Paper", "16", "1,204.50"}, {"Ink", "3", "87.25"},
                            {"Toner", "5", "12,950.00"}};
  for (int row = 0; row < 4; ++row) {
    const double y = top - (row + 1) * pitch + 3.2;
    text(90.1, y, rows[row][0]);
    if (row == 0) continue;  // the heads of the other columns are words of unknown widths
    text(kQtyMiddle - Width(rows[row][1]) / 2, y, rows[row][1]);
    text(kAmountEnd - Width(rows[row][2]), y, rows[row][2]);
  }
  text(kTotalEnd - Width("Total due 14,241.75"), 600, "Total due 14,241.75");
  text(kNoteMiddle - Width("55.10") / 2, 570, "55.10");
  text(90, 540, "Thank you for your custom.");
  return OnePagePdf(content, HelveticaFont());
}

// `options` go in the command before its replacement ("<Reflow>Text</Reflow>").
std::string ReplaceCommand(const std::string& from, const std::string& to, const std::string& options = "") {
  return "<Command Name=\"Replace Text\">" + options +
         "<Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + from + "</Text></From><To><Text>" +
         to + "</Text></To></Replace></Command>";
}

constexpr auto Listed = test::ListedWordBoxes;

// Each case replaces `from` by `mid` and then `mid` by `to`, with a save and
// a fresh reading between the two or in one run; `to` empty makes it one
// replacement. The word that ends as `to` keeps its line's end ('R') or its
// middle ('C'); the words of its line before it move with it; every other
// word of the page stays where it was.
TEST_F(AlignedReplaceTest, ALineSetFlushRightOrCentredKeepsItsEndOrMiddle) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    const char* from;
    const char* mid;
    const char* to;  // "" for a single replacement, to `mid`
    bool saved_between;
    char align;  // 'L' the start it keeps, at `at`
    double at;   // the end or middle it keeps
    bool ruled = true;
    const char* options = "";
  } const cases[] = {
      {"figure in its column made shorter", "87.25", "7.25", "", false, 'R', kAmountEnd},
      {"figure in its column made longer", "87.25", "1,087.25", "", false, 'R', kAmountEnd},
      {"figure longer, then shorter", "1,204.50", "11,204.50", "1,204.50", false, 'R', kAmountEnd},
      {"figure longer, saved, then shorter", "1,204.50", "11,204.50", "1,204.50", true, 'R', kAmountEnd},
      {"figure shorter, saved, then longer", "12,950.00", "950.00", "112,950.00", true, 'R', kAmountEnd},
      {"centred cell made shorter", "16", "6", "", false, 'C', kQtyMiddle},
      {"centred cell longer, saved, then shorter", "16", "1,616", "6", true, 'C', kQtyMiddle},
      {"total at the margin made shorter", "14,241.75", "1.75", "", false, 'R', kTotalEnd},
      {"total at the margin made longer", "14,241.75", "114,241.75", "", false, 'R', kTotalEnd},
      {"total longer, then shorter", "14,241.75", "114,241.75", "4.75", false, 'R', kTotalEnd},
      {"total longer, saved, then shorter", "14,241.75", "114,241.75", "4.75", true, 'R', kTotalEnd},
      {"centred note made shorter", "55.10", "5.1", "", false, 'C', kNoteMiddle},
      {"centred note made longer", "55.10", "55,555.10", "", false, 'C', kNoteMiddle},
      {"centred note longer, saved, then shorter", "55.10", "55,555.10", "5.1", true, 'C', kNoteMiddle},
      // A table with no rules shows its columns' alignment by its cells
      // alone, each set as the cells above and below it are.
      {"unruled figure made shorter", "87.25", "7.25", "", false, 'R', kAmountEnd, false},
      {"unruled figure longer, saved, then shorter", "1,204.50", "11,204.50", "1,204.50", true, 'R', kAmountEnd, false},
      {"unruled centred cell made shorter", "16", "6", "", false, 'C', kQtyMiddle, false},
      {"unruled centred cell longer, saved, then shorter", "16", "1,616", "6", true, 'C', kQtyMiddle, false},
      // Set in place on their lines, not set again: each line keeps its
      // alignment as read, or the one the command gives.
      {"figure set in place made shorter", "87.25", "7.25", "", false, 'R', kAmountEnd, true, "<Reflow>Text</Reflow>"},
      {"figure set in place made longer", "87.25", "187.25", "", false, 'R', kAmountEnd, true, "<Reflow>Text</Reflow>"},
      {"total set in place made shorter", "14,241.75", "1.75", "", false, 'R', kTotalEnd, true, "<Reflow>Text</Reflow>"},
      {"centred note set in place made shorter", "55.10", "5.1", "", false, 'C', kNoteMiddle, true,
       "<Reflow>Text</Reflow>"},
      {"centred note set in place from the left as told", "55.10", "5.1", "", false, 'L', kNoteMiddle - Width("55.10") / 2, true,
       "<Reflow>Text</Reflow><Alignment>Left</Alignment>"},
  };
  const std::string ruled = WriteTemp("aligned_invoice.pdf", InvoicePdf(true));
  const std::string unruled = WriteTemp("aligned_invoice_unruled.pdf", InvoicePdf(false));
  const std::vector<WordBox> was_ruled = test::PdfWordBoxes(ruled), was_unruled = test::PdfWordBoxes(unruled);
  ASSERT_FALSE(was_ruled.empty());
  ASSERT_FALSE(was_unruled.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& in = c.ruled ? ruled : unruled;
    const std::vector<WordBox>& was = c.ruled ? was_ruled : was_unruled;
    const std::string last = *c.to ? c.to : c.mid;
    const std::string between = TempPath("aligned_between.pdf"), out = TempPath("aligned_out.pdf");
    const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    if (c.saved_between) {
      const auto [first, root1, r1] = RunParsed(Commands(
          edit + ReplaceCommand(c.from, c.mid, c.options) + "<Command Name=\"SavePDF\"><File>" + between +
              "</File></Command>",
          in));
      ASSERT_EQ(first.status, 0) << first.results;
      ASSERT_EQ(r1.size(), 4u) << first.results;
      EXPECT_EQ(Statuses(r1[2]), std::vector<std::string>{"OK"}) << first.results;
      const auto [second, root2, r2] = RunParsed(Commands(
          edit + ReplaceCommand(c.mid, c.to, c.options) + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
          between));
      ASSERT_EQ(second.status, 0) << second.results;
      ASSERT_EQ(r2.size(), 4u) << second.results;
      EXPECT_EQ(Statuses(r2[2]), std::vector<std::string>{"OK"}) << second.results;
    } else {
      const std::string steps =
          ReplaceCommand(c.from, c.mid, c.options) + (*c.to ? ReplaceCommand(c.mid, c.to, c.options) : "");
      const auto [run, root, r] =
          RunParsed(Commands(edit + steps + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_EQ(r.size(), *c.to ? 5u : 4u) << run.results;
      for (size_t k = 2; k + 1 < r.size(); ++k) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<WordBox> now = test::PdfWordBoxes(out);
    // The replaced word and the line it stands on.
    const WordBox* word = nullptr;
    for (const WordBox& w : now) {
      if (w.text == last) {
        for (const WordBox& v : was) {
          if (v.text == c.from && std::fabs(v.yMin - w.yMin) < 0.5) word = &w;
        }
      }
    }
    ASSERT_NE(word, nullptr) << Listed(now);
    double start = word->xMin, end = word->xMax;
    for (const WordBox& w : now) {
      if (std::fabs(w.yMin - word->yMin) < 0.5 && w.xMax <= word->xMin && word->xMin - w.xMax < 2 * kSize) {
        start = std::min(start, w.xMin);
      }
    }
    // Set within the new text's own width of where it should stand.
    EXPECT_NEAR(word->xMax - word->xMin, Width(last), 0.3) << Listed(now);
    if (c.align == 'R') {
      EXPECT_NEAR(end, c.at, 0.5) << Listed(now);
    } else if (c.align == 'L') {
      EXPECT_NEAR(start, c.at, 0.05) << Listed(now);
    } else {
      EXPECT_NEAR((start + end) / 2, c.at, 0.5) << Listed(now);
    }
    // The old word, on the line the new one stands on.
    const WordBox* old_word = nullptr;
    for (const WordBox& o : was) {
      if (o.text == c.from && std::fabs(o.yMin - word->yMin) < 0.5) old_word = &o;
    }
    ASSERT_NE(old_word, nullptr);
    // Words just before it (its own line's) keep their gaps to it; every
    // other word of the page (the row's other cells among them) stands
    // where it stood.
    // Its box's words: those before it on its line, each less than two
    // ems before the next.
    double box_start = old_word->xMin;
    for (bool grew = true; grew;) {
      grew = false;
      for (const WordBox& v : was) {
        if (std::fabs(v.yMin - old_word->yMin) < 0.5 && v.xMin < box_start && v.xMax <= box_start &&
            box_start - v.xMax < 2 * kSize) {
          box_start = v.xMin;
          grew = true;
        }
      }
    }
    const auto own_line = [&](const WordBox& v) {
      return std::fabs(v.yMin - old_word->yMin) < 0.5 && v.xMin >= box_start && v.xMax <= old_word->xMin;
    };
    for (const WordBox& v : was) {
      if (&v == old_word) continue;
      const WordBox* moved = nullptr;
      for (const WordBox& w : now) {
        if (w.text == v.text && std::fabs(w.yMin - v.yMin) < 0.05 &&
            (own_line(v) || std::fabs(w.xMin - v.xMin) < 0.05)) {
          moved = &w;
        }
      }
      ASSERT_NE(moved, nullptr) << v.text << " moved or went\n" << Listed(now);
      if (own_line(v)) {
        EXPECT_NEAR(word->xMin - moved->xMax, old_word->xMin - v.xMax, 0.3) << v.text << "\n" << Listed(now);
      }
    }
    std::remove(between.c_str());
    std::remove(out.c_str());
  }
  std::remove(ruled.c_str());
  std::remove(unruled.c_str());
}

// A line alone the engine wrote flush right reads back flush right: made
// flush right by a command, saved, and edited in the next session, its text
// keeps its new end; set from the left once more, it keeps its start.
TEST_F(AlignedReplaceTest, ALineAloneWrittenFlushRightReadsBackSo) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // A date alone on its line at the left margin, among paragraphs.
  const std::string content =
      "BT /F1 11 Tf 1 0 0 1 90 720 Tm (Minutes of the meeting of the board) Tj ET\n"
      "BT /F1 11 Tf 1 0 0 1 90 700 Tm (Present were all members and the secretary.) Tj ET\n"
      "BT /F1 11 Tf 1 0 0 1 90 620 Tm (14,241.75) Tj ET\n"
      "BT /F1 11 Tf 1 0 0 1 90 540 Tm (The meeting closed at noon.) Tj ET\n";
  const std::string in = WriteTemp("aligned_alone.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string saved = TempPath("aligned_alone_saved.pdf"), out = TempPath("aligned_alone_out.pdf");
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [first, root1, r1] = RunParsed(Commands(edit, in));
  ASSERT_EQ(first.status, 0) << first.results;
  // The box of the figure: the one whose quad spans its baseline.
  std::string figure;
  for (ezxml_t o : test::PageObjects(r1.size() > 1 ? r1[1] : nullptr)) {
    if (!test::AttrIs(o, "Subtype", "Text")) continue;
    double top = -1, bottom = 1e9;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double y = std::strtod(ezxml_attr(p, "Y"), nullptr);
      top = std::max(top, y);
      bottom = std::min(bottom, y);
    }
    if (bottom < 620 && top > 620 && ezxml_attr(o, "OID")) figure = ezxml_attr(o, "OID");
  }
  ASSERT_FALSE(figure.empty()) << first.results;
  struct Case {
    const char* align;
    double end;  // where "4.75" must end, or 0 for its start at 90
  } const cases[] = {{"End", 0}, {"Start", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.align);
    const auto [run, root, r] = RunParsed(Commands(
        edit + "<Command Name=\"Set Para Attribs\" OID=\"" + figure + "\" Pos=\"0\"><Key Name=\"TextAlign\">" + c.align +
            "</Key></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    double end = 0, start = 0;
    for (const WordBox& w : test::PdfWordBoxes(saved)) {
      if (w.text == "14,241.75") {
        end = w.xMax;
        start = w.xMin;
      }
    }
    ASSERT_GT(end, 0) << run.results;
    if (std::string(c.align) == "End") {
      EXPECT_GT(start, 200) << run.results;  // set over to the box's right
    } else {
      EXPECT_NEAR(start, 90, 0.05);
    }
    const auto [next, root2, r2] = RunParsed(Commands(
        edit + ReplaceCommand("14,241.75", "4.75") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        saved));
    ASSERT_EQ(next.status, 0) << next.results;
    bool found = false;
    for (const WordBox& w : test::PdfWordBoxes(out)) {
      if (w.text != "4.75") continue;
      found = true;
      if (std::string(c.align) == "End") {
        EXPECT_NEAR(w.xMax, end, 0.5) << next.results;
      } else {
        EXPECT_NEAR(w.xMin, 90, 0.05) << next.results;
      }
    }
    EXPECT_TRUE(found) << next.results;
    std::remove(saved.c_str());
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// An epigraph's place and date set flush right (or centred) under a
// paragraph, a forced break after its first line. The first edit leaves
// both lines about as wide as each other, so that they start and end
// alike; the second makes the line after the break shorter or longer. Every
// line still ends at the block's right edge (or keeps the column's middle):
// read again as justified, the line after the break was set from its start.
// A flush-right line made longer grows leftwards on its line, the first one
// too: read as a justified paragraph's indented first line, it wrapped.
TEST_F(AlignedReplaceTest, TheLinesOfAForcedBreakKeepTheParagraphsEndOrMiddle) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  constexpr double kLeft = 56.8, kRight = 537.6, kMiddle = (kLeft + kRight) / 2;
  const std::string two = "and revised in the winter";
  const char* longer = "and revised in the long winter of that year";
  struct Case {
    const char* name;
    char align;
    const char* one;  // the first line, its word `from` then made `to`
    const char* from;
    const char* to;
    const char* second;  // the second line's new text
    bool saved_between;
  } const cases[] = {
      {"flush right, longer first line made shorter, second shorter", 'R', "Ashford, the fourteenth of May", "fourteenth",
       "14th", "and revised", false},
      {"flush right, longer first line made shorter, second longer", 'R', "Ashford, the fourteenth of May",
       "fourteenth", "14th", longer, false},
      {"flush right, shorter first line made longer, second shorter", 'R', "Ashford, May", "May", "the 4th of May,",
       "and revised", false},
      {"flush right, shorter first line made longer, second longer", 'R', "Ashford, May", "May", "the 4th of May,",
       longer, false},
      {"flush right, saved between, second shorter", 'R', "Ashford, the fourteenth of May", "fourteenth", "14th",
       "and revised", true},
      {"centred, second shorter", 'C', "Ashford, May", "May", "the 4th of May,", "and revised", false},
      {"centred, second longer", 'C', "Ashford, May", "May", "the 4th of May,", longer, false},
      {"centred, saved between, second shorter", 'C', "Ashford, May", "May", "the 4th of May,", "and revised", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string one = c.one;
    std::string edited_one = one;
    edited_one.replace(one.rfind(c.from), std::string(c.from).size(), c.to);
    // The precondition of the fault: the first line as edited is within a
    // quarter em as wide as the second.
    ASSERT_LT(std::fabs(Width(edited_one) - Width(two)), 0.25 * kSize) << edited_one;
    std::string content;
    char op[200];
    const auto text = [&](double x, double y, const std::string& t) {
      std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", x, y, t.c_str());
      content += op;
    };
    text(kLeft, 760, "Chapter One");
    text(kLeft, 730, "The harbour was quiet when Elsie came down to the quay. Her father had gone");
    text(kLeft, 717.4, "out before dawn with the other boats, and the tide was already turning.");
    text(kLeft, 704.8, "She sat on the wall and watched the gulls quarrel over the scraps.");
    const auto at = [&](const std::string& t) { return c.align == 'R' ? kRight - Width(t) : kMiddle - Width(t) / 2; };
    text(at(one), 680, one);
    text(at(two), 667.4, two);
    text(kLeft, 600, "The lightship rode at anchor on the bank, its lamp still burning.");
    const std::string in = WriteTemp("forced_break_align.pdf", OnePagePdf(content, HelveticaFont(), "595.3 841.9"));
    const std::string mid = TempPath("forced_break_mid.pdf"), out = TempPath("forced_break_out.pdf");
    std::string second_input = in;
    std::string commands = ReplaceCommand(c.from, c.to);
    if (c.saved_between) {
      const auto [run, root, r] =
          RunParsed(Commands(commands + "<Command Name=\"SavePDF\"><File>" + mid + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      second_input = mid;
      commands.clear();
    }
    commands += ReplaceCommand(two, c.second);
    const auto [run, root, r] =
        RunParsed(Commands(commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", second_input));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    // The epigraph's lines, by their tops, between the paragraph and the
    // line under it (pdftotext's y runs down the page).
    double first_top = -1;
    for (const WordBox& w : words) {
      if (w.text == "Ashford,") first_top = w.yMin;
    }
    ASSERT_GT(first_top, 0) << Listed(words);
    std::map<long, std::pair<double, double>> lines;  // top in hundredths -> (start, end)
    for (const WordBox& w : words) {
      if (w.yMin < first_top - 0.5 || w.yMin > 841.9 - 610) continue;
      auto [it, added] = lines.try_emplace(std::lround(w.yMin * 100), w.xMin, w.xMax);
      it->second.first = std::min(it->second.first, w.xMin);
      it->second.second = std::max(it->second.second, w.xMax);
    }
    // Flush right, each line grows leftwards on its own; centred, a line
    // longer than the block grows about its middle, both ways, into the
    // free room beside it.
    EXPECT_EQ(lines.size(), 2u) << Listed(words);
    for (const auto& [top, line] : lines) {
      if (c.align == 'R') {
        EXPECT_NEAR(line.second, kRight, 0.5) << "line at " << top / 100.0 << "\n" << Listed(words);
      } else {
        EXPECT_NEAR((line.first + line.second) / 2, kMiddle, 0.75) << "line at " << top / 100.0 << "\n" << Listed(words);
      }
    }
    std::remove(in.c_str());
    std::remove(mid.c_str());
    std::remove(out.c_str());
  }
}

// A centred block of lines ended by forced breaks (a title's lines), its
// second line made longer than the block: it grows about the block's
// middle on both sides while the room there is free and within the page's
// text column, and stays one line; with another box's text beside it, or
// wider than the column, it wraps within the block, about its middle.
TEST_F(AlignedReplaceTest, ACentredLineMadeLongerGrowsAboutItsMiddleWhileTheRoomIsFree) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  constexpr double kLeft = 56.8, kRight = 537.6, kMiddle = (kLeft + kRight) / 2;
  const std::string one = "The Harbour", two = "and of the long winter";
  struct Case {
    const char* name;
    const char* to;     // the second line's new text
    bool note_beside;   // a margin note on the second line's height, right of the block
    size_t lines;       // the block's lines after the edit
  } const cases[] = {
      {"free room on both sides", "and of the long winter of that year", false, 2},
      {"another box's text beside it", "and of the long winter of that year", true, 3},
      {"wider than the page's text column",
       "and of the long winter of that year when the boats stayed in and the harbour froze over from wall to wall "
       "and further",
       false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content;
    char op[400];
    const auto text = [&](double x, double y, const std::string& t) {
      std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", x, y, t.c_str());
      content += op;
    };
    text(kLeft, 760, "The harbour was quiet when Elsie came down to the quay. Her father had gone");
    text(kLeft, 747.4, "out before dawn with the other boats, and the tide was already turning.");
    text(kMiddle - Width(one) / 2, 700, one);
    text(kMiddle - Width(two) / 2, 687.4, two);
    if (c.note_beside) text(kMiddle + Width(two) / 2 + 30, 687.4, "Note");
    text(kLeft, 620, "The lightship rode at anchor on the bank, its lamp still burning.");
    const std::string in = WriteTemp("centred_grow.pdf", OnePagePdf(content, HelveticaFont(), "595.3 841.9"));
    const std::string out = TempPath("centred_grow_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        ReplaceCommand(two, c.to) + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    double first_top = -1;
    for (const WordBox& w : words) {
      if (w.text == "Harbour") first_top = w.yMin;
    }
    ASSERT_GT(first_top, 0) << Listed(words);
    std::map<long, std::pair<double, double>> lines;  // top in hundredths -> (start, end)
    for (const WordBox& w : words) {
      if (w.text == "Note" || w.yMin < first_top - 0.5 || w.yMin > 841.9 - 630) continue;
      auto [it, added] = lines.try_emplace(std::lround(w.yMin * 100), w.xMin, w.xMax);
      it->second.first = std::min(it->second.first, w.xMin);
      it->second.second = std::max(it->second.second, w.xMax);
    }
    if (c.lines == 2) {
      EXPECT_EQ(lines.size(), 2u) << Listed(words);
    } else {
      EXPECT_GE(lines.size(), c.lines) << Listed(words);
    }
    for (const auto& [top, line] : lines) {
      EXPECT_NEAR((line.first + line.second) / 2, kMiddle, 0.75) << "line at " << top / 100.0 << "\n" << Listed(words);
      // Wrapped, no line reaches past the block's own width by more than a word.
      if (c.lines > 2) {
        EXPECT_LT(line.second - line.first, Width(two) + 4 * kSize) << Listed(words);
      }
    }
    // The note stays where it stood, and no word of the block runs over it.
    if (c.note_beside) {
      const double note_left = kMiddle + Width(two) / 2 + 30;
      for (const WordBox& w : words) {
        if (w.text == "Note") {
          EXPECT_NEAR(w.xMin, note_left, 0.5);
        } else if (std::fabs(w.yMin - (841.9 - 687.4 - 11)) < 4) {
          EXPECT_LT(w.xMax, note_left) << w.text;
        }
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The numbers of the `/Quad` array that starts at `at` in a file's text,
// and where the array ends; none when it is no array of eight numbers.
std::vector<double> QuadAt(const std::string& file, size_t at, size_t* end) {
  std::vector<double> v;
  const size_t open = file.find('[', at), close = file.find(']', at);
  if (open == std::string::npos || close == std::string::npos || close < open || open > at + 8) return {};
  std::string numbers = file.substr(open + 1, close - open - 1);
  char* p = numbers.data();
  for (char* next = p;; p = next) {
    const double x = std::strtod(p, &next);
    if (next == p) break;
    v.push_back(x);
  }
  *end = close + 1;
  return v.size() == 8 ? v : std::vector<double>{};
}

// A title centred on the page, saved by a build that stored its style as
// flush left: its box stays the one the longer title was centred in, its
// shorter text at the box's left (as that build left it) or about the
// box's middle. Reopened and made longer, the title stays centred on one
// line about the box's middle, as the file today's engine writes does.
// Read by the stored style, it was set from its start and wrapped at the
// frame's end.
TEST_F(AlignedReplaceTest, ACentredTitleStoredAsFlushLeftStaysCentredWhenMadeLonger) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf") || !test::ToolOnPath("fix-qdf")) {
    GTEST_SKIP() << "pdftotext or qpdf missing";
  }
  const double title_size = 16, middle = 306, baseline = 740;
  const std::string title = "Hartwell and Sons Price List";
  const double title_left = middle - test::HelveticaWidth(title, title_size) / 2;
  const double title_right = middle + test::HelveticaWidth(title, title_size) / 2;
  char op[200];
  std::snprintf(op, sizeof op, "BT /F1 16 Tf 1 0 0 1 %.3f %.0f Tm (%s) Tj ET\n", title_left, baseline, title.c_str());
  const std::string content = std::string(op) +
                              "BT /F1 11 Tf 1 0 0 1 90 700 Tm (Ruled table of the spring prices:) Tj ET\n"
                              "BT /F1 11 Tf 1 0 0 1 90 680 Tm (Oak writing desk, hand finished) Tj ET\n"
                              "BT /F1 11 Tf 1 0 0 1 90 600 Tm (Thank you for your custom.) Tj ET\n";
  const std::string in = WriteTemp("stored_left_title.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string saved = TempPath("stored_left_title_saved.pdf"), out = TempPath("stored_left_title_out.pdf");
  // Made shorter and saved: the engine stores the title as centred.
  const auto [first, root1, r1] = RunParsed(
      Commands(ReplaceCommand("Price List", "List") + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in));
  ASSERT_EQ(first.status, 0) << first.results;
  // Written out plainly, where its styles, boxes and text can be changed.
  const std::string plain = TempPath("stored_left_title_plain.pdf");
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + saved + "' '" + plain + "'").c_str()), 0);
  std::string bytes;
  {
    std::ifstream f(plain, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  const std::string centred = "/TextAlign /Center";
  ASSERT_NE(bytes.find(centred), std::string::npos);
  enum class Stored { Today, LeftAtBoxStart, LeftAboutBoxMiddle };
  for (const Stored stored : {Stored::Today, Stored::LeftAtBoxStart, Stored::LeftAboutBoxMiddle}) {
    SCOPED_TRACE(stored == Stored::Today ? "as saved" : stored == Stored::LeftAtBoxStart ? "left, at the box's start"
                                                                                        : "left, about the box's middle");
    std::string file = bytes;
    if (stored != Stored::Today) {
      for (size_t at; (at = file.find(centred)) != std::string::npos;) file.replace(at, centred.size(), "/TextAlign /Start");
      // The title's box, in its record and its mark, as wide as the longer
      // title was.
      for (size_t at = file.find("/Quad"); at != std::string::npos; at = file.find("/Quad", at + 1)) {
        size_t end = 0;
        const std::vector<double> q = QuadAt(file, at, &end);
        if (q.empty() || !(std::min(q[1], q[3]) < baseline && baseline < std::max(q[1], q[3]))) continue;
        std::snprintf(op, sizeof op, "/Quad[%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f]", title_left, q[1], title_left, q[3],
                      title_right, q[5], title_right, q[7]);
        file.replace(at, end - at, op);
      }
      if (stored == Stored::LeftAtBoxStart) {
        const size_t tm = file.find(" 740 Tm");
        const size_t from = tm == std::string::npos ? tm : file.rfind(' ', tm - 1);
        ASSERT_NE(from, std::string::npos);
        std::snprintf(op, sizeof op, " %.3f", title_left);
        file.replace(from, tm - from, op);
      }
    }
    const std::string edited = WriteTemp("stored_left_title_edited.pdf", file);
    const std::string reopened = TempPath("stored_left_title_reopened.pdf");
    ASSERT_EQ(std::system(("fix-qdf '" + edited + "' > '" + reopened + "'").c_str()), 0);
    const auto [run, root, r] = RunParsed(Commands(ReplaceCommand("List", "Price List and Spring Catalogue") +
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   reopened));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    const WordBox *hartwell = nullptr, *catalogue = nullptr;
    for (const WordBox& w : words) {
      if (w.text == "Hartwell") hartwell = &w;
      if (w.text == "Catalogue") catalogue = &w;
    }
    ASSERT_TRUE(hartwell && catalogue) << Listed(words);
    EXPECT_NEAR(catalogue->yMin, hartwell->yMin, 0.5) << "wrapped\n" << Listed(words);
    // Centred about the box's middle, where the box showed it centred.
    EXPECT_NEAR((hartwell->xMin + catalogue->xMax) / 2, middle, 0.5) << Listed(words);
    std::remove(edited.c_str());
    std::remove(reopened.c_str());
    std::remove(out.c_str());
  }
  std::remove(plain.c_str());
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// A census table's column of figures set flush right, the whole column one
// box as wide as its widest figure: a figure made longer than that keeps
// the column's end, taking room before the box where no other text stands.
// It was set from the box's left, two and a half points past the column
// and over the rule beside it, and the answer said so.
TEST_F(AlignedReplaceTest, AFigureLongerThanItsColumnsWidestKeepsTheColumnsEnd) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath("tabula-us-001.pdf"), out = TempPath("aligned_census.pdf");
  const std::vector<WordBox> was = test::PdfWordBoxes(in);
  const WordBox* figure = nullptr;
  for (const WordBox& w : was) {
    if (w.page == 0 && w.text == "12.0") figure = &w;
  }
  ASSERT_NE(figure, nullptr);
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                                                     ReplaceCommand("12.0", "912.0") +
                                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  bool found = false;
  for (const WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page != 0 || w.text != "912.0") continue;
    found = true;
    EXPECT_NEAR(w.xMax, figure->xMax, 0.5);
    EXPECT_NEAR(w.yMin, figure->yMin, 0.05);
  }
  EXPECT_TRUE(found) << run.results;
  std::remove(out.c_str());
}

// The foot of an invoice's table with no rules: its last row's two figures
// set close over a total flush right (the figures and the total read as one
// box), and a centred thanks set close under the total. A longer total
// left the row above where it stood, only the total's own line set again;
// the thanks' frame, grown about its middle over the total's height, made
// the row's two figures run on into the total's line and took the label up
// onto their row.
std::string InvoiceFootPdf() {
  std::string content;
  char op[200];
  const auto text = [&](double x, double y, const std::string& s) {
    std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 %.3f %.3f Tm (%s) Tj ET\n", x, y, s.c_str());
    content += op;
  };
  const double end = 535.9, total_end = 538.6;
  // An A4 page: its text's column from 56.8 to the mirrored 538.5.
  text(297.65 - Width("Invoice") / 2, 770, "Invoice");
  text(56.8, 740, "Bill to: the office");
  text(56.8, 541.3, "Items bought:");
  const char* rows[4][4] = {{"Item", "Qty", "Price", "Amount"},
                            {"Paper", "3", "2.10", "6.30"},
                            {"Cards", "10", "0.85", "8.50"},
                            {"Stapler", "1", "14.99", "14.99"}};
  for (int row = 0; row < 4; ++row) {
    const double y = 525.8 - (row == 0 ? 0 : 18.4 * row);
    text(59.7, y, rows[row][0]);
    text(380 - Width(rows[row][1]), y, rows[row][1]);
    text(457.9 - Width(rows[row][2]), y, rows[row][2]);
    text(end - Width(rows[row][3]), y, rows[row][3]);
  }
  const std::string thanks = "Thank you for your custom";
  text(total_end - Width("Unruled total 29.79"), 525.8 - 3 * 18.4 - 15.5, "Unruled total 29.79");
  text(297.65 - Width(thanks) / 2, 525.8 - 3 * 18.4 - 15.5 - 8.9, thanks);
  return OnePagePdf(content, HelveticaFont(), "595.3 841.9");
}

TEST_F(AlignedReplaceTest, ALongerTotalUnderAnUnruledRowMovesNoCellOfTheRow) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("aligned_invoice_foot.pdf", InvoiceFootPdf()), out = TempPath("aligned_foot.pdf");
  const std::vector<WordBox> was = test::PdfWordBoxes(in);
  ASSERT_FALSE(was.empty());
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                                                     ReplaceCommand("29.79", "1,029.79") +
                                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<WordBox> now = test::PdfWordBoxes(out);
  const WordBox* total = nullptr;
  for (const WordBox& w : was) {
    if (w.text == "Unruled") total = &w;
  }
  ASSERT_NE(total, nullptr);
  double total_xmax = 0;
  for (const WordBox& w : was) {
    if (w.text == "29.79") total_xmax = w.xMax;
  }
  bool grown = false;
  for (const WordBox& w : now) {
    if (w.text == "1,029.79") {
      grown = true;
      EXPECT_NEAR(w.xMax, total_xmax, 0.6) << Listed(now);
      EXPECT_GE(w.yMin, total->yMin - 0.05) << Listed(now);
    }
    if (w.text == "Unruled") {
      EXPECT_GE(w.yMin, total->yMin - 0.05) << "the label stays under the row\n" << Listed(now);
    }
  }
  EXPECT_TRUE(grown) << Listed(now);
  // Every word of the rows and of the thanks stands where it was.
  for (const WordBox& w : was) {
    if (w.text == "Unruled" || w.text == "total" || w.text == "29.79") continue;
    int found = 0;
    for (const WordBox& v : now) {
      found += v.text == w.text && std::fabs(v.xMin - w.xMin) < 0.05 && std::fabs(v.yMin - w.yMin) < 0.05;
    }
    EXPECT_GE(found, 1) << w.text << " at " << w.xMin << "," << w.yMin << " moved\n" << Listed(now);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A header set flush right in the same text object as the page's first
// paragraph, one line over it: made shorter, it keeps its own line, and the
// paragraph's first word is not pulled up beside it.
TEST_F(AlignedReplaceTest, AShorterHeaderOverAParagraphPullsNoWordUp) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string header = "Page header right";
  const char* body[] = {"The committee met on the first Monday of the month to review the budget, the staffing",
                        "plan and the schedule for the new library wing. Members agreed that the reading room",
                        "should open before the summer, and that the archive should follow in the autumn."};
  std::string content = "BT /F1 11 Tf\n";
  char op[300];
  std::snprintf(op, sizeof op, "1 0 0 1 %.3f 760 Tm (%s) Tj\n", 538.7 - Width(header), header.c_str());
  content += op;
  std::snprintf(op, sizeof op, "1 0 0 1 56.8 746.2 Tm (%s) Tj\n", body[0]);
  content += op;
  for (int i = 1; i < 3; ++i) {
    std::snprintf(op, sizeof op, "0 -13.8 Td (%s) Tj\n", body[i]);
    content += op;
  }
  content += "ET\n";
  const std::string in = WriteTemp("aligned_header.pdf", OnePagePdf(content, HelveticaFont(), "595.3 841.9"));
  const std::string out = TempPath("aligned_header_out.pdf");
  const std::vector<WordBox> was = test::PdfWordBoxes(in);
  ASSERT_FALSE(was.empty());
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                                                     ReplaceCommand(header, "Header") +
                                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<WordBox> now = test::PdfWordBoxes(out);
  const WordBox* head_was = nullptr;
  for (const WordBox& w : was) {
    if (w.text == "Page") head_was = &w;
  }
  ASSERT_NE(head_was, nullptr);
  bool found = false;
  for (const WordBox& w : now) {
    if (w.text == "Header") {
      found = true;
      EXPECT_NEAR(w.yMin, head_was->yMin, 0.05) << Listed(now);
    }
  }
  EXPECT_TRUE(found) << Listed(now);
  // The paragraph's words stand where they were, its first word on its line.
  for (const WordBox& w : was) {
    if (w.yMin < head_was->yMax) continue;
    int same = 0;
    for (const WordBox& v : now) {
      same += v.text == w.text && std::fabs(v.xMin - w.xMin) < 0.05 && std::fabs(v.yMin - w.yMin) < 0.05;
    }
    EXPECT_GE(same, 1) << w.text << " at " << w.xMin << "," << w.yMin << " moved\n" << Listed(now);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace aligned_replace
}  // namespace kyv::Qestra
