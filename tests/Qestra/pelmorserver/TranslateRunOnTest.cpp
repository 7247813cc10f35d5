// A paragraph cut by its column's or its page's foot in mid-sentence is
// one unit of the export, and its translation flows on from the first box
// into the next: nothing of it is set past the first column's foot, and
// nothing is lost. A paragraph that ends at the foot stays a unit of its
// own, and so do the cells of a table side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra::run_on {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// Lines of about `width` characters from the words, each word once.
std::vector<std::string> LinesOf(const std::vector<std::string>& words, size_t width) {
  std::vector<std::string> lines(1);
  for (const std::string& w : words) {
    if (!lines.back().empty() && lines.back().size() + 1 + w.size() > width) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += w;
  }
  return lines;
}

// The story's word `k`: a word and its number in letters, so that each is
// known where it lands and each ends in a letter, as words do.
std::string StoryWord(int k) {
  static const char* kWords[] = {"river", "meadow", "miller", "bridge", "valley", "harvest", "orchard", "lantern"};
  return std::string(kWords[k % 8]) + char('a' + k / 26 % 26) + char('a' + k % 26);
}

// `n` words of a story from word `from`.
std::vector<std::string> StoryWords(int from, int n) {
  std::vector<std::string> out;
  for (int k = from; k < from + n; ++k) out.push_back(StoryWord(k));
  return out;
}

std::string LineAt(double x, double y, const std::string& text) {
  std::ostringstream s;
  s << "BT /F1 10 Tf " << x << ' ' << y << " Td (" << text << ") Tj ET\n";
  return s.str();
}

// The page's content: the lines of a column from `top` down, 12 points
// apart, the first `indent` points in.
std::string Column(const std::vector<std::string>& lines, double x, double top, double indent = 0) {
  std::string content;
  for (size_t k = 0; k < lines.size(); ++k) content += LineAt(x + (k == 0 ? indent : 0), top - 12.0 * double(k), lines[k]);
  return content;
}

// Helvetica with its code 128 drawing the "fi" ligature.
std::string HelveticaWithLigature() {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
         "/WinAnsiEncoding /Differences [128 /fi] >> >>";
}

// A file of pages drawing `contents` in Helvetica.
std::string PagesPdf(const std::vector<std::string>& contents) {
  const size_t n = contents.size();
  std::string kids;
  for (size_t p = 0; p < n; ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>",
                                      HelveticaWithLigature()};
  for (size_t p = 0; p < n; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(5 + 2 * p) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(Stream(contents[p]));
  }
  return MakePdf(objects);
}

// Two columns: a paragraph of 20 full lines down the first, cut at its
// foot (y 472), going on at the top of the second for four lines and
// ending there; a second paragraph after it, its first line indented,
// and room below it down to the foot. With `stop`, the first column's
// paragraph ends at the foot with a full stop, and the second column
// opens a paragraph of its own, set flush; with `indent`, the second
// column's first line is set that far in.
std::string TwoColumnsPdf(bool stop, double indent = 0) {
  std::vector<std::string> words = StoryWords(0, 110);
  std::vector<std::string> lines = LinesOf(words, 40);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 20);
  std::vector<std::string> second(lines.begin() + 20, lines.end());
  std::vector<std::string> col1 = first;
  if (stop) col1.back() += ".";
  // A word drawn with a ligature: the unit spells it out, the page's text
  // holds the ligature's character.
  col1[2] += " \\200eld";
  second.back() += ".";
  std::string content = Column(col1, 60, 700) + Column(second, 330, 700, indent);
  const std::vector<std::string> next = LinesOf(StoryWords(200, 30), 40);
  content += Column(next, 330, 700 - 12.0 * double(second.size()), 12);
  content += LineAt(290, 40, "Page 1");
  return PagesPdf({content});
}

// One column down a page, its last paragraph cut by the page's foot and
// going on at the head of the next page, under a running header.
constexpr int kPageStoryWords = 300;
std::string PageBreakPdf() {
  const std::vector<std::string> lines = LinesOf(StoryWords(0, kPageStoryWords), 80);
  const std::vector<std::string> first(lines.begin(), lines.begin() + 30);
  std::vector<std::string> rest(lines.begin() + 30, lines.end());
  rest.back() += ".";
  std::string page1 = Column(first, 72, 700) + LineAt(300, 40, "1");
  std::string page2 = LineAt(72, 760, "A Running Header") + Column(rest, 72, 700) + LineAt(300, 40, "2");
  return PagesPdf({page1, page2});
}

struct XliffUnit {
  std::string source;
};

