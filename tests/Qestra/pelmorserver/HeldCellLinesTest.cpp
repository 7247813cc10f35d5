// A ruled cell given a longer translation is set smaller and its second
// line held past the cell's foot, hidden; that line, drawn in two fonts,
// runs on over the cell's right rule. The saved file read again gives the held line back to
// its cell: one unit per cell in the next export, the line hidden after a
// later edit, and a second translation round into the same cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace held_cell_lines {
namespace {

using test::ChildText;
using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;
using test::XliffSources;

// Three rows of three ruled cells (a label column 80 wide, two number
// columns 48 wide, rows 16 tall); 10-point numbers set from 150 and 198,
// near their columns' right rules at 168 and 216.
std::string RuledGridPage() {
  std::string content = "0.5 w\n";
  for (const char* x : {"40", "120", "168", "216"}) content += std::string(x) + " 452 m " + x + " 500 l S\n";
  for (const char* y : {"452", "468", "484", "500"}) content += std::string("40 ") + y + " m 216 " + y + " l S\n";
  const char* rows[3][3] = {{"Station", "Jan", "Feb"}, {"Station 1", "343", "706"}, {"Station 2", "478", "718"}};
  for (int r = 0; r < 3; ++r) {
    const std::string y = std::to_string(488 - 16 * r);
    content += "BT /F1 10 Tf 44 " + y + " Td (" + rows[r][0] + ") Tj ET\n";
    content += "BT /F1 10 Tf 150 " + y + " Td (" + rows[r][1] + ") Tj ET\n";
    content += "BT /F1 10 Tf 198 " + y + " Td (" + rows[r][2] + ") Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont(), "300 600");
}

// What each cell's translation adds: a word with a letter the page's font
// lacks, set in a stand-in font, so that the held line is drawn in pieces.
const std::string kMore = "more\u03A977";

// Each unit's empty target filled with its source and `more` after it.
std::string Translated(std::string xliff, const std::string& more) {
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", at);
    const size_t target = xliff.find("<target/>", at);
    if (end == std::string::npos || target == std::string::npos) break;
    const std::string filled = xliff.substr(at + 8, end - at - 8) + more;
    xliff.replace(target, 9, "<target>" + filled + "</target>");
    at = target + filled.size();
  }
  return xliff;
}

// A unit's text without its inline markup (the stand-in font's letter is
// a style run of its own).
std::string Plain(const std::string& source) {
  std::string out;
  bool in_tag = false;
  for (const char c : source) {
    if (c == '<') in_tag = true;
    if (!in_tag) out += c;
    if (c == '>') in_tag = false;
  }
  return out;
}

// Dark pixels in a box of the page (72 dpi, y from the page's top).
int DarkIn(const testing::RenderedPage& r, const test::WordBox& w) {
  int dark = 0;
  for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
    }
  }
  return dark;
}

class HeldCellLinesTest : public ServerTest {
 protected:
  std::string ExportOf(const std::string& pdf, const std::string& name) {
    const std::string xlf = TempPath(name);
    const auto parsed = RunParsed(Commands("<Command Name='Translate Export'><File>" + xlf + "</File></Command>", pdf));
    EXPECT_EQ(parsed.run.status, 0) << parsed.run.results;
    const std::string text = ReadAll(xlf);
    std::remove(xlf.c_str());
    return text;
  }
};

