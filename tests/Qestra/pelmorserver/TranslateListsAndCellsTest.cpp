// A word processor's page through a translation: a numbered list, its
// items' text at a tab after the number, and a table of shaded cells whose
// last column stands in the page's right half.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool Tools() { return std::system("command -v pdftotext >/dev/null 2>&1 && command -v qpdf >/dev/null 2>&1") == 0; }

// Every empty target set from its source through `edit`.
std::string WithTargets(std::string xliff, const std::function<std::string(const std::string&)>& edit) {
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", at), tgt = xliff.find("<target/>", at);
    if (end == std::string::npos || tgt == std::string::npos) break;
    const std::string target = "<target>" + edit(xliff.substr(at + 8, end - at - 8)) + "</target>";
    xliff.replace(tgt, 9, target);
    at = tgt + target.size();
  }
  return xliff;
}

// A source with `more` after its text (before its trailing blank).
std::string WithMore(std::string source, const std::string& more) {
  while (!source.empty() && source.back() == ' ') source.pop_back();
  return source + more;
}

class TranslateListsAndCellsTest : public ServerTest {
 protected:
  // Exports `in`, imports every unit's target as `edit` makes it, saves `out`.
  ServerRun Translate(const std::string& in, const std::string& out,
                      const std::function<std::string(const std::string&)>& edit) {
    const std::string xliff = TempPath("lists_cells.xlf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    if (run.status != 0) return run;
    const std::string translated = WithTargets(ReadAll(xliff), edit);
    std::ofstream(xliff, std::ios::binary) << translated;
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                           "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                       in));
    std::remove(xliff.c_str());
    EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
    return run;
  }
};

std::vector<test::WordBox> WordsNamed(const std::string& pdf, const std::string& text) {
  std::vector<test::WordBox> out;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    if (w.text == text) out.push_back(w);
  }
  return out;
}

std::string Words(const std::string& pdf) {
  std::string out;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    out += w.text + " @" + std::to_string(w.xMin) + "," + std::to_string(w.yMin) + "\n";
  }
  return out;
}

// Body lines and two numbered items as a word processor draws them: the
// number, a space glyph of its own at the number's end, and the item's
// text placed by its own matrix at the tab 18 points past the number.
std::string NumberedListPdf() {
  std::string content = "BT /F1 11 Tf 1 0 0 1 72 720 Tm (Lorem ipsum dolor sit amet) Tj ET\n";
  const double ys[] = {697.5, 683};
  for (int k = 0; k < 2; ++k) {
    const std::string y = std::to_string(ys[k]);
    content += "BT /F1 11 Tf 1 0 0 1 90 " + y + " Tm (" + std::to_string(k + 1) + ".) Tj ET\n";
    content += "BT /F1 11 Tf 1 0 0 1 98.25 " + y + " Tm ( ) Tj ET\n";
    content += "BT /F1 11 Tf 1 0 0 1 108 " + y + " Tm (Liste numerotee) Tj ET\n";
  }
  content += "BT /F1 11 Tf 1 0 0 1 72 660 Tm (Lorem ipsum dolor sit amet) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "595 842");
}

