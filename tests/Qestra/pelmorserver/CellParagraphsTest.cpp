// Table cells of two paragraphs, and justified lines whose space glyphs
// stand apart from their words, as a translation and a replace read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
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

bool HavePdftotext() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

using test::HelveticaWidth;

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

struct Cell {
  const char* subject;
  const char* room;
};

// One row of ruled cells, kCellWidth points wide from kCellLeft, each holding its subject and
// its room as two centred lines of 9-point text, as an office suite draws a
// table whose cells hold two paragraphs each.
constexpr double kCellLeft = 56.7, kCellWidth = 121.4;

std::string RuledCellsPdf(const std::vector<Cell>& cells) {
  const double left = kCellLeft, width = kCellWidth, top = 509.4, bottom = 483.7;
  std::string content = "0 G 0.5 w\n";
  const double right = left + width * double(cells.size());
  for (double y : {top, bottom}) content += Num(left) + " " + Num(y) + " m " + Num(right) + " " + Num(y) + " l S\n";
  for (size_t k = 0; k <= cells.size(); ++k) {
    const double x = left + width * double(k);
    content += Num(x) + " " + Num(top) + " m " + Num(x) + " " + Num(bottom) + " l S\n";
  }
  for (size_t k = 0; k < cells.size(); ++k) {
    const double middle = left + width * (double(k) + 0.5);
    const std::pair<const char*, double> lines[] = {{cells[k].subject, 498.2}, {cells[k].room, 487.8}};
    for (const auto& [text, y] : lines) {
      content += "BT /F1 9 Tf " + Num(middle - HelveticaWidth(text, 9) / 2) + " " + Num(y) + " Td (" + text +
                 ") Tj ET\n";
    }
  }
  return OnePagePdf(content, HelveticaFont(), "842 595");
}

// The sources of an XLIFF file, in order.
std::vector<std::string> Sources(const std::string& xliff) { return test::XliffSources(xliff); }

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

class CellParagraphsTest : public ServerTest {
 protected:
  std::vector<std::string> Exported(const std::string& pdf) {
    const std::string xliff = TempPath("cell_paragraphs.xlf");
    const ServerRun run =
        Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", pdf));
    EXPECT_EQ(run.status, 0) << run.results;
    const std::vector<std::string> sources = Sources(ReadAll(xliff));
    std::remove(xliff.c_str());
    return sources;
  }
};

// Cells built alike: the subject's line over the room's, each centred. The
// line pairs read as one paragraph where their middles lined up
// ("Mathematics Room 100"), as two where their widths were alike
// ("Chemistry" / "Room 122") and with a forced break after a short subject
// ("Art&#13;Room 111"). Each line leaves the next one's first word room in
// its cell: every cell is two paragraphs.
const std::vector<Cell> kCells = {{"Mathematics", "Room 100"}, {"Chemistry", "Room 122"}, {"Art", "Room 111"},
                                  {"Lunch break", "Room 183"}, {"Sport", "Room 165"}};

TEST_F(CellParagraphsTest, EachCellOfSubjectAndRoomExportsTwoUnits) {
  const std::string in = WriteTemp("cell_paragraphs.pdf", RuledCellsPdf(kCells));
  const std::vector<std::string> sources = Exported(in);
  for (const Cell& c : kCells) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), c.subject), 1) << Bracketed(sources);
    EXPECT_EQ(std::count(sources.begin(), sources.end(), c.room), 1) << Bracketed(sources);
  }
  EXPECT_EQ(sources.size(), 2 * kCells.size()) << Bracketed(sources);
  std::remove(in.c_str());
}