std::vector<XliffUnit> Units(const std::string& x) {
  std::vector<XliffUnit> out;
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    if (end == std::string::npos) break;
    out.push_back({x.substr(at + 8, end - at - 8)});
  }
  return out;
}

// Each unit's target: its source and a third more of its own words.
std::string LongerTargets(std::string x) {
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(at + 8, end - at - 8);
    std::istringstream in(source);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    std::string more = source;
    for (size_t k = 0; k < words.size() / 3; ++k) {
      std::string w = words[k];
      w.erase(std::remove(w.begin(), w.end(), '.'), w.end());
      more += " more" + w;
    }
    x.replace(target, 9, "<target>" + more + "</target>");
  }
  return x;
}

// How many times each word of the targets stands in the saved file.
std::map<std::string, int> WordCounts(std::string text) {
  // A forced line break the unit keeps parts words as a blank does; a
  // ligature reads as its letters.
  for (size_t at = text.find("&#13;"); at != std::string::npos; at = text.find("&#13;", at)) text.replace(at, 5, " ");
  for (size_t at = text.find("\xEF\xAC\x81"); at != std::string::npos; at = text.find("\xEF\xAC\x81", at)) {
    text.replace(at, 3, "fi");
  }
  std::map<std::string, int> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    w.erase(std::remove(w.begin(), w.end(), '.'), w.end());
    ++out[w];
  }
  return out;
}

class RunOnTest : public ServerTest {
protected:
  std::string Export(const std::string& in, const std::string& xliff) {
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    return ReadAll(xliff);
  }
  // The import of the targets and a save: the run's answer.
  ServerRun ImportAndSave(const std::string& in, const std::string& xliff, const std::string& out) {
    return Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                            "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                        in));
  }
};

int UnitHolding(const std::vector<XliffUnit>& units, const std::string& words) {
  for (size_t k = 0; k < units.size(); ++k) {
    if (units[k].source.find(words) != std::string::npos) return int(k);
  }
  return -1;
}

// The first column's last word and the second column's first: where the
// fixture's paragraph is cut.
const std::vector<std::string>& CutLines() {
  static const std::vector<std::string> lines = LinesOf(StoryWords(0, 110), 40);
  return lines;
}
std::string LastWordOf(const std::string& line) { return line.substr(line.rfind(' ') + 1); }
std::string FirstWordOf(const std::string& line) { return line.substr(0, line.find(' ')); }

TEST_F(RunOnTest, AParagraphCutByItsColumnsFootIsOneUnitAndItsTranslationFlowsOn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("runon_columns.pdf", TwoColumnsPdf(false));
  const std::string xliff = TempPath("runon_columns.xlf"), out = TempPath("runon_columns_out.pdf");
  const std::string cut = LastWordOf(CutLines()[19]) + " " + FirstWordOf(CutLines()[20]);
  const std::vector<XliffUnit> units = Units(Export(in, xliff));
  const int joined = UnitHolding(units, cut);
  ASSERT_GE(joined, 0) << ReadAll(xliff);
  // The whole paragraph, from its first word to its full stop.
  EXPECT_EQ(units[size_t(joined)].source.rfind(StoryWord(0) + " ", 0), 0u) << units[size_t(joined)].source;
  EXPECT_NE(units[size_t(joined)].source.find(StoryWord(109) + "."), std::string::npos) << units[size_t(joined)].source;
  EXPECT_EQ(UnitHolding(units, FirstWordOf(CutLines()[20]) + " "), joined);

  const std::string longer = LongerTargets(ReadAll(xliff));
  std::ofstream(xliff, std::ios::binary) << longer;
  const ServerRun run = ImportAndSave(in, xliff, out);
  ASSERT_EQ(run.status, 0) << run.results;
  // The second column has room for what flows on: no box is said overset,
  // and the unit went in whole.
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
  // Every word of the translation is on the page, once.
  std::string targets;
  for (size_t at = longer.find("<target>"); at != std::string::npos; at = longer.find("<target>", at + 1)) {
    targets += longer.substr(at + 8, longer.find("</target>", at) - at - 8) + " ";
  }
  std::map<std::string, int> shown = WordCounts(test::PdfText(out));
  for (const auto& [w, n] : WordCounts(targets)) EXPECT_EQ(shown[w], n) << w;
  // The first column keeps to its foot (792 - 472 from the page's top,
  // the last line's baseline) and its words stay in their order; the
  // paragraph's added words go on in the second column.
  bool more_in_second = false;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.xMin < 300 && w.text != "Page") {
      EXPECT_LE(w.yMax, 792 - 472 + 4) << w.text;
    }
    if (w.text == "more" + StoryWord(0)) more_in_second = w.xMin > 320;
  }
  EXPECT_TRUE(more_in_second) << test::PdfText(out);
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A paragraph that ends at the foot, or a next column that opens with an
// indented line, is no run-on: the two stay units of their own.
TEST_F(RunOnTest, AParagraphEndingAtItsColumnsFootIsAUnitOfItsOwn) {
  const struct {
    const char* name;
    bool stop;
    double indent;
  } cases[] = {{"a full stop at the foot", true, 0}, {"an indented line at the next column's top", false, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("runon_stop.pdf", TwoColumnsPdf(c.stop, c.indent));
    const std::string xliff = TempPath("runon_stop.xlf");
    const std::vector<XliffUnit> units = Units(Export(in, xliff));
    const std::string last = LastWordOf(CutLines()[19]) + (c.stop ? "." : "");
    const int before = UnitHolding(units, last);
    const int after = UnitHolding(units, FirstWordOf(CutLines()[20]) + " ");
    ASSERT_GE(before, 0) << ReadAll(xliff);
    ASSERT_GE(after, 0) << ReadAll(xliff);
    EXPECT_NE(before, after);
    EXPECT_EQ(units[size_t(after)].source.rfind(FirstWordOf(CutLines()[20]), 0), 0u) << units[size_t(after)].source;
    const std::string& text = units[size_t(before)].source;
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last) << text;
    std::remove(in.c_str());
    std::remove(xliff.c_str());
  }
}

