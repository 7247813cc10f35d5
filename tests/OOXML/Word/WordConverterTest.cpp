// The Word converter end to end: python-docx documents through
// ConvertWordToPDF, read back with pdftotext -bbox and pdfinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordConverterTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

TEST_F(WordConverterTest, PlainParagraphsKeepTheirWordsInOrder) {
  Converted c;
  ConvertFixture("plain.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_EQ(c.result.pages, 1);
  const std::string text = c.AllText();
  for (int i = 0; i < 5; ++i) EXPECT_NE(text.find("Paragraph" + std::to_string(i)), std::string::npos) << text;
  // Each paragraph starts a line below the one before.
  const Word* a = c.Find("Paragraph0");
  const Word* b = c.Find("Paragraph1");
  ASSERT_TRUE(a && b);
  EXPECT_GT(b->y0, a->y0 + 5);
}

TEST_F(WordConverterTest, InputsThatAreNoDocumentFailWithTheirMessage) {
  const struct {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"nobody.docx", "This document is malformed! Can MS Word open it?"},
      {"does-not-exist.docx", "Unable to open the file"},
  };
  for (const auto& row : cases) {
    Converted c;
    ConvertFixture(row.fixture, c);
    EXPECT_FALSE(c.result.ok) << row.fixture;
    EXPECT_NE(c.result.error.find(row.message), std::string::npos) << row.fixture << ": " << c.result.error;
    EXPECT_EQ(c.result.pages, 0);
  }
  PDF::PDFDoc doc;
  const UChar junk[] = "not a package at all";
  OfficeToPDFResult r = ConvertWordToPDF(junk, sizeof junk, doc);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  r = ConvertWordToPDF(FixturePath("plain.docx").string(), doc, "{\"DisplayHiddenText\": 3}");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordLayoutTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

std::string CellName(int row, int column) {
  char name[32];
  std::snprintf(name, sizeof name, "r%dc%d", row, column);
  return name;
}

TEST_F(WordLayoutTest, TableRowsShareBaselinesAndColumnsAlign) {
  Converted c;
  ConvertFixture("table3.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  for (int r = 0; r < 4; ++r) {
    const Word* first = c.Find(CellName(r, 0));
    ASSERT_NE(first, nullptr) << c.AllText();
    for (int col = 1; col < 3; ++col) {
      const Word* w = c.Find(CellName(r, col));
      ASSERT_NE(w, nullptr);
      EXPECT_NEAR(w->y1, first->y1, 0.5) << "row " << r;
      EXPECT_GT(w->x0, first->x0 + 50);
      const Word* above = c.Find(CellName(0, col));
      EXPECT_NEAR(w->x0, above->x0, 0.5) << "column " << col;
    }
  }
  const Word* before = c.Find("Before");
  const Word* after = c.Find("After");
  ASSERT_TRUE(before && after);
  EXPECT_LT(before->y1, c.Find("r0c0")->y0);
  // The table style's single spacing makes the rows one line apart (as
  // LibreOffice draws them), so the words' boxes, taller than a line,
  // touch: the paragraph after stands at least a line below the last row.
  EXPECT_GT(after->y0, c.Find("r3c0")->y0 + 10);
  EXPECT_NEAR(c.Find("r1c0")->y0 - c.Find("r0c0")->y0, 13.2, 13.2 / 5);
}

// One paragraph style before, inside and after a table whose style formats
// its cells (the style is built again for the cell's state and back): each
// of its paragraphs stands at the style's indent.
TEST_F(WordLayoutTest, AParagraphStyleKeepsItsIndentBeforeInsideAndAfterATable) {
  Converted c;
  ConvertFixture("styletable.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* before = c.Find("BeforeTable");
  const Word* in_cell = c.Find("InCell");
  const Word* other = c.Find("Other");
  const Word* after = c.Find("AfterTable");
  ASSERT_TRUE(before && in_cell && other && after) << c.AllText();
  // The left margin of 90 pt and the style's inch.
  EXPECT_NEAR(before->x0, 162, 0.5);
  EXPECT_NEAR(after->x0, before->x0, 0.5);
  // The table stands out by its cells' padding, which brings the cell's
  // text back to the same indent.
  EXPECT_NEAR(in_cell->x0, before->x0, 0.5);
  EXPECT_GT(other->x0, in_cell->x0 + 100);
  EXPECT_GT(after->y0, in_cell->y0 + 5);
}

// A paragraph style used outside a table and last in a cell that builds it
// otherwise: the paragraphs outside keep the style as built for them (as
// LibreOffice lays them out), not as built for the cell.
TEST_F(WordLayoutTest, AParagraphStyleBuiltForACellLeavesItsParagraphsOutsideAsTheyAre) {
  {
    // Left-aligned, based on a centred style: left in the cell too, where
    // its table style says nothing of alignment.
    Converted c;
    ConvertFixture("stylecellalign.docx", c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* outside = c.Find("OutsideLeft");
    const Word* in_cell = c.Find("CellChild");
    ASSERT_TRUE(outside && in_cell) << c.AllText();
    EXPECT_NEAR(outside->x0, 90, 1);
    EXPECT_NEAR(in_cell->x0, 90, 1);
  }
  {
    // Keeps with the next paragraph, but not in the repeated header row:
    // the heading on the last line of page one goes over with the text
    // after it.
    Converted c;
    ConvertFixture("stylecellkeep.docx", c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* heading = c.Find("KeptHeading");
    const Word* following = c.Find("FollowingText");
    ASSERT_TRUE(heading && following) << c.AllText();
    EXPECT_EQ(heading->page, following->page);
    EXPECT_EQ(heading->page, 2);
    EXPECT_LT(heading->y0, following->y0);
  }
}

// A table style that centres its paragraphs, over a default paragraph style
// that says left. Whether the default style's left stands over the table's
// centre is the document's compatibility setting; a style of the
// paragraph's own keeps its left either way. Positions as LibreOffice lays
// the two files out (cells of 216 pt from 84.6 pt, 5.4 pt padding).
TEST_F(WordLayoutTest, TheCompatibilitySettingDecidesWhetherTheDefaultStyleOrTheTableStyleAligns) {
  struct Case {
    const char* file;
    const char* word;
    double x0;
  };
  const Case cases[] = {
      {"tablejc_override.docx", "NormalCell", 90},   {"tablejc_override.docx", "ChildCell", 306},
      {"tablejc_override.docx", "BaseCell", 174.1},  {"tablejc_legacy.docx", "NormalCell", 167.3},
      {"tablejc_legacy.docx", "ChildCell", 306},     {"tablejc_legacy.docx", "BaseCell", 174.1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + k.word);
    Converted c;
    ConvertFixture(k.file, c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* w = c.Find(k.word);
    ASSERT_NE(w, nullptr) << c.AllText();
    EXPECT_NEAR(w->x0, k.x0, 1);
  }
}

// The same setting for the font size: a table style's 16 pt over the
// default paragraph style's 12 pt wins only when the setting is off (as
// LibreOffice sets the two files: the word 49.6 pt wide or 37.1 pt).
TEST_F(WordLayoutTest, TheCompatibilitySettingDecidesWhetherTheDefaultStyleOrTheTableStyleSizesText) {
  const std::pair<const char*, double> cases[] = {{"tablesz_override.docx", 37.1}, {"tablesz_legacy.docx", 49.6}};
  for (const auto& [file, width] : cases) {
    SCOPED_TRACE(file);
    Converted c;
    ConvertFixture(file, c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* in_cell = c.Find("SizeCell");
    const Word* outside = c.Find("OutsideText");
    ASSERT_TRUE(in_cell && outside) << c.AllText();
    EXPECT_NEAR(in_cell->x1 - in_cell->x0, width, 1);
    // The paragraph after the table keeps its 12 pt.
    EXPECT_NEAR(outside->x1 - outside->x0, 58.8, 1);
  }
}

TEST_F(WordLayoutTest, PageBreakStartsPageTwo) {
  Converted c;
  ConvertFixture("pagebreak.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_EQ(c.result.pages, 2);
  ASSERT_NE(c.Find("FirstPageText", 1), nullptr) << c.AllText();
  ASSERT_NE(c.Find("SecondPageText", 2), nullptr) << c.AllText();
  EXPECT_LT(c.Find("SecondPageText", 2)->y0, 100);
}

TEST_F(WordLayoutTest, HeadersAndFootersFollowFirstEvenAndOddPages) {
  Converted c;
  ConvertFixture("headers.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.result.pages, 4);
  const char* headers[] = {"FirstHeader", "EvenHeader", "OddHeader", "EvenHeader"};
  const char* footers[] = {"FirstFooter", "EvenFooter", "OddFooter", "EvenFooter"};
  for (int page = 1; page <= 4; ++page) {
    const Word* h = c.Find(headers[page - 1], page);
    const Word* f = c.Find(footers[page - 1], page);
    ASSERT_NE(h, nullptr) << "page " << page << ": " << Join(c.WordsOnPage(page));
    ASSERT_NE(f, nullptr) << "page " << page << ": " << Join(c.WordsOnPage(page));
    const Word* body = c.Find("Body" + std::to_string(page - 1), page);
    ASSERT_NE(body, nullptr);
    EXPECT_LT(h->y1, body->y0);
    EXPECT_GT(f->y0, body->y1);
    EXPECT_GT(f->y0, 700);
  }
}

TEST_F(WordLayoutTest, PageSizesComeFromTheSection) {
  const struct {
    const char* fixture;
    double width, height;
  } cases[] = {
      {"landscape.docx", 842, 595},
      // A body without section properties gets Letter.
      {"nosect.docx", 612, 792},
      {"plain.docx", 612, 792},
  };
  for (const auto& row : cases) {
    Converted c;
    ConvertFixture(row.fixture, c);
    ASSERT_TRUE(c.result.ok) << row.fixture << ": " << c.result.error;
    ASSERT_FALSE(c.page_sizes.empty());
    EXPECT_NEAR(c.page_sizes[0].first, row.width, 1) << row.fixture;
    EXPECT_NEAR(c.page_sizes[0].second, row.height, 1) << row.fixture;
  }
  // One-inch margins on the default page.
  Converted c;
  ConvertFixture("nosect.docx", c);
  const Word* first = c.Find("Paragraph0");
  ASSERT_NE(first, nullptr);
  EXPECT_NEAR(first->x0, 72, 1);
}

// The converter hands the paginator part of a long document first and the
// rest before the first page; the sections of the rest keep their own page.
// A nested table whose fixed width is more than its cell's room keeps that
// width. Centred, it overhangs both sides of the cell alike rather than
// running out on the right; aligned left it starts at the cell's text, or
// left of it by a negative indent.
TEST_F(WordLayoutTest, ACentredNestedTableWiderThanItsCellOverhangsBothSides) {
  std::string words;
  for (int i = 0; i < 80; ++i) {
    words += 'w';
    words += std::to_string(i);
    words += ' ';
  }
  const auto table = [](const std::string& width, const std::string& extra, const std::string& grid,
                        const std::string& inner) {
    return "<w:tbl><w:tblPr><w:tblW " + width + "/>" + extra + "</w:tblPr><w:tblGrid><w:gridCol w:w=\"" + grid +
           "\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"0\" w:type=\"auto\"/></w:tcPr>" + inner +
           "<w:p/></w:tc></w:tr></w:tbl>";
  };
  const struct {
    const char* name;
    std::string jc;
    double min_x, max_x;  // where the nested table's first word starts
  } cases[] = {
      // Letter page, one-inch margins: the cell's text starts near 77 pt;
      // the 519 pt table in its 457 pt room overhangs it by 31 pt a side.
      {"centred", "<w:jc w:val=\"center\"/>", 40, 60},
      {"left", "", 77, 90},
      // A negative indent pulls the table into the margin by that much.
      {"indented", "<w:tblInd w:w=\"-900\" w:type=\"dxa\"/>", 30, 40},
  };
  for (const auto& c : cases) {
    WordParts parts;
    parts.body = table("w:w=\"5000\" w:type=\"pct\"", "", "9360",
                       table("w:w=\"10381\" w:type=\"dxa\"", c.jc, "10381", Para(words)));
    Converted out;
    std::string tag = "nested-";
    tag += c.name;
    ConvertBytes(WordPackage(parts), out, "{}", tag);
    ASSERT_TRUE(out.result.ok) << out.result.error;
    const Word* first = out.Find("w0");
    ASSERT_NE(first, nullptr) << c.name;
    EXPECT_GT(first->x0, c.min_x) << c.name;
    EXPECT_LT(first->x0, c.max_x) << c.name;
    for (const Word& w : out.words) EXPECT_LT(w.x1, 612) << c.name << " " << w.text;
  }
}

TEST_F(WordLayoutTest, SectionsBuiltAfterThePartialDocumentKeepTheirPage) {
  const std::string portrait = "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
  const std::string landscape = "<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>";
  const std::string margins =
      "<w:pgMar w:top=\"1134\" w:right=\"567\" w:bottom=\"1134\" w:left=\"567\" w:header=\"709\" "
      "w:footer=\"709\" w:gutter=\"0\"/>";
  std::string body = Para("Cover", "<w:sectPr>" + portrait + margins + "</w:sectPr>");
  // Text enough that the first handing stops inside the second section.
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "filler ";
  for (int i = 0; i < 100; ++i) body += Para(filler);
  body += Para("Last", "<w:sectPr>" + portrait + margins + "</w:sectPr>");
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "Wide" + std::to_string(i) + " ";
  body += Para(wide) + "<w:sectPr>" + landscape + margins + "</w:sectPr>";
  WordParts parts;
  parts.body = body;
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "partial-sections");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_GE(c.page_sizes.size(), 3u);
  EXPECT_NEAR(c.page_sizes.front().first, 595, 1);
  EXPECT_NEAR(c.page_sizes.front().second, 842, 1);
  const Word* last = c.Find("Last");
  const Word* wide_first = c.Find("Wide0");
  ASSERT_NE(last, nullptr);
  ASSERT_NE(wide_first, nullptr);
  EXPECT_NEAR(c.page_sizes[last->page - 1].first, 595, 1);
  const auto& [width, height] = c.page_sizes[wide_first->page - 1];
  EXPECT_NEAR(width, 842, 1);
  EXPECT_NEAR(height, 595, 1);
  // Every word of the wide line is on that page and inside it.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Wide" + std::to_string(i);
    const Word* w = c.Find(name);
    ASSERT_NE(w, nullptr) << name << ": " << c.AllText();
    EXPECT_EQ(w->page, wide_first->page) << name;
    EXPECT_LE(w->x1, width) << name;
  }
}

// A document with several bodies builds them one after the other; each body
// ends its last section, so the next starts on a page of its own, set up
// from that body's own section properties or, without them, the next body's.
TEST_F(WordLayoutTest, EachBodyEndsItsLastSection) {
  const std::string a4 = "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
  const std::string landscape = "<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>";
  WordParts parts;
  parts.body = Para("One", "<w:sectPr>" + a4 + "</w:sectPr>") + Para("Two") + "<w:sectPr>" + landscape +
               "</w:sectPr></w:body><w:body>" + Para("Three") + "</w:body><w:body>" + Para("Four") + "<w:sectPr>" + a4 +
               "</w:sectPr>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "several-bodies");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 4u) << c.AllText();
  const struct {
    const char* word;
    int page;
    double width, height;
  } cases[] = {{"One", 1, 595, 842}, {"Two", 2, 842, 595}, {"Three", 3, 595, 842}, {"Four", 4, 595, 842}};
  for (const auto& row : cases) {
    const Word* w = c.Find(row.word);
    ASSERT_NE(w, nullptr) << row.word << ": " << c.AllText();
    EXPECT_EQ(w->page, row.page) << row.word;
    EXPECT_NEAR(c.page_sizes[row.page - 1].first, row.width, 1) << row.word;
    EXPECT_NEAR(c.page_sizes[row.page - 1].second, row.height, 1) << row.word;
  }
}

// A body without content makes no page: many empty bodies (or bodies of
// only unknown elements) around and between the bodies with text give a
// page for each of those alone, and an empty body's section properties
// still set up the section before it.
TEST_F(WordLayoutTest, AnEmptyBodyMakesNoPage) {
  const std::string a4 = "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
  const std::string landscape = "<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>";
  std::string empties;
  for (int i = 0; i < 300; ++i) empties += i % 2 == 0 ? "</w:body><w:body>" : "</w:body><w:body><w:bookmarkEnd w:id=\"0\"/>";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::pair<const char*, int>> words;  // a word and its page
    size_t pages;
    double first_width;
  } cases[] = {
      {"empty bodies after", Para("One") + empties, {{"One", 1}}, 1, 612},
      {"empty bodies before", empties + Para("One"), {{"One", 1}}, 1, 612},
      {"empty bodies between", Para("One") + empties + "</w:body><w:body>" + Para("Two"), {{"One", 1}, {"Two", 2}}, 2, 612},
      {"an empty body's own section", Para("One") + "</w:body><w:body><w:sectPr>" + landscape + "</w:sectPr>" + empties +
           "</w:body><w:body>" + Para("Two") + "<w:sectPr>" + a4 + "</w:sectPr>",
       {{"One", 1}, {"Two", 2}}, 2, 842},
      {"three bodies of text", Para("One") + "</w:body><w:body>" + Para("Two") + "</w:body><w:body>" + Para("Three"),
       {{"One", 1}, {"Two", 2}, {"Three", 3}}, 3, 612},
      {"nothing anywhere", "<w:bookmarkEnd w:id=\"0\"/>" + empties, {}, 1, 612},
  };
  for (const auto& row : cases) {
    WordParts parts;
    parts.body = row.body;
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", "empty-bodies");
    ASSERT_TRUE(c.result.ok) << row.name << ": " << c.result.error;
    ASSERT_EQ(c.page_sizes.size(), row.pages) << row.name << ": " << c.AllText();
    EXPECT_NEAR(c.page_sizes[0].first, row.first_width, 1) << row.name;
    for (const auto& [word, page] : row.words) {
      const Word* w = c.Find(word);
      ASSERT_NE(w, nullptr) << row.name << ": " << word << " in " << c.AllText();
      EXPECT_EQ(w->page, page) << row.name << ": " << word;
    }
  }
}

// The first handing of a long document can end with a body: the bodies
// after it still come.
TEST_F(WordLayoutTest, APartialDocumentEndingWithABodyKeepsTheNext) {
  std::string filler;
  for (int i = 0; i < 4000; ++i) filler += "filler ";
  WordParts parts;
  parts.body = Para("Cover", "<w:sectPr/>") + Para("Middle", "<w:sectPr/>") + Para(filler) + "</w:body><w:body>" +
               Para("Afterwards");
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "partial-bodies");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* after = c.Find("Afterwards");
  ASSERT_NE(after, nullptr) << "the second body was lost";
  EXPECT_EQ(after->page, static_cast<int>(c.page_sizes.size()));
}

TEST_F(WordLayoutTest, TwoColumnsFillLeftThenRight) {
  Converted c;
  ConvertFixture("columns.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* first = c.Find("Line0", 1);
  ASSERT_NE(first, nullptr);
  double right_most = 0;
  for (const Word& w : c.words)
    if (w.page == 1 && w.text.rfind("Line", 0) == 0) right_most = std::max(right_most, w.x0);
  EXPECT_GT(right_most, 300) << "no second column";
  // python-docx's template has margins of 1.25 inches.
  EXPECT_NEAR(first->x0, 90, 1);
}

TEST_F(WordLayoutTest, ListsAreLabelled) {
  Converted c;
  ConvertFixture("lists.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const char* labels[] = {"1.", "2.", "3."};
  const char* items[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    const Word* label = c.Find(labels[i]);
    const Word* item = c.Find(items[i]);
    ASSERT_NE(label, nullptr) << c.AllText();
    ASSERT_NE(item, nullptr);
    EXPECT_NEAR(label->y1, item->y1, 0.5);
    EXPECT_LT(label->x1, item->x0);
  }
  const Word* apple = c.Find("apple");
  ASSERT_NE(apple, nullptr);
  int bullets = 0;
  for (const Word& w : c.words)
    if (std::abs(w.y1 - apple->y1) < 0.5 && w.x1 < apple->x0 && w.text != "Bullet") ++bullets;
  EXPECT_EQ(bullets, 1) << c.AllText();
}

// A font neither the document nor the system has takes the first of the
// alternative names of its font-table entry, when that one is to be had (here
// through its metric twin); one the system has keeps its own name.
TEST_F(WordLayoutTest, MissingFontsTakeTheirAlternativeName) {
  if (!HasTool("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const auto fonts_of = [](const std::string& font_table, const char* tag) {
    WordParts parts;
    parts.body = "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Zzyzx Grotesk\" w:hAnsi=\"Zzyzx Grotesk\"/></w:rPr><w:t>Odd</w:t>"
                 "</w:r></w:p><w:p><w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
                 "</w:rPr><w:t>Known</w:t></w:r></w:p>";
    parts.font_table = font_table;
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", tag);
    EXPECT_TRUE(c.result.ok) << c.result.error;
    return wordconvert::RunCommand("pdffonts '" + c.pdf_path + "' 2>/dev/null");
  };
  const std::string entries =
      "<w:font w:name=\"Zzyzx Grotesk\"><w:altName w:val=\"Courier New, Arial\"/></w:font>"
      "<w:font w:name=\"Liberation Serif\"><w:altName w:val=\"Courier New\"/></w:font>";
  const std::string with = fonts_of(entries, "altname");
  EXPECT_NE(with.find("LiberationMono"), std::string::npos) << with;
  EXPECT_NE(with.find("LiberationSerif"), std::string::npos) << with;
  const std::string without = fonts_of("<w:font w:name=\"Zzyzx Grotesk\"/>", "no-altname");
  EXPECT_EQ(without.find("LiberationMono"), std::string::npos) << without;
  // An alternative the system lacks too changes nothing.
  const std::string missing =
      fonts_of("<w:font w:name=\"Zzyzx Grotesk\"><w:altName w:val=\"Qwerty Nonesuch\"/></w:font>", "altname-missing");
  EXPECT_EQ(missing.find("LiberationMono"), std::string::npos) << missing;
}

// A run's character scale (w:w) widens or narrows its letters on the page
// and in the layout alike: words extract whole, the next run starts where a
// scaled one ends, and a scaled word is its plain width times the scale.
TEST_F(WordLayoutTest, CharacterScaleKeepsWordsWholeAndInPlace) {
  const auto run = [](const std::string& text, int scale) {
    std::string rpr = "<w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\"/><w:sz w:val=\"24\"/>";
    if (scale != 100) rpr += "<w:w w:val=\"" + std::to_string(scale) + "\"/>";
    return "<w:r><w:rPr>" + rpr + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
  };
  WordParts parts;
  parts.body = "<w:p>" + run("First", 250) + run(" second", 100) + run(" third", 50) + run(" fourth", 100) + "</w:p>" +
               "<w:p>" + run("First second third", 100) + "</w:p>" + "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>" +
               run("Wide words wrap at the right margin when they are scaled to two hundred and fifty percent", 250) +
               "</w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "char-scale");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  std::vector<const Word*> line;
  for (const Word& w : c.words)
    if (!c.words.empty() && std::abs(w.y1 - c.words.front().y1) < 0.5) line.push_back(&w);
  ASSERT_EQ(line.size(), 4u) << c.AllText();
  const char* expected[] = {"First", "second", "third", "fourth"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(line[i]->text, expected[i]);
  // The plain paragraph gives each word's natural width and the space's.
  std::vector<const Word*> plain;
  for (const Word& w : c.words)
    if (std::abs(w.y1 - line[0]->y1) > 5 && plain.size() < 3) plain.push_back(&w);
  ASSERT_EQ(plain.size(), 3u);
  const double space = plain[1]->x0 - plain[0]->x1;
  EXPECT_NEAR(line[0]->x1 - line[0]->x0, 2.5 * (plain[0]->x1 - plain[0]->x0), 1.0);
  EXPECT_NEAR(line[2]->x1 - line[2]->x0, 0.5 * (plain[2]->x1 - plain[2]->x0), 0.5);
  // Each plain space follows the scaled word before it; the narrow run's
  // own space is half as wide.
  EXPECT_NEAR(line[1]->x0 - line[0]->x1, space, 0.5);
  EXPECT_NEAR(line[2]->x0 - line[1]->x1, space / 2, 0.5);
  EXPECT_NEAR(line[3]->x0 - line[2]->x1, space, 0.5);
  // The wide paragraph wraps inside the margins (the default page's are
  // equal on both sides), its lines justified to the right margin.
  double right = 0;
  int lines = 0;
  double last_y = -1;
  for (const Word& w : c.words) {
    if (w.y0 <= plain[0]->y1) continue;
    right = std::max(right, w.x1);
    if (std::abs(w.y1 - last_y) > 0.5) ++lines, last_y = w.y1;
  }
  EXPECT_GE(lines, 3);
  EXPECT_LE(right, c.page_sizes.at(0).first - line[0]->x0 + 0.5);
  EXPECT_GE(right, c.page_sizes.at(0).first - line[0]->x0 - 3);
}

// A column break (w:br w:type="column") in a two-column section moves the
// text after it to the second column of the same page.
TEST_F(WordLayoutTest, ColumnBreakGoesOnInTheSecondColumn) {
  WordParts parts;
  parts.body =
      "<w:p><w:r><w:t>Eins</w:t></w:r></w:p><w:p><w:r><w:br w:type=\"column\"/></w:r><w:r><w:t>Zwei</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" "
      "w:left=\"1800\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\" w:num=\"2\"/>"
      "</w:sectPr>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "column-break");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_EQ(c.result.pages, 1);
  const Word* eins = c.Find("Eins", 1);
  const Word* zwei = c.Find("Zwei", 1);
  ASSERT_TRUE(eins && zwei) << c.AllText();
  // Columns of (432 - 36) / 2 = 198 pt: the second starts at 90 + 234.
  EXPECT_NEAR(eins->x0, 90, 1);
  EXPECT_NEAR(zwei->x0, 324, 1);
  EXPECT_NEAR(zwei->y0, eins->y0, 1);
}

TEST_F(WordLayoutTest, HeadingIsBoldAndRunsKeepTheirFonts) {
  if (!HasTool("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  Converted c;
  ConvertFixture("styled.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string fonts = wordconvert::RunCommand("pdffonts '" + c.pdf_path + "' 2>/dev/null");
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
  // Every font is embedded.
  std::istringstream lines(fonts);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;
  }
  const Word* big = c.Find("bigword");
  const Word* normal = c.Find("Normal");
  ASSERT_TRUE(big && normal);
  EXPECT_GT(big->y1 - big->y0, 1.5 * (normal->y1 - normal->y0));
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
