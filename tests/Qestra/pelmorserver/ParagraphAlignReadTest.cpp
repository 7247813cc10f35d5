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
#include <fstream>
#include <iterator>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "../vadrel2/MixedArabicFixture.h"
#include "ServerFixture.h"
#include "Qestra/global/WideString.h"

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
using test::PdfWordBoxes;
using test::ToolOnPath;
using test::WordBox;
using test::TempPath;
using test::ChildText;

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

struct LineExtent;
struct MirrorLook;
struct MirroredImport;

class ParagraphAlignReadTest : public ServerTest {
 protected:
  // The page `content` drawn in `look` in a font of `letters`, exported,
  // each unit's target its source with `more(k)` after it, imported and
  // saved (files named from `stem`).
  MirroredImport ImportOnLook(const MirrorLook& look, const std::string& content, const std::vector<unsigned>& letters,
                              const std::string& stem, const std::function<std::string(size_t)>& more);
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

// Justified lines that nearly filled their measure are spread by a few
// hundredths of a point only: every line but the last a little wider than
// the font spaces it reads as justified, where the same lines at the
// font's own spaces read as set from the start.
TEST_F(ParagraphAlignReadTest, LinesSpreadByAFewHundredthsReadAsJustify) {
  const struct {
    float spread;
    const char* align;
  } cases[] = {{0.0f, "Start"}, {0.04f, "Justify"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spread);
    std::ostringstream body;
    body << "BT /F1 " << kSize << " Tf\n";
    float y = 700;
    for (size_t i = 0; i < kRagged.size(); ++i) {
      const float tw = i + 1 < kRagged.size() ? c.spread : 0.0f;
      body << tw << " Tw 1 0 0 1 " << kLeft << " " << y << " Tm (" << kRagged[i] << ") Tj\n";
      y -= 12;
    }
    body << "ET";
    std::string oid;
    const std::string in =
        Write(c.spread > 0 ? "align_hundredths_spread.pdf" : "align_hundredths_plain.pdf", OnePagePdf(body.str(), FontObject()), &oid);
    ASSERT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands(edit + GetAlign(oid), in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(AlignsOf(r[2]), std::vector<std::string>{c.align}) << run.results;
  }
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

// The text boxes of an "Edit Page" answer, from the page's top down.
std::vector<std::string> BoxesFromTop(ezxml_t listing) {
  std::vector<std::pair<double, std::string>> boxes;
  ezxml_t page = listing ? ezxml_child(listing, "Page") : nullptr;
  for (ezxml_t o = page ? ezxml_child(page, "Object") : nullptr; o; o = o->next) {
    const char* sub = ezxml_attr(o, "Subtype");
    if (!sub || std::string(sub) != "Text") continue;
    ezxml_t quad = ezxml_child(o, "Quad");
    for (ezxml_t p = quad ? ezxml_child(quad, "Point") : nullptr; p; p = p->next) {
      if (std::string(ezxml_attr(p, "Name")) == "TL") boxes.emplace_back(-std::strtod(ezxml_attr(p, "Y"), nullptr), ezxml_attr(o, "OID"));
    }
  }
  std::sort(boxes.begin(), boxes.end());
  std::vector<std::string> out;
  for (const auto& b : boxes) out.push_back(b.second);
  return out;
}

// The extent across of the saved page's words on each line, from the top.
struct LineExtent {
  double left = 1e9, right = -1e9;
  std::string text;
};
std::vector<LineExtent> LineExtents(const std::vector<WordBox>& words) {
  std::vector<std::pair<long, LineExtent>> lines;
  for (const WordBox& w : words) {
    const long y = std::lround(w.yMax);
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return std::labs(l.first - y) <= 2; });
    if (at == lines.end()) {
      lines.push_back({y, {}});
      at = lines.end() - 1;
    }
    at->second.left = std::min(at->second.left, w.xMin);
    at->second.right = std::max(at->second.right, w.xMax);
    at->second.text += (at->second.text.empty() ? "" : " ") + w.text;
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LineExtent> out;
  for (const auto& l : lines) out.push_back(l.second);
  return out;
}

// A page drawn upright, or mirrored left to right or top to bottom by its
// content's matrix.
struct MirrorLook {
  const char* name;
  const char* matrix;
  char mirror;
};
constexpr MirrorLook kMirrorLooks[] = {{"upright", "", 0},
                                       {"mirrored left to right", "-1 0 0 1 612 0", 'x'},
                                       {"mirrored top to bottom", "1 0 0 -1 0 792", 'y'}};

// What a translation imported on a look left: the saved page's lines as
// the upright page shows them, from its top.
struct MirroredImport {
  bool ran = false;
  size_t units = 0;
  std::string results, shown;
  std::vector<LineExtent> lines;
};

// Hebrew words for pages in a font whose codes are their letters, and
// `count` of them from `from` on, a full stop after them if `stop`.
const std::vector<std::u16string>& MirroredHebrewWords() {
  static const std::vector<std::u16string> words = {
      u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05D6\u05D4\u05D5",
      u"\u05DE\u05E9\u05E4\u05D8", u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA", u"\u05E9\u05E0\u05D5\u05E2\u05D3",
      u"\u05DC\u05D1\u05D3\u05D5\u05E7", u"\u05D0\u05EA", u"\u05D4\u05E2\u05D5\u05E8\u05DA"};
  return words;
}
std::u16string MirroredHebrewText(size_t from, size_t count, bool stop) {
  const std::vector<std::u16string>& words = MirroredHebrewWords();
  std::u16string t;
  for (size_t k = 0; k < count; ++k) t += (k ? u" " : u"") + words[(from + k) % words.size()];
  return stop ? t + u"." : t;
}

// Mirrored back, each line stands where the upright page's does.
void ExpectLinesAsUpright(const std::vector<LineExtent>& set, const std::vector<LineExtent>& upright,
                          const std::string& shown) {
  ASSERT_EQ(set.size(), upright.size()) << shown;
  for (size_t i = 0; i < set.size(); ++i) {
    EXPECT_NEAR(set[i].left, upright[i].left, 0.5) << i << "\n" << shown;
    EXPECT_NEAR(set[i].right, upright[i].right, 0.5) << i << "\n" << shown;
  }
}

MirroredImport ParagraphAlignReadTest::ImportOnLook(const MirrorLook& look, const std::string& content,
                                                    const std::vector<unsigned>& letters, const std::string& stem,
                                                    const std::function<std::string(size_t)>& more) {
  MirroredImport got;
  const std::string drawn = *look.matrix ? std::string("q ") + look.matrix + " cm\n" + content + "Q\n" : content;
  files.push_back(WriteTemp(stem + ".pdf", test::IdentityLettersPagePdf(drawn, letters)));
  const std::string in = files.back();
  const std::string xliff = TempPath(stem + ".xlf"), grown = TempPath(stem + "_grown.xlf"),
                    out = TempPath(stem + "_out.pdf");
  files.insert(files.end(), {xliff, grown, out});
  EXPECT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = test::ReadAll(xliff);
  const std::vector<std::string> units = test::XliffSources(x);
  got.units = units.size();
  for (size_t k = 0, at = 0; k < units.size(); ++k) {
    at = x.find("<target/>", at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "unit " << k << " has no target\n" << x;
      return got;
    }
    const std::string target = "<target>" + units[k] + more(k) + "</target>";
    x.replace(at, 9, target);
    at += target.size();
  }
  std::ofstream(grown, std::ios::binary) << x;
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                                                     "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                     "</File></Command>",
                                                 in));
  got.results = run.results;
  EXPECT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  std::vector<WordBox> boxes = PdfWordBoxes(out);
  for (WordBox& w : boxes) {
    if (look.mirror == 'x') {
      const double left = 612 - w.xMax;
      w.xMax = 612 - w.xMin;
      w.xMin = left;
    }
  }
  got.lines = LineExtents(boxes);
  if (look.mirror == 'y') std::reverse(got.lines.begin(), got.lines.end());
  for (const LineExtent& l : got.lines) {
    got.shown += std::to_string(l.left) + ".." + std::to_string(l.right) + " " + l.text + "\n";
  }
  got.ran = r.size() == 3;
  return got;
}

