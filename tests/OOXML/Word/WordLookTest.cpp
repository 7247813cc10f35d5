// Word documents as their authors see them: table styles with their
// conditional regions, list overrides, comments, the document grid and the
// page background, over small packages built in memory and read back by
// words (pdftotext) and pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/ImageReadback.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordLookTest : public PDF::LibraryCycleTest {};

std::string SavedBytes(PDF::PDFDoc& doc) {
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  return std::string(buffer, size);
}

// Pixels within `tolerance` of `rgb` inside a word's box (page at 72 dpi,
// so PDF points are pixels).
int PixelsNear(const kyv::testing::RenderedPage& page, const Word& w, unsigned rgb, int tolerance) {
  int n = 0;
  // The band of the letters' x-height: clear of the row's borders and of
  // the rows above and below, which the word's box overlaps.
  for (int y = static_cast<int>(w.y0) + 4; y <= static_cast<int>(w.y0) + 10; ++y)
    for (int x = static_cast<int>(w.x0); x <= static_cast<int>(w.x1); ++x)
      if (page.Inside(x, y) && page.IsNear(x, y, rgb, tolerance)) ++n;
  return n;
}

// Converts the package and renders its first page.
struct Shown {
  Converted c;
  kyv::testing::RenderedPage page;
};
void ConvertAndRender(const WordParts& parts, Shown& s, const std::string& tag, const std::string& options = "{}") {
  const std::string bytes = WordPackage(parts);
  ConvertBytes(bytes, s.c, options, tag);
  if (!s.c.result.ok) return;
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc, options).ok);
  s.page = kyv::testing::RenderFirstPage(SavedBytes(doc));
}

// Document defaults as a new document from the usual template has them:
// 11 points, 10 points after each paragraph, lines of 1.15.
const char kDocDefaults[] =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"200\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>";