// The two columns of TwoColumnsPdf, the second column's first word set
// with a capital (no run-on to the eye: a sentence may open there), with
// `tagged`, a structure tree that makes the first column and the second's
// first lines one paragraph (MCIDs 0 and 1 of one P) and the paragraph after
// it another (MCID 2).
std::string CapitalCutPdf(bool tagged) {
  std::vector<std::string> lines = LinesOf(StoryWords(0, 110), 40);
  lines[20][0] = char(std::toupper(static_cast<unsigned char>(lines[20][0])));
  lines.back() += ".";
  const std::vector<std::string> first(lines.begin(), lines.begin() + 20);
  const std::vector<std::string> second(lines.begin() + 20, lines.end());
  const std::vector<std::string> next = LinesOf(StoryWords(200, 30), 40);
  const auto marked = [&](int mcid, const std::string& content) {
    return tagged ? "/P << /MCID " + std::to_string(mcid) + " >> BDC\n" + content + "EMC\n" : content;
  };
  const std::string content = marked(0, Column(first, 60, 700)) + marked(1, Column(second, 330, 700)) +
                              marked(2, Column(next, 330, 700 - 12.0 * double(second.size()), 12)) +
                              LineAt(290, 40, "Page 1");
  std::vector<std::string> objects = {
      tagged ? "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>"
             : "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", HelveticaWithLigature(),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 0 R >> >>" +
          std::string(tagged ? " /StructParents 0" : "") + " >>",
      Stream(content)};
  if (tagged) {
    objects.push_back("<< /Type /StructTreeRoot /K [7 0 R 8 0 R] /ParentTree 9 0 R >>");
    objects.push_back("<< /Type /StructElem /S /P /P 6 0 R /Pg 4 0 R /K [0 1] >>");
    objects.push_back("<< /Type /StructElem /S /P /P 6 0 R /Pg 4 0 R /K 2 >>");
    objects.push_back("<< /Nums [0 [7 0 R 7 0 R 8 0 R]] >>");
  }
  return MakePdf(objects);
}