constexpr double kPageWidth = 595.0, kMargin = 56.8;

// A letter's page: a date line flush right at the margin mirroring the
// left one, a title of one line centred on the page, and a paragraph of
// four lines set from the left margin.
std::string LetterPdf() {
  const std::string date = "Millbrook, the second of March 2026", title = "Community Garden Open Day";
  const std::vector<std::string> body = {
      "The annual meeting of the allotment society will be held in the hall on",
      "the first Monday of April, and every member is asked to bring a list of",
      "the repairs needed on their plot before the spring comes round again, so",
      "that the work can be shared out fairly."};
  std::ostringstream out;
  out << "BT /F1 12 Tf 1 0 0 1 " << kPageWidth - kMargin - test::HelveticaWidth(date, 12) << " 780 Tm (" << date
      << ") Tj ET\n";
  out << "BT /F1 20 Tf 1 0 0 1 " << kPageWidth / 2 - test::HelveticaWidth(title, 20) / 2 << " 720 Tm (" << title
      << ") Tj ET\n";
  out << "BT /F1 12 Tf\n";
  for (size_t i = 0; i < body.size(); ++i) out << "1 0 0 1 " << kMargin << " " << 670 - 14 * int(i) << " Tm (" << body[i] << ") Tj\n";
  out << "ET";
  return OnePagePdf(out.str(), test::HelveticaFont(), "595 842");
}

// A title of one line centred on its page keeps its middle when its text
// gets shorter, and a date line flush right keeps its end: both read so
// ("Center", "End"), where they read as set from the start and the
// shorter text kept the old left edge.
TEST_F(ParagraphAlignReadTest, OneLineCentredAndFlushRightParagraphsKeepTheirPlaceOnShorterText) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  files.push_back(WriteTemp("oneline_letter.pdf", LetterPdf()));
  const std::string in = files.back();
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = BoxesFromTop(list[1]);
  ASSERT_EQ(boxes.size(), 3u) << listed.results;
  const std::string& date = boxes[0];
  const std::string& title = boxes[1];
  files.push_back(TempPath("oneline_letter_out.pdf"));
  const std::string out = files.back();
  auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>") +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const auto [run, root, r] = RunParsed(Commands(edit + GetAlign(date) + GetAlign(title) + replace("Community", "Our") +
                                                     replace("second", "2nd") + GetAlign(date) + GetAlign(title) +
                                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 9u) << run.results;
  EXPECT_EQ(AlignsOf(r[2]), std::vector<std::string>{"End"}) << run.results;
  EXPECT_EQ(AlignsOf(r[3]), std::vector<std::string>{"Center"}) << run.results;
  EXPECT_EQ(ChildText(r[4], "Replaced"), "1") << run.results;
  EXPECT_EQ(ChildText(r[5], "Replaced"), "1") << run.results;
  EXPECT_EQ(AlignsOf(r[6]), std::vector<std::string>{"End"}) << run.results;
  EXPECT_EQ(AlignsOf(r[7]), std::vector<std::string>{"Center"}) << run.results;
  EXPECT_EQ(Statuses(r[8]).back(), "OK") << run.results;
  const std::vector<LineExtent> lines = LineExtents(PdfWordBoxes(out));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Millbrook, the 2nd of March 2026");
  EXPECT_NEAR(lines[0].right, kPageWidth - kMargin, 0.5);
  EXPECT_EQ(lines[1].text, "Our Garden Open Day");
  EXPECT_NEAR((lines[1].left + lines[1].right) / 2, kPageWidth / 2, 1.0);
  // The body stays where it was.
  EXPECT_NEAR(lines[2].left, kMargin, 0.5);
}

// Hebrew shown left to right as a page draws it: `logical` reversed.
std::u16string Shown(const std::u16string& logical) { return std::u16string(logical.rbegin(), logical.rend()); }

// Codes of a font of identity codes: a Latin letter its own, any other
// letter the next free code from 0x100, in the order first met.
class IdentityCodes {
 public:
  std::string Hex(const std::u16string& text) {
    std::string out;
    char four[8];
    for (char16_t c : text) {
      unsigned code = c;
      if (c >= 0x80) {
        auto at = std::find(letters_.begin(), letters_.end(), c);
        if (at == letters_.end()) at = letters_.insert(letters_.end(), c);
        code = 0x100 + unsigned(at - letters_.begin());
      }
      std::snprintf(four, sizeof four, "%04X", code);
      out += four;
    }
    return out;
  }
  std::vector<unsigned> Letters() const { return std::vector<unsigned>(letters_.begin(), letters_.end()); }

 private:
  std::vector<char16_t> letters_;
};