std::string StyledTable(const std::string& style_id, const std::string& look, int rows) {
  std::string t = "<w:tbl><w:tblPr><w:tblStyle w:val=\"" + style_id + "\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>" + look +
                  "</w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>";
  for (int r = 0; r < rows; ++r) {
    t += "<w:tr>";
    for (int col = 0; col < 3; ++col) {
      const std::string name = std::string(1, static_cast<char>('A' + col)) + std::to_string(r);
      t += "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + Para("Cell" + name) + "</w:tc>";
    }
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

// A table style in two steps: the base gives the grid and single-spaced
// paragraphs; the style over it a header row of white bold text on a dark
// fill, a first column of red italics and shaded odd bands.
const char kTableStyles[] =
    "<w:style w:type=\"table\" w:styleId=\"GridBase\"><w:name w:val=\"Grid Base\"/>"
    "<w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
    "<w:tblPr><w:tblStyleRowBandSize w:val=\"1\"/><w:tblBorders><w:top w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "<w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/><w:insideH w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
    "</w:tblBorders></w:tblPr></w:style>"
    "<w:style w:type=\"table\" w:styleId=\"DarkHeader\"><w:name w:val=\"Dark Header\"/><w:basedOn w:val=\"GridBase\"/>"
    "<w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/><w:color w:val=\"FFFFFF\"/></w:rPr>"
    "<w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"1F3864\"/></w:tcPr></w:tblStylePr>"
    "<w:tblStylePr w:type=\"firstCol\"><w:rPr><w:i/><w:color w:val=\"C00000\"/></w:rPr></w:tblStylePr>"
    "<w:tblStylePr w:type=\"band1Horz\"><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D9E2F3\"/></w:tcPr>"
    "</w:tblStylePr></w:style>";

TEST_F(WordLookTest, TableStyleRegionsGiveTheirTextColourWeightAndSpacing) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.styles = std::string(kDocDefaults) + kTableStyles;
  parts.body = Para("Before") +
               StyledTable("DarkHeader", "<w:tblLook w:firstRow=\"1\" w:firstColumn=\"1\" w:noVBand=\"1\"/>", 4) +
               Para("After");
  Shown s;
  ConvertAndRender(parts, s, "tablestyle");
  ASSERT_TRUE(s.c.result.ok) << s.c.result.error;
  ASSERT_FALSE(s.page.pixels.empty());

  // The header's text prints white on its dark fill, not black on it.
  const Word* header = s.c.Find("CellB0");
  ASSERT_NE(header, nullptr) << s.c.AllText();
  EXPECT_GT(PixelsNear(s.page, *header, 0x1F3864, 30), 10) << "the header's fill";
  EXPECT_GT(PixelsNear(s.page, *header, 0xFFFFFF, 60), 5) << "white text on the fill";
  EXPECT_EQ(PixelsNear(s.page, *header, 0x000000, 60), 0) << "no black text on the dark fill";
  // The first column's text is red; the body cells beside it stay black.
  const Word* first_column = s.c.Find("CellA2");
  const Word* body = s.c.Find("CellB2");
  ASSERT_NE(first_column, nullptr);
  ASSERT_NE(body, nullptr);
  EXPECT_GT(PixelsNear(s.page, *first_column, 0xC00000, 60), 5) << "the first column's colour";
  EXPECT_EQ(PixelsNear(s.page, *body, 0xC00000, 60), 0);
  EXPECT_GT(PixelsNear(s.page, *body, 0x000000, 80), 5);
  // The first body row is the first band: shaded.
  const Word* band = s.c.Find("CellB1");
  ASSERT_NE(band, nullptr);
  EXPECT_GT(PixelsNear(s.page, *band, 0xD9E2F3, 12), 10) << "the odd band's shading";
  EXPECT_EQ(PixelsNear(s.page, *body, 0xD9E2F3, 12), 0) << "the even band is not shaded";
  // The base style's single spacing stands over the document defaults:
  // rows about one 11-point line apart, as LibreOffice draws them (14.4 pt),
  // not 1.15 lines and 10 points after them.
  const Word* r2 = s.c.Find("CellB2");
  const Word* r3 = s.c.Find("CellB3");
  ASSERT_NE(r3, nullptr);
  EXPECT_NEAR(r3->y0 - r2->y0, 14.4, 14.4 / 5);
  // Outside the table the defaults hold.
  const Word* before = s.c.Find("Before");
  ASSERT_NE(before, nullptr);
  EXPECT_GT(s.c.Find("CellA0")->y0 - before->y0, 20);
}

// Switched off in the table's look, a region gives nothing; the paragraph's
// own style still wins over the table style.
TEST_F(WordLookTest, TableStyleRegionsFollowTheLookAndYieldToParagraphStyles) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.styles = std::string(kDocDefaults) + kTableStyles +
                 "<w:style w:type=\"paragraph\" w:styleId=\"Blue\"><w:name w:val=\"Blue\"/><w:basedOn w:val=\"Normal\"/>"
                 "<w:rPr><w:color w:val=\"0000FF\"/></w:rPr></w:style>";
  std::string table = StyledTable("DarkHeader", "<w:tblLook w:firstRow=\"1\" w:firstColumn=\"0\" w:noHBand=\"1\"/>", 3);
  // The second row's first cell takes the blue paragraph style.
  const std::string plain = "<w:p><w:r><w:t xml:space=\"preserve\">CellA1</w:t></w:r></w:p>";
  const std::string blue =
      "<w:p><w:pPr><w:pStyle w:val=\"Blue\"/></w:pPr><w:r><w:t xml:space=\"preserve\">CellA1</w:t></w:r></w:p>";
  table.replace(table.find(plain), plain.size(), blue);
  parts.body = table;
  Shown s;
  ConvertAndRender(parts, s, "tablestyle-look");
  ASSERT_TRUE(s.c.result.ok) << s.c.result.error;
  ASSERT_FALSE(s.page.pixels.empty());
  const Word* a2 = s.c.Find("CellA2");
  const Word* b1 = s.c.Find("CellB1");
  const Word* a1 = s.c.Find("CellA1");
  ASSERT_NE(a2, nullptr);
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(PixelsNear(s.page, *a2, 0xC00000, 60), 0) << "no first-column colour with the first column off";
  EXPECT_EQ(PixelsNear(s.page, *b1, 0xD9E2F3, 12), 0) << "no bands with banding off";
  EXPECT_GT(PixelsNear(s.page, *a1, 0x0000FF, 60), 5) << "the paragraph style's colour";
  const Word* header = s.c.Find("CellA0");
  ASSERT_NE(header, nullptr);
  EXPECT_GT(PixelsNear(s.page, *header, 0x1F3864, 30), 10);
}