// Cut where a sentence could begin, the paragraph is one unit only where
// the structure tree says the two columns' text is one paragraph; its
// translation then flows on from the first column into the second.
TEST_F(RunOnTest, AParagraphTheStructureTreeMakesOneIsOneUnitAcrossTheColumns) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  std::string opens = FirstWordOf(CutLines()[20]);
  opens[0] = char(std::toupper(static_cast<unsigned char>(opens[0])));
  const std::string cut = LastWordOf(CutLines()[19]) + " " + opens;
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged ? "tagged" : "untagged");
    const std::string in = WriteTemp("runon_tagged.pdf", CapitalCutPdf(tagged));
    const std::string xliff = TempPath("runon_tagged.xlf"), out = TempPath("runon_tagged_out.pdf");
    const std::vector<XliffUnit> units = Units(Export(in, xliff));
    const int joined = UnitHolding(units, cut);
    const int before = UnitHolding(units, LastWordOf(CutLines()[19]));
    const int after = UnitHolding(units, opens + " ");
    ASSERT_GE(before, 0) << ReadAll(xliff);
    ASSERT_GE(after, 0) << ReadAll(xliff);
    if (!tagged) {
      EXPECT_LT(joined, 0) << ReadAll(xliff);
      EXPECT_NE(before, after);
      std::remove(in.c_str());
      std::remove(xliff.c_str());
      continue;
    }
    ASSERT_GE(joined, 0) << ReadAll(xliff);
    EXPECT_EQ(units[size_t(joined)].source.rfind(StoryWord(0) + " ", 0), 0u) << units[size_t(joined)].source;
    EXPECT_NE(units[size_t(joined)].source.find(StoryWord(109) + "."), std::string::npos);
    // The paragraph after it stays a unit of its own.
    const int next = UnitHolding(units, StoryWord(200) + " ");
    ASSERT_GE(next, 0);
    EXPECT_NE(next, joined);

    // The paragraph's translation: two words more at its head, eight
    // fewer at its end, so that the second column has room for it; the
    // other units as they are.
    std::string x = ReadAll(xliff);
    for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
      const size_t end = x.find("</source>", at);
      const size_t target = x.find("<target/>", end);
      if (end == std::string::npos || target == std::string::npos) break;
      std::string text = x.substr(at + 8, end - at - 8);
      if (text.rfind(StoryWord(0) + " ", 0) == 0) {
        text = "moreone moretwo " + text.substr(0, text.find(" " + StoryWord(102))) + ".";
      }
      x.replace(target, 9, "<target>" + text + "</target>");
    }
    std::ofstream(xliff, std::ios::binary) << x;
    const ServerRun run = ImportAndSave(in, xliff, out);
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
    std::string targets;
    for (size_t at = x.find("<target>"); at != std::string::npos; at = x.find("<target>", at + 1)) {
      targets += x.substr(at + 8, x.find("</target>", at) - at - 8) + " ";
    }
    std::map<std::string, int> shown = WordCounts(test::PdfText(out));
    for (const auto& [w, n] : WordCounts(targets)) EXPECT_EQ(shown[w], n) << w;
    EXPECT_EQ(shown[StoryWord(105)], 0);
    // The first column keeps to its foot and opens with the new words;
    // what it cannot hold goes on at the second column's head, the
    // translation's last word there.
    bool head_in_first = false, end_in_second = false;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.xMin < 300 && w.text != "Page") {
        EXPECT_LE(w.yMax, 792 - 472 + 4) << w.text;
      }
      if (w.text == "moreone") head_in_first = w.xMin < 300 && w.yMax < 792 - 700 + 4;
      if (w.text == StoryWord(101) + ".") end_in_second = w.xMin > 320 && w.yMax < 792 - 700 + 4;
    }
    EXPECT_TRUE(head_in_first) << test::PdfText(out);
    EXPECT_TRUE(end_in_second) << test::PdfText(out);
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