// A Hebrew paragraph of one line flush with the right margin, over a
// Latin paragraph: it starts at the right, reads so ("End"), and keeps
// that edge when a word gets shorter; a text too long for the line wraps
// with each line flush right.
TEST_F(ParagraphAlignReadTest, OneLineHebrewParagraphKeepsItsRightEdge) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::u16string alef = u"\u05D0", bet = u"\u05D1", shin = u"\u05E9", lamed = u"\u05DC", vav = u"\u05D5",
                       mem = u"\u05DD", ayin = u"\u05E2";
  const std::u16string shalom = shin + lamed + vav + mem, olam = ayin + vav + lamed + mem;
  const std::u16string line = shalom + u" " + olam + u" " + shalom + u" " + alef + bet;
  constexpr double size = 12, advance = 0.6 * size, right = 540;
  IdentityCodes codes;
  auto hex = [&](const std::u16string& text) { return codes.Hex(text); };
  std::ostringstream content;
  content << "BT /F1 12 Tf 1 0 0 1 " << right - advance * double(line.size()) << " 700 Tm <" << hex(Shown(line)) << "> Tj ET\n";
  const std::vector<std::u16string> body = {u"A paragraph of Latin text set from the left margin of",
                                            u"the page, over several lines, as a letter's body is",
                                            u"set under its heading."};
  for (size_t i = 0; i < body.size(); ++i) {
    content << "BT /F1 12 Tf 1 0 0 1 72 " << 660 - 14 * int(i) << " Tm <" << hex(body[i]) << "> Tj ET\n";
  }
  files.push_back(WriteTemp("oneline_hebrew.pdf", test::IdentityLettersPagePdf(content.str(), codes.Letters())));
  const std::string in = files.back();
  const auto [listed, list_root, list] = RunParsed(Commands(edit, in));
  ASSERT_EQ(list.size(), 2u) << listed.results;
  const std::vector<std::string> boxes = BoxesFromTop(list[1]);
  ASSERT_GE(boxes.size(), 1u) << listed.results;
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  auto replace = [&](const std::u16string& from, const std::u16string& to) {
    return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
           utf8(from) + "</Text></From><To><Text>" + utf8(to) + "</Text></To></Replace></Command>";
  };
  std::u16string longer;
  for (int i = 0; i < 14; ++i) longer += (i ? std::u16string(u" ") : std::u16string()) + olam;
  struct Case {
    const char* name;
    std::u16string to;
    size_t lines;
  };
  const Case cases[] = {{"shorter", alef, 1}, {"longer", longer, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath(std::string("oneline_hebrew_") + c.name + ".pdf");
    files.push_back(out);
    const auto [run, root, r] = RunParsed(Commands(edit + GetAlign(boxes[0]) + replace(olam, c.to) +
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(AlignsOf(r[2]), std::vector<std::string>{"End"}) << run.results;
    EXPECT_EQ(ChildText(r[3], "Replaced"), "1") << run.results;
    EXPECT_EQ(Statuses(r[4]).back(), "OK") << run.results;
    const std::vector<LineExtent> lines = LineExtents(PdfWordBoxes(out));
    std::string shown;
    for (const LineExtent& l : lines) shown += std::to_string(l.left) + ".." + std::to_string(l.right) + " " + l.text + "\n";
    // The Hebrew lines over the body (set from 72, ending well short of
    // the right margin), which the longer text may run across.
    size_t hebrew = 0;
    while (hebrew < lines.size() && (lines[hebrew].left > 200 || lines[hebrew].right > right - 20)) ++hebrew;
    ASSERT_EQ(lines.size(), hebrew + body.size()) << shown;
    if (c.lines == 1) {
      EXPECT_EQ(hebrew, 1u) << shown;
    } else {
      EXPECT_GE(hebrew, c.lines) << shown;
      EXPECT_GT(lines[hebrew - 1].left, lines[0].left + advance) << "the run-on line is shorter\n" << shown;
    }
    for (size_t i = 0; i < hebrew; ++i) EXPECT_NEAR(lines[i].right, right, 0.5) << i << "\n" << shown;
    for (size_t i = hebrew; i < lines.size(); ++i) EXPECT_NEAR(lines[i].left, 72, 0.5) << i << "\n" << shown;
  }
}

// Shalom and olam, the title's Hebrew words.
const std::u16string kShalom = u"\u05E9\u05DC\u05D5\u05DD", kOlam = u"\u05E2\u05D5\u05DC\u05DD";
constexpr double kTitleSize = 20, kTitleAdvance = 0.6 * kTitleSize, kTitleMiddle = 306;
const std::vector<std::u16string> kTitleBody = {u"A paragraph of Latin text set from the left margin of",
                                                u"the page, over several lines, as a report's body is",
                                                u"set under its title."};

// "Shalom olam Report" centred on the page at 20 points over a body of
// Latin lines set from 72, in a font of identity codes.
std::string HebrewTitlePdf(const std::u16string& title) {
  IdentityCodes codes;
  auto hex = [&](const std::u16string& text) { return codes.Hex(text); };
  std::ostringstream content;
  content << "BT /F1 20 Tf 1 0 0 1 " << kTitleMiddle - kTitleAdvance * double(title.size()) / 2 << " 720 Tm <"
          << hex(title) << "> Tj ET\n";
  for (size_t i = 0; i < kTitleBody.size(); ++i) {
    content << "BT /F1 12 Tf 1 0 0 1 72 " << 680 - 14 * int(i) << " Tm <" << hex(kTitleBody[i]) << "> Tj ET\n";
  }
  return test::IdentityLettersPagePdf(content.str(), codes.Letters());
}

// A title centred on the page whose words begin in Hebrew (more of its
// letters right to left than not), alone in its box, over a Latin body: a
// longer word, Latin or Hebrew, grows it both ways about the page's middle,
// as the same title in Latin does; it is not set flush right at its end.
TEST_F(ParagraphAlignReadTest, CentredTitleHoldingHebrewKeepsItsMiddle) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::u16string shalom = kShalom, olam = kOlam;
  const double advance = kTitleAdvance, middle = kTitleMiddle;
  const std::vector<std::u16string>& body = kTitleBody;
  const std::u16string title = Shown(shalom + u" " + olam) + u" Report";
  files.push_back(WriteTemp("centred_hebrew_title.pdf", HebrewTitlePdf(title)));
  const std::string in = files.back();
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  struct Case {
    const char* name;
    std::u16string from, to;
  };
  const Case cases[] = {{"latin", u"Report", u"Reporting Summary"},
                        {"hebrew", shalom, shalom + u" " + olam + u" " + shalom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath(std::string("centred_hebrew_title_") + c.name + ".pdf");
    files.push_back(out);
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
            utf8(c.from) + "</Text></From><To><Text>" + utf8(c.to) + "</Text></To></Replace></Command>" +
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    const std::vector<LineExtent> lines = LineExtents(PdfWordBoxes(out));
    std::string shown;
    for (const LineExtent& l : lines) shown += std::to_string(l.left) + ".." + std::to_string(l.right) + " " + l.text + "\n";
    ASSERT_EQ(lines.size(), 1 + body.size()) << shown;
    EXPECT_GT(lines[0].right - lines[0].left, advance * double(title.size()) + 5 * advance) << shown;
    EXPECT_NEAR((lines[0].left + lines[0].right) / 2, middle, 1.0) << shown;
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_NEAR(lines[i].left, 72, 0.5) << i << "\n" << shown;
  }
}

// A Replace whose new text begins with the word it replaces ("Report" by
// "Report report"), in that title read right to left, is made once: the
// search went on into the word it had just kept, found it again and grew
// the title again ("Found 2"), or never ended.
TEST_F(ParagraphAlignReadTest, ANewTextBeginningWithTheOldWordIsMadeOnceInATitleReadRightToLeft) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  files.push_back(WriteTemp("hebrew_title_grown_once.pdf", HebrewTitlePdf(Shown(kShalom + u" " + kOlam) + u" Report")));
  const std::string in = files.back();
  for (const char* to : {"Report abcdefghi", "Report report", "Report reportish"}) {
    SCOPED_TRACE(to);
    const std::string out = TempPath("hebrew_title_grown_once_out.pdf");
    files.push_back(out);
    const auto [run, root, r] = RunParsed(Commands(
        std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                    "<From><Text>Report</Text></From><To><Text>") +
            to + "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Found"), "1") << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
    const std::vector<LineExtent> lines = LineExtents(PdfWordBoxes(out));
    ASSERT_FALSE(lines.empty());
    const std::string& title = lines[0].text;
    const std::string added = std::string(to).substr(7);
    EXPECT_NE(title.find(added), std::string::npos) << title;
    EXPECT_EQ(title.find(added), title.rfind(added)) << title;
  }
}