// The label printed left of a word on its line.
std::string LabelOf(const Converted& c, const std::string& text) {
  const Word* w = c.Find(text);
  if (w == nullptr) return "(no " + text + ")";
  std::string label;
  for (const Word& l : c.words)
    if (l.page == w->page && std::abs(l.y1 - w->y1) < 1 && l.x1 < w->x0) label = l.text;
  return label;
}

std::string NumberedPara(const std::string& text, int num, int level) {
  return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
         std::to_string(num) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// A style that rules every row (inside horizontal lines of the table) but
// whose bands clear their inside line, as the shaded built-in styles do:
// the banded rows stand without lines between them and without the lines'
// width in their height. The same table whose bands keep the line is the
// control.
TEST_F(WordLookTest, BandsThatClearTheirInsideLineLeaveTheRowsOpen) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  struct Case {
    const char* name;
    const char* band_borders;
    bool lines_between_rows;
  };
  const Case cases[] = {
      {"cleared", "<w:tcBorders><w:insideH w:val=\"nil\"/><w:insideV w:val=\"nil\"/></w:tcBorders>", false},
      {"kept", "", true},
  };
  double steps[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    const Case& cs = cases[k];
    SCOPED_TRACE(cs.name);
    const std::string line = "w:val=\"single\" w:sz=\"8\" w:space=\"0\" w:color=\"7BA0CD\"";
    WordParts parts;
    parts.styles = std::string(kDocDefaults) +
                   "<w:style w:type=\"table\" w:styleId=\"Shaded\"><w:name w:val=\"Shaded\"/>"
                   "<w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
                   "<w:tblPr><w:tblStyleRowBandSize w:val=\"1\"/><w:tblBorders><w:top " + line + "/><w:left " + line +
                   "/><w:bottom " + line + "/><w:right " + line + "/><w:insideH " + line + "/></w:tblBorders></w:tblPr>"
                   "<w:tblStylePr w:type=\"band1Horz\"><w:tcPr>" + cs.band_borders +
                   "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"D3DFEE\"/></w:tcPr></w:tblStylePr>"
                   "<w:tblStylePr w:type=\"band2Horz\"><w:tcPr>" + cs.band_borders +
                   "</w:tcPr></w:tblStylePr></w:style>";
    parts.body = Para("Before") +
                 StyledTable("Shaded", "<w:tblLook w:firstRow=\"0\" w:firstColumn=\"0\" w:noVBand=\"1\"/>", 5) +
                 Para("After");
    Shown s;
    ConvertAndRender(parts, s, std::string("bandlines-") + cs.name);
    ASSERT_TRUE(s.c.result.ok) << s.c.result.error;
    ASSERT_FALSE(s.page.pixels.empty());
    const Word* r1 = s.c.Find("CellB1");
    const Word* r2 = s.c.Find("CellB2");
    const Word* r3 = s.c.Find("CellB3");
    ASSERT_TRUE(r1 != nullptr && r2 != nullptr && r3 != nullptr) << s.c.AllText();
    steps[k] = r3->y0 - r2->y0;
    // A strip of the middle cell beside its text, from row 1's text to row
    // 3's: ink darker than the band's fill there is a line between rows.
    int line_pixels = 0;
    const int x = static_cast<int>(r2->x1) + 10;
    for (int y = static_cast<int>(r1->y0) + 2; y <= static_cast<int>(r3->y0) + 2; ++y)
      if (s.page.Inside(x, y) && s.page.At(x, y)[0] < 0xB0) ++line_pixels;
    if (cs.lines_between_rows) EXPECT_GT(line_pixels, 0) << "the control's lines";
    else EXPECT_EQ(line_pixels, 0) << "no line between banded rows";
  }
  // The cleared rows are shorter by the line's width (1 point).
  EXPECT_NEAR(steps[1] - steps[0], 1.0, 0.5);
}