TEST_F(RunOnTest, AParagraphCutByItsPagesFootGoesOnPastTheNextPagesHeader) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("runon_pages.pdf", PageBreakPdf());
  const std::string xliff = TempPath("runon_pages.xlf"), out = TempPath("runon_pages_out.pdf");
  const std::vector<std::string> lines = LinesOf(StoryWords(0, kPageStoryWords), 80);
  ASSERT_GT(lines.size(), 31u);
  const std::vector<XliffUnit> units = Units(Export(in, xliff));
  const int joined = UnitHolding(units, LastWordOf(lines[29]) + " " + FirstWordOf(lines[30]));
  ASSERT_GE(joined, 0) << ReadAll(xliff);
  // The header and the page numbers stay units of their own.
  EXPECT_GE(UnitHolding(units, "A Running Header"), 0);
  EXPECT_EQ(units[size_t(UnitHolding(units, "A Running Header"))].source, "A Running Header");

  const std::string longer = LongerTargets(ReadAll(xliff));
  std::ofstream(xliff, std::ios::binary) << longer;
  const ServerRun run = ImportAndSave(in, xliff, out);
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  std::string targets;
  for (size_t at = longer.find("<target>"); at != std::string::npos; at = longer.find("<target>", at + 1)) {
    targets += longer.substr(at + 8, longer.find("</target>", at) - at - 8) + " ";
  }
  std::map<std::string, int> shown = WordCounts(test::PdfText(out));
  for (const auto& [w, n] : WordCounts(targets)) EXPECT_EQ(shown[w], n) << w;
  // Page 1 holds its text down to its old foot and no further; the rest
  // opens page 2, under its header.
  const std::string page1 = test::PdfText(out, 1, 1);
  EXPECT_NE(page1.find(StoryWord(0) + " "), std::string::npos);
  EXPECT_EQ(page1.find("more" + StoryWord(kPageStoryWords / 3 - 1)), std::string::npos) << page1;
  double header_foot = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 1 && w.text == "Header") header_foot = w.yMax;
  }
  bool last_on_2 = false;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 1 && w.text == "more" + StoryWord(kPageStoryWords / 3 - 1)) last_on_2 = w.yMin > header_foot && header_foot > 0;
  }
  EXPECT_TRUE(last_on_2) << test::PdfText(out, 2, 2);
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 0 && w.text != "1") {
      EXPECT_LE(w.yMax, 792 - (700 - 12 * 29) + 4) << w.text;
    }
  }
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A tagged paragraph of 150 words in three parts (lines 0 to 9, 10 to 19
// and 20 on), and a paragraph of its own after it. Read page first, the
// first part goes down one column of page 1, cut by the page's foot, the
// second down the first of page 2's two columns, cut by that column's
// foot, and the last opens the second; read columns first, the first two
// stand in page 1's two columns and the last opens page 2's one column.
// The structure tree makes the three parts one paragraph.
constexpr int kThreePartWords = 150;
std::string ThreePartsPdf(bool page_first) {
  std::vector<std::string> lines = LinesOf(StoryWords(0, kThreePartWords), 40);
  lines.back() += ".";
  const std::vector<std::string> one(lines.begin(), lines.begin() + 10), two(lines.begin() + 10, lines.begin() + 20),
      three(lines.begin() + 20, lines.end());
  const std::vector<std::string> next = LinesOf(StoryWords(200, 30), 40);
  const auto marked = [](int mcid, const std::string& content) {
    return "/P << /MCID " + std::to_string(mcid) + " >> BDC\n" + content + "EMC\n";
  };
  const double last_x = page_first ? 330 : 60;
  const std::string last = marked(page_first ? 1 : 0, Column(three, last_x, 700)) +
                           marked(page_first ? 2 : 1, Column(next, last_x, 700 - 12.0 * double(three.size()), 12));
  const std::string page1 = marked(0, Column(one, 60, 700)) + (page_first ? "" : marked(1, Column(two, 330, 700)));
  const std::string page2 = (page_first ? marked(0, Column(two, 60, 700)) : "") + last;
  const auto mcr = [](int page, int mcid) {
    return "<< /Type /MCR /Pg " + std::to_string(page) + " 0 R /MCID " + std::to_string(mcid) + " >>";
  };
  const std::string parts = page_first ? mcr(4, 0) + " " + mcr(6, 0) + " " + mcr(6, 1)
                                       : mcr(4, 0) + " " + mcr(4, 1) + " " + mcr(6, 0);
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 8 0 R >>",
                  "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>", HelveticaWithLigature(),
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 3 "
                  "0 R >> >> /StructParents 0 >>",
                  Stream(page1),
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources << /Font << /F1 3 "
                  "0 R >> >> /StructParents 1 >>",
                  Stream(page2), "<< /Type /StructTreeRoot /K [9 0 R 10 0 R] /ParentTree 11 0 R >>",
                  "<< /Type /StructElem /S /P /P 8 0 R /Pg 4 0 R /K [" + parts + "] >>",
                  "<< /Type /StructElem /S /P /P 8 0 R /Pg 6 0 R /K " + std::string(page_first ? "2" : "1") + " >>",
                  page_first ? "<< /Nums [0 [9 0 R] 1 [9 0 R 9 0 R 10 0 R]] >>"
                             : "<< /Nums [0 [9 0 R 9 0 R] 1 [9 0 R 10 0 R]] >>"});
}