TEST_F(HeldCellLinesTest, ALineHeldOverTheCellsRuleStaysInItsCellsUnitAndHidden) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("held_cells.pdf", RuledGridPage());
  const std::string first = ExportOf(in, "held_cells_1.xlf");
  const std::vector<std::string> sources = XliffSources(first);
  ASSERT_EQ(sources.size(), 9u) << first;
  const std::string round1 = TempPath("held_cells_t1.xlf");
  {
    std::FILE* f = std::fopen(round1.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string t = Translated(first, " " + kMore);
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
  }
  const std::string saved = TempPath("held_cells_saved.pdf");
  const auto imported = RunParsed(Commands("<Command Name='Translate Import'><File>" + round1 + "</File></Command>"
                                           "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
                                           in));
  ASSERT_EQ(imported.results.size(), 3u) << imported.run.results;
  // The number cells hold their second line hidden, as the answer says.
  ASSERT_NE(imported.run.results.find("1 line not shown: \u201C" + kMore + "\u201D"), std::string::npos) << imported.run.results;
  // The held line runs on past the number column's right rule.
  const std::vector<test::WordBox> words = test::PdfWordBoxes(saved);
  test::WordBox held{};
  for (const test::WordBox& w : words) {
    if (w.text == kMore && w.xMin > 140 && w.xMin < 160 && held.text.empty()) held = w;
  }
  ASSERT_FALSE(held.text.empty()) << "the held line is in the text layer";
  ASSERT_GT(held.xMax, 168.5) << "the held line crosses the rule";

  // Read again: as many units as before, each cell's text whole in one.
  const std::string again = ExportOf(saved, "held_cells_2.xlf");
  const std::vector<std::string> read = XliffSources(again);
  ASSERT_EQ(read.size(), sources.size()) << again;
  for (size_t k = 0; k < read.size(); ++k) {
    EXPECT_NE(Plain(read[k]).find(kMore), std::string::npos) << read[k];
  }

  // A later edit in the cell keeps the held line hidden; a second round
  // of translation goes into the same units.
  const std::string edited = TempPath("held_cells_edited.pdf");
  const std::string round2 = TempPath("held_cells_t2.xlf");
  {
    std::FILE* f = std::fopen(round2.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string t = Translated(again, " x");
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
  }
  const std::string second = TempPath("held_cells_second.pdf");
  const auto replaced = RunParsed(Commands(test::EditPageCommand() +
                                               "<Command Name='Replace Text'><Replace><From><Text>343</Text></From>"
                                               "<To><Text>345</Text></To></Replace></Command>"
                                               "<Command Name='SavePDF'><File>" + edited + "</File></Command>",
                                           saved));
  ASSERT_EQ(replaced.results.size(), 4u) << replaced.run.results;
  EXPECT_EQ(ChildText(replaced.results[2], "Replaced"), "1") << replaced.run.results;
  const auto translated = RunParsed(Commands("<Command Name='Translate Import'><File>" + round2 + "</File></Command>"
                                             "<Command Name='SavePDF'><File>" + second + "</File></Command>",
                                             saved));
  ASSERT_EQ(translated.results.size(), 3u) << translated.run.results;
  const std::vector<std::string> third = XliffSources(ExportOf(second, "held_cells_3.xlf"));
  ASSERT_EQ(third.size(), sources.size()) << translated.run.results;
  for (const std::string& s : third) EXPECT_NE(Plain(s).find(kMore + " x"), std::string::npos) << s;

  // Hidden: no more ink where the held line stands than in the file that
  // first held it (what the next row draws there).
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(saved));
  for (const std::string& pdf : {edited, second}) {
    SCOPED_TRACE(pdf);
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(pdf));
    int found = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.text.rfind(kMore, 0) != 0 || w.xMin < 140 || w.xMin > 160) continue;
      ++found;
      test::WordBox at = w;
      at.xMax = held.xMax;  // the same stretch as before
      EXPECT_LE(DarkIn(after, at), DarkIn(before, at) + 5) << w.text << " at " << w.yMin << " shows";
    }
    EXPECT_GT(found, 0) << "the held lines stay in the text layer";
  }
  for (const std::string& path : {in, round1, round2, saved, edited, second}) std::remove(path.c_str());
}