std::string Level(int i, const char* format, const char* text, int start = 1) {
  return "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:start w:val=\"" + std::to_string(start) +
         "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"" + text +
         "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + std::to_string(720 * (i + 1)) +
         "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
}

// Instances of one abstract list count on as one list; a start override
// restarts its level at its instance's first item, and a level redefined in
// the instance gives its own format and start (as LibreOffice labels them).
TEST_F(WordLookTest, ListOverridesGiveTheDocumentsOwnLabels) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.numbering =
      "<w:abstractNum w:abstractNumId=\"0\">" + Level(0, "upperLetter", "%1.") + Level(1, "decimal", "%2)") +
      "</w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"2\"/>"
      "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"1\">" +
      Level(1, "lowerRoman", "(%2)", 4) +
      "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/></w:num>";
  parts.body = NumberedPara("First", 1, 0) + NumberedPara("Second", 1, 0) + Para("Plain") +
               NumberedPara("Restarted", 2, 0) + NumberedPara("Next", 2, 0) + NumberedPara("Sub", 3, 1) +
               NumberedPara("Subnext", 3, 1) + NumberedPara("Continued", 4, 0);
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "list-overrides");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::pair<const char*, const char*> expected[] = {
      {"First", "A."}, {"Second", "B."}, {"Restarted", "B."}, {"Next", "C."},
      {"Sub", "(iv)"}, {"Subnext", "(v)"}, {"Continued", "D."}};
  for (const auto& [text, label] : expected) EXPECT_EQ(LabelOf(c, text), label) << text << " in " << c.AllText();
  EXPECT_EQ(LabelOf(c, "Plain"), "");
}

// Overrides of a lower level keep the upper level's count in the label; a
// level redefined in an instance starts where it says; a second abstract
// list counts apart from the first, and its own start override restarts it
// (labels as LibreOffice prints them).
TEST_F(WordLookTest, LowerLevelAndSecondListOverridesGiveTheDocumentsOwnLabels) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.numbering =
      "<w:abstractNum w:abstractNumId=\"0\">" + Level(0, "decimal", "%1.") + Level(1, "lowerLetter", "%1.%2)") +
      "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\">" + Level(0, "upperRoman", "%1:", 3) +
      "</w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"1\"><w:startOverride w:val=\"4\"/>"
      "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"1\">" +
      Level(1, "upperLetter", "[%2]", 2) +
      "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"10\"/>"
      "</w:lvlOverride></w:num>";
  struct Item {
    const char* text;
    int num, level;
    const char* label;
  };
  const Item items[] = {{"Top", 1, 0, "1."},        {"SubA", 1, 1, "1.a)"},     {"SubB", 1, 1, "1.b)"},
                        {"SubD", 2, 1, "1.d)"},     {"SubE", 2, 1, "1.e)"},     {"TopTwo", 1, 0, "2."},
                        {"Redefined", 3, 1, "[B]"}, {"RedefinedNext", 3, 1, "[C]"}, {"Other", 4, 0, "III:"},
                        {"OtherNext", 4, 0, "IV:"}, {"OtherTen", 5, 0, "X:"},   {"OtherEleven", 5, 0, "XI:"}};
  for (const Item& it : items) parts.body += NumberedPara(it.text, it.num, it.level);
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "list-overrides-levels");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  for (const Item& it : items) EXPECT_EQ(LabelOf(c, it.text), it.label) << it.text << " in " << c.AllText();
}