// Read on past a page's foot and then past a column's, or past a column's
// and then a page's, the paragraph is one unit of its three parts, and its
// longer translation flows through them in turn: each of the first two
// keeps to its foot, the last ends it, and every word stands once.
TEST_F(RunOnTest, AParagraphReadOnPastAPagesFootAndAColumnsIsOneUnit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  for (const bool page_first : {true, false}) {
    SCOPED_TRACE(page_first ? "page, then column" : "column, then page");
    const std::string in = WriteTemp("runon_three.pdf", ThreePartsPdf(page_first));
    const std::string xliff = TempPath("runon_three.xlf"), out = TempPath("runon_three_out.pdf");
    const std::vector<std::string> lines = LinesOf(StoryWords(0, kThreePartWords), 40);
    ASSERT_GT(lines.size(), 21u);
    const std::vector<XliffUnit> units = Units(Export(in, xliff));
    const int joined = UnitHolding(units, LastWordOf(lines[9]) + " " + FirstWordOf(lines[10]));
    ASSERT_GE(joined, 0) << ReadAll(xliff);
    EXPECT_EQ(UnitHolding(units, LastWordOf(lines[19]) + " " + FirstWordOf(lines[20])), joined) << ReadAll(xliff);
    const std::string& source = units[size_t(joined)].source;
    EXPECT_EQ(source.rfind(StoryWord(0) + " ", 0), 0u) << source;
    EXPECT_NE(source.find(StoryWord(kThreePartWords - 1) + "."), std::string::npos) << source;
    // The paragraph after it stays a unit of its own.
    const int next = UnitHolding(units, StoryWord(200) + " ");
    ASSERT_GE(next, 0);
    EXPECT_NE(next, joined);

    const std::string longer = LongerTargets(ReadAll(xliff));
    std::ofstream(xliff, std::ios::binary) << longer;
    const ServerRun run = ImportAndSave(in, xliff, out);
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
    std::string targets;
    for (size_t at = longer.find("<target>"); at != std::string::npos; at = longer.find("<target>", at + 1)) {
      targets += longer.substr(at + 8, longer.find("</target>", at) - at - 8) + " ";
    }
    std::map<std::string, int> shown = WordCounts(test::PdfText(out));
    for (const auto& [w, n] : WordCounts(targets)) EXPECT_EQ(shown[w], n) << w;
    // The columns of the first two parts keep to their feet (the tenth
    // line's baseline, 700 - 12 * 9 from the foot); the words added to the
    // paragraph's end close it in the last part's column.
    const std::string last_added = "more" + StoryWord(kThreePartWords / 3 - 1);
    bool last_in_its_column = false;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      const bool first_two = page_first ? w.page == 0 || w.xMin < 300 : w.page == 0;
      if (first_two) {
        EXPECT_LE(w.yMax, 792 - (700 - 12 * 9) + 4) << w.text << " on page " << w.page + 1;
      }
      if (w.text == last_added) last_in_its_column = w.page == 1 && (w.xMin > 320) == page_first;
    }
    EXPECT_TRUE(last_in_its_column) << test::PdfText(out, 2, 2);
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// Three columns of one page, untagged: a paragraph of 90 words down the
// first (lines 0 to 9) and the second (lines 10 to 19), cut at each foot in
// mid-sentence, ending at the head of the third; a paragraph of its own
// after it there, its first line indented.
constexpr int kThreeColumnWords = 90;
std::string ThreeColumnsPdf() {
  std::vector<std::string> lines = LinesOf(StoryWords(0, kThreeColumnWords), 30);
  lines.back() += ".";
  const std::vector<std::string> one(lines.begin(), lines.begin() + 10), two(lines.begin() + 10, lines.begin() + 20),
      three(lines.begin() + 20, lines.end());
  const std::vector<std::string> next = LinesOf(StoryWords(200, 20), 30);
  return PagesPdf({Column(one, 40, 700) + Column(two, 230, 700) + Column(three, 420, 700) +
                   Column(next, 420, 700 - 12.0 * double(three.size()), 12)});
}

// Read on down three columns, the paragraph is one unit, and its longer
// translation fills the first two columns to their feet and ends in the
// third.
TEST_F(RunOnTest, AParagraphReadOnDownThreeColumnsIsOneUnit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("runon_three_columns.pdf", ThreeColumnsPdf());
  const std::string xliff = TempPath("runon_three_columns.xlf"), out = TempPath("runon_three_columns_out.pdf");
  const std::vector<std::string> lines = LinesOf(StoryWords(0, kThreeColumnWords), 30);
  ASSERT_GT(lines.size(), 21u);
  const std::vector<XliffUnit> units = Units(Export(in, xliff));
  const int joined = UnitHolding(units, LastWordOf(lines[9]) + " " + FirstWordOf(lines[10]));
  ASSERT_GE(joined, 0) << ReadAll(xliff);
  EXPECT_EQ(UnitHolding(units, LastWordOf(lines[19]) + " " + FirstWordOf(lines[20])), joined) << ReadAll(xliff);
  EXPECT_NE(units[size_t(joined)].source.find(StoryWord(kThreeColumnWords - 1) + "."), std::string::npos);
  const int next = UnitHolding(units, StoryWord(200) + " ");
  ASSERT_GE(next, 0);
  EXPECT_NE(next, joined);

  const std::string longer = LongerTargets(ReadAll(xliff));
  std::ofstream(xliff, std::ios::binary) << longer;
  const ServerRun run = ImportAndSave(in, xliff, out);
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
  std::string targets;
  for (size_t at = longer.find("<target>"); at != std::string::npos; at = longer.find("<target>", at + 1)) {
    targets += longer.substr(at + 8, longer.find("</target>", at) - at - 8) + " ";
  }
  std::map<std::string, int> shown = WordCounts(test::PdfText(out));
  for (const auto& [w, n] : WordCounts(targets)) EXPECT_EQ(shown[w], n) << w;
  const std::string last_added = "more" + StoryWord(kThreeColumnWords / 3 - 1);
  bool last_in_third = false;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.xMin < 400) {
      EXPECT_LE(w.yMax, 792 - (700 - 12 * 9) + 4) << w.text;
    }
    if (w.text == last_added) last_in_third = w.xMin > 410;
  }
  EXPECT_TRUE(last_in_third) << test::PdfText(out);
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// The three columns' paragraph, where the third column is full to the
// others' foot with a paragraph of its own after the run-on's end, and a
// heading stands two lines under it: the last part has a line of room.
constexpr int kFullColumnsWords = 70;
std::string ThreeFullColumnsPdf() {
  std::vector<std::string> lines = LinesOf(StoryWords(0, kFullColumnsWords), 30);
  lines.back() += ".";
  const std::vector<std::string> one(lines.begin(), lines.begin() + 10), two(lines.begin() + 10, lines.begin() + 20),
      three(lines.begin() + 20, lines.end());
  std::vector<std::string> next = LinesOf(StoryWords(200, 40), 30);
  next.resize(three.size() < 10 ? 10 - three.size() : 1);
  next.back() += ".";
  return PagesPdf({Column(one, 40, 700) + Column(two, 230, 700) + Column(three, 420, 700) +
                   Column(next, 420, 700 - 12.0 * double(three.size()), 12) +
                   "BT /F1 16 Tf 420 564 Td (Notes of the column) Tj ET\n"});
}