// Several lines held in one cell, run down over the rows below it: each
// word of them is the cell's, in its unit, and stays hidden through an
// edit of the cell.
TEST_F(HeldCellLinesTest, LinesHeldOverTheRowsBelowStayInTheirCellsUnits) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("held_rows.pdf", RuledGridPage());
  const std::string first = ExportOf(in, "held_rows_1.xlf");
  const size_t units = XliffSources(first).size();
  ASSERT_EQ(units, 9u) << first;
  const std::string more = " more777 and more too";
  const std::string xlf = WriteTemp("held_rows_t1.xlf", Translated(first, more));
  const std::string saved = TempPath("held_rows_saved.pdf"), edited = TempPath("held_rows_edited.pdf");
  const auto imported = RunParsed(Commands("<Command Name='Translate Import'><File>" + xlf + "</File></Command>"
                                           "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
                                           in));
  ASSERT_EQ(imported.results.size(), 3u) << imported.run.results;
  ASSERT_NE(imported.run.results.find("lines not shown, from \u201Cmore777\u201D"), std::string::npos)
      << imported.run.results;
  const std::vector<std::string> read = XliffSources(ExportOf(saved, "held_rows_2.xlf"));
  ASSERT_EQ(read.size(), units);
  for (const std::string& s : read) EXPECT_NE(Plain(s).find(more), std::string::npos) << s;
  const auto replaced = RunParsed(Commands(test::EditPageCommand() +
                                               "<Command Name='Replace Text'><Replace><From><Text>706</Text></From>"
                                               "<To><Text>707</Text></To></Replace></Command>"
                                               "<Command Name='SavePDF'><File>" + edited + "</File></Command>",
                                           saved));
  ASSERT_EQ(replaced.results.size(), 4u) << replaced.run.results;
  EXPECT_EQ(ChildText(replaced.results[2], "Replaced"), "1") << replaced.run.results;
  // The held words of the edited cell (its column starts at 198) draw no
  // more than what the rows below draw where they stand.
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(saved));
  const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(edited));
  int held = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(edited)) {
    if (w.xMin < 196 || w.yMin < 600 - 484) continue;  // below the header row's foot
    if (w.text != "and" && w.text != "more" && w.text != "too") continue;
    ++held;
    EXPECT_LE(DarkIn(after, w), DarkIn(before, w) + 5) << w.text << " at " << w.yMin << " shows";
  }
  EXPECT_GT(held, 0) << "the held lines stay in the text layer";
  EXPECT_EQ(XliffSources(ExportOf(edited, "held_rows_3.xlf")).size(), units);
  for (const std::string& path : {in, xlf, saved, edited}) std::remove(path.c_str());
}

// A word far too long for its box, held hidden in the saved file, reads
// back as one word of its box. Replaced back as a whole word, it is tried
// only where a word begins: tried at each of its letters, the replace read
// the word's square and did not end. Not as a whole word, every letter
// starts a try, each failing late: all of them together are bounded, and
// the search cut short says so.
TEST_F(HeldCellLinesTest, AHeldWordOfManyLettersIsReplacedBackOnTheSavedFile) {
  const std::string in = WriteTemp(
      "held_long_in.pdf",
      OnePagePdf("BT /F1 11 Tf 14 TL 72 700 Td (Volunteers will show visitors the new greenhouse, the bee hives and the) Tj "
                 "T* (compost bays. Tea and cake will be served in the pavilion, and children can plant) Tj "
                 "T* (a sunflower seed to take home.) Tj ET",
                 HelveticaFont()));
  const std::string saved = TempPath("held_long_saved.pdf"), back = TempPath("held_long_back.pdf");
  const std::string word(20000, 'V');
  const auto replace = [&](const std::string& from, const std::string& to, const std::string& file,
                           const std::string& out, bool whole) {
    return Run(Commands("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>" +
                            std::string(whole ? "1" : "0") + "</WholeWords><From><Text>" + from +
                            "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
                            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                        file));
  };
  ASSERT_EQ(replace("Volunteers", word, in, saved, true).status, 0);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    const auto run = replace(word, "Volunteers", saved, back, whole);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.results.find("<Found>1</Found>"), std::string::npos) << run.results.substr(0, 2000);
    const bool cut_short = run.results.find("the search reached its limit") != std::string::npos;
    EXPECT_EQ(cut_short, !whole) << run.results.substr(0, 2000);
  }
  for (const std::string& f : {in, saved, back}) std::remove(f.c_str());
}

}  // namespace
}  // namespace held_cell_lines
}  // namespace kyv::Qestra