// A background colour that the settings ask to show stands behind every
// page; without w:displayBackgroundShape the pages stay white, as Word
// shows them.
TEST_F(WordLookTest, ThePageBackgroundIsOnEveryPageWhenShown) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    WordParts parts;
    parts.settings = shown ? "<w:displayBackgroundShape/>" : "<w:zoom w:percent=\"100\"/>";
    parts.before_body = "<w:background w:color=\"FFE699\"/>";
    parts.body = Para("PageOne") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + Para("PageTwo");
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", "background");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    ASSERT_EQ(c.page_sizes.size(), 2u) << c.AllText();
    for (int page = 1; page <= 2; ++page) {
      const std::string png = c.pdf_path + "-" + std::to_string(page);
      RunCommand("pdftoppm -r 18 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -png -singlefile '" +
                 c.pdf_path + "' '" + png + "' 2>/dev/null");
      const readback::Image image = readback::ReadPng(png + ".png");
      std::filesystem::remove(png + ".png");
      ASSERT_TRUE(image.ok);
      // A corner of the margin and the middle of the page.
      for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{2, 2}, {image.width / 2, image.height / 2}}) {
        const uint8_t* p = image.At(x, y);
        const unsigned rgb = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
        EXPECT_EQ(rgb, shown ? 0xFFE699u : 0xFFFFFFu) << "page " << page << " at " << x << "," << y;
      }
    }
  }
}

// Every section's pages carry the background, a landscape section's too.
TEST_F(WordLookTest, ThePageBackgroundIsOnThePagesOfEverySection) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  WordParts parts;
  parts.settings = "<w:displayBackgroundShape/>";
  parts.before_body = "<w:background w:color=\"C6E0B4\"/>";
  const std::string margins = "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/>";
  parts.body = "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>" + margins +
               "</w:sectPr></w:pPr><w:r><w:t>SectionOne</w:t></w:r></w:p>"
               "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>" + margins +
               "</w:sectPr></w:pPr><w:r><w:t>SectionTwo</w:t></w:r></w:p>" + Para("SectionThree") +
               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>" + margins + "</w:sectPr>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "background-sections");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  ASSERT_EQ(c.page_sizes.size(), 3u) << c.AllText();
  EXPECT_GT(c.page_sizes[1].first, c.page_sizes[1].second) << "the second section is landscape";
  for (int page = 1; page <= 3; ++page) {
    const std::string png = c.pdf_path + "-" + std::to_string(page);
    RunCommand("pdftoppm -r 18 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -png -singlefile '" +
               c.pdf_path + "' '" + png + "' 2>/dev/null");
    const readback::Image image = readback::ReadPng(png + ".png");
    std::filesystem::remove(png + ".png");
    ASSERT_TRUE(image.ok);
    for (const auto& [x, y] : {std::pair<uint32_t, uint32_t>{2, 2}, {image.width - 3, image.height - 3}}) {
      const uint8_t* p = image.At(x, y);
      EXPECT_EQ((unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2], 0xC6E0B4u) << "page " << page << " at " << x
                                                                                   << "," << y;
    }
  }
}

// The line tops of the words `prefix`0, `prefix`1, ... (one a line).
std::vector<double> LineTops(const Converted& c, const std::string& prefix, int count) {
  std::vector<double> tops;
  for (int i = 0; i < count; ++i)
    if (const Word* w = c.Find(prefix + std::to_string(i))) tops.push_back(w->y0);
  return tops;
}

// On a grid of lines 18 points apart (w:linePitch 360) single-spaced lines
// of 10.5-point text stand 18 points apart, as LibreOffice lays them out; a
// paragraph that leaves the grid keeps its own line height.
TEST_F(WordLookTest, LinesOfTheDocumentGridStepByItsPitch) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
      "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
  std::string body;
  for (int i = 0; i < 4; ++i) body += Para("Grid" + std::to_string(i));
  for (int i = 0; i < 3; ++i) body += Para("Free" + std::to_string(i), "<w:snapToGrid w:val=\"0\"/>");
  parts.body = body +
               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
               "w:bottom=\"1440\" w:left=\"1440\"/><w:docGrid w:type=\"lines\" w:linePitch=\"360\"/></w:sectPr>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "line-grid");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::vector<double> grid = LineTops(c, "Grid", 4);
  const std::vector<double> free = LineTops(c, "Free", 3);
  ASSERT_EQ(grid.size(), 4u) << c.AllText();
  ASSERT_EQ(free.size(), 3u) << c.AllText();
  for (size_t i = 1; i < grid.size(); ++i) EXPECT_NEAR(grid[i] - grid[i - 1], 18, 0.1) << "grid line " << i;
  for (size_t i = 1; i < free.size(); ++i) EXPECT_NEAR(free[i] - free[i - 1], 12.1, 1) << "free line " << i;
  // The first grid line's text is centred in its 18-point line.
  EXPECT_NEAR(grid[0], 72 + (18 - 12.1) / 2, 1.5);
}