// Replaced longer in every cell, the room's paragraph grows about its
// middle into its cell's room and stays one line under its subject, with
// OK: read as one paragraph, "Sport Lecture" / "Room 165" wrapped anew.
TEST_F(CellParagraphsTest, AReplaceInEveryCellKeepsEachRoomOnItsOwnLineUnderItsSubject) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("cell_paragraphs_replace.pdf", RuledCellsPdf(kCells));
  const std::string out = TempPath("cell_paragraphs_replaced.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>Room"
      "</Text></From><To><Text>Lecture Room</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("<Replaced>5</Replaced>"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("<Status>Warning"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const auto find = [](const std::vector<test::WordBox>& words, const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w;
    }
    return test::WordBox{-1, 0, 0, 0, 0, ""};
  };
  for (size_t k = 0; k < kCells.size(); ++k) {
    const Cell& c = kCells[k];
    SCOPED_TRACE(c.subject);
    const std::string subject_word = std::string(c.subject).substr(0, std::string(c.subject).find(' '));
    const std::string number = std::string(c.room).substr(5);
    const test::WordBox was = find(before, subject_word), subject = find(after, subject_word);
    const test::WordBox figure = find(after, number), room_was = find(before, number);
    ASSERT_FALSE(subject.text.empty()) << Words(after);
    ASSERT_FALSE(figure.text.empty()) << Words(after);
    // The subject stands as it stood; the room's line where it stood.
    EXPECT_NEAR(subject.yMin, was.yMin, 0.5) << Words(after);
    EXPECT_NEAR(subject.xMin, was.xMin, 0.5) << Words(after);
    EXPECT_NEAR(figure.yMin, room_was.yMin, 0.5) << Words(after);
    // "Lecture" on the figure's line, the line centred in its cell.
    int lectures_on_line = 0;
    for (const test::WordBox& w : after) {
      if (w.text == "Lecture" && std::fabs(w.yMin - figure.yMin) < 0.5 && w.xMin < figure.xMin &&
          figure.xMin - w.xMin < 60) {
        ++lectures_on_line;
        EXPECT_NEAR((w.xMin + figure.xMax) / 2, kCellLeft + kCellWidth * (double(k) + 0.5), 1) << Words(after);
      }
    }
    EXPECT_EQ(lectures_on_line, 1) << Words(after);
  }
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A cell's first line that its next word would not have fitted beside
// (the cell 60 points wide) was wrapped: the two lines stay one paragraph,
// capital or not.
TEST_F(CellParagraphsTest, ACellLineWrappedForWantOfRoomStaysInItsParagraph) {
  std::string content = "0 G 0.5 w\n";
  for (double y : {509.4, 483.7}) content += "100 " + Num(y) + " m 160 " + Num(y) + " l S\n";
  for (double x : {100.0, 160.0}) content += Num(x) + " 509.4 m " + Num(x) + " 483.7 l S\n";
  const std::pair<const char*, double> lines[] = {{"Annual Report", 498.2}, {"Meeting", 487.8}};
  for (const auto& [text, y] : lines) {
    content += "BT /F1 9 Tf " + Num(130 - HelveticaWidth(text, 9) / 2) + " " + Num(y) + " Td (" + text + ") Tj ET\n";
  }
  const std::string in = WriteTemp("cell_wrapped.pdf", OnePagePdf(content, HelveticaFont(), "842 595"));
  const std::vector<std::string> sources = Exported(in);
  EXPECT_EQ(sources, std::vector<std::string>{"Annual Report Meeting"}) << Bracketed(sources);
  std::remove(in.c_str());
}