// Each item's unit types its number again; translated longer, the number
// stays at 90 and the text at its tab, 108, not a word space after the
// number.
TEST_F(TranslateListsAndCellsTest, ANumberedItemKeepsItsTextAtTheTabThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("numbered_boxes.pdf", NumberedListPdf());
  ASSERT_EQ(WordsNamed(in, "Liste").size(), 2u) << Words(in);
  ASSERT_NEAR(WordsNamed(in, "Liste")[0].xMin, 108, 0.05) << Words(in);
  const std::string out = TempPath("numbered_boxes_out.pdf");
  const ServerRun run =
      Translate(in, out, [](const std::string& source) { return WithMore(source, " traduit "); });
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> texts = WordsNamed(out, "Liste");
  ASSERT_EQ(texts.size(), 2u) << Words(out);
  for (const test::WordBox& w : texts) EXPECT_NEAR(w.xMin, 108, 0.1) << Words(out);
  for (const char* number : {"1.", "2."}) {
    const std::vector<test::WordBox> labels = WordsNamed(out, number);
    ASSERT_EQ(labels.size(), 1u) << number << "\n" << Words(out);
    EXPECT_NEAR(labels[0].xMin, 90, 0.1) << Words(out);
  }
  EXPECT_EQ(WordsNamed(out, "traduit").size(), 4u) << Words(out) << run.results;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A table of three columns of shaded cells, 150 points wide from 72, each
// cell's text 5 points in from its left; the last column's cells hold
// `last` (one word each).
std::string ShadedTablePdf(const std::vector<std::string>& last) {
  const char* first[] = {"Heading", "Ligne", "Linge"};
  const char* second[] = {"Second", "Alouette", "Belette"};
  std::string content;
  for (int row = 0; row < 3; ++row) {
    const double bottom = 585 - 15.5 * row;
    for (int col = 0; col < 3; ++col) {
      content += (row == 0 ? "0.27 0.45 0.77 rg " : "0.85 0.88 0.95 rg ") + std::to_string(72.5 + 150.2 * col) +
                 " " + std::to_string(bottom) + " 150.2 15 re f\n";
    }
    content += "0 g\n";
    const std::string y = std::to_string(bottom + 4.5);
    for (int col = 0; col < 3; ++col) {
      const std::string text = col == 0 ? first[row] : col == 1 ? second[row] : last[size_t(row)];
      content += "BT /F1 11 Tf 1 0 0 1 " + std::to_string(77.75 + 150.2 * col) + " " + y + " Tm (" + text +
                 ") Tj ET\n";
    }
  }
  return OnePagePdf(content, HelveticaFont(), "595 842");
}

// The last column's cells have their room to the table's right side, as
// the other columns have to the next: a word added fits at full size on
// the cell's line, and the answer has nothing to say. Held to the old
// word's width, each cell's text was set at 70 % on two lines, overset,
// with no word of the smaller size.
TEST_F(TranslateListsAndCellsTest, ATableCellInTheLastColumnTakesTheRoomToItsSideThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("shaded_table.pdf", ShadedTablePdf({"Third", "Farfadet", "Bibitte"}));
  const std::string out = TempPath("shaded_table_out.pdf");
  const ServerRun run =
      Translate(in, out, [](const std::string& source) { return WithMore(source, " traduit "); });
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("Font size reduced"), std::string::npos) << run.results;
  for (const char* word : {"Third", "Farfadet", "Bibitte"}) {
    const std::vector<test::WordBox> w = WordsNamed(out, word);
    ASSERT_EQ(w.size(), 1u) << word << "\n" << Words(out);
    EXPECT_NEAR(w[0].xMin, 378.15, 0.1) << Words(out);
    const std::vector<test::WordBox> was = WordsNamed(in, word);
    ASSERT_EQ(was.size(), 1u) << word;
    EXPECT_NEAR(w[0].yMax - w[0].yMin, was[0].yMax - was[0].yMin, 0.05) << word << "\n" << Words(out);
    // Its added word on its line.
    bool beside = false;
    for (const test::WordBox& t : WordsNamed(out, "traduit")) {
      beside = beside || (std::fabs(t.yMin - w[0].yMin) < 0.5 && t.xMin > w[0].xMax && t.xMax < 522.7);
    }
    EXPECT_TRUE(beside) << word << "\n" << Words(out);
  }
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A cell whose translation the import sets smaller to fit (a long text in
// the last column) says so, with the box: text set smaller reads as the
// file's own size unless told, and more so where the cell is overset all
// the same.
TEST_F(TranslateListsAndCellsTest, ATableCellTheImportSetsSmallerIsNamedInTheAnswer) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("shaded_small.pdf", ShadedTablePdf({"Third", "Farfadet", "Bibitte"}));
  const std::string out = TempPath("shaded_small_out.pdf");
  const ServerRun run = Translate(in, out, [](const std::string& source) {
    return source.rfind("Farfadet", 0) == 0 ? WithMore(source, " et encore un lutin farceur du bois ") : source;
  });
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> w = WordsNamed(out, "Farfadet");
  ASSERT_EQ(w.size(), 1u) << Words(out);
  // Set smaller, the answer names the cell's box and the size: a note of
  // its own where it fits, in its overset warning where it still does not.
  const std::vector<test::WordBox> was = WordsNamed(in, "Farfadet");
  ASSERT_EQ(was.size(), 1u);
  ASSERT_LT(w[0].yMax - w[0].yMin, 0.95 * (was[0].yMax - was[0].yMin)) << Words(out) << run.results;
  const size_t note = run.results.find("ont size reduced to ");
  ASSERT_NE(note, std::string::npos) << run.results;
  const size_t detail = run.results.rfind("<Detail", note);
  ASSERT_NE(detail, std::string::npos) << run.results;
  EXPECT_NE(run.results.substr(detail, note - detail).find("in the text box at 378, "), std::string::npos)
      << run.results;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// The word processor's own page: its numbered items are boxes of one line
// each, the number, a space glyph of another font and the text at the tab
// (108.05); its table's third column stands in the page's right half, its
// cells shaded, with no rule between the columns. Every unit translated
// with a word more: the items' text stays at its tab, and the third
// column's cells keep their size with the word on their line. Typed in
// with a word space, the items' text moved 7.3 points left; held to the
// old word's width, the cells went in at 70 % on two lines, overset.
TEST_F(TranslateListsAndCellsTest, AWordProcessorsListAndTableKeepTheirTabsAndSizesThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("plumber-word365_structure.pdf");
  const std::string out = TempPath("word365_out.pdf");
  const ServerRun run =
      Translate(in, out, [](const std::string& source) { return WithMore(source, " traduit "); });
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> items = WordsNamed(out, "Liste");
  ASSERT_EQ(items.size(), 5u) << Words(out);
  for (const test::WordBox& w : items) EXPECT_NEAR(w.xMin, 108.05, 0.1) << Words(out);
  for (const char* word : {"Farfadet", "Bibitte"}) {
    const std::vector<test::WordBox> was = WordsNamed(in, word), now = WordsNamed(out, word);
    ASSERT_EQ(was.size(), 1u) << word;
    ASSERT_EQ(now.size(), 1u) << word << "\n" << Words(out);
    EXPECT_NEAR(now[0].yMax - now[0].yMin, was[0].yMax - was[0].yMin, 0.05) << word << "\n" << Words(out);
    EXPECT_NEAR(now[0].xMin, was[0].xMin, 0.1) << word;
    bool beside = false;
    for (const test::WordBox& t : WordsNamed(out, "traduit")) {
      beside = beside || (std::fabs(t.yMin - now[0].yMin) < 0.5 && t.xMin > now[0].xMax);
    }
    EXPECT_TRUE(beside) << word << "\n" << Words(out);
  }
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  std::remove(out.c_str());
}

// A body paragraph and three bulleted items of Courier 10 near the page's
// foot, a footer under them: each item's bullet a 4-point square at x 55
// drawn in a clip of 10 points (as a layout program draws a dot), beside
// its first line's text at x 66; the lines after wrap back to x 42.
std::string BulletedListPdf() {
  const char* body[] = {"lorem ipsum dolor sit amet", "consectetur adipiscing elit", "sed do eiusmod tempor"};
  const std::vector<std::vector<const char*>> items = {
      {"Alpha lorem ipsum dolor", "sit amet consectetur", "adipiscing elit sed do eiusmod", "tempor incididunt ut"},
      {"Bravo sit amet consectetur", "adipiscing elit sed do eiusmod", "tempor incididunt ut labore et",
       "dolore magna aliqua"},
      {"Charlie adipiscing elit", "sed do eiusmod tempor", "incididunt ut labore et dolore", "magna aliqua"}};
  std::string content;
  double y = 220;
  auto line = [&](double x, const char* text) {
    content += "BT /F1 10 Tf 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + text + ") Tj ET\n";
    y -= 11.5;
  };
  for (const char* text : body) line(42, text);
  for (const std::vector<const char*>& item : items) {
    content += "q 52 " + std::to_string(y - 2) + " 10 10 re W n 55 " + std::to_string(y + 1.5) + " 4 4 re f Q\n";
    for (size_t k = 0; k < item.size(); ++k) line(k == 0 ? 66 : 42, item[k]);
  }
  y = 27.5;
  line(42, "Footer line under the list.");
  return OnePagePdf(content, test::CourierFont(), "595 842");
}

// The middles (rows from the top, in points) of the solid marks a 72 dpi
// drawing of the page shows across x 55 to 58, where the bullets stand:
// rows black all across them (a letter's strokes there are thinner).
std::vector<double> BulletMiddles(const std::string& pdf) {
  const test::GrayPage page = test::PopplerGrayPage(pdf);
  std::vector<double> out;
  int from = -1;
  for (int y = 0; y <= page.height; ++y) {
    bool dark = y < page.height && page.width > 58;
    for (int x = 55; dark && x <= 58; ++x) dark = page.At(x, y) < 20;
    if (dark && from < 0) from = y;
    if (!dark && from >= 0) {
      out.push_back((from + y) / 2.0);
      from = -1;
    }
  }
  return out;
}

// However many of the items a translation makes longer, and by however
// much, each bullet stands beside its item's first line. With every item
// longer, the box was set smaller (to 74 %), and the bullets' clips, taller
// than the smaller text, were no longer taken for labels: they stayed
// where the text's last step left them, over the middle of the items.
TEST_F(TranslateListsAndCellsTest, EachBulletStaysBesideItsItemsFirstLineThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    const char* more;      // added to every item
    const char* bravo;     // added to the second item, after `more`
  };
  const Case cases[] = {
      {"every item longer", " and then some more words added here to it, and still more words to make it longer", ""},
      {"one item grown by two lines among others", " and more",
       " and then some more words added here to it, and then a few more"},
  };
  const std::string in = WriteTemp("bulleted_list.pdf", BulletedListPdf());
  ASSERT_EQ(BulletMiddles(in).size(), 3u);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string out = TempPath("bulleted_list_out.pdf");
    const ServerRun run = Translate(in, out, [&](const std::string& source) {
      const std::string first = source.substr(0, source.find(' '));
      if (first != "Alpha" && first != "Bravo" && first != "Charlie") return source;
      return WithMore(source, std::string(k.more) + (first == "Bravo" ? k.bravo : ""));
    });
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
    const std::vector<double> bullets = BulletMiddles(out);
    ASSERT_EQ(bullets.size(), 3u) << Words(out);
    const char* firsts[] = {"Alpha", "Bravo", "Charlie"};
    for (size_t b = 0; b < 3; ++b) {
      const std::vector<test::WordBox> w = WordsNamed(out, firsts[b]);
      ASSERT_EQ(w.size(), 1u) << firsts[b] << "\n" << Words(out);
      EXPECT_GE(bullets[b], w[0].yMin - 1) << firsts[b] << "\n" << Words(out) << run.results;
      EXPECT_LE(bullets[b], w[0].yMax + 1) << firsts[b] << "\n" << Words(out) << run.results;
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The body and items of BulletedListPdf with each bullet set as text, a
// Courier bullet at x 48 on its item's first line, which the page reads as
// a box of its own beside the items' box.
std::string TextBulletsPdf() {
  const char* body[] = {"lorem ipsum dolor sit amet", "consectetur adipiscing elit", "sed do eiusmod tempor"};
  const std::vector<std::vector<const char*>> items = {
      {"Alpha lorem ipsum dolor", "sit amet consectetur", "adipiscing elit sed do eiusmod", "tempor incididunt ut"},
      {"Bravo sit amet consectetur", "adipiscing elit sed do eiusmod", "tempor incididunt ut labore et",
       "dolore magna aliqua"},
      {"Charlie adipiscing elit", "sed do eiusmod tempor", "incididunt ut labore et dolore", "magna aliqua"}};
  std::string content, marks;
  double y = 220;
  auto line = [&](double x, const char* text) {
    content += "BT /F1 10 Tf 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + text + ") Tj ET\n";
    y -= 11.5;
  };
  for (const char* text : body) line(42, text);
  for (const std::vector<const char*>& item : items) {
    marks += "BT /F1 10 Tf 1 0 0 1 48 " + std::to_string(y) + " Tm (\\225) Tj ET\n";
    for (size_t k = 0; k < item.size(); ++k) line(k == 0 ? 66 : 42, item[k]);
  }
  y = 27.5;
  line(42, "Footer line under the list.");
  return OnePagePdf(content + marks, test::PlainCourierFont(), "595 842");
}

// How many pixels of the 72 dpi drawing of the page are dark within the
// word's box.
int DarkIn(const test::GrayPage& page, const test::WordBox& w) {
  int n = 0;
  for (int y = int(w.yMin); y <= int(w.yMax) && y < page.height; ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax) && x < page.width; ++x) n += page.At(x, y) < 128;
  }
  return n;
}