// On the same grid a 20-point line takes two pitches (36 points), as
// LibreOffice lays it out, and the lines of a table cell step by the pitch.
TEST_F(WordLookTest, LargeTextAndTableCellsKeepToTheDocumentGrid) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string large = "<w:r><w:rPr><w:sz w:val=\"40\"/></w:rPr><w:t>Large";
  std::string big, cell;
  for (int i = 0; i < 3; ++i) big += "<w:p>" + large + std::to_string(i) + "</w:t></w:r></w:p>";
  for (int i = 0; i < 3; ++i) cell += Para("Cell" + std::to_string(i));
  struct Case {
    const char* name;
    std::string body;
    const char* prefix;
    double step;
  };
  const Case cases[] = {
      {"larger font", big, "Large", 36},
      {"table cell",
       "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>"
       "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + cell + "</w:tc></w:tr></w:tbl>" +
           Para("End"),
       "Cell", 18},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    WordParts parts;
    parts.styles =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
        "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
    parts.body = cs.body +
                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                 "w:bottom=\"1440\" w:left=\"1440\"/><w:docGrid w:type=\"lines\" w:linePitch=\"360\"/></w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", std::string("line-grid-") + cs.prefix);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const std::vector<double> tops = LineTops(c, cs.prefix, 3);
    ASSERT_EQ(tops.size(), 3u) << c.AllText();
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], cs.step, 0.1) << "line " << i;
  }
}

// A line that goes down past a float on a line grid lands on the grid: the
// float (100 to 177 pt, text above and below it) would leave the next line
// at 177 pt, between two grid lines.
TEST_F(WordLookTest, LinesMovedPastAFloatStayOnTheDocumentGrid) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
      "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>";
  const std::string shape =
      "<w:r><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" simplePos=\"0\" behindDoc=\"0\" relativeHeight=\"1\">"
      "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset>"
      "</wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>1270000</wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"914400\" cy=\"977900\"/><wp:wrapTopAndBottom/><wp:docPr id=\"1\" name=\"f\"/>"
      "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
      "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp "
      "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:spPr><a:xfrm>"
      "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"977900\"/></a:xfrm><a:prstGeom prst=\"rect\"/>"
      "<a:noFill/></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  std::string body = "<w:p>" + shape + "<w:r><w:t>Grid0</w:t></w:r></w:p>";
  for (int i = 1; i < 6; ++i) body += Para("Grid" + std::to_string(i));
  parts.body = body +
               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
               "w:bottom=\"1440\" w:left=\"1440\"/><w:docGrid w:type=\"lines\" w:linePitch=\"360\"/></w:sectPr>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "grid-float");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::vector<double> tops = LineTops(c, "Grid", 6);
  ASSERT_EQ(tops.size(), 6u) << c.AllText();
  // Some line went below the float, and every line is a whole number of
  // pitches below the first.
  EXPECT_GT(tops.back(), 177);
  for (size_t i = 1; i < tops.size(); ++i) {
    const double steps = (tops[i] - tops[0]) / 18;
    EXPECT_NEAR(steps, std::round(steps), 0.05) << "line " << i << " at " << tops[i];
  }
}