// Two Hebrew paragraphs set flush right at 540 with no space between them,
// each ending on a short line; that line ends its paragraph, its words
// drawn in one piece or with the stop drawn apart at its left (as word
// processors draw a line's last stop). Exported, each paragraph is one
// unit; a longer word in both sets their lines again flush right, the two
// alike.
TEST_F(ParagraphAlignReadTest, HebrewParagraphsEndAtTheirShortLinesAndStayFlushRight) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string> words = {
      u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05D6\u05D4\u05D5",
      u"\u05DE\u05E9\u05E4\u05D8", u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA", u"\u05E9\u05E0\u05D5\u05E2\u05D3",
      u"\u05DC\u05D1\u05D3\u05D5\u05E7", u"\u05D0\u05EA", u"\u05D4\u05E2\u05D5\u05E8\u05DA",
      u"\u05DB\u05D0\u05E9\u05E8", u"\u05D4\u05D8\u05E7\u05E1\u05D8", u"\u05D6\u05D5\u05E8\u05DD",
      u"\u05DE\u05D9\u05DE\u05D9\u05DF", u"\u05DC\u05E9\u05DE\u05D0\u05DC", u"\u05D5\u05D9\u05E9",
      u"\u05D1\u05D5", u"\u05DB\u05DE\u05D4", u"\u05E9\u05D5\u05E8\u05D5\u05EA", u"\u05D5\u05E2\u05D5\u05D3"};
  constexpr double size = 14, advance = 0.6 * size, right = 540;
  constexpr size_t per_line = 40;
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  // Each paragraph's lines in reading order, its last word ending in a stop.
  auto wrap = [&]() {
    std::vector<std::u16string> lines(1);
    for (const std::u16string& w : words) {
      if (!lines.back().empty() && lines.back().size() + 1 + w.size() > per_line) lines.emplace_back();
      if (!lines.back().empty()) lines.back() += u' ';
      lines.back() += w;
    }
    return lines;
  };
  const std::vector<std::u16string> para = wrap();
  ASSERT_GE(para.size(), 3u);
  ASSERT_LT(para.back().size() + 2, per_line / 2) << "the last line is short";
  struct Case {
    const char* name;
    bool stop_apart;
  };
  const Case cases[] = {{"one piece", false}, {"stop drawn apart", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdentityCodes codes;
    auto hex = [&](const std::u16string& text) { return codes.Hex(text); };
    std::ostringstream content;
    int y = 700;
    auto draw = [&](double x, const std::u16string& logical) {
      content << "BT /F1 14 Tf 1 0 0 1 " << x << " " << y << " Tm <" << hex(Shown(logical)) << "> Tj ET\n";
    };
    for (int p = 0; p < 2; ++p) {
      for (size_t i = 0; i < para.size(); ++i, y -= 16) {
        const bool last = i + 1 == para.size();
        const std::u16string line = para[i] + (last ? u"." : u"");
        if (!last || !c.stop_apart) {
          draw(right - advance * double(line.size()), line);
          continue;
        }
        // The words, then the stop and a blank at their left.
        draw(right - advance * double(para[i].size()), para[i]);
        draw(right - advance * double(para[i].size() + 2), u". ");
      }
    }
    files.push_back(WriteTemp("hebrew_short_lines.pdf",
                              test::IdentityLettersPagePdf(content.str(), codes.Letters())));
    const std::string in = files.back();
    const std::string xliff = TempPath("hebrew_short_lines.xlf");
    files.push_back(xliff);
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::string exported = test::ReadAll(xliff);
    const std::vector<std::string> units = test::XliffSources(exported);
    ASSERT_EQ(units.size(), 2u) << exported;
    for (const std::string& u : units) {
      EXPECT_EQ(u.rfind(utf8(words.front()), 0), 0u) << u;
      EXPECT_NE(u.find(utf8(words.back()) + "."), std::string::npos) << u;
    }
    // A longer word in the first paragraph.
    const std::string out = TempPath("hebrew_short_lines_out.pdf");
    files.push_back(out);
    const std::u16string longer = words[1] + u" " + words[4] + u" " + words[9];
    const std::string replace =
        "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
        "<WholeWords>1</WholeWords><From><Text>" + utf8(words[2]) + "</Text></From><To><Text>" + utf8(longer) +
        "</Text></To></Replace></Command>";
    const auto [run, root, r] =
        RunParsed(Commands(replace + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "2") << run.results;
    EXPECT_EQ(Statuses(r[1]).back(), "OK") << run.results;
    const std::vector<LineExtent> lines = LineExtents(PdfWordBoxes(out));
    std::string shown;
    for (const LineExtent& l : lines) shown += std::to_string(l.left) + ".." + std::to_string(l.right) + "\n";
    ASSERT_GE(lines.size(), 2 * para.size()) << shown;
    // Every line flush right, each paragraph's last line too; the two
    // paragraphs, of one text, set alike, line for line.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NEAR(lines[i].right, right, 0.5) << i << "\n" << shown;
    ASSERT_EQ(lines.size() % 2, 0u) << shown;
    const size_t half = lines.size() / 2;
    for (size_t i = 0; i < half; ++i) EXPECT_NEAR(lines[i].left, lines[half + i].left, 0.5) << i << "\n" << shown;
    EXPECT_GT(lines[half - 1].left, lines[half - 2].left) << "the last line is the shorter\n" << shown;
  }
}

// Two justified Hebrew paragraphs of one text, each ending on a short line
// flush right, read on an upright page, mirrored left to right by the
// page's matrix, and upright on a page turned by /Rotate 90 whose content
// is turned back: each reads as the upright page does, two paragraphs
// each ending on its stop. The mirrored and turned ones were read by the
// rules of lines starting at their left: the first paragraph's short line
// opened the second.
TEST_F(ParagraphAlignReadTest, HebrewParagraphsReadAlikeMirroredOrTurned) {
  const std::vector<std::u16string> words = {
      u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05D6\u05D4\u05D5",
      u"\u05DE\u05E9\u05E4\u05D8", u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA", u"\u05E9\u05E0\u05D5\u05E2\u05D3",
      u"\u05DC\u05D1\u05D3\u05D5\u05E7", u"\u05D0\u05EA", u"\u05D4\u05E2\u05D5\u05E8\u05DA",
      u"\u05DB\u05D0\u05E9\u05E8", u"\u05D4\u05D8\u05E7\u05E1\u05D8", u"\u05D6\u05D5\u05E8\u05DD",
      u"\u05DE\u05D9\u05DE\u05D9\u05DF", u"\u05DC\u05E9\u05DE\u05D0\u05DC", u"\u05D5\u05D9\u05E9",
      u"\u05D1\u05D5", u"\u05DB\u05DE\u05D4", u"\u05E9\u05D5\u05E8\u05D5\u05EA", u"\u05D4\u05DE\u05D5\u05E2\u05E6\u05D4"};
  constexpr double right = 540;
  constexpr size_t per_line = 34;
  // The paragraph's lines in reading order, each a list of its words.
  std::vector<std::vector<std::u16string>> para(1);
  size_t used = 0;
  for (const std::u16string& w : words) {
    if (!para.back().empty() && used + 1 + w.size() > per_line) para.emplace_back(), used = 0;
    used += (para.back().empty() ? 0 : 1) + w.size();
    para.back().push_back(w);
  }
  ASSERT_GE(para.size(), 3u);
  ASSERT_EQ(para.back().size(), 1u) << "the last line is one word";
  para.back().back() += u".";
  // Letters of several widths, as a book face has: lines of one pitch
  // would read as program text.
  IdentityCodes codes;
  for (const std::u16string& w : words) codes.Hex(w);
  const std::vector<unsigned> letters = codes.Letters();
  std::string widths;
  for (size_t k = 0; k < letters.size(); ++k) widths += std::to_string(450 + 50 * (k % 4)) + " ";
  auto width = [&](const std::u16string& w) {
    double units = 0;
    for (char16_t c : w) {
      const size_t k = size_t(std::find(letters.begin(), letters.end(), unsigned(c)) - letters.begin());
      units += k < letters.size() ? 450 + 50 * double(k % 4) : 600;
    }
    return units * 14 / 1000;
  };
  // The measure: the widest justified line at a third of an em between
  // words, so that no line's spaces spread wide enough to read as columns.
  double measure = 0;
  for (size_t i = 0; i + 1 < para.size(); ++i) {
    double natural = double(para[i].size() - 1) * 14 / 3;
    for (const std::u16string& w : para[i]) natural += width(w);
    measure = std::max(measure, natural);
  }
  const double left = right - measure - 2;
  std::ostringstream content;
  int y = 500;
  for (int p = 0; p < 2; ++p) {
    for (size_t i = 0; i < para.size(); ++i, y -= 16) {
      const std::vector<std::u16string>& line = para[i];
      double inked = 0;
      for (const std::u16string& w : line) inked += width(w);
      if (i + 1 < para.size()) {
        // A justified line, drawn in one piece from its left as shown: its
        // spaces widened to span the measure.
        const double gap = (right - left - inked) / double(line.size() - 1);
        content << "BT /F1 14 Tf 1 0 0 1 " << left << " " << y << " Tm [";
        for (size_t k = line.size(); k-- > 0;) {
          content << "<" << codes.Hex(Shown(line[k])) << ">";
          if (k) content << " " << -(gap - width(u" ")) * 1000 / 14 << " <" << codes.Hex(u" ") << ">";
        }
        content << "] TJ ET\n";
        continue;
      }
      // The short last line flush right, its stop and the blank after it
      // drawn apart after its word, at its left, as shown: " .".
      const std::u16string& w = line.front();
      const std::u16string word = w.substr(0, w.size() - 1);
      const double at = right - width(word);
      content << "BT /F1 14 Tf 1 0 0 1 " << at << " " << y << " Tm <" << codes.Hex(Shown(word)) << "> Tj ET\n";
      content << "BT /F1 14 Tf 1 0 0 1 " << at - width(u" .") << " " << y << " Tm <" << codes.Hex(u" .") << "> Tj ET\n";
    }
  }
  std::u16string one;
  for (const auto& line : para) {
    for (const std::u16string& w : line) one += (one.empty() ? u"" : u" ") + w;
  }
  const std::string paragraph = yzvUtf16ToUtf8(one.data(), one.size());
  struct Look {
    const char* name;
    const char* matrix;
    int rotate;
  };
  const Look looks[] = {{"upright", "", 0},
                        {"mirrored left to right", "-1 0 0 1 612 0", 0},
                        {"/Rotate 90, drawn turned back", "0 1 -1 0 612 0", 90}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const std::string drawn =
        *look.matrix ? std::string("q ") + look.matrix + " cm\n" + content.str() + "Q\n" : content.str();
    files.push_back(
        WriteTemp("hebrew_turned.pdf", test::IdentityLettersPagePdf(drawn, letters, widths, look.rotate)));
    const auto [listed, list_root, list] = RunParsed(Commands(edit, files.back()));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    std::string copies;
    for (const std::string& oid : BoxesFromTop(list[1])) {
      copies += "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100000\"/>";
    }
    const auto [run, root, r] = RunParsed(Commands(edit + copies, files.back()));
    ASSERT_GE(r.size(), 3u) << run.results;
    // The paragraphs of all boxes: the two are one text, so their order
    // does not matter.
    std::vector<std::string> read;
    for (size_t k = 2; k < r.size(); ++k) {
      std::istringstream text(ChildText(r[k], "Text"));
      for (std::string line; std::getline(text, line);) {
        // The blank after the stop, drawn with it, is copied with it.
        while (!line.empty() && line.back() == ' ') line.pop_back();
        read.push_back(line);
      }
    }
    EXPECT_EQ(read, std::vector<std::string>(2, paragraph)) << run.results;
  }
}

// Three numbered Hebrew items set flush right, one line each, none ending
// in a stop: each line opening with its number is an item of its own, as
// a list set left to right is read. They were read as one paragraph, so
// that a longer word in one item sent its last words onto the next item's
// line.
TEST_F(ParagraphAlignReadTest, NumberedHebrewItemsAreItemsOfTheirOwn) {
  const std::vector<std::u16string> items = {
      u"1.\u05D0\u05D9\u05E9\u05D5\u05E8 \u05D4\u05EA\u05E7\u05E6\u05D9\u05D1 \u05DC\u05E9\u05E0\u05EA",
      u"2.\u05DE\u05D9\u05E0\u05D5\u05D9 \u05DE\u05E0\u05D4\u05DC \u05D7\u05D3\u05E9",
      u"3.\u05D4\u05E8\u05D7\u05D1\u05EA \u05E9\u05E2\u05D5\u05EA \u05D4\u05E4\u05E2\u05D9\u05DC\u05D5\u05EA"};
  constexpr double advance = 0.6 * 14, right = 540;
  IdentityCodes codes;
  std::ostringstream content;
  int y = 700;
  for (const std::u16string& item : items) {
    content << "BT /F1 14 Tf 1 0 0 1 " << right - advance * double(item.size()) << " " << y << " Tm <"
            << codes.Hex(Shown(item)) << "> Tj ET\n";
    y -= 16;
  }
  files.push_back(WriteTemp("hebrew_items.pdf", test::IdentityLettersPagePdf(content.str(), codes.Letters())));
  const std::string xliff = TempPath("hebrew_items.xlf");
  files.push_back(xliff);
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", files[files.size() - 2]))
                .status,
            0);
  const std::string exported = test::ReadAll(xliff);
  EXPECT_EQ(test::XliffSources(exported).size(), items.size()) << exported;
}