// Every unit of the page a third longer (the marks' units kept): the text
// is set smaller and its items move up; each bullet set as text stands on
// its item's first line and is drawn whole. The first bullet's box, moved
// by the reflow below its frame's foot, was held past it and not drawn at
// all, under OK.
TEST_F(TranslateListsAndCellsTest, BulletsSetAsTextStayShownBesideTheirItemsThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("text_bullets.pdf", TextBulletsPdf());
  const std::vector<test::WordBox> marks_in = WordsNamed(in, "\u2022");
  ASSERT_EQ(marks_in.size(), 3u) << Words(in);
  const test::GrayPage page_in = test::PopplerGrayPage(in);
  const std::string out = TempPath("text_bullets_out.pdf");
  const ServerRun run = Translate(in, out, [](const std::string& source) {
    std::vector<std::string> words;
    for (size_t at = 0; at < source.size();) {
      const size_t end = std::min(source.find(' ', at), source.size());
      if (end > at) words.push_back(source.substr(at, end - at));
      at = end + 1;
    }
    if (words.size() < 2) return source;
    std::string more;
    for (size_t k = 0; (source.size() + more.size()) < 1.3 * source.size(); ++k) more += " " + words[k % words.size()];
    return WithMore(source, more);
  });
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
  const std::vector<test::WordBox> marks_out = WordsNamed(out, "\u2022");
  ASSERT_EQ(marks_out.size(), 3u) << Words(out);
  const test::GrayPage page_out = test::PopplerGrayPage(out);
  const char* firsts[] = {"Alpha", "Bravo", "Charlie"};
  for (size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(firsts[b]);
    std::vector<test::WordBox> item;
    for (const test::WordBox& w : WordsNamed(out, firsts[b])) {
      if (w.xMin < 70) item.push_back(w);
    }
    ASSERT_EQ(item.size(), 1u) << Words(out);
    const test::WordBox* mark = nullptr;
    for (const test::WordBox& m : marks_out) {
      const double middle = (m.yMin + m.yMax) / 2;
      if (middle >= item[0].yMin && middle <= item[0].yMax) mark = &m;
    }
    ASSERT_NE(mark, nullptr) << "no bullet on the item's first line\n" << Words(out);
    const int was = DarkIn(page_in, marks_in[b]);
    ASSERT_GT(was, 0);
    EXPECT_GE(DarkIn(page_out, *mark), was) << "the bullet not drawn whole\n" << run.results;
  }
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A Replace that makes the first item wrap and sets the text smaller: the
// reflow takes each bullet set as text along with its item, and each is
// drawn whole. Moved past their boxes' feet, they were held and not drawn.
TEST_F(TranslateListsAndCellsTest, BulletsSetAsTextStayShownThroughAReplaceThatWrapsAnItem) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("text_bullets_replace.pdf", TextBulletsPdf());
  const std::vector<test::WordBox> marks_in = WordsNamed(in, "\u2022");
  ASSERT_EQ(marks_in.size(), 3u) << Words(in);
  const test::GrayPage page_in = test::PopplerGrayPage(in);
  const std::string out = TempPath("text_bullets_replace_out.pdf");
  const auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><Replace><From><Text>") + from +
           "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const ServerRun run = Run(Commands(replace("Alpha", "Alpha with a much longer replacement text set here to wrap") +
                                         replace("sed", "sed et ceteris paribus lorem ipsum") +
                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> marks_out = WordsNamed(out, "\u2022");
  ASSERT_EQ(marks_out.size(), 3u) << Words(out);
  const test::GrayPage page_out = test::PopplerGrayPage(out);
  for (size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const int was = DarkIn(page_in, marks_in[b]);
    ASSERT_GT(was, 0);
    EXPECT_GE(DarkIn(page_out, marks_out[b]), was) << "the bullet not drawn whole\n" << run.results;
  }
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// Page 46 of a tax booklet: two bulleted items ("First, complete your Form
// 1040…", "Then, use Schedule 8812…"), their bullets a box of their own.
// Replace "your" with a longer word on that page wraps the first item: the
// second bullet moves down with its item and is drawn as the first is.
// Held past its box's foot, it was not drawn at all, under OK.
TEST_F(TranslateListsAndCellsTest, ABulletSetAsTextThatAReplaceMovesOnATaxBookletStaysDrawn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  const std::string out = TempPath("booklet_bullets_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><StartPage>46</StartPage><EndPage>46</EndPage><MatchCase>1</MatchCase>"
      "<WholeWords>1</WholeWords><Replace><From><Text>your</Text></From><To><Text>yourextra</Text></To></Replace>"
      "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string page = TempPath("booklet_bullets_p46.pdf");
  ASSERT_EQ(std::system(("qpdf " + test::ShellQuote(out) + " --pages " + test::ShellQuote(out) + " 46 -- " +
                         test::ShellQuote(page))
                            .c_str()),
            0);
  const test::GrayPage drawn = test::PopplerGrayPage(page);
  ASSERT_GT(drawn.width, 0);
  std::vector<int> marks;
  for (const char* first : {"First,", "Then,"}) {
    SCOPED_TRACE(first);
    std::vector<test::WordBox> item;
    for (const test::WordBox& w : WordsNamed(page, first)) {
      if (std::fabs(w.xMin - 225.6) < 2) item.push_back(w);
    }
    ASSERT_EQ(item.size(), 1u) << Words(page);
    test::WordBox bullet = item[0];
    // The bullet stands 11 to 18 points before the item's text.
    bullet.xMin = item[0].xMin - 20;
    bullet.xMax = item[0].xMin - 8;
    marks.push_back(DarkIn(drawn, bullet));
  }
  EXPECT_GT(marks[0], 0) << "the first item's bullet";
  EXPECT_GE(marks[1], marks[0]) << "the second item's bullet not drawn whole\n" << run.results;
  std::remove(page.c_str());
  std::remove(out.c_str());
}

// On a tax form's page two, the first bullet of the last list is the foot
// line of the column's text box; its item is a box of its own beside it.
// Translated a third longer, the column's box is set smaller and its lines
// go up: the bullet stays on its item's first line ("If you are filing the
// D-2210 with your D-40 return"), where it stood 6 points above it.
TEST_F(TranslateListsAndCellsTest, ABulletAtTheFootOfTheBoxAboveStaysOnItsItemsFirstLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdflib-normal.pdf");
  const std::string out = TempPath("normal_out.pdf");
  const ServerRun run = Translate(in, out, [](const std::string& source) {
    if (source.find_first_not_of("\u2022 ") == std::string::npos) return source;
    std::string more;
    while (more.size() < source.size() * 3 / 10) more += " lorem";
    return WithMore(source, more);
  });
  ASSERT_EQ(run.status, 0) << run.results;
  // The right column's bullets and the items' first words, on page two.
  std::vector<test::WordBox> marks, items;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page != 1 || w.xMin < 320) continue;
    if (w.text == "\u2022" && w.xMin < 330) marks.push_back(w);
    if (w.text == "If" && std::fabs(w.xMin - 343.25) < 0.5) items.push_back(w);
  }
  ASSERT_EQ(marks.size(), 2u) << Words(out);
  ASSERT_EQ(items.size(), 2u) << Words(out);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const double middle = (marks[k].yMin + marks[k].yMax) / 2;
    EXPECT_GE(middle, items[k].yMin) << Words(out);
    EXPECT_LE(middle, items[k].yMax) << Words(out);
  }
  std::remove(out.c_str());
}


