// The alignment a paragraph is read with, from pages built here: lines
// that end together read as justified only where their word spaces were
// spread to do so; ragged lines at the font's own spaces read as set from
// the start however near two of them end, and an edit of one of their
// words leaves the other lines as they stood.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace align_read {

using test::BoxWord;
using test::BoxWordsOf;
using test::Commands;
using test::FirstOid;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::WriteTemp;

// The test font's widths in thousandths of an em: proportional, so that
// lines set at its own spaces end ragged.
int Units(unsigned char c) {
  if (c == ' ') return 250;
  if (std::string("ijlt.,;:'!f").find(char(c)) != std::string::npos) return 250;
  if (std::string("mwMW").find(char(c)) != std::string::npos) return 800;
  if (c >= 'A' && c <= 'Z') return 650;
  return 500;
}

constexpr float kSize = 10;
constexpr float kLeft = 72;

float NaturalWidth(const std::string& text) {
  float w = 0;
  for (unsigned char c : text) w += float(Units(c)) * kSize / 1000;
  return w;
}

int Spaces(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == ' ';
  return n;
}

std::string FontObject() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(Units((unsigned char)c));
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 126 /Widths [" + widths + " ] >>";
}

// Three lines at the font's spaces; the first two end 1 point apart
// (191.5 and 190.5 wide), well within a quarter of the size.
const std::vector<std::string> kRagged = {"Every line of this paragraph keeps its spaces",
                                          "so its two first lines end near one another but", "the third is short."};
// Three lines, the first two spread to one measure by word spacing.
const std::vector<std::string> kJustified = {"A justified paragraph spreads its word spaces so",
                                             "that each line but the last ends at the measure",
                                             "and the last one is short."};
constexpr float kMeasure = kLeft + 220;

std::string Page(const std::vector<std::string>& lines, bool spread) {
  std::ostringstream out;
  out << "BT /F1 " << kSize << " Tf\n";
  float y = 700;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& t = lines[i];
    const bool last = i + 1 == lines.size();
    const float extra = spread && !last ? (kMeasure - kLeft - NaturalWidth(t)) / float(Spaces(t)) : 0;
    out << extra << " Tw 1 0 0 1 " << kLeft << " " << y << " Tm (" << t << ") Tj\n";
    y -= 12;
  }
  out << "ET";
  return OnePagePdf(out.str(), FontObject());
}

// A line of a "Dump Text Box" report: its first character's index in the
// box and where its last printing character ends.
struct ReportLine {
  int pos = 0;
  double right = 0;
};

std::vector<ReportLine> ReportLines(ezxml_t result) {
  std::vector<ReportLine> out;
  ezxml_t box = result ? ezxml_child(result, "TextBox") : nullptr;
  int pos = 0;
  for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
    ReportLine& line = out.emplace_back();
    line.pos = pos;
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next, ++pos) {
      std::istringstream read(uc->txt ? uc->txt : "");
      long code = 0;
      std::string x0, y0, x1;
      read >> code >> x0 >> y0 >> x1;
      if (code > 32 && code != 0xE501) line.right = std::strtod(x1.c_str(), nullptr);
    }
  }
  return out;
}

std::vector<std::string> AlignsOf(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t k = result ? ezxml_child(result, "Key") : nullptr; k; k = k->next) out.push_back(k->txt ? k->txt : "");
  return out;
}

class ParagraphAlignReadTest : public ServerTest {
 protected:
  void TearDown() override {
    for (const std::string& f : files) std::remove(f.c_str());
    ServerTest::TearDown();
  }
  // The file, and the OID of its one text box.
  std::string Write(const char* name, const std::string& pdf, std::string* oid) {
    files.push_back(WriteTemp(name, pdf));
    const auto [run, root, r] = RunParsed(Commands(edit, files.back()));
    EXPECT_EQ(run.status, 0);
    *oid = r.size() >= 2 ? FirstOid(r[1], "Group", "Text") : "";
    return files.back();
  }
  std::string GetAlign(const std::string& oid) const {
    return "<Command Name=\"Get Para Attribs\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"2000\"><Key Name=\"TextAlign\"/></Command>";
  }
  std::string Dump(const std::string& oid) const { return "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>"; }
  std::vector<std::string> files;
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
};

// Ragged lines at the font's spaces, two of them ending a point apart,
// read as set from the start; a word of the last line spaced wider moves
// no word of the lines above it.
TEST_F(ParagraphAlignReadTest, RaggedLinesEndingTogetherReadAsStartAndAnEditKeepsTheOtherLines) {
  std::string oid;
  const std::string in = Write("align_ragged.pdf", Page(kRagged, false), &oid);
  ASSERT_FALSE(oid.empty());
  const auto [run0, root0, r0] = RunParsed(Commands(edit + GetAlign(oid) + Dump(oid), in));
  ASSERT_EQ(run0.status, 0);
  ASSERT_EQ(r0.size(), 4u) << run0.results;
  EXPECT_EQ(AlignsOf(r0[2]), std::vector<std::string>{"Start"}) << run0.results;
  const std::vector<ReportLine> lines = ReportLines(r0[3]);
  ASSERT_EQ(lines.size(), 3u) << run0.results;
  EXPECT_NEAR(lines[0].right - lines[1].right, 1.0, 0.05);
  const std::vector<BoxWord> before = BoxWordsOf(r0[3]);
  const std::string third = std::to_string(lines[2].pos + 4);
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"Set Char Space\" OID=\"" + oid + "\" Pos=\"" + third + "\" GlyphCount=\"5\">2</Command>" +
          GetAlign(oid) + Dump(oid),
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(AlignsOf(r[3]), std::vector<std::string>{"Start"}) << run.results;
  const std::vector<BoxWord> after = BoxWordsOf(r[4]);
  ASSERT_EQ(after.size(), before.size()) << run.results;
  bool widened = false;
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].text);
    EXPECT_EQ(after[i].text, before[i].text);
    EXPECT_EQ(after[i].line, before[i].line);
    if (before[i].line < 2) {
      EXPECT_NEAR(after[i].x, before[i].x, 0.01);
    }
    if (before[i].text == "is") widened = after[i].x > before[i].x + 5;
  }
  EXPECT_TRUE(widened) << "the word after the spaced one moves on";
}

