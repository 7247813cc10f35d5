// Blocks set flush right or centred that an edit makes longer keep their
// end or their middle: the lines of a flush-right block (an invoice's date
// over its number) grow leftwards into the free room beside them and wrap
// only where it ends, the answer then saying what moved; a centred title
// edited again and again keeps its middle on a page turned by /Rotate as
// on the same page upright; a header over a paragraph made shorter keeps
// its line there as upright, and the paragraph's lines end as upright.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace growing_aligned_blocks {
namespace {

using test::Commands;
using test::CourierFont;
using test::DetailsStartingWith;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class GrowingAlignedBlocksTest : public ServerTest {};

// Courier: every character 0.6 em wide.
double Width(const std::string& s, double size) { return 0.6 * size * double(s.size()); }

std::string Num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.3f", v);
  return s;
}

std::string Text(double x, double y, const std::string& s, double size) {
  return "BT /F1 " + Num(size) + " Tf 0 Tw " + Num(x) + " " + Num(y) + " Td (" + s + ") Tj ET\n";
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>0</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// The words' lines, each a run of words on one height (pdftotext's y from
// the top), in reading order; `across` reads a page shown sideways, its
// lines running down it.
struct Line {
  double start, end, at;
  std::string text;
};

std::vector<Line> Lines(std::vector<WordBox> words, bool across = false) {
  for (WordBox& w : words) {
    if (across) {
      std::swap(w.xMin, w.yMin);
      std::swap(w.xMax, w.yMax);
    }
  }
  std::sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 0.5 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<Line> out;
  for (const WordBox& w : words) {
    if (!out.empty() && std::fabs(out.back().at - w.yMin) <= 0.5 && w.xMin - out.back().end < 20) {
      out.back().end = w.xMax;
      out.back().text += " " + w.text;
    } else {
      out.push_back({w.xMin, w.xMax, w.yMin, w.text});
    }
  }
  return out;
}

std::string Listed(const std::vector<Line>& lines) {
  std::string out;
  for (const Line& l : lines) out += l.text + " " + Num(l.start) + ".." + Num(l.end) + " @" + Num(l.at) + "\n";
  return out;
}

// A letter's first page: a title centred on the column (72 to 540), a block
// of two lines set flush with its right margin (the date over the number),
// the body's paragraphs from the left margin under it.
constexpr double kRight = 540, kBlockSize = 10;

std::string LetterPdf() {
  std::string c;
  c += Text(306 - Width("Hartwell and Sons", 16) / 2, 730, "Hartwell and Sons", 16);
  c += Text(kRight - Width("Invoice date: 3 January 2027", kBlockSize), 700, "Invoice date: 3 January 2027", kBlockSize);
  c += Text(kRight - Width("Invoice no. 4471", kBlockSize), 688, "Invoice no. 4471", kBlockSize);
  const char* body[] = {"Dear customer, we thank you for the order of the desk and the lamp,",
                        "which leave our workshop this week. The desk is finished by hand,",
                        "and its drawers are lined. Please find the amounts below."};
  for (int k = 0; k < 3; ++k) c += Text(72, 660 - 12 * k, body[k], 10);
  c += Text(72, 610, "Item", 10);
  c += Text(kRight - Width("Amount", 10), 610, "Amount", 10);
  return test::OnePagePdf(c, CourierFont());
}

// Each case replaces text in the flush-right block: each of its lines ends
// where it ended (within 0.2) and a longer line grows leftwards into the
// free room, wrapping only where that room no longer holds it; then the
// block has more lines and the answer says the text below moved.
TEST_F(GrowingAlignedBlocksTest, AFlushRightBlockGrowsLeftwardsAndKeepsItsEnds) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    int lines;     // the block's lines after
    bool moved;    // the answer names text moved down
  } const cases[] = {
      {"second line longer, within the block's width", "Invoice no. 4471", "Invoice number 4471", 2, false},
      {"first line longer than the block, into the room left of it", "3 January 2027", "Sunday 3 January 2027", 2,
       false},
      {"second line longer than the room", "Invoice no. 4471",
       "Invoice number 4471 of the order placed by telephone on the second of December for the desk", 5, true},
  };
  const std::string in = WriteTemp("growing_letter.pdf", LetterPdf());
  const std::vector<Line> was = Lines(test::PdfWordBoxes(in));
  ASSERT_GE(was.size(), 6u) << Listed(was);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("growing_letter_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(ReplaceCommand(c.from, c.to) + "<Command Name=\"SavePDF\"><File>" +
                                                       out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<std::string> moved = DetailsStartingWith(r[1], {"Moved:"});
    EXPECT_EQ(!moved.empty(), c.moved) << run.results;
    if (!c.moved) {
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<Line> now = Lines(test::PdfWordBoxes(out));
    // The block's lines: those ending at the right margin above the body.
    double body = 1e9;
    for (const Line& l : now) {
      if (l.text.rfind("Dear", 0) == 0) body = l.at;
    }
    std::vector<Line> block;
    for (const Line& l : now) {
      if (l.end > kRight - 5 && l.at < body) block.push_back(l);
    }
    ASSERT_EQ(block.size(), size_t(c.lines)) << Listed(now);
    for (const Line& l : block) {
      EXPECT_NEAR(l.end, kRight, 0.2) << l.text << "\n" << Listed(now);
      EXPECT_GT(l.start, 72 - 0.01) << l.text << "\n" << Listed(now);
    }
    // Nothing else moved across; the title stays where it stood.
    EXPECT_NEAR(now.front().start, was.front().start, 0.05) << Listed(now);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A page of a report: a centred title, a header flush right under it whose
// box reaches into the title's by its ascent, a paragraph from the left
// margin, a note at the foot. `rotate`: the page's /Rotate, its content
// upright in its own space (shown turned, read down the page).
std::string ReportPdf(int rotate) {
  std::string c;
  c += Text(306 - Width("Field Notes", 22) / 2, 740, "Field Notes", 22);
  c += Text(kRight - Width("Page header right", 12), 728, "Page header right", 12);
  const char* body[] = {"The committee met on the first Monday of the month to review the",
                        "budget, the staffing plan and the schedule for the new library wing.",
                        "Members agreed that the reading room should open before summer."};
  for (int k = 0; k < 3; ++k) c += Text(72, 700 - 14 * k, body[k], 11);
  c += Text(72, 80, "1 The footnote text here.", 10);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
          (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      Stream(c), CourierFont()};
  return MakePdf(objects);
}

// The middle of the title's line along the way it reads.
bool TitleMiddle(const std::vector<Line>& lines, double* middle, std::string* text) {
  for (const Line& l : lines) {
    if (l.text.rfind("Field", 0) == 0) {
      *middle = (l.start + l.end) / 2;
      *text = l.text;
      return true;
    }
  }
  return false;
}

// The title made longer once, twice, after another box was edited, or set
// larger after: on the page turned by /Rotate 90 its middle stays where it
// stood, as on the page upright, each time.
TEST_F(GrowingAlignedBlocksTest, ACentredTitleEditedAgainKeepsItsMiddleOnATurnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string once = ReplaceCommand("Field Notes", "Field Notes of the Valley");
  const std::string twice = once + ReplaceCommand("of the Valley", "of the Wide Valley");
  struct Case {
    const char* name;
    std::string commands;
  } const cases[] = {
      {"longer once", once},
      {"longer twice", twice},
      {"three times", twice + ReplaceCommand("Wide Valley", "Wider Valley")},
      {"longer, the header edited, longer again",
       once + ReplaceCommand("Page header right", "Page header at right") +
           ReplaceCommand("of the Valley", "of the Wide Valley")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double middles[2] = {0, 0};
    for (const int rotate : {0, 90}) {
      SCOPED_TRACE(rotate ? "/Rotate 90" : "upright");
      const std::string in = WriteTemp("growing_report.pdf", ReportPdf(rotate));
      double was = 0;
      std::string text;
      ASSERT_TRUE(TitleMiddle(Lines(test::PdfWordBoxes(in), rotate != 0), &was, &text));
      EXPECT_NEAR(was, 306, 0.5);
      const std::string out = TempPath("growing_report_out.pdf");
      const auto [run, root, r] =
          RunParsed(Commands(c.commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::vector<Line> now = Lines(test::PdfWordBoxes(out), rotate != 0);
      double middle = 0;
      ASSERT_TRUE(TitleMiddle(now, &middle, &text)) << Listed(now);
      EXPECT_NE(text.find("Valley"), std::string::npos) << Listed(now);
      EXPECT_NEAR(middle, was, 0.5) << Listed(now);
      middles[rotate ? 1 : 0] = middle;
      std::remove(out.c_str());
      std::remove(in.c_str());
    }
    EXPECT_NEAR(middles[1], middles[0], 0.5);
  }
}

// A page with a header set flush right over a justified paragraph, the
// header's end a little past the paragraph's lines (their word spacing
// sets them to 539.3). `rotate` as for ReportPdf.
std::string HeaderPdf(int rotate) {
  std::string c;
  c += Text(306 - Width("Field Notes", 22) / 2, 760, "Field Notes", 22);
  c += Text(kRight - Width("Page header right", 12), 728, "Page header right", 12);
  const std::string body[] = {"The committee met on the first Monday of the month to review the",
                              "budget, the staffing plan and the schedule for the new library wing",
                              "and the members agreed that the reading room should open before the", "summer."};
  for (int k = 0; k < 4; ++k) {
    const double spaces = double(std::count(body[k].begin(), body[k].end(), ' '));
    const double tw = k < 3 ? (539.3 - 72 - Width(body[k], 11)) / spaces : 0;
    c += "BT /F1 11 Tf " + Num(tw) + " Tw 72 " + Num(714 - 14 * k) + " Td (" + body[k] + ") Tj ET\n";
  }
  c += Text(72, 80, "1 The footnote text here.", 10);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
          (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      Stream(c), CourierFont()};
  return MakePdf(objects);
}

// The header made shorter keeps its own line and its start, the
// paragraph's first word staying on the paragraph's first line, and every
// line ends where it ends on the page upright: on the page turned by
// /Rotate 90 the header was read as the paragraph's first line, its break
// taken for a full line's and let go, and the lines set to the paragraph's
// measure ended short of the header's end.
TEST_F(GrowingAlignedBlocksTest, AShorterHeaderOverAParagraphOnATurnedPageEndsAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::vector<Line> lines[2];
  for (const int rotate : {0, 90}) {
    SCOPED_TRACE(rotate ? "/Rotate 90" : "upright");
    const std::string in = WriteTemp("growing_header.pdf", HeaderPdf(rotate));
    const std::string out = TempPath("growing_header_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(ReplaceCommand("Page header right", "Header") +
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::vector<Line>& now = lines[rotate ? 1 : 0];
    now = Lines(test::PdfWordBoxes(out), rotate != 0);
    std::sort(now.begin(), now.end(), [](const Line& a, const Line& b) { return a.text < b.text; });
    bool header = false, first = false;
    for (const Line& l : now) {
      if (l.text == "Header") {
        header = true;
        EXPECT_NEAR(l.start, kRight - Width("Page header right", 12), 0.05) << Listed(now);
      }
      if (l.text.rfind("The committee", 0) == 0) {
        first = true;
        EXPECT_NEAR(l.start, 72, 0.05) << Listed(now);
        EXPECT_NEAR(l.end, 539.3, 0.2) << Listed(now);
      }
    }
    EXPECT_TRUE(header && first) << Listed(now);
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
  ASSERT_EQ(lines[0].size(), lines[1].size()) << Listed(lines[0]) << Listed(lines[1]);
  for (size_t k = 0; k < lines[0].size(); ++k) {
    EXPECT_EQ(lines[1][k].text, lines[0][k].text);
    EXPECT_NEAR(lines[1][k].start, lines[0][k].start, 0.2) << lines[0][k].text;
    EXPECT_NEAR(lines[1][k].end, lines[0][k].end, 0.2) << lines[0][k].text;
  }
}

// Lines that end together but are no flush-right block grow into no room
// they do not have: a justified paragraph's indented first line keeps its
// indent, and a flush-right line with an icon drawn before it wraps from
// its own start rather than print over the icon. Each keeps its end.
TEST_F(GrowingAlignedBlocksTest, LinesEndingTogetherGrowNoRoomTheyDoNotHave) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string c;
  c += Text(72, 740, "Notes of the meeting held in the library on the first Monday", 10);
  // A paragraph of two lines, its first indented, both set to 540.
  const std::string para[] = {"The members agreed that the new wing should open before the",
                              "summer, and that the archive should follow once the shelves are in."};
  for (int k = 0; k < 2; ++k) {
    const double left = k == 0 ? 90 : 72;
    const double spaces = double(std::count(para[k].begin(), para[k].end(), ' '));
    const double tw = (kRight - left - Width(para[k], 10)) / spaces;
    c += "BT /F1 10 Tf " + Num(tw) + " Tw " + Num(left) + " " + Num(710 - 12 * k) + " Td (" + para[k] + ") Tj ET\n";
  }
  // A block flush right, an icon drawn just before its second line.
  c += Text(kRight - Width("Filed by the clerk of the board", 10), 660, "Filed by the clerk of the board", 10);
  c += Text(kRight - Width("See the note", 10), 648, "See the note", 10);
  c += "0.5 g " + Num(kRight - Width("See the note", 10) - 12) + " 647 8 8 re f 0 g\n";
  c += Text(72, 600, "The minutes were read and approved by those present at the meeting.", 10);
  const std::string in = WriteTemp("growing_together.pdf", test::OnePagePdf(c, CourierFont()));
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* line;  // the line whose start stays
    double start;
  } const cases[] = {
      {"indented first line made longer", "new wing", "newly built wing", "The members", 90},
      {"line after an icon made longer", "See the note", "See the longer note", "See", kRight - Width("See the", 10)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string out = TempPath("growing_together_out.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(ReplaceCommand(k.from, k.to) + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<Line> now = Lines(test::PdfWordBoxes(out));
    bool found = false;
    for (const Line& l : now) {
      if (l.text.rfind(k.line, 0) != 0) continue;
      found = true;
      EXPECT_NEAR(l.start, k.start, 0.05) << Listed(now);
      EXPECT_NEAR(l.end, kRight, 0.2) << Listed(now);
    }
    EXPECT_TRUE(found) << Listed(now);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace growing_aligned_blocks
}  // namespace kyv::Qestra