// A justified paragraph as an office suite writes it: each space glyph
// of a full line drawn apart from the words on either side by the line's
// spread, half of it as an offset before the glyph and half after, the
// lines ending `measure` points from their start; the last line set with
// plain spaces.
std::string JustifiedPdf(const std::vector<std::vector<std::string>>& lines, double measure) {
  std::string content;
  double y = 700;
  for (size_t j = 0; j < lines.size(); ++j, y -= 12) {
    const bool last = j + 1 == lines.size();
    double natural = 0;
    for (size_t k = 0; k < lines[j].size(); ++k) natural += HelveticaWidth(lines[j][k], 10) + (k ? HelveticaWidth(" ", 10) : 0);
    const double gaps = double(lines[j].size() - 1);
    // Thousandths of the 10-point size, each side of the glyph.
    const std::string off = Num(-(measure - natural) / gaps / 2 * 100);
    std::string tj;
    for (size_t k = 0; k < lines[j].size(); ++k) {
      if (k > 0) tj += last ? " ( ) " : " " + off + " ( ) " + off + " ";
      tj += "(" + lines[j][k] + ")";
    }
    content += "BT /F1 10 Tf 72 " + Num(y) + " Td [" + tj + "] TJ ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

const std::vector<std::vector<std::string>> kJustified = {
    {"Layered", "perovskites", "are", "studied", "for", "drift"},
    {"thermal", "drift", "under", "heat", "and", "its", "moisture"},
    {"at", "five", "depths."}};

// A gap as wide as a word break beside its space glyph is that one word
// break: the export reads one space at every gap of the spread lines,
// however wide the spread (a point and a half to two and a half each side
// of the glyph).
TEST_F(CellParagraphsTest, ASpaceGlyphSetApartByAJustifiedLinesSpreadIsOneSpace) {
  for (double measure : {190.0, 200.0}) {
    SCOPED_TRACE(measure);
    const std::string in = WriteTemp("justified_spaces.pdf", JustifiedPdf(kJustified, measure));
    const std::vector<std::string> sources = Exported(in);
    EXPECT_EQ(sources, std::vector<std::string>{"Layered perovskites are studied for drift thermal drift under heat "
                                                "and its moisture at five depths."})
        << Bracketed(sources);
    std::remove(in.c_str());
  }
}

// A symbol of its font with no value of its own reads as a blank, but
// parts no word: drawn just after a word, the break before it stays (the
// symbol and the break, two units between the words), while the space
// glyph set apart by the spread is the only break at its gap.
TEST_F(CellParagraphsTest, ASymbolOfNoValueAfterAWordKeepsTheBreakBeforeIt) {
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
      "/WinAnsiEncoding /Differences [1 /epsilon1] >> >>";
  const std::string content =
      "BT /F1 10 Tf 72 700 Td [(A randomized function gives) -130 (\\001-differential privacy if) -130 ( ) -130 "
      "(for all)] TJ ET\n";
  const std::string in = WriteTemp("symbol_after_word.pdf", OnePagePdf(content, font));
  const std::vector<std::string> sources = Exported(in);
  ASSERT_EQ(sources.size(), 1u) << Bracketed(sources);
  const std::string& text = sources[0];
  EXPECT_NE(text.find("privacy if for all"), std::string::npos) << text;
  const size_t gives = text.find("gives"), rest = text.find("-differential");
  ASSERT_NE(gives, std::string::npos) << text;
  ASSERT_NE(rest, std::string::npos) << text;
  EXPECT_EQ(rest - gives - 5, 2u) << text;
  std::remove(in.c_str());
}

// Replaced longer in its first line, the paragraph wraps its second
// line's last words down onto its last line: they take the space's own
// width there, not the spread of the full line they came from.
TEST_F(CellParagraphsTest, WordsBroughtDownOntoAJustifiedParagraphsLastLineTakeNaturalGaps) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("justified_last.pdf", JustifiedPdf(kJustified, 200));
  const std::string out = TempPath("justified_last_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>studied"
      "</Text></From><To><Text>studied at length</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
  // The last line: the words on the baseline of "depths.".
  double last_y = -1;
  for (const test::WordBox& w : after) {
    if (w.text == "depths.") last_y = w.yMin;
  }
  ASSERT_GE(last_y, 0) << Words(after);
  std::vector<test::WordBox> last;
  for (const test::WordBox& w : after) {
    if (std::fabs(w.yMin - last_y) < 0.5) last.push_back(w);
  }
  std::sort(last.begin(), last.end(), [](const auto& a, const auto& b) { return a.xMin < b.xMin; });
  // More than the three words it held: words came down onto it.
  ASSERT_GT(last.size(), 3u) << Words(after);
  const double space = HelveticaWidth(" ", 10);
  for (size_t k = 1; k < last.size(); ++k) {
    SCOPED_TRACE(last[k].text);
    EXPECT_NEAR(last[k].xMin - last[k - 1].xMax, space, 0.3) << Words(after);
  }
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