// The page's Hebrew and the few Latin letters `latin` in an Identity-H
// font whose ToUnicode names no other letter: a Replace whose text needs
// the others sets them in a fallback face, and the letters the font shows
// go back to it.
std::string HebrewWithFewLatinPdf(const std::string& content, const std::vector<unsigned>& hebrew,
                                  const std::string& latin, const std::string& widths) {
  std::string chars;
  char entry[32];
  for (unsigned char c : latin + " .0123456789") {
    std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", unsigned(c), unsigned(c));
    chars += entry;
  }
  for (size_t k = 0; k < hebrew.size(); ++k) {
    std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", unsigned(0x100 + k), hebrew[k]);
    chars += entry;
  }
  const size_t entries = latin.size() + 12 + hebrew.size();
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange " +
      std::to_string(entries) + " beginbfchar\n" + chars + "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      stream(content),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /DW 600 /W [256 [" + widths + "]] /CIDToGIDMap /Identity >>",
      stream(cmap),
  });
}

// A numbered Hebrew item holding a Latin word grows by Latin words whose
// letters its font partly lacks: those go in a fallback face, the rest
// back in the font, and the line is set again. Each glyph keeps a place of
// its own: the item's last word, at the line's left, read its last letter
// (a yod, narrower than a third of an em) as taking no room, and its last
// two letters were drawn one over the other.
TEST_F(ParagraphAlignReadTest, HebrewItemGrownInFallbackFaceKeepsEachGlyphApart) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::u16string last_word = u"\u05D4\u05E9\u05E0\u05D9";
  const std::vector<std::u16string> items = {
      u"1.\u05D0\u05D9\u05E9\u05D5\u05E8 \u05D4\u05EA\u05E7\u05E6\u05D9\u05D1 \u05DC\u05E9\u05E0\u05EA "
      u"\u05D0\u05D9\u05E9\u05D5\u05E8 \u05D4\u05EA\u05E7\u05E6\u05D9\u05D1 \u05DC\u05E9\u05E0\u05EA "
      u"\u05D0\u05D9\u05E9\u05D5\u05E8 \u05D4\u05EA\u05E7\u05E6\u05D9\u05D1 \u05DC\u05E9\u05E0\u05EA",
      u"2.\u05DE\u05D9\u05E0\u05D5\u05D9 \u05DE\u05E0\u05D4\u05DC \u05D7\u05D3\u05E9 Engineering \u05D1\u05EA\u05D7\u05D9\u05DC\u05EA " +
          last_word,
      u"3.\u05D4\u05E8\u05D7\u05D1\u05EA \u05E9\u05E2\u05D5\u05EA \u05D4\u05E4\u05E2\u05D9\u05DC\u05D5\u05EA"};
  constexpr double right = 540;
  constexpr char16_t kYod = u'\u05D9';
  auto width = [&](char16_t c) { return c == kYod ? 0.15 * 14 : 0.6 * 14; };
  IdentityCodes codes;
  std::ostringstream content;
  int y = 700;
  for (const std::u16string& item : items) {
    // Shown left to right: the Latin word keeps its own order.
    std::u16string shown = Shown(item);
    const size_t at = shown.find(u"gnireenignE");
    if (at != std::u16string::npos) shown.replace(at, 11, u"Engineering");
    double wide = 0;
    for (char16_t c : shown) wide += width(c);
    content << "BT /F1 14 Tf 1 0 0 1 " << right - wide << " " << y << " Tm <" << codes.Hex(shown) << "> Tj ET\n";
    y -= 16;
  }
  std::string widths;
  for (unsigned letter : codes.Letters()) widths += letter == kYod ? " 150" : " 600";
  files.push_back(
      WriteTemp("hebrew_item_fallback.pdf", HebrewWithFewLatinPdf(content.str(), codes.Letters(), "Eginer", widths)));
  const std::string in = files.back();
  const std::string out = TempPath("hebrew_item_fallback_out.pdf");
  files.push_back(out);
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "Engineering</Text></From><To><Text>Engineering and Research</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  ASSERT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
  ASSERT_NE(run.results.find("not available in font"), std::string::npos) << "the fallback face is used\n" << run.results;
  const std::vector<WordBox> words = PdfWordBoxes(out);
  std::string shown;
  for (const WordBox& w : words) {
    shown += std::to_string(w.xMin) + ".." + std::to_string(w.xMax) + " @" + std::to_string(w.yMin) + " " + w.text + "\n";
  }
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  // The last word whole, its letters in order as shown, each beside the
  // next: the word as wide as its letters.
  const auto last = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == utf8(Shown(last_word)); });
  ASSERT_NE(last, words.end()) << shown;
  double letters = 0;
  for (char16_t c : last_word) letters += width(c);
  EXPECT_NEAR(last->xMax - last->xMin, letters, 0.5) << shown;
  for (size_t a = 0; a < words.size(); ++a) {
    for (size_t b = a + 1; b < words.size(); ++b) {
      const WordBox &p = words[a], &q = words[b];
      if (std::fabs(p.yMin - q.yMin) > 3) continue;
      const double overlap = std::min(p.xMax, q.xMax) - std::max(p.xMin, q.xMin);
      EXPECT_LT(overlap, 0.5) << p.text << " and " << q.text << "\n" << shown;
    }
  }
}