// Lines spread to one measure by word spacing read as justified, and the
// line an insertion sets again still ends at the measure, as the other
// line does, the last line short of it.
TEST_F(ParagraphAlignReadTest, LinesSpreadToTheirMeasureReadAsJustifyAndStaySo) {
  std::string oid;
  const std::string in = Write("align_justified.pdf", Page(kJustified, true), &oid);
  ASSERT_FALSE(oid.empty());
  const auto [run0, root0, r0] = RunParsed(Commands(edit + GetAlign(oid) + Dump(oid), in));
  ASSERT_EQ(run0.status, 0);
  ASSERT_EQ(r0.size(), 4u) << run0.results;
  EXPECT_EQ(AlignsOf(r0[2]), std::vector<std::string>{"Justify"}) << run0.results;
  const std::vector<ReportLine> lines = ReportLines(r0[3]);
  ASSERT_EQ(lines.size(), 3u) << run0.results;
  const auto [run, root, r] = RunParsed(Commands(
      edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"2\"><Text>well </Text></Command>" +
          GetAlign(oid) + Dump(oid),
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  EXPECT_EQ(AlignsOf(r[3]), std::vector<std::string>{"Justify"}) << run.results;
  const std::vector<ReportLine> now = ReportLines(r[4]);
  ASSERT_GE(now.size(), 3u) << run.results;
  for (size_t i = 0; i + 1 < now.size(); ++i) EXPECT_NEAR(now[i].right, kMeasure, 0.5) << i;
  EXPECT_LT(now.back().right, kMeasure - 20);
}

// A row of three ruled cells, 120 points wide from 60, each holding one
// line of 10-point text: set from the cell's left, flush right against
// its right rule, and centred in it.
struct CellText {
  const char* text;
  char align;
};
const CellText kCellTexts[] = {{"Capital", 'L'}, {"453", 'R'}, {"Europe", 'C'}};

std::string CellsPdf() {
  constexpr double left = 60, width = 120, top = 520, bottom = 500, pad = 5;
  std::ostringstream out;
  out << "0 G 0.5 w\n" << left << " " << top << " m " << left + 3 * width << " " << top << " l S\n"
      << left << " " << bottom << " m " << left + 3 * width << " " << bottom << " l S\n";
  for (int k = 0; k <= 3; ++k) out << left + k * width << " " << top << " m " << left + k * width << " " << bottom << " l S\n";
  for (int k = 0; k < 3; ++k) {
    const CellText& c = kCellTexts[k];
    const double w = test::HelveticaWidth(c.text, 10), cell = left + k * width;
    const double x = c.align == 'L' ? cell + pad : c.align == 'R' ? cell + width - pad - w : cell + (width - w) / 2;
    out << "BT /F1 10 Tf " << x << " 506 Td (" << c.text << ") Tj ET\n";
  }
  return OnePagePdf(out.str(), test::HelveticaFont());
}

// A line alone in a ruled cell reports the alignment its place in the cell
// shows (as an edit sets it again there): flush right against the right
// rule "End", centred "Center", from the left "Start".
TEST_F(ParagraphAlignReadTest, ALineAloneInARuledCellReportsItsPlaceInTheCell) {
  files.push_back(WriteTemp("align_cells.pdf", CellsPdf()));
  const auto [listed, list_root, list] = RunParsed(Commands(edit, files.back()));
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(list.size(), 2u) << listed.results;
  // The text boxes by where they start, left to right.
  std::vector<std::pair<double, std::string>> boxes;
  ezxml_t page = ezxml_child(list[1], "Page");
  for (ezxml_t o = page ? ezxml_child(page, "Object") : nullptr; o; o = o->next) {
    const char* sub = ezxml_attr(o, "Subtype");
    if (!sub || std::string(sub) != "Text") continue;
    ezxml_t quad = ezxml_child(o, "Quad");
    for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
      if (std::string(ezxml_attr(p, "Name")) == "TL") boxes.emplace_back(std::strtod(ezxml_attr(p, "X"), nullptr), ezxml_attr(o, "OID"));
    }
  }
  std::sort(boxes.begin(), boxes.end());
  ASSERT_EQ(boxes.size(), 3u) << listed.results;
  std::string asks;
  for (const auto& b : boxes) asks += GetAlign(b.second);
  const auto [run, root, r] = RunParsed(Commands(edit + asks, files.back()));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 5u) << run.results;
  const char* const want[] = {"Start", "End", "Center"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kCellTexts[k].text);
    EXPECT_EQ(AlignsOf(r[size_t(k) + 2]), std::vector<std::string>{want[k]}) << run.results;
  }
}

}  // namespace align_read
}  // namespace kyv::Qestra