// A longer translation the last part has no room for sets the whole unit
// smaller, alike in all its parts, as far as needed for it to fit, and
// flows through the parts again: no part is set smaller alone, and none
// holds lines not shown.
TEST_F(RunOnTest, ARunOnWhoseLastPartHasNoRoomIsSetSmallerAlikeInAllItsParts) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("runon_full_columns.pdf", ThreeFullColumnsPdf());
  const std::string xliff = TempPath("runon_full_columns.xlf"), out = TempPath("runon_full_columns_out.pdf");
  const std::vector<std::string> lines = LinesOf(StoryWords(0, kFullColumnsWords), 30);
  ASSERT_GT(lines.size(), 22u);
  ASSERT_LT(lines.size(), 28u);
  const std::vector<XliffUnit> units = Units(Export(in, xliff));
  const int joined = UnitHolding(units, LastWordOf(lines[9]) + " " + FirstWordOf(lines[10]));
  ASSERT_GE(joined, 0) << ReadAll(xliff);
  EXPECT_EQ(UnitHolding(units, LastWordOf(lines[19]) + " " + FirstWordOf(lines[20])), joined) << ReadAll(xliff);

  // Only the run-on grows: the other units keep their text.
  std::string longer = ReadAll(xliff);
  for (size_t at = longer.find("<source>"), k = 0; at != std::string::npos; at = longer.find("<source>", at + 1), ++k) {
    const size_t end = longer.find("</source>", at), target = longer.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    if (int(k) == joined) continue;
    longer.replace(target, 9, "<target>" + longer.substr(at + 8, end - at - 8) + "</target>");
  }
  longer = LongerTargets(longer);
  std::ofstream(xliff, std::ios::binary) << longer;
  const ServerRun run = ImportAndSave(in, xliff, out);
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("not imported"), std::string::npos) << run.results;
  // One size for the three parts' boxes, said for each.
  std::map<int, int> reduced;  // the box's left -> percent
  const std::string said = "Font size reduced to ";
  for (size_t at = run.results.find(said); at != std::string::npos; at = run.results.find(said, at + 1)) {
    const int percent = std::atoi(run.results.c_str() + at + said.size());
    const size_t box = run.results.find("text box at ", at);
    ASSERT_NE(box, std::string::npos) << run.results;
    reduced[std::atoi(run.results.c_str() + box + 12)] = percent;
  }
  ASSERT_EQ(reduced.count(40), 1u) << run.results;
  ASSERT_EQ(reduced.count(230), 1u) << run.results;
  ASSERT_EQ(reduced.count(420), 1u) << run.results;
  EXPECT_EQ(reduced[40], reduced[230]) << run.results;
  EXPECT_EQ(reduced[40], reduced[420]) << run.results;
  EXPECT_LT(reduced[40], 100);
  EXPECT_GE(reduced[40], 66);
  std::string targets;
  for (size_t at = longer.find("<target>"); at != std::string::npos; at = longer.find("<target>", at + 1)) {
    targets += longer.substr(at + 8, longer.find("</target>", at) - at - 8) + " ";
  }
  std::map<std::string, int> shown = WordCounts(test::PdfText(out));
  for (const auto& [w, n] : WordCounts(targets)) EXPECT_EQ(shown[w], n) << w;
  // The first two columns keep to their foot; the third's text stays over
  // the note, which stays where it stood.
  double note_top = 0, note_was = -1;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.text == "Notes") note_top = w.yMin;
  }
  for (const test::WordBox& w : test::PdfWordBoxes(in)) {
    if (w.text == "Notes") note_was = w.yMin;
  }
  EXPECT_NEAR(note_top, note_was, 0.5);
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.xMin < 400) {
      EXPECT_LE(w.yMax, 792 - (700 - 12 * 9) + 4) << w.text;
    } else if (w.text != "Notes" && w.text != "of" && w.text != "the" && w.text != "column") {
      EXPECT_LT(w.yMax, note_top) << w.text;
    }
  }
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// Far too long for its parts at the least size, the unit is set at that
// size in all of them; the last is not set smaller again on its own, and
// the lines it cannot show are named.
TEST_F(RunOnTest, ARunOnTooLongAtTheLeastSizeNamesTheLinesNotShown) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("runon_too_long.pdf", ThreeFullColumnsPdf());
  const std::string xliff = TempPath("runon_too_long.xlf"), out = TempPath("runon_too_long_out.pdf");
  const std::vector<std::string> lines = LinesOf(StoryWords(0, kFullColumnsWords), 30);
  const std::vector<XliffUnit> units = Units(Export(in, xliff));
  const int joined = UnitHolding(units, LastWordOf(lines[9]) + " " + FirstWordOf(lines[10]));
  ASSERT_GE(joined, 0) << ReadAll(xliff);
  std::string x = ReadAll(xliff);
  for (size_t at = x.find("<source>"), k = 0; at != std::string::npos; at = x.find("<source>", at + 1), ++k) {
    const size_t end = x.find("</source>", at), target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(at + 8, end - at - 8);
    const std::string text = int(k) == joined ? source + " " + source + " " + source + " " + source : source;
    x.replace(target, 9, "<target>" + text + "</target>");
  }
  std::ofstream(xliff, std::ios::binary) << x;
  const ServerRun run = ImportAndSave(in, xliff, out);
  ASSERT_EQ(run.status, 0) << run.results;
  // The third column's box says what it does not show.
  const size_t said = run.results.find("in the text box at 420, ");
  ASSERT_NE(said, std::string::npos) << run.results;
  EXPECT_NE(run.results.find("lines not shown", said), std::string::npos) << run.results;
  // No part is set smaller than the least.
  const std::string reduced = "educed to ";
  for (size_t at = run.results.find(reduced); at != std::string::npos; at = run.results.find(reduced, at + 1)) {
    EXPECT_GE(std::atoi(run.results.c_str() + at + reduced.size()), 66) << run.results;
  }
  // The lines stand at that size's pitch alike in the three columns:
  // about seven tenths of the 12 points they stood at, not set smaller
  // again on their own (a half).
  std::map<int, std::vector<double>> tops;  // column -> its lines' tops
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.text == "Notes" || w.text == "of" || w.text == "the" || w.text == "column") continue;
    std::vector<double>& t = tops[w.xMin < 200 ? 0 : w.xMin < 400 ? 1 : 2];
    if (std::none_of(t.begin(), t.end(), [&](double y) { return std::fabs(y - w.yMin) < 1; })) t.push_back(w.yMin);
  }
  ASSERT_EQ(tops.size(), 3u);
  std::map<int, double> pitch;
  for (auto& [column, t] : tops) {
    std::sort(t.begin(), t.end());
    ASSERT_GE(t.size(), 3u);
    double least = 1e9;
    for (size_t k = 1; k < t.size(); ++k) least = std::min(least, t[k] - t[k - 1]);
    pitch[column] = least;
  }
  EXPECT_NEAR(pitch[0], pitch[1], 0.3);
  EXPECT_NEAR(pitch[0], pitch[2], 0.3);
  EXPECT_GT(pitch[0], 0.6 * 12) << run.results;
  EXPECT_LT(pitch[0], 0.8 * 12) << run.results;
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::run_on