// A Hebrew body paragraph over a numbered list set in from it, as a word
// processor sets one: each item's number at its right, 20 points in from
// the body's edge, an item's wrapped lines hanging at its text. Translated
// longer, upright and on a page mirrored top to bottom by its matrix, each
// item keeps its number where it stood and its wrapped lines their hang,
// a short item grown by a word stays on its line, and an item of one line
// wraps onto a line hanging at its text. The items were set to the body's
// edge, their wrapped lines with them, and the short item's new word went
// down alone onto a line of its own, the line's room free.
TEST_F(ParagraphAlignReadTest, TranslatedHebrewListKeepsItsIndentAndHang) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string> words = {
      u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05D6\u05D4\u05D5",
      u"\u05DE\u05E9\u05E4\u05D8", u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA", u"\u05E9\u05E0\u05D5\u05E2\u05D3",
      u"\u05DC\u05D1\u05D3\u05D5\u05E7", u"\u05D0\u05EA", u"\u05D4\u05E2\u05D5\u05E8\u05DA",
      u"\u05DB\u05D0\u05E9\u05E8", u"\u05D4\u05D8\u05E7\u05E1\u05D8", u"\u05D6\u05D5\u05E8\u05DD"};
  IdentityCodes codes;
  for (const std::u16string& w : words) codes.Hex(w);
  const std::vector<unsigned> letters = codes.Letters();
  std::string widths;
  for (size_t k = 0; k < letters.size(); ++k) widths += std::to_string(450 + 50 * (k % 4)) + " ";
  auto width = [&](const std::u16string& w) {
    double units = 0;
    for (char16_t c : w) {
      const size_t k = size_t(std::find(letters.begin(), letters.end(), unsigned(c)) - letters.begin());
      units += k < letters.size() ? 450 + 50 * double(k % 4) : 600;
    }
    return units * 14 / 1000;
  };
  // `count` words from `from` on, in reading order, with a stop after the last.
  auto text = [&](size_t from, size_t count, bool stop) {
    std::u16string t;
    for (size_t k = 0; k < count; ++k) t += (k ? u" " : u"") + words[(from + k) % words.size()];
    return stop ? t + u"." : t;
  };
  constexpr double body_right = 540, label_right = 520;
  // Lines in reading order, each flush right at its own edge.
  struct Line {
    std::u16string text;
    double right;
  };
  const std::u16string one = u"1.", two = u"2.", three = u"3.";
  const double hang = label_right - width(one);
  const std::vector<Line> lines = {{text(0, 12, false), body_right}, {text(3, 5, true), body_right},
                                   {one + text(1, 11, false), label_right}, {text(5, 3, true), hang},
                                   {two + text(8, 2, true), label_right}, {three + text(2, 3, true), label_right}};
  std::ostringstream content;
  int y = 600;
  for (const Line& l : lines) {
    content << "BT /F1 14 Tf 1 0 0 1 " << l.right - width(l.text) << " " << y << " Tm <" << codes.Hex(Shown(l.text))
            << "> Tj ET\n";
    y -= 17;
  }
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  struct Look {
    const char* name;
    const char* matrix;
  };
  const Look looks[] = {{"upright", ""}, {"mirrored top to bottom", "1 0 0 -1 0 792"}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const std::string drawn =
        *look.matrix ? std::string("q ") + look.matrix + " cm\n" + content.str() + "Q\n" : content.str();
    files.push_back(WriteTemp("hebrew_list.pdf", test::IdentityLettersPagePdf(drawn, letters, widths)));
    const std::string in = files.back();
    const std::string xliff = TempPath("hebrew_list.xlf"), grown = TempPath("hebrew_list_grown.xlf"),
                      out = TempPath("hebrew_list_out.pdf");
    files.insert(files.end(), {xliff, grown, out});
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    std::string x = test::ReadAll(xliff);
    const std::vector<std::string> units = test::XliffSources(x);
    ASSERT_EQ(units.size(), 4u) << x;
    // The body and the first item longer by a line or so, the short item
    // by one word, the last, of one line, by a line.
    const std::u16string more[] = {u" " + text(2, 4, false), u" " + text(4, 9, false), u" " + words[6],
                                   u" " + text(6, 9, false)};
    for (size_t k = 0, at = 0; k < units.size(); ++k) {
      at = x.find("<target/>", at);
      ASSERT_NE(at, std::string::npos) << x;
      const std::string target = "<target>" + units[k] + utf8(more[k]) + "</target>";
      x.replace(at, 9, target);
      at += target.size();
    }
    std::ofstream(grown, std::ios::binary) << x;
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                                                       "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    std::vector<LineExtent> set = LineExtents(PdfWordBoxes(out));
    if (*look.matrix) std::reverse(set.begin(), set.end());
    std::string shown;
    for (const LineExtent& l : set) shown += std::to_string(l.left) + ".." + std::to_string(l.right) + " " + l.text + "\n";
    // The body on its two lines, the first item grown to three, the short
    // item on its one line, the last item on two.
    ASSERT_EQ(set.size(), 8u) << shown;
    for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(set[i].right, body_right, 0.5) << i << "\n" << shown;
    for (size_t i : {2, 5, 6}) EXPECT_NEAR(set[i].right, label_right, 0.5) << i << "\n" << shown;
    for (size_t i : {3, 4, 7}) EXPECT_NEAR(set[i].right, hang, 0.5) << i << "\n" << shown;
  }
}