// A ruled table as a word processor draws it: each row's rule under its
// text a point below the baseline, so that the descent of every line
// crosses it, and nothing on the page below the table.
std::string RuledInvoicePdf() {
  const double cols[] = {84.6, 192.6, 300.6, 408.6, 516.6};
  const double rules[] = {578.25, 565.05, 551.95, 538.75, 525.65};
  const char* cells[4][4] = {{"Item", "Qty", "Price", "Total"},
                             {"Oak table", "1", "420.00", "420.00"},
                             {"Chair", "4", "85.00", "340.00"},
                             {"Delivery", "1", "35.00", "35.50"}};
  std::string content = "0.5 w\n";
  char op[160];
  for (const double y : rules) {
    std::snprintf(op, sizeof op, "84.35 %.2f m 516.85 %.2f l S\n", y, y);
    content += op;
  }
  for (const double x : cols) {
    std::snprintf(op, sizeof op, "%.2f 578.5 m %.2f 525.4 l S\n", x, x);
    content += op;
  }
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 %.2f %.2f Tm (%s) Tj ET\n", cols[col] + 5.5,
                    rules[row + 1] + 1.2, cells[row][col]);
      content += op;
    }
  }
  return OnePagePdf(content, HelveticaFont());
}

// The last row's last cell translated longer than its line: it is set
// smaller within the cell, or named as overset, like any other cell. Its
// frame crossed the table's bottom rule by its line's descent, so the
// rule was taken for one drawn through the text: the cell grew a second
// line under the table at full size and the answer said nothing.
TEST_F(TranslateListsAndCellsTest, TheLastRowsCellTranslatedLongerKeepsAboveTheTablesBottomRuleOrIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const double bottom_rule = 792 - 525.65;  // from the page's top
  struct Case {
    const char* target;
    const char* told;  // the answer's words about the cell's box
    bool shown_within;  // every word shown stands above the rule
  } const cases[] = {
      {"35.50 35.50 35.50 35.50", "ont size reduced to", true},
      {"35.50 plus the delivery charges", "Overset", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string in = WriteTemp("ruled_invoice.pdf", RuledInvoicePdf());
    const std::string out = TempPath("ruled_invoice_out.pdf");
    const ServerRun run = Translate(in, out, [&](const std::string& source) {
      return source.rfind("35.50", 0) == 0 ? std::string(c.target) : source;
    });
    ASSERT_EQ(run.status, 0) << run.results;
    const size_t box = run.results.find("in the text box at 414, ");
    ASSERT_NE(box, std::string::npos) << run.results << Words(out);
    const size_t detail = run.results.rfind("<Detail", box);
    ASSERT_NE(detail, std::string::npos) << run.results;
    const size_t end = run.results.find("</Detail>", box);
    EXPECT_NE(run.results.substr(detail, end - detail).find(c.told), std::string::npos) << run.results;
    // The cell's words: those in its column on or under the last row.
    std::vector<test::WordBox> cell;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.xMin > 410 && w.yMin > 792 - 540) cell.push_back(w);
    }
    ASSERT_FALSE(cell.empty()) << Words(out);
    EXPECT_EQ(cell[0].text, "35.50") << Words(out);
    EXPECT_LT(cell[0].yMax, bottom_rule + 0.5) << Words(out);
    if (c.shown_within) {
      for (const test::WordBox& w : cell) EXPECT_LT(w.yMax, bottom_rule + 0.5) << w.text << "\n" << Words(out);
    }
    // The other cells of the row stand as they were.
    const std::vector<test::WordBox> price = WordsNamed(out, "35.00"), was = WordsNamed(in, "35.00");
    ASSERT_EQ(price.size(), 1u) << Words(out);
    ASSERT_EQ(was.size(), 1u);
    EXPECT_NEAR(price[0].yMin, was[0].yMin, 0.05);
    EXPECT_NEAR(price[0].xMin, was[0].xMin, 0.05);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}
}  // namespace
}  // namespace kyv::Qestra