// A section justified vertically ("both") spreads its page's spare height
// between its paragraphs: the first stands at the top margin, the last ends
// at the bottom margin, the gaps between them are equal. Top alignment
// leaves them together at the top.
TEST_F(WordLookTest, AVerticallyJustifiedPageSpreadsItsParagraphs) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const bool justified : {true, false}) {
    WordParts parts;
    parts.styles =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
        "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
        "</w:docDefaults>";
    std::string body;
    for (int i = 0; i < 3; ++i) body += Para("Spread" + std::to_string(i));
    parts.body = body +
                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                 "w:bottom=\"1440\" w:left=\"1440\"/>" +
                 std::string(justified ? "<w:vAlign w:val=\"both\"/>" : "") + "</w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", justified ? "valign-both" : "valign-top");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const std::vector<double> tops = LineTops(c, "Spread", 3);
    ASSERT_EQ(tops.size(), 3u) << c.AllText();
    const Word* last = c.Find("Spread2");
    ASSERT_NE(last, nullptr);
    const double line = last->y1 - last->y0;
    EXPECT_NEAR(tops[0], 72, 4) << justified;
    if (justified) {
      // The last line's box ends at the bottom margin (792 - 72).
      EXPECT_NEAR(tops[2] + line, 720, 6);
      EXPECT_NEAR(tops[1] - tops[0], tops[2] - tops[1], 1);
    } else {
      EXPECT_LT(tops[2] - tops[0], 3 * line + 4);
    }
  }
}

// Ruby: the base text stands in its line between the words around it.
TEST_F(WordLookTest, RubyBaseTextIsOnThePage) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.body =
      "<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r><w:r><w:ruby><w:rubyPr><w:hps w:val=\"10\"/>"
      "<w:hpsRaise w:val=\"18\"/><w:hpsBaseText w:val=\"21\"/><w:lid w:val=\"ja-JP\"/></w:rubyPr><w:rt><w:r><w:rPr>"
      "<w:sz w:val=\"10\"/></w:rPr><w:t>kan</w:t></w:r></w:rt><w:rubyBase><w:r><w:rPr><w:sz w:val=\"21\"/></w:rPr>"
      "<w:t>Kanji</w:t></w:r></w:rubyBase></w:ruby></w:r><w:r><w:t xml:space=\"preserve\"> after</w:t></w:r></w:p>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "ruby");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* before = c.Find("Before");
  const Word* base = c.Find("Kanji");
  const Word* after = c.Find("after");
  ASSERT_NE(before, nullptr) << c.AllText();
  ASSERT_NE(base, nullptr) << c.AllText();
  ASSERT_NE(after, nullptr) << c.AllText();
  EXPECT_GT(base->x0, before->x1);
  EXPECT_GT(after->x0, base->x1);
  EXPECT_NEAR(base->y1, before->y1, 1);
}