// A right-to-left item whose Latin words hold as many letters as its
// Hebrew ones, set anew by a longer word, upright and mirrored top to
// bottom: its number still opens it, at its right beside its first word.
// Counted by its letters alone the line read as left to right, and its
// number went into the middle of the line, after the Hebrew words before
// the Latin ones.
TEST_F(ParagraphAlignReadTest, RightToLeftItemWithAsManyLatinLettersKeepsItsNumberFirst) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::u16string appoint = u"\u05DE\u05D9\u05E0\u05D5\u05D9", manager = u"\u05DE\u05E0\u05D4\u05DC",
                       fresh = u"\u05D7\u05D3\u05E9", manageress = u"\u05DE\u05E0\u05D4\u05DC\u05EA";
  // Read: "1." and Hebrew words; "2." and three Hebrew words (12 letters),
  // then "Research Labs" (12).
  const std::u16string one = u"1." + fresh + u" " + appoint + u" " + manager + u" " + fresh;
  const std::u16string two_shown = u"Research Labs " + Shown(fresh) + u" " + Shown(manager) + u" " + Shown(appoint) + u".2";
  const std::u16string body = appoint + u" " + manager + u" " + fresh + u" " + appoint + u" " + fresh + u".";
  constexpr double advance = 0.6 * 14, right = 540;
  IdentityCodes codes;
  std::ostringstream content;
  const std::u16string shown[] = {Shown(body), Shown(one), two_shown};
  // Each a paragraph's gap under the one before.
  int y = 700;
  for (const std::u16string& line : shown) {
    content << "BT /F1 14 Tf 1 0 0 1 " << right - advance * double(line.size()) << " " << y << " Tm <"
            << codes.Hex(line) << "> Tj ET\n";
    y -= 34;
  }
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
      utf8(manager) + "</Text></From><To><Text>" + utf8(manageress) + "</Text></To></Replace></Command>";
  const std::string number = utf8(Shown(u"2." + appoint));
  struct Look {
    const char* name;
    const char* matrix;
  };
  const Look looks[] = {{"upright", ""}, {"mirrored top to bottom", "1 0 0 -1 0 792"}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    const std::string drawn =
        *look.matrix ? std::string("q ") + look.matrix + " cm\n" + content.str() + "Q\n" : content.str();
    files.push_back(WriteTemp("hebrew_latin_item.pdf", test::IdentityLettersPagePdf(drawn, codes.Letters())));
    const std::string in = files.back(), out = TempPath("hebrew_latin_item_out.pdf");
    files.push_back(out);
    const auto [run, root, r] =
        RunParsed(Commands(replace + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Replaced"), "3") << run.results;
    const std::vector<WordBox> words = PdfWordBoxes(out);
    std::string listed;
    for (const WordBox& w : words) listed += w.text + " @" + std::to_string(w.xMin) + "\n";
    const auto at = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == number; });
    ASSERT_NE(at, words.end()) << "no " << number << "\n" << listed;
    // It ends its line as shown: no word of its line stands right of it.
    for (const WordBox& w : words) {
      if (std::fabs(w.yMin - at->yMin) < 2) {
        EXPECT_LE(w.xMax, at->xMax + 0.01) << w.text << "\n" << listed;
      }
    }
  }
}