std::string InlineShape(const std::string& doc_pr, const std::string& c_nv_pr) {
  return "<w:p><w:r><w:drawing xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
         "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wp:inline distT=\"0\" "
         "distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"914400\" cy=\"457200\"/><wp:docPr id=\"1\" name=\"Box\"" +
         doc_pr +
         "/><a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\">"
         "<wps:wsp><wps:cNvPr id=\"2\" name=\"Inner\"" +
         c_nv_pr +
         "/><wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" cy=\"457200\"/></a:xfrm>"
         "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill>"
         "</wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// A drawing's description (else its title, else its shape's own) is the
// alternate text of its figure in the tagged document.
TEST_F(WordLookTest, ADrawingsDescriptionIsItsFiguresAlternateText) {
  if (!HasTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  WordParts parts;
  parts.body = InlineShape(" descr=\"Blue box described\" title=\"Box title\"", "") +
               InlineShape(" title=\"Only a title\"", "") + InlineShape("", " descr=\"The shape says\"") +
               InlineShape("", "");
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "alt-text");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string plain = c.pdf_path + ".qdf";
  RunCommand("qpdf --qdf --object-streams=disable '" + c.pdf_path + "' '" + plain + "' 2>/dev/null");
  const std::string pdf = ReadBytes(plain);
  std::filesystem::remove(plain);
  ASSERT_NE(pdf.find("/StructTreeRoot"), std::string::npos) << "the conversion is tagged";
  for (const char* alt : {"Blue box described", "Only a title", "The shape says"})
    EXPECT_NE(pdf.find(std::string("/Alt (") + alt + ")"), std::string::npos) << alt;
  EXPECT_EQ(pdf.find("/Alt (Box title)"), std::string::npos) << "the description wins over the title";
}

// An underlined tab is a blank line to write on: the underline runs
// across the tab's room, as it does under underlined spaces; a tab of
// plain text leaves its room blank.
TEST_F(WordLookTest, UnderlinedTabsDrawTheirLine) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  const auto line = [](const std::string& label, const std::string& rpr) {
    return "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"6000\"/></w:tabs></w:pPr><w:r><w:t xml:space=\"preserve\">" +
           label + " </w:t></w:r><w:r>" + rpr + "<w:tab/></w:r><w:r><w:t>" + label + "End</w:t></w:r></w:p>";
  };
  parts.body = line("Lined", "<w:rPr><w:u w:val=\"single\"/></w:rPr>") + line("Blank", "");
  Shown s;
  ConvertAndRender(parts, s, "underlined-tab");
  ASSERT_TRUE(s.c.result.ok) << s.c.result.error;
  ASSERT_FALSE(s.page.pixels.empty());
  // Dark pixels in the room between the label and the word after the tab,
  // from the baseline down.
  const auto ink_in_tab = [&](const std::string& label) {
    const Word* start = s.c.Find(label);
    const Word* end = s.c.Find(label + "End");
    EXPECT_TRUE(start != nullptr && end != nullptr) << s.c.AllText();
    if (start == nullptr || end == nullptr) return -1;
    int n = 0;
    for (int y = static_cast<int>(end->y1) - 5; y <= static_cast<int>(end->y1) + 1; ++y)
      for (int x = static_cast<int>(start->x1) + 8; x < static_cast<int>(end->x0) - 4; ++x)
        if (s.page.Inside(x, y) && s.page.IsNear(x, y, 0x000000, 100)) ++n;
    return n;
  };
  EXPECT_GT(ink_in_tab("Lined"), 100) << "the underline across the tab";
  EXPECT_EQ(ink_in_tab("Blank"), 0);
}

// The character style named "Hyperlink" (whatever its identifier) colours
// links, except in the kept result of a table of contents, whose entries
// print as their paragraphs say (as LibreOffice shows them too).
TEST_F(WordLookTest, TheHyperlinkStyleStaysOffTheEntriesOfAKeptTableOfContents) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts;
  parts.styles =
      "<w:style w:type=\"character\" w:styleId=\"InternetLink\"><w:name w:val=\"Hyperlink\"/><w:rPr>"
      "<w:color w:val=\"0000FF\"/><w:u w:val=\"single\"/></w:rPr></w:style>";
  const auto link = [](const std::string& text) {
    return "<w:hyperlink w:anchor=\"_Toc1\"><w:r><w:rPr><w:rStyle w:val=\"InternetLink\"/></w:rPr><w:t>" + text +
           "</w:t></w:r></w:hyperlink>";
  };
  parts.body =
      "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> TOC \\o \"1-3\" \\h "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + link("EntryInToc") +
      "</w:p><w:p><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p><w:p><w:bookmarkStart w:id=\"1\" w:name=\"_Toc1\"/>"
      "<w:r><w:t>Heading</w:t></w:r><w:bookmarkEnd w:id=\"1\"/></w:p><w:p>" + link("LinkOutside") + "</w:p>";
  Shown s;
  ConvertAndRender(parts, s, "toc-hyperlink");
  ASSERT_TRUE(s.c.result.ok) << s.c.result.error;
  ASSERT_FALSE(s.page.pixels.empty());
  const Word* entry = s.c.Find("EntryInToc");
  const Word* outside = s.c.Find("LinkOutside");
  ASSERT_NE(entry, nullptr) << s.c.AllText();
  ASSERT_NE(outside, nullptr) << s.c.AllText();
  EXPECT_GT(PixelsNear(s.page, *outside, 0x0000FF, 90), 5) << "a link outside takes the style's colour";
  EXPECT_EQ(PixelsNear(s.page, *entry, 0x0000FF, 90), 0) << "the entry keeps its paragraph's colour";
  EXPECT_GT(PixelsNear(s.page, *entry, 0x000000, 90), 5);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