// A Hebrew title alone at the page's left, a Hebrew paragraph of one line,
// a numbered list and another such paragraph, translated longer, upright
// and on pages mirrored left to right and top to bottom by their matrix:
// mirrored back, each page's lines stand as the upright page's, the title
// whole on its one line at its size. Mirrored left to right, the title
// read as set flush right where the page shows it and, set reflected,
// kept its old end for its measure's: its longer text wrapped, or overset
// and was made smaller. Mirrored top to bottom, the last paragraph, set
// reflected, saw the title where the page shows it beside its line, kept
// to its old left and put words down on a line the upright page has not.
TEST_F(ParagraphAlignReadTest, TranslatedHebrewTitleAndListOnMirroredPagesSetAsUpright) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string>& words = MirroredHebrewWords();
  IdentityCodes codes;
  for (const std::u16string& w : words) codes.Hex(w);
  const std::vector<unsigned> letters = codes.Letters();
  const auto text = MirroredHebrewText;
  constexpr double kAdvance = 0.6;
  // Lines in reading order: the title from the left margin, the others
  // flush right at their own edge, a paragraph's gap after the title and
  // the body.
  struct Line {
    std::u16string text;
    double size, left, right;
    int gap;
  };
  const std::u16string one = u"1.", two = u"2.";
  const std::vector<Line> lines = {{text(0, 2, false), 20, 72, 0, 30},       {text(2, 7, true), 14, 0, 540, 34},
                                   {one + text(1, 10, false), 14, 0, 520, 17}, {text(4, 4, true), 14, 0, 503.2, 17},
                                   {two + text(7, 2, true), 14, 0, 520, 34},   {text(2, 7, true), 14, 0, 540, 17}};
  std::ostringstream content;
  int y = 720;
  for (const Line& l : lines) {
    const double x = l.left > 0 ? l.left : l.right - kAdvance * l.size * double(l.text.size());
    content << "BT /F1 " << l.size << " Tf 1 0 0 1 " << x << " " << y << " Tm <" << codes.Hex(Shown(l.text))
            << "> Tj ET\n";
    y -= l.gap;
  }
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  // The title and the paragraphs longer by a third, the items as they are.
  const std::u16string more[] = {u" " + words[0], u" " + text(2, 4, false), u"", u"", u" " + text(2, 4, false)};
  std::vector<LineExtent> upright;
  for (const MirrorLook& look : kMirrorLooks) {
    SCOPED_TRACE(look.name);
    const MirroredImport got = ImportOnLook(look, content.str(), letters, "hebrew_title",
                                            [&](size_t k) { return k < std::size(more) ? utf8(more[k]) : ""; });
    ASSERT_TRUE(got.ran);
    ASSERT_EQ(got.units, 5u);
    const std::vector<LineExtent>& set = got.lines;
    const std::string& shown = got.shown;
    if (!look.mirror) {
      // The title whole on its line from the margin, at its size.
      ASSERT_FALSE(set.empty());
      EXPECT_NEAR(set[0].left, 72, 0.5) << shown;
      EXPECT_NEAR(set[0].right - set[0].left, kAdvance * 20 * double(lines[0].text.size() + more[0].size()), 0.5)
          << shown;
      upright = set;
      continue;
    }
    ExpectLinesAsUpright(set, upright, shown);
  }
}

// A Hebrew title centred over a paragraph and a numbered list, the title
// translated a word longer, upright and on pages mirrored left to right
// and top to bottom by their matrix: the title widens on its one line at
// its size, as upright, and the answer names no box. Mirrored, the title
// was held at its old frame's ends as a line turned a quarter is, as if
// it ran over a rule, and set at 70 % (on a real page, with more text
// below, still overset).
TEST_F(ParagraphAlignReadTest, TranslatedCentredHebrewTitleOnMirroredPagesKeepsItsSizeAsUpright) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string>& words = MirroredHebrewWords();
  IdentityCodes codes;
  for (const std::u16string& w : words) codes.Hex(w);
  const std::vector<unsigned> letters = codes.Letters();
  const auto text = MirroredHebrewText;
  constexpr double kAdvance = 0.6;
  // The title about the body's middle (72 to 540), the others flush right.
  struct Line {
    std::u16string text;
    double size, right;
    int gap;
  };
  const std::u16string one = u"1.", two = u"2.";
  const std::vector<Line> lines = {{text(0, 3, false), 20, 0, 30},
                                   {text(2, 11, false), 14, 540, 17},
                                   {text(5, 10, true), 14, 540, 34},
                                   {one + text(1, 6, false), 14, 520, 17},
                                   {two + text(7, 2, true), 14, 520, 17}};
  std::ostringstream content;
  int y = 720;
  for (const Line& l : lines) {
    const double width = kAdvance * l.size * double(l.text.size());
    const double x = l.right > 0 ? l.right - width : 306 - width / 2;
    content << "BT /F1 " << l.size << " Tf 1 0 0 1 " << x << " " << y << " Tm <" << codes.Hex(Shown(l.text))
            << "> Tj ET\n";
    y -= l.gap;
  }
  auto utf8 = [](const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); };
  std::vector<LineExtent> upright;
  for (const MirrorLook& look : kMirrorLooks) {
    SCOPED_TRACE(look.name);
    // The title a word longer, the rest as it is.
    const MirroredImport got = ImportOnLook(look, content.str(), letters, "centred_title",
                                            [&](size_t k) { return k == 0 ? utf8(u" " + words[3]) : ""; });
    ASSERT_TRUE(got.ran);
    ASSERT_GT(got.units, 0u);
    EXPECT_EQ(got.results.find("reduced"), std::string::npos) << got.results;
    const std::vector<LineExtent>& set = got.lines;
    const std::string& shown = got.shown;
    if (!look.mirror) {
      // The title whole on its line, at its size.
      ASSERT_FALSE(set.empty());
      EXPECT_NEAR(set[0].right - set[0].left, kAdvance * 20 * double(lines[0].text.size() + 1 + words[3].size()), 0.5)
          << shown;
      upright = set;
      continue;
    }
    ExpectLinesAsUpright(set, upright, shown);
  }
}

}  // namespace align_read
}  // namespace kyv::Qestra
