// The Word converter's rules case by case, over small packages built in
// memory: document defaults, styles and their chains, numbering, runs,
// sections, hidden text, notes, options, encryption and chunked conversion.
#include <gtest/gtest.h>

#include <map>

#include <cmath>
#include <filesystem>
#include <map>

#include "Common/JsonSerializer.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "OOXML/Word/BlankDocument.h"
#include "OOXML/schema/Schema_w.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "Layout/FlowDocument/ElementTreeWalker.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Convert/OfficeConversion.h"
#include "OOXML/OfficeFileDecryptor.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "OPC/Package.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "OOXML/Common/WordTestKit.h"
#include "OOXML/Common/WordBorders.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "OOXML/WordConvertKit.h"
#include "support/ImageReadback.h"
#include "support/LibraryCycle.h"
#include "XMLParserGen/ParserBranchBase.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordPartsTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

WordParts BodyOf(const std::string& body) {
  WordParts parts;
  parts.body = body;
  return parts;
}

bool HasWarning(const OfficeToPDFResult& r, const std::string& part) {
  for (const std::string& w : r.warnings)
    if (w.find(part) != std::string::npos) return true;
  return false;
}

std::string AllWarnings(const OfficeToPDFResult& r) {
  std::string s;
  for (const std::string& w : r.warnings) s += w + "\n";
  return s;
}

// An opened package and its converter, for checks on the flow document.
struct Opened {
  explicit Opened(const std::string& bytes, const std::string& json = "{}")
      : data(bytes), set(StringRef(json)), options(set),
        file(std::make_unique<Filters::ExtBufInputFilter>(data.data(), static_cast<UInt32>(data.size())), &options,
             &info),
        converter(file, &info) {}
  std::string data;
  JSONOptionsBase set;
  OfficeToPDFOptions options;
  Layout::ConversionRunInfo info;
  DocxFile file;
  Word2FlowConverter converter;
};

std::string Serialized(Layout::SimpleFlowDocument& doc) {
  JsonSerializer json(false, false, true);
  doc.Serialize(json, 0);
  return std::string(json.Flush().Data());
}

TEST_F(WordPartsTest, DocumentDefaults) {
  // Without pPrDefault: 12-point Calibri with 8 points after; without a
  // section: a Letter page with one-inch margins.
  Opened bare(WordPackage(BodyOf(Para("Hello"))));
  Layout::iParagraphStyle* base = bare.converter.GetRawFlowDoc()->GetDefaultParagraphStyle();
  EXPECT_EQ(base->GetFontFace().ToStdString(), "Calibri");
  EXPECT_DOUBLE_EQ(base->GetFontSize(), 12);
  EXPECT_DOUBLE_EQ(base->GetSpaceAfter(), 8);
  const Layout::SimpleSectionDescription& d = bare.converter.GetPaginationDescription()->GetDefaultSectionDescription();
  EXPECT_EQ(d.page_width, 12240 * 2);
  EXPECT_EQ(d.page_height, 15840 * 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(d.margins[i], 1440 * 2);
  // An empty rPrDefault gives 10 points; a pPrDefault without spacing 0 after.
  WordParts parts = BodyOf(Para("Hello"));
  parts.styles = "<w:docDefaults><w:rPrDefault/><w:pPrDefault/></w:docDefaults>";
  Opened empty(WordPackage(parts));
  base = empty.converter.GetRawFlowDoc()->GetDefaultParagraphStyle();
  EXPECT_DOUBLE_EQ(base->GetFontSize(), 10);
  EXPECT_DOUBLE_EQ(base->GetSpaceAfter(), 0);
  // The default tab stop: 36 points when absent, else the setting's.
  EXPECT_DOUBLE_EQ(bare.converter.GetRawFlowDoc()->GetDefaultParagraphStyle()->GetDefaultTabStop(), 36);
  parts.settings = "<w:defaultTabStop w:val=\"1440\"/>";
  Opened tabs(WordPackage(parts));
  EXPECT_DOUBLE_EQ(tabs.converter.GetRawFlowDoc()->GetDefaultParagraphStyle()->GetDefaultTabStop(), 72);
}

TEST_F(WordPartsTest, StyleChainsEndAtTheirRepeat) {
  // A -> B -> A, a style based on itself, and a chain of 100 styles: each
  // resolves, and the conversion ends.
  std::string styles =
      "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:basedOn w:val=\"B\"/><w:rPr><w:b/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"A\"/><w:rPr><w:i/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"S\"><w:basedOn w:val=\"S\"/></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"C1\"><w:basedOn w:val=\"C2\"/></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"C2\"><w:basedOn w:val=\"C1\"/></w:style>";
  for (int i = 0; i < 100; ++i)
    styles += "<w:style w:type=\"paragraph\" w:styleId=\"L" + std::to_string(i) + "\"><w:basedOn w:val=\"L" +
              std::to_string(i + 1) + "\"/></w:style>";
  WordParts parts = BodyOf(Para("Cyclewords", "<w:pStyle w:val=\"A\"/>") + Para("Selfwords", "<w:pStyle w:val=\"S\"/>") +
                  Para("Charwords", "", "<w:rStyle w:val=\"C1\"/>") + Para("Longwords", "<w:pStyle w:val=\"L0\"/>"));
  parts.styles = styles;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  for (const char* w : {"Cyclewords", "Selfwords", "Charwords", "Longwords"}) EXPECT_NE(c.Find(w), nullptr) << w;
  EXPECT_TRUE(HasWarning(c.result, "based on itself")) << AllWarnings(c.result);
  EXPECT_TRUE(HasWarning(c.result, "longer than 64")) << AllWarnings(c.result);
}

TEST_F(WordPartsTest, TheFirstOfTwoStylesWithOneIdIsUsed) {
  WordParts parts = BodyOf(Para("Styled", "<w:pStyle w:val=\"X\"/>"));
  parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"X\"><w:rPr><w:sz w:val=\"48\"/></w:rPr></w:style>"
                 "<w:style w:type=\"paragraph\" w:styleId=\"X\"><w:rPr><w:sz w:val=\"16\"/></w:rPr></w:style>";
  Opened o(WordPackage(parts));
  EXPECT_DOUBLE_EQ(o.converter.ParagraphStyleProperties(StringRef("X")).run.m_font_size, 24);
  XML::ParserBranchBase* found = o.converter.FindStyle(StringRef("X"));
  ASSERT_NE(found, nullptr);
  // FindStyle gives the same (first) definition.
  EXPECT_EQ(found, o.file.GetPartRoot(DocxFile::eStyles)->GetChildren()[0]);
}

TEST_F(WordPartsTest, NumberingLevelsOutside0To8AreSkipped) {
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  const auto item = [](const char* text, int level) {
    return Para(text, "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"1\"/></w:numPr>");
  };
  WordParts parts = BodyOf(item("Firstitem", 0) + item("Nineitem", 9) + item("Minusitem", -1) + item("Seconditem", 0));
  parts.numbering = numbering;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  for (const char* w : {"Firstitem", "Nineitem", "Minusitem", "Seconditem"}) EXPECT_NE(c.Find(w), nullptr) << w;
  EXPECT_NE(c.Find("1."), nullptr) << c.AllText();
  EXPECT_NE(c.Find("2."), nullptr) << c.AllText();
  EXPECT_TRUE(HasWarning(c.result, "outside 0 to 8")) << AllWarnings(c.result);
}

// The tab after a list label goes to the hanging indent when the label
// ends before it, not to the next default stop: a label wider than the
// default interval would otherwise run into its text, and a narrow one
// stand far from it. The level's indents win over the paragraph style's.
TEST_F(WordPartsTest, ListLabelsTabToTheHangingIndent) {
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"0\">"
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"
      "<w:pPr><w:ind w:left=\"360\" w:hanging=\"360\"/></w:pPr></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.%2.\"/>"
      "<w:pPr><w:ind w:left=\"792\" w:hanging=\"432\"/></w:pPr></w:lvl>"
      "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  const auto item = [](const char* text, int level) {
    return Para(text, "<w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"" + std::to_string(level) +
                          "\"/><w:numId w:val=\"1\"/></w:numPr>");
  };
  WordParts parts = BodyOf(item("Outer", 0) + item("Inner", 1));
  parts.numbering = numbering;
  parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/>"
                 "<w:pPr><w:ind w:left=\"720\"/></w:pPr></w:style>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* outer = c.Find("Outer");
  const Word* inner = c.Find("Inner");
  const Word* one = c.Find("1.");
  const Word* one_one = c.Find("1.1.");
  ASSERT_TRUE(outer && inner && one && one_one) << c.AllText();
  // The page's text starts at the 72 pt margin.
  EXPECT_NEAR(one->x0, 72, 1.5);
  EXPECT_NEAR(outer->x0, 72 + 18, 1.5) << "at the hanging indent, not the 36 pt default stop";
  EXPECT_NEAR(one_one->x0, 72 + 18, 1.5);
  EXPECT_NEAR(inner->x0, 72 + 39.6, 1.5) << "clear of its label";
  // The compatibility setting that turns the indent's stop off leaves the
  // default stops.
  parts.settings = "<w:compat><w:doNotUseIndentAsNumberingTabStop/></w:compat>";
  Converted off;
  ConvertBytes(WordPackage(parts), off);
  ASSERT_TRUE(off.result.ok) << off.result.error;
  ASSERT_NE(off.Find("Outer"), nullptr) << off.AllText();
  EXPECT_NEAR(off.Find("Outer")->x0, 72 + 36, 1.5);
}

// Contextual spacing: paragraphs of one style that ask for it keep no
// spacing between them; toward a paragraph of another style each keeps
// its own.
// A justified line that a line break ends is stretched to the margin, as
// Word sets it; with doNotExpandShiftReturn it is set like a last line. The
// paragraph's own last line is never stretched.
TEST_F(WordPartsTest, JustifiedLinesBeforeALineBreakAreStretched) {
  const std::string paragraph = "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:t>Short words here</w:t></w:r>"
                                "<w:r><w:br/></w:r><w:r><w:t>Last words there</w:t></w:r></w:p>";
  for (const bool expand : {true, false}) {
    WordParts parts = BodyOf(paragraph);
    if (!expand) parts.settings = "<w:compat><w:doNotExpandShiftReturn/></w:compat>";
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", expand ? "expanded-break" : "unexpanded-break");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* here = c.Find("here");
    const Word* there = c.Find("there");
    ASSERT_TRUE(here && there) << c.AllText();
    // Letter with one-inch margins: the text ends at 540 pt.
    if (expand) EXPECT_NEAR(here->x1, 540, 1.5);
    else EXPECT_LT(here->x1, 300);
    EXPECT_LT(there->x1, 300);
  }
}

TEST_F(WordPartsTest, ContextualSpacingDropsTheSpaceBetweenParagraphsOfOneStyle) {
  const std::string tight = "<w:pStyle w:val=\"Tight\"/>";
  WordParts parts = BodyOf(Para("Alpha", tight) + Para("Bravo", tight) + Para("Charlie", tight) + Para("Delta") +
                           Para("Echo"));
  parts.styles = "<w:style w:type=\"paragraph\" w:styleId=\"Tight\"><w:name w:val=\"Tight\"/>"
                 "<w:pPr><w:spacing w:before=\"240\" w:after=\"240\"/><w:contextualSpacing/></w:pPr></w:style>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* a = c.Find("Alpha");
  const Word* b = c.Find("Bravo");
  const Word* ch = c.Find("Charlie");
  const Word* d = c.Find("Delta");
  const Word* e = c.Find("Echo");
  ASSERT_TRUE(a && b && ch && d && e) << c.AllText();
  const double line = b->y0 - a->y0;
  EXPECT_NEAR(ch->y0 - b->y0, line, 0.5);
  EXPECT_LT(line, 20) << "one line apart, no 12 pt spacing between them";
  // Charlie keeps its 12 pt after toward Delta, which has its own style.
  EXPECT_GT(d->y0 - ch->y0, line + 10);
  EXPECT_GT(d->y0 - ch->y0, e->y0 - d->y0);
}

// Documents of the older compatibility modes hang a table into the margin
// by its cells' padding, so that cell text lines up with the text around
// it; from mode 15 the table's edge stands at the margin. A table naming
// no style takes its padding from the default table style, not from a
// table style before it or a paragraph style marked default.
TEST_F(WordPartsTest, OlderCompatibilityModesHangTablesByTheirPadding) {
  const std::string table = "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid>"
                            "<w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc>" + Para("Celltext") + "</w:tc></w:tr></w:tbl>";
  const std::string others = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
                             "<w:style w:type=\"table\" w:styleId=\"Wide\"><w:name w:val=\"Wide\"/><w:tblPr><w:tblCellMar>"
                             "<w:left w:w=\"1440\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>";
  for (const int mode : {14, 15}) {
    for (const std::string& before : {std::string(), others}) {
      SCOPED_TRACE(before.empty() ? "alone" : "after others");
      WordParts parts = BodyOf(Para("Bodytext") + table);
      parts.styles = before + "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
                     "<w:tblPr><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
                     "</w:tblCellMar></w:tblPr></w:style>";
      parts.settings = "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
                       "w:val=\"" + std::to_string(mode) + "\"/></w:compat>";
      Converted c;
      ConvertBytes(WordPackage(parts), c);
      ASSERT_TRUE(c.result.ok) << c.result.error;
      const Word* body = c.Find("Bodytext");
      const Word* cell = c.Find("Celltext");
      ASSERT_TRUE(body && cell) << c.AllText();
      EXPECT_NEAR(cell->x0 - body->x0, mode < 15 ? 0 : 5.4, 0.5) << "mode " << mode;
    }
  }
}

// The binding gutter widens the left margin, or the top one when the
// settings put it at the top.
TEST_F(WordPartsTest, TheGutterWidensTheLeftOrTopMargin) {
  const std::string section = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                              "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"720\"/></w:sectPr>";
  Converted plain, left, top;
  WordParts parts = BodyOf(Para("Margin") + "<w:sectPr/>");
  ConvertBytes(WordPackage(parts), plain);
  parts = BodyOf(Para("Margin") + section);
  ConvertBytes(WordPackage(parts), left);
  parts.settings = "<w:gutterAtTop/>";
  ConvertBytes(WordPackage(parts), top);
  for (const Converted* c : {&plain, &left, &top}) ASSERT_TRUE(c->result.ok) << c->result.error;
  const Word* p = plain.Find("Margin");
  const Word* l = left.Find("Margin");
  const Word* t = top.Find("Margin");
  ASSERT_TRUE(p && l && t);
  EXPECT_NEAR(l->x0 - p->x0, 36, 0.5);
  EXPECT_NEAR(l->y0, p->y0, 0.5);
  EXPECT_NEAR(t->x0, p->x0, 0.5);
  EXPECT_NEAR(t->y0 - p->y0, 36, 0.5);
}

// A continuous section of another page size than the one before starts a
// page of its own; of the same size it goes on on the same page.
TEST_F(WordPartsTest, ContinuousSectionsOfAnotherPageSizeStartAPage) {
  const std::string letter = "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>";
  const std::string landscape = "<w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>";
  const std::string continuous = "<w:type w:val=\"continuous\"/>";
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "landscape" : "same size");
    Converted c;
    ConvertBytes(WordPackage(BodyOf(Para("First", "<w:sectPr>" + letter + "</w:sectPr>") + Para("Second") +
                                    "<w:sectPr>" + continuous + (turned ? landscape : letter) + "</w:sectPr>")),
                 c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* first = c.Find("First");
    const Word* second = c.Find("Second");
    ASSERT_TRUE(first && second) << c.AllText();
    ASSERT_EQ(c.page_sizes.size(), turned ? 2u : 1u);
    EXPECT_EQ(second->page, turned ? 2 : 1);
    EXPECT_NEAR(c.page_sizes.back().first, turned ? 792 : 612, 1);
  }
}

// A section's line numbers stand left of its lines, every count-by-th one
// shown; the file's start is the number before the first line.
TEST_F(WordPartsTest, SectionsNumberTheirLines) {
  struct Case {
    const char* numbering;
    std::vector<std::string> shown;  // beside Alpha, Bravo, Charlie ("" none)
  };
  const Case cases[] = {
      {"<w:lnNumType w:countBy=\"1\"/>", {"1", "2", "3"}},
      {"<w:lnNumType w:countBy=\"2\" w:start=\"9\" w:restart=\"continuous\"/>", {"10", "", "12"}},
      {"<w:lnNumType w:start=\"4\"/>", {"", "", ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.numbering);
    Converted c;
    ConvertBytes(WordPackage(BodyOf(Para("Alpha") + Para("Bravo") + Para("Charlie") + "<w:sectPr>" + k.numbering +
                                    "</w:sectPr>")),
                 c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const char* words[] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; ++i) {
      const Word* w = c.Find(words[i]);
      ASSERT_NE(w, nullptr) << c.AllText();
      std::string beside;
      for (const Word& n : c.words)
        if (std::fabs(n.y1 - w->y1) < 1 && n.x1 < w->x0 - 10) beside += n.text;
      EXPECT_EQ(beside, k.shown[i]) << words[i];
    }
  }
}

// A section's page border: lines of the given width and colour at their
// distance inwards from the page edge or outwards from the text area, on
// the pages its display rule names.
TEST_F(WordPartsTest, SectionsDrawTheirPageBorders) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  struct Case {
    const char* attributes;
    const char* space;
    double line;  // distance of the lines' middle from the page edge, points
    bool on_page[2];
  };
  // 1 pt lines (sz 8); a Letter page with one-inch margins.
  const Case cases[] = {
      {"w:offsetFrom=\"page\"", "24", 24.5, {true, true}},
      {"", "4", 72 - 4.5, {true, true}},
      {"w:offsetFrom=\"page\" w:display=\"firstPage\"", "24", 24.5, {true, false}},
      {"w:offsetFrom=\"page\" w:display=\"notFirstPage\" w:zOrder=\"back\"", "24", 24.5, {false, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.attributes);
    std::string sides;
    for (const char* side : {"top", "left", "bottom", "right"})
      sides += std::string("<w:") + side + " w:val=\"single\" w:sz=\"8\" w:space=\"" + k.space + "\" w:color=\"FF0000\"/>";
    Converted c;
    ConvertBytes(WordPackage(BodyOf(Para("One") + "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>" + Para("Two") +
                                    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgBorders " + k.attributes +
                                    ">" + sides + "</w:pgBorders></w:sectPr>")),
                 c, "{}", "page-borders");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    ASSERT_EQ(c.page_sizes.size(), 2u) << c.AllText();
    for (int page = 1; page <= 2; ++page) {
      SCOPED_TRACE(page);
      const std::string png = c.pdf_path + ".png";
      RunCommand("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -png -singlefile '" +
                 c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
      const readback::Image image = readback::ReadPng(png);
      std::filesystem::remove(png);
      ASSERT_TRUE(image.ok);
      const auto red = [&](double x, double y) {
        const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        return p[0] > 200 && p[1] < 120 && p[2] < 120;
      };
      // Each side's line, midway along it, and nothing a few points inside.
      const double d = k.line;
      const double at[4][2] = {{306, d}, {d, 396}, {306, 792 - d}, {612 - d, 396}};
      const double inside[4][2] = {{306, d + 4}, {d + 4, 396}, {306, 792 - d - 4}, {612 - d - 4, 396}};
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(red(at[i][0], at[i][1]), k.on_page[page - 1]) << "side " << i;
        EXPECT_FALSE(red(inside[i][0], inside[i][1])) << "side " << i;
      }
    }
  }
}

// A section centred or aligned to the bottom moves its page's text down
// in the body area (72 to 720 points); "both" stays at the top, and so does
// a page a continuous section shares.
TEST_F(WordPartsTest, SectionsAlignTheirPagesVertically) {
  const auto page = [](const std::string& align) {
    return "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
           "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>" +
           (align.empty() ? std::string() : "<w:vAlign w:val=\"" + align + "\"/>") + "</w:sectPr>";
  };
  struct Case {
    const char* align;
    double above_less_below;  // the room above the text less that below, points
  };
  // Justified ("both"), the two paragraphs go to the top and the foot.
  for (const Case& k : {Case{"top", -600}, Case{"both", 0}, Case{"center", 0}, Case{"bottom", 600}}) {
    SCOPED_TRACE(k.align);
    Converted c;
    ConvertBytes(WordPackage(BodyOf(Para("Aligned") + Para("words") + page(k.align))), c, "{}", "valign");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* first = c.Find("Aligned", 1);
    const Word* last = c.Find("words", 1);
    ASSERT_TRUE(first != nullptr && last != nullptr) << c.AllText();
    const double above = first->y0 - 72, below = 720 - last->y1;
    EXPECT_NEAR(above - below, k.above_less_below, 30) << above << " " << below;
  }
  // A centred one-line section followed by a section of each start type:
  // only a section going on on the same page (continuous, next column)
  // keeps it at the top; one starting a page of its own leaves it centred.
  struct Next {
    const char* type;  // empty: no w:type (a new page)
    bool centred;
  };
  for (const Next& k : {Next{"", true}, Next{"nextPage", true}, Next{"oddPage", true}, Next{"evenPage", true},
                        Next{"continuous", false}, Next{"nextColumn", false}}) {
    SCOPED_TRACE(k.type);
    const std::string type = *k.type != 0 ? std::string("<w:type w:val=\"") + k.type + "\"/>" : std::string();
    Converted shared;
    ConvertBytes(WordPackage(BodyOf("<w:p><w:pPr>" + page("center") + "</w:pPr><w:r><w:t>Shared</w:t></w:r></w:p>" +
                                    Para("page") + "<w:sectPr>" + type + "<w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                                    "</w:sectPr>")),
                 shared, "{}", "valign-shared");
    ASSERT_TRUE(shared.result.ok) << shared.result.error;
    const Word* line = shared.Find("Shared", 1);
    ASSERT_NE(line, nullptr) << shared.AllText();
    if (k.centred)
      EXPECT_NEAR((line->y0 + line->y1) / 2, 396, 20);
    else
      EXPECT_LT(line->y0, 90);
  }
}

// In a section with a character grid East Asian characters stand on the
// grid's pitch, the default font size plus the grid's spacing (charSpace in
// 1/4096 point, here 10 points); Latin text keeps its own advances, and a
// grid of lines only changes nothing.
TEST_F(WordPartsTest, CharacterGridsSpaceEastAsianCharacters) {
  const auto spans = [](const std::string& grid) {
    Converted c;
    const std::string east = "<w:rPr><w:rFonts w:eastAsia=\"Noto Sans CJK JP\"/></w:rPr>";
    ConvertBytes(WordPackage(BodyOf(Para("abcdefghij") + "<w:p><w:r>" + east + "<w:t>\u6f22\u5b57\u6f22\u5b57</w:t></w:r></w:p>" +
                                    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>" + grid + "</w:sectPr>")),
                 c, "{}", "char-grid");
    EXPECT_TRUE(c.result.ok) << c.result.error;
    const Word* latin = c.Find("abcdefghij", 1);
    double x0 = 1e9, x1 = -1e9;
    for (const Word& w : c.words)
      if (w.page == 1 && w.text != "abcdefghij") {
        x0 = std::min(x0, w.x0);
        x1 = std::max(x1, w.x1);
      }
    return std::make_pair(latin != nullptr ? latin->x1 - latin->x0 : -1.0, x1 - x0);
  };
  const auto plain = spans("");
  ASSERT_GT(plain.first, 0);
  ASSERT_GT(plain.second, 0);
  struct Case {
    const char* grid;
    double wider;  // the four characters' extra advance, points
  };
  for (const Case& k : {Case{"<w:docGrid w:type=\"linesAndChars\" w:linePitch=\"360\" w:charSpace=\"40960\"/>", 40},
                        Case{"<w:docGrid w:type=\"snapToChars\" w:linePitch=\"360\" w:charSpace=\"40960\"/>", 40},
                        Case{"<w:docGrid w:type=\"lines\" w:linePitch=\"360\" w:charSpace=\"40960\"/>", 0},
                        Case{"<w:docGrid w:type=\"linesAndChars\" w:linePitch=\"360\"/>", 0}}) {
    SCOPED_TRACE(k.grid);
    const auto grid = spans(k.grid);
    EXPECT_NEAR(grid.first, plain.first, 0.5);
    EXPECT_NEAR(grid.second - plain.second, k.wider, 1.5) << grid.second << " " << plain.second;
    if (k.wider > 0) {
      EXPECT_NEAR(grid.second, 4 * 22, 1.5);  // the pitch: 12 points and 10
    }
  }
}

// On a character grid of 11-point cells (the 10.5-point Normal size and
// 0.5 point of charSpace) East Asian glyphs stand centred in their cells,
// a cell apart, 42 of them to a 468-point line as LibreOffice sets them;
// a paragraph that leaves the grid keeps their own advances. In
// the older compatibility modes a line ends at its last whole cell (462
// points in): a justified line of Latin text stops there, unless its
// paragraph leaves the grid or does not adjust its right indent, or the
// document is of the current mode.
TEST_F(WordPartsTest, CharacterGridCellsCentreEastAsianTextAndEndOlderLinesOnWholeCells) {
  const std::string latin = "The quick brown fox jumps over the lazy dog and keeps running far away from here. ";
  struct Case {
    const char* compat;
    const char* ppr;
    double right;  // where the justified line ends, points
  };
  for (const Case& k : {Case{"14", "", 534}, Case{"14", "<w:snapToGrid w:val=\"0\"/>", 540},
                        Case{"14", "<w:adjustRightInd w:val=\"0\"/>", 540}, Case{"15", "", 540}}) {
    SCOPED_TRACE(std::string(k.compat) + " " + k.ppr);
    WordParts parts;
    parts.styles = "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                   "<w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
                   "w:hAnsi=\"Liberation Serif\" w:eastAsia=\"Noto Sans CJK JP\"/><w:sz w:val=\"21\"/></w:rPr></w:style>";
    parts.settings = std::string("<w:compat><w:compatSetting w:name=\"compatibilityMode\" "
                                 "w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"") + k.compat + "\"/></w:compat>";
    std::string many;
    for (int i = 0; i < 60; ++i) many += "\u6f22";
    parts.body = Para("\u6f22\u5b57\u6f22\u5b57") + Para(many) + Para(latin + latin + latin, std::string("<w:jc w:val=\"both\"/>") + k.ppr) +
                 Para("\u5b57\u5b57\u5b57\u5b57", "<w:snapToGrid w:val=\"0\"/>") +
                 "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
                 "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
                 "<w:docGrid w:type=\"linesAndChars\" w:linePitch=\"360\" w:charSpace=\"2048\"/></w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c, "{}", "char-grid-cells");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* four = c.Find("\u6f22\u5b57\u6f22\u5b57", 1);
    ASSERT_NE(four, nullptr) << c.AllText();
    // A 10.5-point glyph in an 11-point cell: a quarter point in.
    EXPECT_NEAR(four->x0, 72.25, 0.1);
    EXPECT_NEAR(four->x1, 72.25 + 3 * 11 + 11, 0.3);
    // Off the grid the characters keep their own 10.5-point advances.
    const Word* off = c.Find("\u5b57\u5b57\u5b57\u5b57", 1);
    ASSERT_NE(off, nullptr) << c.AllText();
    EXPECT_NEAR(off->x0, 72, 0.1);
    EXPECT_NEAR(off->x1 - off->x0, 4 * 10.5, 0.3);
    const Word* first_line = nullptr;
    for (const Word& w : c.words)
      if (w.page == 1 && w.text.size() > 3 * 30 && w.text.find("\u6f22") == 0 && first_line == nullptr) first_line = &w;
    ASSERT_NE(first_line, nullptr) << c.AllText();
    EXPECT_EQ(first_line->text.size(), 3u * 42) << first_line->text;
    const Word* the = c.Find("The", 1);
    ASSERT_NE(the, nullptr) << c.AllText();
    double right = 0;
    for (const Word& w : c.words)
      if (w.page == 1 && std::fabs(w.y0 - the->y0) < 1) right = std::max(right, w.x1);
    EXPECT_NEAR(right, k.right, 0.3);
  }
}

// A right-to-left section starts its columns at the right.
TEST_F(WordPartsTest, RightToLeftSectionsOrderColumnsFromTheRight) {
  for (const bool bidi : {false, true}) {
    SCOPED_TRACE(bidi);
    Converted c;
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += Para("filler");
    ConvertBytes(WordPackage(BodyOf(Para("Eins") + filler + Para("Zwei") +
                                    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                                    "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
                                    "w:footer=\"720\" w:gutter=\"0\"/><w:cols w:num=\"2\" w:space=\"720\"/>" +
                                    std::string(bidi ? "<w:bidi/>" : "") + "</w:sectPr>")),
                 c, "{}", "bidi-columns");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* one = c.Find("Eins", 1);
    const Word* two = c.Find("Zwei", 1);
    std::string where;
    for (const Word& w : c.words)
      if (w.text != "filler") where += w.text + "@" + std::to_string(w.page) + "," + std::to_string(w.x0) + " ";
    ASSERT_TRUE(one != nullptr && two != nullptr) << where;
    EXPECT_EQ(one->x0 > 306, bidi) << one->x0;
    EXPECT_EQ(two->x0 > 306, !bidi) << two->x0;
    EXPECT_NEAR(std::min(one->x0, two->x0), 72, 2);
  }
}

// Sides of differing styles are stroked one by one; the gaps of a dashed
// side stay clear (no fill of its path in the text's colour).
TEST_F(WordPartsTest, DashedPageBorderSidesLeaveTheirGapsClear) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  Converted c;
  ConvertBytes(WordPackage(BodyOf(Para("Framed") +
                                  "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgBorders w:offsetFrom=\"page\">"
                                  "<w:top w:val=\"double\" w:sz=\"12\" w:space=\"10\" w:color=\"0000FF\"/>"
                                  "<w:left w:val=\"dashed\" w:sz=\"12\" w:space=\"10\" w:color=\"0000FF\"/>"
                                  "</w:pgBorders></w:sectPr>")),
               c, "{}", "dashed-page-border");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 200 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // Down the left side's column (10.75 pt in): blue dashes and white gaps,
  // nothing grey or black.
  int blue = 0, white = 0, other = 0;
  for (int x = static_cast<int>(10.2 * 200 / 72); x <= static_cast<int>(11.3 * 200 / 72); ++x) {
    for (int y = 300; y < 1800; ++y) {
      const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      if (p[0] > 245 && p[1] > 245 && p[2] > 245) ++white;
      else if (p[2] > 200 && p[0] + 40 < p[2]) ++blue;
      else ++other;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_GT(white, 100);
  EXPECT_EQ(other, 0);
}

// An art page border's pictures are not drawn: a band of the art's width
// (its size in points) and colour stands for them, and a warning names the
// art replaced; plain sides warn of nothing.
TEST_F(WordPartsTest, ArtPageBordersAreBandsOfTheirWidthAndNamed) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  struct Case {
    const char* left;
    const char* warned;  // the art named, or none
  };
  for (const Case& k : {Case{"apples", "\"apples\""}, Case{"triangles", "\"triangles\""}, Case{"single", nullptr}}) {
    SCOPED_TRACE(k.left);
    const bool art = k.warned != nullptr;
    Converted c;
    ConvertBytes(WordPackage(BodyOf(Para("Framed") + "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
                                    "<w:pgBorders w:offsetFrom=\"page\"><w:left w:val=\"" + k.left +
                                    "\" w:sz=\"" + (art ? "10" : "8") + "\" w:space=\"24\" w:color=\"00A000\"/>"
                                    "<w:right w:val=\"single\" w:sz=\"8\" w:space=\"24\" w:color=\"00A000\"/>"
                                    "</w:pgBorders></w:sectPr>")),
                 c, "{}", "art-page-border");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    EXPECT_EQ(HasWarning(c.result, "art page border"), art) << AllWarnings(c.result);
    if (art) {
      EXPECT_TRUE(HasWarning(c.result, k.warned)) << AllWarnings(c.result);
    }
    const std::string png = c.pdf_path + ".png";
    RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
    const readback::Image image = readback::ReadPng(png);
    std::filesystem::remove(png);
    ASSERT_TRUE(image.ok);
    const auto green = [&](double x, double y) {
      const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      return p[1] > 120 && p[0] < 80 && p[2] < 80;
    };
    // The left band spans 24 to 34 points in from the page edge (a 1 pt
    // line at 24 for the plain side); the right side is a plain line.
    EXPECT_TRUE(green(24.5, 396));
    EXPECT_EQ(green(31, 396), art);
    EXPECT_FALSE(green(37, 396));
    EXPECT_TRUE(green(612 - 24.5, 396));
  }
}

// In the older compatibility modes rows align one by one: a right-aligned
// row ends at the margin (its text there, the padding hung out), and one
// wider than the room stands out to the left rather than being pushed back
// to the margin and out on the right.
TEST_F(WordPartsTest, OlderModesRightAlignRowsWiderThanTheirRoom) {
  const auto table = [](int columns, const std::string& prefix) {
    std::string t = "<w:tbl><w:tblPr><w:tblW w:w=\"" + std::to_string(columns * 3400) +
                    "\" w:type=\"dxa\"/><w:jc w:val=\"right\"/><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid>";
    for (int i = 0; i < columns; ++i) t += "<w:gridCol w:w=\"3400\"/>";
    t += "</w:tblGrid><w:tr>";
    for (int i = 0; i < columns; ++i)
      t += "<w:tc><w:tcPr><w:tcW w:w=\"3400\" w:type=\"dxa\"/></w:tcPr>" + Para(prefix + std::to_string(i)) + "</w:tc>";
    return t + "</w:tr></w:tbl>";
  };
  WordParts parts = BodyOf(Para("Bodytext") + table(1, "Narrow") + Para("Between") + table(3, "Wide"));
  parts.styles = "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
                 "<w:tblPr><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"
                 "</w:tblCellMar></w:tblPr></w:style>";
  parts.settings = "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
                   "w:val=\"14\"/></w:compat>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* narrow = c.Find("Narrow0");
  const Word* wide = c.Find("Wide0");
  const Word* last = c.Find("Wide2");
  ASSERT_TRUE(narrow && wide && last) << c.AllText();
  // Letter: the text runs from 72 to 540 pt; a column is 170 pt, the row
  // hangs its 5.4 pt padding out past the right margin, and a cell's text
  // starts 5.4 pt in.
  EXPECT_NEAR(narrow->x0, 540 + 5.4 - 170 + 5.4, 1.0);
  EXPECT_NEAR(wide->x0, 540 + 5.4 - 3 * 170 + 5.4, 1.0) << "the wide row stands out to the left";
  EXPECT_NEAR(last->x0, narrow->x0, 0.5) << "its last cell ends where the narrow row's does";
}

// A nested auto-width table whose grid is wider than its cell: the column
// that only the row's gridAfter fills gives way, and the cell keeps its own
// width instead of being squeezed to half of it.
TEST_F(WordPartsTest, NestedAutoTablesNarrowTheirGridAfterColumnFirst) {
  const std::string words =
      "Pour cela cliquez avec le bouton gauche de la souris sur le lien et maintenez le bouton de la souris "
      "appuye puis glissez ensuite la selection jusqu'au menu qui va s'ouvrir";
  const std::string nested =
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblLayout w:type=\"auto\"/><w:tblCellMar>"
      "<w:left w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"2648\"/><w:gridCol w:w=\"275\"/><w:gridCol w:w=\"3302\"/></w:tblGrid>"
      "<w:tr><w:trPr><w:gridAfter w:val=\"1\"/></w:trPr><w:tc><w:tcPr><w:tcW w:w=\"2923\" w:type=\"dxa\"/>"
      "<w:gridSpan w:val=\"2\"/></w:tcPr>" + Para(words) + "</w:tc></w:tr></w:tbl>";
  const std::string outer =
      "<w:tbl><w:tblPr><w:tblW w:w=\"6225\" w:type=\"dxa\"/><w:tblLayout w:type=\"auto\"/><w:tblCellMar>"
      "<w:left w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"0\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"
      "<w:tblGrid><w:gridCol w:w=\"3002\"/><w:gridCol w:w=\"3223\"/></w:tblGrid><w:tr>"
      "<w:tc><w:tcPr><w:tcW w:w=\"3002\" w:type=\"dxa\"/></w:tcPr>" + Para("Left") + "</w:tc>"
      "<w:tc><w:tcPr><w:tcW w:w=\"3223\" w:type=\"dxa\"/></w:tcPr>" + nested + Para("") + "</w:tc></w:tr></w:tbl>";
  Converted c;
  ConvertBytes(WordPackage(BodyOf(outer)), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* first = c.Find("Pour");
  ASSERT_NE(first, nullptr) << c.AllText();
  double right = 0;
  int lines = 0;
  double last_y = -1;
  for (const Word& w : c.words) {
    if (w.x0 < first->x0 - 0.5) continue;
    right = std::max(right, w.x1);
    if (w.y0 > last_y + 1) ++lines, last_y = w.y0;
  }
  // The cell is 2923 twips (146 pt) wide: LibreOffice sets the text 145 pt
  // wide in 6 lines; the squeezed grid gave it 73 pt and 13 lines.
  EXPECT_GT(right - first->x0, 135.0) << "the text wraps at the cell's own width";
  EXPECT_LE(right - first->x0, 146.5) << "and stays inside it";
  EXPECT_LE(lines, 7) << c.AllText();
}

// Word hyphenates a document only when its settings turn automatic
// hyphenation on.
TEST_F(WordPartsTest, HyphenationOnlyWhenTheSettingsAskForIt) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "extraordinarily incomprehensible characteristically ";
  const std::string narrow = "<w:ind w:left=\"0\" w:right=\"5200\"/>";
  for (const bool on : {false, true}) {
    WordParts parts = BodyOf(Para(text, narrow));
    if (on) parts.settings = "<w:autoHyphenation/>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    int hyphenated = 0;
    for (const Word& w : c.words)
      if (w.text.size() > 1 && w.text.back() == '-') ++hyphenated;
    if (on) EXPECT_GT(hyphenated, 0) << c.AllText();
    else EXPECT_EQ(hyphenated, 0) << c.AllText();
  }
}

// List items with automatic (HTML) spacing stand line under line; the
// spacing stays about the list.
TEST_F(WordPartsTest, AutomaticSpacingStandsOnlyAboutAList) {
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/>"
      "<w:lvlText w:val=\"*\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/></w:num>";
  const std::string autospacing =
      "<w:spacing w:before=\"100\" w:beforeAutospacing=\"1\" w:after=\"100\" w:afterAutospacing=\"1\"/>";
  const std::string item = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>" + autospacing;
  const std::string other = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>" + autospacing;
  WordParts parts = BodyOf(Para("Heading", autospacing) + Para("Alpha", item) + Para("Bravo", item) +
                           Para("Charlie", item) + Para("Closing", autospacing) + Para("Foreign", other) +
                           Para("Delta", item));
  parts.numbering = numbering;
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* h = c.Find("Heading");
  const Word* a = c.Find("Alpha");
  const Word* b = c.Find("Bravo");
  const Word* ch = c.Find("Charlie");
  const Word* end = c.Find("Closing");
  ASSERT_TRUE(h && a && b && ch && end) << c.AllText();
  const double line = b->y0 - a->y0;
  EXPECT_LT(line, 20) << "one line apart";
  EXPECT_NEAR(ch->y0 - b->y0, line, 0.5);
  EXPECT_GT(a->y0 - h->y0, line + 10) << "spacing above the list";
  EXPECT_GT(end->y0 - ch->y0, line + 10) << "spacing below the list";
  // Items of two lists keep the spacing between them.
  const Word* foreign = c.Find("Foreign");
  const Word* delta = c.Find("Delta");
  ASSERT_TRUE(foreign && delta) << c.AllText();
  EXPECT_GT(delta->y0 - foreign->y0, line + 10) << "another list's item";
}

// A numbered paragraph deleted with its mark: as the text stands it is
// gone and the next item takes its number; shown with the changes it
// stays, struck out with the number it had, and the items after it count
// as in the text after the changes.
TEST_F(WordPartsTest, DeletedListParagraphsDoNotCount) {
  const std::string numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  const std::string num = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  const std::string gone = "<w:p><w:pPr>" + num + "<w:rPr><w:del w:id=\"1\" w:author=\"Ann\" w:date=\"2024-01-01T00:00:00Z\"/>"
                           "</w:rPr></w:pPr><w:del w:id=\"2\" w:author=\"Ann\"><w:r><w:delText>Goneitem</w:delText></w:r>"
                           "</w:del></w:p>";
  WordParts parts = BodyOf(Para("Firstitem", num) + gone + Para("Seconditem", num) + Para("Thirditem", num));
  parts.numbering = numbering;
  const std::string bytes = WordPackage(parts);
  for (const bool shown : {false, true}) {
    Converted c;
    ConvertBytes(bytes, c, shown ? "{}" : "{\"DisplayChangeTracking\": false}");
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* second = c.Find("Seconditem");
    const Word* third = c.Find("Thirditem");
    ASSERT_TRUE(second != nullptr && third != nullptr) << c.AllText();
    // The label on each item's line.
    const auto label = [&c](const Word* item) {
      for (const Word& w : c.words)
        if (w.page == item->page && std::abs(w.y0 - item->y0) < 2 && w.x1 <= item->x0) return w.text;
      return std::string();
    };
    EXPECT_EQ(label(second), "2.") << shown << ": " << c.AllText();
    EXPECT_EQ(label(third), "3.") << shown << ": " << c.AllText();
    const Word* deleted = c.Find("Goneitem");
    EXPECT_EQ(deleted != nullptr, shown) << c.AllText();
    if (deleted != nullptr) {
      EXPECT_EQ(label(deleted), "2.") << c.AllText();
    }
    // Nothing is left of the deleted item as the text stands: no empty
    // numbered line between the first and the second item.
    if (!shown) {
      const Word* first = c.Find("Firstitem");
      ASSERT_NE(first, nullptr);
      EXPECT_NEAR(second->y0 - first->y0, third->y0 - second->y0, 1) << c.AllText();
    }
  }
}

// Tracked run content shown with the changes: each change gets runs of
// its own carrying its kind, a move as a move; as the text stands there
// are no changes and deleted text is left out.
TEST_F(WordPartsTest, TrackedRunsCarryTheirChanges) {
  const std::string body =
      "<w:p><w:r><w:t xml:space=\"preserve\">Kept </w:t></w:r>"
      "<w:ins w:id=\"1\" w:author=\"Ann\"><w:r><w:t xml:space=\"preserve\">Added </w:t></w:r></w:ins>"
      "<w:del w:id=\"2\" w:author=\"Bob\"><w:r><w:delText xml:space=\"preserve\">Gone </w:delText></w:r></w:del>"
      "<w:moveFrom w:id=\"3\" w:author=\"Ann\"><w:r><w:delText xml:space=\"preserve\">Away </w:delText></w:r></w:moveFrom>"
      "<w:moveTo w:id=\"4\" w:author=\"Ann\"><w:r><w:t>Here</w:t></w:r></w:moveTo></w:p>";
  const std::string bytes = WordPackage(BodyOf(body));
  for (const bool shown : {true, false}) {
    Opened o(bytes, shown ? "{}" : "{\"DisplayChangeTracking\": false}");
    Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
    ASSERT_NE(doc, nullptr);
    std::map<std::string, UInt8> kinds;
    std::map<std::string, std::string> authors;
    const Layout::SimpleTrackChangesManager* changes = doc->FindTrackChangesManager();
    for (Layout::ElementTreeWalker w(doc->GetBody(), 0); !w.IsEnd(); w.Next()) {
      if (!Layout::IsA(w.Current(), Layout::ElementKind::kSimpleTextRun)) continue;
      const auto* run = static_cast<const Layout::SimpleTextRun*>(w.Current());
      const std::string text = run->GetText().ToStdString();
      const Layout::iTrackedChange* change = changes != nullptr ? changes->GetChange(run) : nullptr;
      kinds[text] = change != nullptr ? change->GetType() : 0;
      if (change != nullptr && change->GetAuthor() != nullptr) authors[text] = change->GetAuthor()->GetName().ToStdString();
    }
    if (shown) {
      const std::map<std::string, UInt8> want = {{"Kept ", 0},
                                                 {"Added ", Layout::kChangeInsertion},
                                                 {"Gone ", Layout::kChangeDeletion},
                                                 {"Away ", Layout::kChangeMovedAway},
                                                 {"Here", Layout::kChangeMovedHere}};
      EXPECT_EQ(kinds, want);
      EXPECT_EQ(authors["Gone "], "Bob");
      EXPECT_EQ(authors["Here"], "Ann");
      EXPECT_EQ(doc->GetTrackedChangeDisplayMode(), 2);
    } else {
      EXPECT_EQ(changes == nullptr || !changes->HasChanges(), true);
      std::string all;
      for (const auto& [text, kind] : kinds) all += text;
      EXPECT_EQ(all.find("Gone"), std::string::npos) << all;
      EXPECT_EQ(all.find("Away"), std::string::npos) << all;
      EXPECT_NE(all.find("Added"), std::string::npos) << all;
      EXPECT_NE(all.find("Here"), std::string::npos) << all;
    }
  }
}

// Text is cut where its script changes face. In an East Asian layout a
// space that ends its run takes the script of the next run's first letter.
TEST_F(WordPartsTest, RunsSplitByScriptAndASpaceLooksOnToTheNextRun) {
  const std::string fonts = "<w:rPr><w:rFonts w:ascii=\"Latin\" w:hAnsi=\"Latin\" w:eastAsia=\"Asian\"/></w:rPr>";
  const auto run = [&](const std::string& text) {
    return "<w:r>" + fonts + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
  };
  const std::string ideographs = "\xE4\xB8\x80\xE4\xBA\x8C";
  const std::string east_asian_layout = "<w:compat><w:useFELayout/><w:balanceSingleByteDoubleByteWidth/></w:compat>";
  using Runs = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    std::string body, settings;
    Runs want;
  } cases[] = {
      {"one run, two scripts", "<w:p>" + run("ab" + ideographs) + "</w:p>", "", {{"ab", "Latin"}, {ideographs, "Asian"}}},
      {"space before an East Asian run", "<w:p>" + run("ab ") + run(ideographs) + "</w:p>", east_asian_layout,
       {{"ab", "Latin"}, {" " + ideographs, "Asian"}}},
      {"across a bookmark", "<w:p>" + run("ab ") + "<w:bookmarkEnd w:id=\"0\"/>" + run(ideographs) + "</w:p>",
       east_asian_layout, {{"ab", "Latin"}, {" " + ideographs, "Asian"}}},
      {"space before a Latin run", "<w:p>" + run("ab ") + run("cd") + "</w:p>", east_asian_layout,
       {{"ab cd", "Latin"}}},
      // Without the East Asian layout a space is always Latin.
      {"plain layout", "<w:p>" + run("ab ") + run(ideographs) + "</w:p>", "", {{"ab ", "Latin"}, {ideographs, "Asian"}}},
  };
  for (const auto& c : cases) {
    WordParts parts = BodyOf(c.body);
    parts.settings = c.settings;
    Opened o(WordPackage(parts));
    Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
    ASSERT_NE(doc, nullptr) << c.name;
    Runs got;
    for (Layout::ElementTreeWalker w(doc->GetBody(), 0); !w.IsEnd(); w.Next()) {
      if (!Layout::IsA(w.Current(), Layout::ElementKind::kSimpleTextRun)) continue;
      const auto* r = static_cast<const Layout::SimpleTextRun*>(w.Current());
      got.emplace_back(r->GetText().ToStdString(), r->GetTextStyleRef()->GetFontFace().ToStdString());
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(WordPartsTest, CellParagraphsOfOneStyleAndLayerReadAlikeAndKeepTheirOwnEdits) {
  // A table style's header row is bold and centred, the rest spaced after:
  // cells of one region have equal paragraph and run styles, each its own
  // handles; a run's own properties and a paragraph's own keep theirs.
  WordParts parts;
  parts.styles =
      "<w:style w:type=\"table\" w:styleId=\"T\"><w:pPr><w:spacing w:after=\"120\"/></w:pPr>"
      "<w:tblStylePr w:type=\"firstRow\"><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:rPr><w:b/></w:rPr>"
      "</w:tblStylePr></w:style>";
  const auto cell = [](const std::string& p_pr, const std::string& r_pr, const std::string& text) {
    return "<w:tc><w:p>" + p_pr + "<w:r>" + r_pr + "<w:t>" + text + "</w:t></w:r></w:p></w:tc>";
  };
  std::string rows = "<w:tr>" + cell("", "", "h1") + cell("", "", "h2") + "</w:tr>";
  for (int y = 0; y < 3; ++y)
    rows += "<w:tr>" + cell("", "", "a" + std::to_string(y)) + cell("", "<w:rPr><w:i/></w:rPr>", "b" + std::to_string(y)) +
            "</w:tr>";
  rows += "<w:tr>" + cell("<w:pPr><w:jc w:val=\"right\"/></w:pPr>", "", "own") + cell("", "", "z") + "</w:tr>";
  parts.body = "<w:tbl><w:tblPr><w:tblStyle w:val=\"T\"/><w:tblLook w:firstRow=\"1\" w:noHBand=\"1\"/></w:tblPr>"
               "<w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>" +
               rows + "</w:tbl><w:p/>";
  Opened o(WordPackage(parts));
  Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
  ASSERT_NE(doc, nullptr);
  std::map<std::string, Layout::SimpleTextRun*> runs;
  for (Layout::ElementTreeWalker w(doc->GetBody(), 0); !w.IsEnd(); w.Next()) {
    if (!Layout::IsA(w.Current(), Layout::ElementKind::kSimpleTextRun)) continue;
    auto* r = static_cast<Layout::SimpleTextRun*>(w.Current());
    runs[r->GetText().ToStdString()] = r;
  }
  ASSERT_EQ(runs.size(), 10u);
  const auto para = [&](const char* text) {
    return static_cast<const Layout::SimpleParagraph*>(runs[text]->GetParent())->GetParagraphStyle();
  };
  const auto style = [&](const char* text) { return runs[text]->GetTextStyleRef().Resolve(); };
  struct Case {
    const char* text;
    bool bold, italic;
    UInt8 justification;
  } cases[] = {{"h1", true, false, 3}, {"h2", true, false, 3}, {"a0", false, false, 0}, {"a2", false, false, 0},
               {"b0", false, true, 0},  {"b1", false, true, 0},  {"own", false, false, 2}, {"z", false, false, 0}};
  const UInt8 body_justification = para("a0")->GetJustification();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(style(c.text)->GetBold(), c.bold);
    EXPECT_EQ(style(c.text)->GetItalic(), c.italic);
    EXPECT_EQ(para(c.text)->GetJustification(), c.justification != 0 ? c.justification : body_justification);
    EXPECT_DOUBLE_EQ(para(c.text)->GetSpaceAfter(), 6);
  }
  EXPECT_NE(body_justification, 3);
  EXPECT_NE(body_justification, 2);
  // Runs and paragraphs of one kind read alike, through handles of their own.
  EXPECT_TRUE(style("a0")->IsIdentical(*style("a1")));
  EXPECT_TRUE(style("b0")->IsIdentical(*style("b2")));
  EXPECT_FALSE(style("a0")->IsIdentical(*style("b0")));
  EXPECT_NE(style("a0"), style("a1"));
  EXPECT_NE(para("a0"), para("a1"));
  style("a0")->SetFontSize(30);
  EXPECT_DOUBLE_EQ(style("a0")->GetFontSize(), 30);
  EXPECT_NE(style("a1")->GetFontSize(), 30);
  EXPECT_NE(style("a2")->GetFontSize(), 30);
}

TEST_F(WordPartsTest, RunContent) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::string options;
  } cases[] = {
      // Hidden text only with "DisplayHiddenText".
      {"hidden", Para("Shown") + Para("Secret", "", "<w:vanish/>"), {"Shown"}, {"Secret"}, "{}"},
      {"hidden shown", Para("Shown") + Para("Secret", "", "<w:vanish/>"), {"Shown", "Secret"}, {},
       "{\"DisplayHiddenText\": true}"},
      // A complex field shows its cached result, not its instruction.
      {"field",
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>AUTHOR</w:instrText></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>Cachedname</w:t></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
       {"Cachedname"}, {"AUTHOR"}, "{}"},
      // Deleted text shows (struck through) only while changes are shown.
      {"deletion", "<w:p><w:r><w:t>Kept </w:t></w:r><w:del><w:r><w:delText>Gone</w:delText></w:r></w:del></w:p>",
       {"Kept", "Gone"}, {}, "{}"},
      {"deletion hidden", "<w:p><w:r><w:t>Kept </w:t></w:r><w:del><w:r><w:delText>Gone</w:delText></w:r></w:del></w:p>",
       {"Kept"}, {"Gone"}, "{\"DisplayChangeTracking\": false}"},
      // A symbol without a font keeps the run's font and its code.
      {"symbol", "<w:p><w:r><w:t>Before</w:t><w:sym w:char=\"0041\"/><w:t>After</w:t></w:r></w:p>", {"BeforeAAfter"},
       {}, "{}"},
      // A Symbol font's character is its Unicode character, so that any
      // substitute font draws it: a bullet and an alpha.
      {"symbol font",
       "<w:p><w:r><w:t xml:space=\"preserve\">Dot </w:t><w:sym w:font=\"Symbol\" w:char=\"F0B7\"/>"
       "<w:t xml:space=\"preserve\"> Alpha </w:t><w:sym w:font=\"Symbol\" w:char=\"61\"/></w:r></w:p>",
       {"Dot \xE2\x80\xA2 Alpha \xCE\xB1"}, {}, "{}"},
      // Text below wrappers deeper than ten levels still shows.
      {"deep wrappers",
       [] {
         std::string open, close;
         for (int i = 0; i < 20; ++i) {
           open += "<w:customXml w:element=\"x\">";
           close += "</w:customXml><w:p/>";
         }
         return open + Para("Deepword") + close;
       }(),
       {"Deepword"}, {}, "{}"},
      // A bookmark before a paragraph changes nothing.
      {"bookmark", "<w:bookmarkStart w:id=\"0\" w:name=\"_GoBack\"/>" + Para("Marked") + "<w:bookmarkEnd w:id=\"0\"/>",
       {"Marked"}, {}, "{}"},
  };
  for (const auto& row : cases) {
    Converted c;
    ConvertBytes(WordPackage(BodyOf(row.body)), c, row.options);
    ASSERT_TRUE(c.result.ok) << row.name << ": " << c.result.error;
    const std::string text = c.AllText();
    for (const std::string& w : row.present) EXPECT_NE(text.find(w), std::string::npos) << row.name << ": " << text;
    for (const std::string& w : row.absent) EXPECT_EQ(text.find(w), std::string::npos) << row.name << ": " << text;
  }
}

TEST_F(WordPartsTest, NestingBeyondTheCapIsSkippedWithAWarning) {
  // Tables in tables past the cap, and run wrappers past it: the document
  // still converts and the warnings say what was left out.
  std::string table = Para("Innermost");
  for (int i = 0; i < 300; ++i) table = "<w:tbl><w:tr><w:tc>" + table + "<w:p/></w:tc></w:tr></w:tbl>";
  std::string runs = "<w:r><w:t>Deeprun</w:t></w:r>";
  for (int i = 0; i < 300; ++i) runs = "<w:hyperlink>" + runs + "</w:hyperlink>";
  Converted c;
  ConvertBytes(WordPackage(BodyOf(Para("Topword") + table + "<w:p>" + runs + "</w:p>")), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_NE(c.Find("Topword"), nullptr);
  EXPECT_FALSE(c.result.warnings.empty());
}

TEST_F(WordPartsTest, FootnotesAndEndnotes) {
  WordParts parts = BodyOf("<w:p><w:r><w:t>Noted</w:t></w:r><w:r><w:footnoteReference w:id=\"2\"/></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"> and ended</w:t></w:r><w:r><w:endnoteReference w:id=\"3\"/></w:r></w:p>");
  parts.footnotes = "<w:footnote w:id=\"2\">" + Para("Footnotetext") + "</w:footnote>";
  parts.endnotes = "<w:endnote w:id=\"3\">" + Para("Endnotetext") + "</w:endnote>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* body = nullptr;
  for (const Word& w : c.words)
    if (w.text.rfind("Noted", 0) == 0) body = &w;
  const Word* note = c.Find("Footnotetext");
  ASSERT_TRUE(body && note) << c.AllText();
  EXPECT_GT(note->y0, body->y1 + 100);
  EXPECT_NE(c.Find("Endnotetext"), nullptr) << c.AllText();
  // Endnotes count in the section's format: Arabic letters stay Arabic
  // letters, not roman numerals.
  WordParts arabic = BodyOf("<w:p><w:r><w:t>Arabicnoted</w:t></w:r><w:r><w:endnoteReference w:id=\"3\"/></w:r></w:p>"
                            "<w:sectPr><w:endnotePr><w:numFmt w:val=\"arabicAlpha\"/></w:endnotePr></w:sectPr>");
  arabic.endnotes = parts.endnotes;
  Opened o(WordPackage(arabic));
  const std::string dump = o.converter.GetFlowDoc()->Dump();
  const std::string letter = Layout::FormatListNumber(1, Layout::ArabicAlpha, StringRef());
  ASSERT_FALSE(letter.empty());
  EXPECT_NE(dump.find(letter), std::string::npos) << dump;
  Converted a;
  ConvertBytes(WordPackage(arabic), a);
  ASSERT_TRUE(a.result.ok) << a.result.error;
  EXPECT_EQ(a.Find("i"), nullptr) << a.AllText();
  EXPECT_NE(a.AllText().find("Endnotetext"), std::string::npos) << a.AllText();
}

TEST_F(WordPartsTest, PackagesWithoutABodyOrWithWrongOptionsFail) {
  WordParts no_body;
  no_body.with_body = false;
  Converted c;
  ConvertBytes(WordPackage(no_body), c);
  EXPECT_FALSE(c.result.ok);
  EXPECT_EQ(c.result.error, "This document is malformed! Can MS Word open it?");
  const char* wrong[] = {"{\"DisplayHiddenText\": 1}", "{\"Password\": 5}", "[1, 2]"};
  for (const char* options : wrong) {
    Converted w;
    ConvertBytes(WordPackage(BodyOf(Para("x"))), w, options);
    EXPECT_FALSE(w.result.ok) << options;
    EXPECT_FALSE(w.result.error.empty()) << options;
  }
}

TEST_F(WordPartsTest, EncryptedPackagesNeedTheirPassword) {
  const struct {
    const char* file;
    const char* options;
    bool ok;
  } cases[] = {
      {"agile-sha1-aes256.docx", "{\"Password\": \"secret\"}", true},
      {"agile-sha1-aes256.docx", "{\"Password\": \"wrong\"}", false},
      {"agile-sha1-aes256.docx", "{}", false},
      {"agile-sha512-aes256.docx", "{\"Password\": \"p\\u00e4ssword\"}", true},
      // The default password of the format opens it without an option.
      {"standard-aes128-default.docx", "{}", true},
  };
  for (const auto& row : cases) {
    const std::string bytes = officetest::ReadFile(officetest::kEncryptedDir + row.file);
    ASSERT_FALSE(bytes.empty()) << row.file;
    Converted c;
    ConvertBytes(bytes, c, row.options);
    EXPECT_EQ(c.result.ok, row.ok) << row.file << " " << row.options << ": " << c.result.error;
    if (!row.ok) {
      EXPECT_FALSE(c.result.error.empty());
    }
  }
  // A spin count near 2^32 fails at once instead of hashing for hours.
  const std::string agile = officetest::ReadFile(officetest::kEncryptedDir + "agile-sha1-aes256.docx");
  b2x_streamreader stream(std::vector<UInt8>(agile.begin(), agile.end()));
  OfficeFileDecryptor::Reader reader(stream);
  const auto read = [&](const char16_t* name) {
    auto s = reader.GetStream(UString(std::u16string(name)));
    const std::vector<UInt8> raw = s->ReadBytes(static_cast<Int32>(s->getLength64()));
    return std::string(raw.begin(), raw.end());
  };
  std::string info = read(u"\\EncryptionInfo");
  const std::string package = read(u"\\EncryptedPackage");
  const size_t at = info.rfind("spinCount=\"");
  ASSERT_NE(at, std::string::npos);
  const size_t end = info.find('"', at + 11);
  info.replace(at, end + 1 - at, "spinCount=\"4294967295\"");
  Converted c;
  ConvertBytes(officetest::CompoundFile({{u"EncryptionInfo", info}, {u"EncryptedPackage", package}}), c,
               "{\"Password\": \"secret\"}");
  EXPECT_FALSE(c.result.ok);
  EXPECT_EQ(c.result.error, "The file is encrypted with incorrect encryption info.");
}

TEST_F(WordPartsTest, ChunkedConversionGivesTheSameTree) {
  // Five sections of 60 paragraphs, about 40 KB of text.
  std::string body;
  for (int s = 0; s < 5; ++s) {
    for (int i = 0; i < 60; ++i)
      body += Para("Section" + std::to_string(s) + " paragraph" + std::to_string(i) +
                   " with enough words to spend the budget of a partial conversion soon");
    if (s < 4) body += "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr></w:p>";
  }
  const std::string bytes = WordPackage(BodyOf(body));
  Opened whole(bytes);
  whole.converter.GetFlowDoc();
  EXPECT_EQ(whole.converter.ConversionState(), 2);
  Opened chunked(bytes);
  chunked.converter.GetPartialFlowDoc();
  EXPECT_EQ(chunked.converter.ConversionState(), 1);
  ASSERT_TRUE(chunked.converter.LastQuitPosition().has_value());
  EXPECT_GT(*chunked.converter.LastQuitPosition(), 0);
  // A second partial call converts nothing more.
  const std::string first_part = Serialized(*chunked.converter.GetRawFlowDoc());
  chunked.converter.GetPartialFlowDoc();
  EXPECT_EQ(Serialized(*chunked.converter.GetRawFlowDoc()), first_part);
  chunked.converter.GetRemainingFlowDoc();
  EXPECT_EQ(chunked.converter.ConversionState(), 2);
  EXPECT_EQ(Serialized(*chunked.converter.GetRawFlowDoc()), Serialized(*whole.converter.GetRawFlowDoc()));
  // Fewer than three sections never stop early.
  Opened small(WordPackage(BodyOf(Para("One") + Para("Two"))));
  small.converter.GetPartialFlowDoc();
  EXPECT_EQ(small.converter.ConversionState(), 2);
}

// A document of several bodies, each ending its section, converts in parts
// to the same tree as at once, the budget running out in any of them.
TEST_F(WordPartsTest, ChunkedConversionOfSeveralBodiesGivesTheSameTree) {
  for (const int paragraphs : {60, 1, 200}) {
    std::string body;
    for (int s = 0; s < 5; ++s) {
      for (int i = 0; i < paragraphs; ++i)
        body += Para("Body" + std::to_string(s) + " paragraph" + std::to_string(i) +
                     " with enough words to spend the budget of a partial conversion soon");
      body += "<w:sectPr><w:pgSz w:w=\"" + std::to_string(11906 + s * 100) + "\" w:h=\"16838\"/></w:sectPr>";
      if (s < 4) body += "</w:body><w:body>";
    }
    const std::string bytes = WordPackage(BodyOf(body));
    Opened whole(bytes);
    whole.converter.GetFlowDoc();
    EXPECT_EQ(whole.converter.ConversionState(), 2) << paragraphs;
    Opened chunked(bytes);
    chunked.converter.GetPartialFlowDoc();
    chunked.converter.GetRemainingFlowDoc();
    EXPECT_EQ(chunked.converter.ConversionState(), 2) << paragraphs;
    EXPECT_EQ(Serialized(*chunked.converter.GetRawFlowDoc()), Serialized(*whole.converter.GetRawFlowDoc())) << paragraphs;
  }
}

TEST_F(WordPartsTest, ChunkedConversionKeepsDrawingsMathAndControls) {
  const std::string box =
      "<w:r><w:drawing><wp:anchor xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
      "behindDoc=\"0\" relativeHeight=\"1\"><wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset>"
      "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"914400\" cy=\"457200\"/><wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"1\" name=\"b\"/>"
      "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData uri=\"s\">"
      "<wps:wsp xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:spPr>"
      "<a:prstGeom prst=\"rect\"/><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></wps:spPr><wps:txbx>"
      "<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp>"
      "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  const std::string math = "<m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><m:f>"
                           "<m:num><m:r><m:t>1</m:t></m:r></m:num><m:den><m:r><m:t>x</m:t></m:r></m:den></m:f></m:oMath>";
  const std::string control = "<w:sdt><w:sdtPr><w:text/></w:sdtPr><w:sdtContent><w:r><w:t>controlled</w:t></w:r>"
                              "</w:sdtContent></w:sdt>";
  std::string body;
  for (int s = 0; s < 4; ++s) {
    for (int i = 0; i < 100; ++i)
      body += "<w:p><w:r><w:t>Section" + std::to_string(s) + " paragraph" + std::to_string(i) +
              " with words to spend the budget of a partial conversion </w:t></w:r>" + (i % 10 == 0 ? box : "") +
              (i % 7 == 0 ? math : "") + (i % 9 == 0 ? control : "") + "</w:p>";
    if (s < 3) body += "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr></w:p>";
  }
  const std::string bytes = WordPackage(BodyOf(body));
  Opened whole(bytes);
  whole.converter.GetFlowDoc();
  Opened chunked(bytes);
  chunked.converter.GetPartialFlowDoc();
  EXPECT_EQ(chunked.converter.ConversionState(), 1);
  chunked.converter.GetRemainingFlowDoc();
  EXPECT_EQ(Serialized(*chunked.converter.GetRawFlowDoc()), Serialized(*whole.converter.GetRawFlowDoc()));
}

TEST_F(WordPartsTest, AlternativeFormatChunksOfHtmlOnly) {
  WordParts parts = BodyOf(Para("Beforechunk") + "<w:altChunk r:id=\"rHtml\"/><w:altChunk r:id=\"rRtf\"/>" +
                           Para("Afterchunk"));
  parts.extras.push_back({"rHtml", "/word/chunk.html", "text/html",
                          "<html><body><p>Chunkparagraph <b>boldchunk</b></p><img src=\"http://127.0.0.1:9/x.png\">"
                          "</body></html>"});
  parts.extras.push_back({"rRtf", "/word/chunk.rtf", "application/rtf", "{\\rtf1 Rtfgarbage}"});
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  for (const char* w : {"Beforechunk", "Chunkparagraph", "boldchunk", "Afterchunk"})
    EXPECT_NE(text.find(w), std::string::npos) << w << ": " << text;
  EXPECT_EQ(text.find("Rtfgarbage"), std::string::npos) << text;
  EXPECT_EQ(text.find("rtf1"), std::string::npos) << text;
  EXPECT_TRUE(HasWarning(c.result, "application/rtf")) << AllWarnings(c.result);
  EXPECT_LT(c.Find("Beforechunk")->y1, c.Find("Chunkparagraph")->y0);
  EXPECT_LT(c.Find("Chunkparagraph")->y1, c.Find("Afterchunk")->y0);
}

TEST_F(WordPartsTest, TheConversionByFileTypeFindsTheWordConverter) {
  const std::string bytes = WordPackage(BodyOf(Para("Registered")));
  std::unique_ptr<Layout::iFlowDocumentProvider> provider =
      PDF::Office2PDFNative::CreateProvider(PDF::OfficeFileType::eDocx, officetest::StreamOf(bytes), "{}");
  ASSERT_NE(provider, nullptr);
  Layout::SimpleFlowDocument* doc = provider->GetInitialFlowDoc();
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(provider->IsComplete());
  EXPECT_NE(doc->Dump().find("Registered"), std::string::npos);
}

TEST_F(WordPartsTest, TheBlankDocument) {
  DocxFile blank;
  XML::ParserBranchBase* styles = blank.GetPartRoot(DocxFile::eStyles);
  ASSERT_NE(styles, nullptr);
  std::vector<std::string> ids;
  for (XML::ParserBranchBase* c : styles->GetChildren())
    if (const auto* s = dynamic_cast<const w::CT::Style*>(c)) ids.push_back(s->m_styleId.Get().ToStdString());
  EXPECT_EQ(ids, (std::vector<std::string>{"Normal", "DefaultParagraphFont", "TableNormal", "NoList"}));
  EXPECT_NE(blank.GetPartRoot(DocxFile::eSettings), nullptr);
  EXPECT_NE(blank.GetPartRoot(DocxFile::eFontTable), nullptr);
  EXPECT_FALSE(blank.IsWriteProtected());
  // Converted, it is one Letter page; its defaults are 12-point Calibri
  // with 8 points after.
  PDF::PDFDoc doc;
  const std::string& bytes = BlankDocumentPackage();
  const OfficeToPDFResult r = ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.pages, 1);
  Opened o(bytes);
  Layout::iParagraphStyle* base = o.converter.GetRawFlowDoc()->GetDefaultParagraphStyle();
  EXPECT_EQ(base->GetFontFace().ToStdString(), "Calibri");
  EXPECT_DOUBLE_EQ(base->GetFontSize(), 12);
  EXPECT_DOUBLE_EQ(base->GetSpaceAfter(), 8);
}

TEST(WordBorderWidth, SizesClampIn64Bits) {
  const struct {
    const char* sz;
    Int32 width;  // 1/40 point
  } cases[] = {{"1", 10}, {"4", 20}, {"96", 480}, {"200", 480}, {"4294967295", 480}, {"858993460", 480}, {"0", 0}};
  for (const auto& row : cases) {
    wordkit::Part part(wordkit::WordXml("tcBorders", std::string("<w:top w:val=\"single\" w:sz=\"") + row.sz + "\"/>"));
    EXPECT_EQ(ReadWordBorder(part.Find("top"), nullptr).width, row.width) << row.sz;
  }
  // Art borders give their band's width in points, 1 to 31, and are no
  // unknown style: a line of their colour stands for the pictures.
  const struct {
    const char* val;
    const char* sz;
    Int32 width;
  } art[] = {{"apples", "20", 800}, {"triangles", "1", 40}, {"apples", "40", 1240}, {"apples", "0", 0},
             {"wave", "20", 100}, {"threeDEmboss", "8", 40}};
  for (const auto& row : art) {
    wordkit::Part part(wordkit::WordXml("pgBorders", std::string("<w:top w:val=\"") + row.val + "\" w:sz=\"" + row.sz +
                                                         "\" w:color=\"00FF00\"/>"));
    Warnings warnings;
    const WordBorderEntry entry = ReadWordBorder(part.Find("top"), &warnings);
    EXPECT_EQ(entry.width, row.width) << row.val << " " << row.sz;
    EXPECT_EQ(entry.color, 0xFF00FF00u) << row.val;
    if (std::string(row.val) == "apples") {
      EXPECT_EQ(entry.style, static_cast<Int32>(Layout::Single));
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    }
  }
}

TEST_F(WordPartsTest, GridCountsFromTheFileAreClamped) {
  // A huge span and huge skips neither allocate nor loop for long.
  const std::string body =
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"2147483647\"/></w:tcPr>" + Para("Spanned") + "</w:tc></w:tr>"
      "<w:tr><w:trPr><w:gridBefore w:val=\"2000000000\"/><w:gridAfter w:val=\"2000000000\"/></w:trPr>"
      "<w:tc>" + Para("Pushed") + "</w:tc></w:tr>"
      "<w:tr><w:tc>" + Para("Cellone") + "</w:tc><w:tc>" + Para("Celltwo") + "</w:tc></w:tr></w:tbl>";
  Converted c;
  ConvertBytes(WordPackage(BodyOf(body)), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  for (const char* w : {"Spanned", "Cellone", "Celltwo"}) EXPECT_NE(c.Find(w), nullptr) << w << ": " << c.AllText();
}

TEST_F(WordPartsTest, CommentsShowOnlyWhenAskedFor) {
  WordParts parts = BodyOf("<w:p><w:commentRangeStart w:id=\"7\"/><w:r><w:t>Commented</w:t></w:r>"
                           "<w:commentRangeEnd w:id=\"7\"/><w:r><w:commentReference w:id=\"7\"/></w:r></w:p>");
  parts.comments = "<w:comment w:id=\"7\" w:author=\"Reviewer\">" + Para("Remarktext") + "</w:comment>";
  const std::string bytes = WordPackage(parts);
  for (const char* options : {"{}", "{\"DisplayComments\": 0}", "{\"DisplayComments\": 1}"}) {
    Converted c;
    ConvertBytes(bytes, c, options);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    EXPECT_NE(c.Find("Commented"), nullptr) << options;
    // Shown or not, a comment prints nothing into the page's text: a shown
    // one is an annotation of the page (WordCommentsTest).
    EXPECT_EQ(c.Find("Remarktext"), nullptr) << options << ": " << c.AllText();
    EXPECT_EQ(c.Find("Reviewer:"), nullptr) << options << ": " << c.AllText();
  }
}

TEST_F(WordPartsTest, EmbeddedFontKeys) {
  const struct {
    const char* key;
    bool valid;
  } keys[] = {
      {"{00112233-4455-6677-8899-AABBCCDDEEFF}", true},
      {"{00112233-4455-6677-8899-aabbccddeeff}", true},
      {"", false},
      {"00112233-4455-6677-8899-AABBCCDDEEFF", false},
      {"{00112233-4455-6677-8899-AABBCCDDEEF}", false},
      {"{00112233-4455-6677-8899-AABBCCDDEEFG}", false},
      {"{0011223344556677-8899-AABBCCDDEEFF}}", false},
  };
  for (const auto& row : keys) {
    EXPECT_EQ(IsValidFontKey(StringRef(row.key)), row.valid) << row.key;
    std::vector<UInt8> bytes(40, 0);
    EXPECT_EQ(DeobfuscateFont(bytes, StringRef(row.key)), row.valid) << row.key;
    if (row.valid) {
      // The key's bytes from last to first, twice over.
      EXPECT_EQ(bytes[0], 0xFF);
      EXPECT_EQ(bytes[15], 0x00);
      EXPECT_EQ(bytes[16], 0xFF);
      EXPECT_EQ(bytes[32], 0x00);
    } else {
      EXPECT_EQ(bytes, std::vector<UInt8>(40, 0));
    }
  }
  // A font entry with a bad key is reported, and the text still converts.
  WordParts parts = BodyOf(Para("Fontless"));
  parts.font_table = "<w:font w:name=\"Odd\"><w:embedRegular r:id=\"rId1\" w:fontKey=\"nokey\"/></w:font>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_TRUE(HasWarning(c.result, "no valid font key")) << AllWarnings(c.result);
}

// A table border that names a theme colour takes it from the document's own
// theme, not from its w:color fallback.
// A thick border over a row takes room of its own: the text stands under
// it, not under its paint. The table's top (12 pt, from the table) and the
// border between the rows (12 pt, a cell's bottom) push the text of the
// row below them down; the cell without a thick border of its own in that
// row moves with it, so the row keeps one baseline.
TEST(WordTableBorders, ThickBordersOverARowKeepTheTextClearOfThem) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const auto cell = [](const std::string& text, const std::string& borders) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/>" +
           (borders.empty() ? std::string() : "<w:tcBorders>" + borders + "</w:tcBorders>") + "</w:tcPr>" + Para(text) +
           "</w:tc>";
  };
  const std::string thin = "<w:left w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
                           "<w:bottom w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
                           "<w:right w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
                           "<w:insideH w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"
                           "<w:insideV w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>";
  const std::string thick_bottom = "<w:bottom w:val=\"single\" w:sz=\"96\" w:color=\"000000\"/>";
  const auto table = [&](const std::string& top) {
    return "<w:tbl><w:tblPr><w:tblW w:w=\"6000\" w:type=\"dxa\"/><w:tblBorders>" + top + thin +
           "</w:tblBorders><w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
           "<w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>" +
           cell("Upper", thick_bottom) + cell("Beside", "") + "</w:tr><w:tr>" + cell("Lower", "") + cell("Next", "") +
           "</w:tr></w:tbl>";
  };
  WordParts parts = BodyOf(Para("Before") + table("<w:top w:val=\"single\" w:sz=\"96\" w:color=\"000000\"/>") +
                           Para("Between") + table("<w:top w:val=\"single\" w:sz=\"4\" w:color=\"000000\"/>"));
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "thick-borders");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  const auto dark = [&](double x, double y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
    const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return p[0] < 80 && p[1] < 80 && p[2] < 80;
  };
  // The lowest painted pixel over a word, in a column just right of it and
  // clear of its letters, within 20 pt above its top.
  const auto paint_above = [&](const Word& w) {
    const double x = w.x1 + 6;
    double lowest = -1;
    for (int y = static_cast<int>(w.y0) - 20; y < w.y1; ++y)
      if (dark(x, y)) lowest = y;
    return lowest;
  };
  std::vector<const Word*> upper, lower, beside;
  for (const Word& w : c.words) {
    if (w.text == "Upper") upper.push_back(&w);
    if (w.text == "Lower") lower.push_back(&w);
    if (w.text == "Beside") beside.push_back(&w);
  }
  ASSERT_EQ(upper.size(), 2u) << c.AllText();
  ASSERT_EQ(lower.size(), 2u) << c.AllText();
  ASSERT_EQ(beside.size(), 2u) << c.AllText();
  for (const Word* w : {upper[0], lower[0], lower[1]}) {
    const double paint = paint_above(*w);
    EXPECT_GT(paint, w->y0 - 20) << w->text << ": a thick border is drawn over it";
    // The pixel row ends at paint + 1.
    EXPECT_LE(paint + 1, w->y0 + 0.5) << w->text << " at " << w->y0 << ": the border covers its text";
  }
  EXPECT_NEAR(upper[0]->y0, beside[0]->y0, 0.5);
  // 12 pt over the first table's first row rather than half a point.
  EXPECT_NEAR((upper[0]->y0 - c.Find("Before")->y0) - (upper[1]->y0 - c.Find("Between")->y0), 11.5, 1.0);
  // Under the border between the rows, as under the table's top, a row
  // is its line and the 12 pt apart.
  EXPECT_NEAR(lower[0]->y0 - upper[0]->y0, lower[1]->y0 - upper[1]->y0, 0.5);
  EXPECT_GT(lower[0]->y0 - upper[0]->y0, (upper[0]->y1 - upper[0]->y0) + 11.5);
}

// Cell spacing: the table's border runs round the outside, and each cell
// draws its own border box, inset by the spacing from the frame and from
// its neighbours; the text keeps inside its cell's box.
TEST(WordTableBorders, SpacedCellsDrawTheirOwnBoxesInsideTheFrame) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const auto side = [](const char* name, int size, const char* colour) {
    return std::string("<w:") + name + " w:val=\"single\" w:sz=\"" + std::to_string(size) + "\" w:color=\"" + colour + "\"/>";
  };
  const std::string green = side("top", 36, "00A000") + side("left", 36, "00A000") + side("bottom", 36, "00A000") +
                            side("right", 36, "00A000");
  const auto cell = [](const std::string& text, const std::string& borders) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/>" +
           (borders.empty() ? std::string() : "<w:tcBorders>" + borders + "</w:tcBorders>") + "</w:tcPr>" + Para(text) +
           "</w:tc>";
  };
  const std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/><w:tblCellSpacing w:w=\"144\" w:type=\"dxa\"/><w:tblBorders>" +
      side("top", 24, "FF0000") + side("left", 24, "FF0000") + side("bottom", 24, "FF0000") + side("right", 24, "FF0000") +
      side("insideH", 12, "0000FF") + side("insideV", 12, "0000FF") +
      "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"108\" w:type=\"dxa\"/>"
      "<w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/>"
      "<w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr>" +
      cell("Northwest", "") + cell("Northeast", "") + "</w:tr><w:tr>" + cell("Southwest", "") + cell("Southeast", green) +
      "</w:tr></w:tbl>";
  Converted c;
  ConvertBytes(WordPackage(BodyOf(Para("Before") + table + Para("After"))), c, "{}", "spaced-cells");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 144 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // 'r', 'b', 'g' for the three border colours, '.' for paper or text.
  const auto kind = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) return '.';
    const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    if (p[0] > 200 && p[1] < 90 && p[2] < 90) return 'r';
    if (p[2] > 200 && p[0] < 90 && p[1] < 90) return 'b';
    if (p[1] > 120 && p[0] < 90 && p[2] < 90) return 'g';
    return '.';
  };
  // The colours met along a line, each run of one colour once.
  const auto along = [&](int x0, int y0, int dx, int dy, int steps) {
    std::string seen;
    for (int i = 0; i < steps; ++i) {
      const char k = kind(x0 + i * dx, y0 + i * dy);
      if (seen.empty() || seen.back() != k) seen += k;
    }
    return seen;
  };
  const Word* nw = c.Find("Northwest");
  const Word* ne = c.Find("Northeast");
  const Word* sw = c.Find("Southwest");
  const Word* se = c.Find("Southeast");
  const Word* before = c.Find("Before");
  ASSERT_TRUE(nw && ne && sw && se && before) << c.AllText();
  const int scale = 2;  // pixels per point
  // Across the first row, under its text: frame, gap, box, box, gap, box,
  // box, gap, frame.
  const int row0 = static_cast<int>((nw->y0 + nw->y1) / 2 * scale);
  EXPECT_EQ(along(0, row0, 1, 0, static_cast<int>(image.width)), ".r.b.b.b.b.r.");
  // Down the first column, clear of its text, and down the second through
  // the green box.
  const int col0 = static_cast<int>((nw->x1 + 10) * scale), col1 = static_cast<int>((se->x1 + 10) * scale);
  const int top = static_cast<int>(before->y1 * scale), height = static_cast<int>((sw->y1 + 60 - before->y1) * scale);
  EXPECT_EQ(along(col0, top, 0, 1, height), ".r.b.b.b.b.r.");
  EXPECT_EQ(along(col1, top, 0, 1, height), ".r.b.b.g.g.r.");
  // The frame's sides run on through the spacing between the rows.
  int frame_x = -1;
  for (int x = 0; x < row0 && frame_x < 0; ++x)
    if (kind(x, row0) == 'r') frame_x = x + 1;
  ASSERT_GE(frame_x, 0);
  EXPECT_EQ(along(frame_x, row0, 0, 1, static_cast<int>((sw->y1 - nw->y0) * scale)), "r");
  // The text stands inside its box: the box's left line, then the padding.
  int box_x = -1;
  for (int x = frame_x; x < static_cast<int>(nw->x0 * scale) && box_x < 0; ++x)
    if (kind(x, row0) == 'b') box_x = x;
  ASSERT_GE(box_x, 0) << "no cell box left of the text";
  EXPECT_GT(nw->x0 * scale - box_x, 5 * scale) << "padding inside the box";
  // Under the thick green top the text keeps clear of it.
  int green_bottom = -1;
  for (int y = static_cast<int>(se->y0 * scale) - 30; y < static_cast<int>(se->y1 * scale); ++y)
    if (kind(col1, y) == 'g') green_bottom = y;
  ASSERT_GE(green_bottom, 0);
  EXPECT_LE(green_bottom + 1, se->y0 * scale + 1) << "the green border covers the text";
}

// The table's own fill lies under its cells: cells without a fill of their
// own, or with a clear one, show it; a cell's fill (direct or from the table
// style) covers it; a row's exceptions can change it.
TEST(WordTableShading, TableFillLiesUnderTheCellsOwn) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const auto cell = [](const std::string& text, const std::string& shd) {
    return "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/>" + shd + "</w:tcPr>" + Para(text) + "</w:tc>";
  };
  const std::string styles =
      "<w:style w:type=\"table\" w:styleId=\"Striped\"><w:name w:val=\"Striped\"/><w:tblPr>"
      "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"808080\"/></w:tblPr>"
      "<w:tblStylePr w:type=\"firstRow\"><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"00C000\"/></w:tcPr>"
      "</w:tblStylePr></w:style>";
  const std::string grid = "<w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
  // The first table's own fill (yellow) replaces its style's grey; its first
  // row is green from the style's conditional fill.
  const std::string first =
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"Striped\"/><w:tblW w:w=\"9000\" w:type=\"dxa\"/>"
      "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FFFF00\"/><w:tblLook w:firstRow=\"1\" w:noHBand=\"1\"/></w:tblPr>" +
      grid + "<w:tr>" + cell("Head", "") + cell("Head", "") + cell("Head", "") + "</w:tr><w:tr>" + cell("Plain", "") +
      cell("Blue", "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"0000FF\"/>") +
      cell("Clear", "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"auto\"/>") +
      "</w:tr><w:tr><w:tblPrEx><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FF0000\"/></w:tblPrEx>" +
      cell("Excepted", "") + cell("Excepted", "") + cell("Excepted", "") + "</w:tr></w:tbl>";
  // The second takes its style's grey, having none of its own.
  const std::string second = "<w:tbl><w:tblPr><w:tblStyle w:val=\"Striped\"/><w:tblW w:w=\"9000\" w:type=\"dxa\"/>"
                             "<w:tblLook w:firstRow=\"0\"/></w:tblPr>" +
                             grid + "<w:tr>" + cell("Styled", "") + cell("Styled", "") + cell("Styled", "") + "</w:tr></w:tbl>";
  Converted c;
  WordParts parts = BodyOf(first + Para("Between") + second);
  parts.styles = styles;
  ConvertBytes(WordPackage(parts), c, "{}", "table-shading");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // The colour right of a word, inside its cell.
  const auto fill_after = [&](const char* word) -> std::string {
    const Word* w = c.Find(word);
    if (w == nullptr) return std::string("no ") + word;
    const uint8_t* p = image.At(static_cast<uint32_t>(w->x1 + 20), static_cast<uint32_t>((w->y0 + w->y1) / 2));
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", p[0] & 0xC0, p[1] & 0xC0, p[2] & 0xC0);
    return buffer;
  };
  EXPECT_EQ(fill_after("Head"), "00C000");
  EXPECT_EQ(fill_after("Plain"), "C0C000");
  EXPECT_EQ(fill_after("Blue"), "0000C0");
  EXPECT_EQ(fill_after("Clear"), "C0C000");
  EXPECT_EQ(fill_after("Excepted"), "C00000");
  EXPECT_EQ(fill_after("Styled"), "808080");
  EXPECT_EQ(fill_after("Between"), "C0C0C0") << "paper between the tables";
}

// With cell spacing the table's own fill shows in the gaps between its
// cells, round them inside the frame, and nowhere outside it; a spaced
// table without a fill of its own leaves the gaps as paper.
TEST(WordTableShading, TableFillShowsBetweenSpacedCells) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  // A second, empty paragraph gives each cell a line without text to scan.
  const auto cell = [](const std::string& text, const char* fill) {
    return std::string("<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/>") +
           (fill != nullptr ? std::string("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"") + fill + "\"/>" : "") +
           "</w:tcPr>" + Para(text) + "<w:p/></w:tc>";
  };
  const auto table = [&](const char* table_fill, const std::string& prefix) {
    return std::string("<w:tbl><w:tblPr><w:tblW w:w=\"8000\" w:type=\"dxa\"/>"
                       "<w:tblCellSpacing w:w=\"144\" w:type=\"dxa\"/>") +
           (table_fill != nullptr ? std::string("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"") + table_fill + "\"/>" : "") +
           "<w:tblLayout w:type=\"fixed\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/><w:gridCol w:w=\"4000\"/>"
           "</w:tblGrid><w:tr>" +
           cell(prefix + "west", "0000FF") + cell(prefix + "east", "FF0000") + "</w:tr><w:tr>" +
           cell(prefix + "south", "00A000") + cell(prefix + "plain", nullptr) + "</w:tr></w:tbl>";
  };
  Converted c;
  ConvertBytes(WordPackage(BodyOf(Para("Before") + table("FFFF00", "Filled") + Para("Between") +
                                  table(nullptr, "Bare") + Para("After"))),
               c, "{}", "spaced-table-fill");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 144 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // 'y', 'b', 'r', 'g' for the fills, '.' for paper, '?' for anything else.
  const auto kind = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) return '.';
    const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    if (p[0] > 200 && p[1] > 200 && p[2] > 200) return '.';
    if (p[0] > 200 && p[1] > 200 && p[2] < 90) return 'y';
    if (p[2] > 200 && p[0] < 90 && p[1] < 90) return 'b';
    if (p[0] > 200 && p[1] < 90 && p[2] < 90) return 'r';
    if (p[1] > 120 && p[0] < 90 && p[2] < 90) return 'g';
    return '?';
  };
  const auto along = [&](int x0, int y0, int dx, int dy, int steps) {
    std::string seen;
    for (int i = 0; i < steps; ++i) {
      const char k = kind(x0 + i * dx, y0 + i * dy);
      if (seen.empty() || seen.back() != k) seen += k;
    }
    return seen;
  };
  const int scale = 2;  // pixels per point
  const Word* fw = c.Find("Filledwest");
  const Word* fs = c.Find("Filledsouth");
  const Word* bw = c.Find("Barewest");
  const Word* before = c.Find("Before");
  const Word* between = c.Find("Between");
  ASSERT_TRUE(fw && fs && bw && before && between) << c.AllText();
  // Across the first row, on its empty line: paper, the gap, blue, the gap
  // between the cells, red, the gap, paper.
  const int line = static_cast<int>((fw->y1 + 7) * scale);
  EXPECT_EQ(along(0, line, 1, 0, static_cast<int>(image.width)), ".ybyry.");
  // Down the first column, clear of the text: the gaps above, between and
  // below the rows are the table's, the paragraphs about it paper.
  const int column = static_cast<int>((fw->x1 + 10) * scale);
  const int top = static_cast<int>(before->y1 * scale) + 1, bottom = static_cast<int>(between->y1 * scale);
  EXPECT_EQ(along(column, top, 0, 1, bottom - top), ".ybygy.");
  // The bare table: its cells are filled, the gaps between them are paper.
  const int bare_line = static_cast<int>((bw->y1 + 7) * scale);
  EXPECT_EQ(along(0, bare_line, 1, 0, static_cast<int>(image.width)), ".b.r.");
}

// A table style's row properties hold for every row, and a row's own
// override them: rows 72 pt high from the style, one of 36 pt by its own.
TEST_F(WordPartsTest, TableStyleRowPropertiesApplyUnderTheRowsOwn) {
  const auto row = [](const std::string& text, const std::string& own) {
    return "<w:tr>" + (own.empty() ? std::string() : "<w:trPr>" + own + "</w:trPr>") +
           "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + Para(text) + "</w:tc></w:tr>";
  };
  WordParts parts = BodyOf("<w:tbl><w:tblPr><w:tblStyle w:val=\"Tall\"/><w:tblW w:w=\"4000\" w:type=\"dxa\"/></w:tblPr>"
                           "<w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>" +
                           row("Rowone", "") + row("Rowtwo", "<w:trHeight w:val=\"720\" w:hRule=\"exact\"/>") +
                           row("Rowthree", "<w:cantSplit/>") + row("Rowfour", "") + "</w:tbl>");
  parts.styles = "<w:style w:type=\"table\" w:styleId=\"Tall\"><w:name w:val=\"Tall\"/><w:trPr>"
                 "<w:trHeight w:val=\"1440\" w:hRule=\"exact\"/></w:trPr></w:style>";
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* one = c.Find("Rowone");
  const Word* two = c.Find("Rowtwo");
  const Word* three = c.Find("Rowthree");
  const Word* four = c.Find("Rowfour");
  ASSERT_TRUE(one && two && three && four) << c.AllText();
  EXPECT_NEAR(two->y0 - one->y0, 72, 1);
  EXPECT_NEAR(three->y0 - two->y0, 36, 1);
  EXPECT_NEAR(four->y0 - three->y0, 72, 1) << "a row's other properties keep the style's height";
}

// A table style's bands are as many rows as it says, at most 3: 2 gives
// two shaded rows, two plain, and so on; 9 counts as 3.
TEST(WordTableShading, BandsSpanTheStylesRowCount) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const auto style = [](const char* id, int rows) {
    return std::string("<w:style w:type=\"table\" w:styleId=\"") + id + "\"><w:name w:val=\"" + id +
           "\"/><w:tblPr><w:tblStyleRowBandSize w:val=\"" + std::to_string(rows) +
           "\"/></w:tblPr><w:tblStylePr w:type=\"band1Horz\"><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" "
           "w:fill=\"0000FF\"/></w:tcPr></w:tblStylePr></w:style>";
  };
  const auto table = [](const char* id, const std::string& prefix, int rows) {
    std::string t = std::string("<w:tbl><w:tblPr><w:tblStyle w:val=\"") + id +
                    "\"/><w:tblW w:w=\"4000\" w:type=\"dxa\"/><w:tblLook w:firstRow=\"0\" w:noHBand=\"0\"/></w:tblPr>"
                    "<w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid>";
    for (int r = 0; r < rows; ++r)
      t += "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + Para(prefix + std::to_string(r)) +
           "</w:tc></w:tr>";
    return t + "</w:tbl>";
  };
  WordParts parts = BodyOf(table("Two", "Twoband", 5) + Para("Between") + table("Nine", "Nineband", 6));
  parts.styles = style("Two", 2) + style("Nine", 9);
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "band-sizes");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // 'b' where the cell right of a word is blue, '.' where it is not.
  const auto bands = [&](const std::string& prefix, int rows) {
    std::string seen;
    for (int r = 0; r < rows; ++r) {
      const Word* w = c.Find(prefix + std::to_string(r));
      if (w == nullptr) return "no " + prefix + std::to_string(r);
      const uint8_t* p = image.At(static_cast<uint32_t>(w->x1 + 20), static_cast<uint32_t>((w->y0 + w->y1) / 2));
      seen += p[2] > 200 && p[0] < 90 && p[1] < 90 ? 'b' : '.';
    }
    return seen;
  };
  EXPECT_EQ(bands("Twoband", 5), "bb..b");
  EXPECT_EQ(bands("Nineband", 6), "bbb...");
}

// Text effects: a solid fill colours the glyphs (over w:color), a gradient
// shades them along its direction, smoothly within each letter, and they
// stay text; an outline over no fill and the legacy outline leave them hollow.
TEST(WordTextEffects, FillsAndOutlinesOfText) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string w14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  const auto run = [&](const std::string& text, const std::string& effects) {
    return "<w:p><w:r><w:rPr><w:color w:val=\"000000\"/><w:sz w:val=\"144\"/>" + effects + "</w:rPr><w:t>" + text +
           "</w:t></w:r></w:p>";
  };
  // Two paragraphs' runs as one paragraph, a space between them.
  const auto with = [](const std::string& first, const std::string& second) {
    const size_t open = std::string("<w:p>").size(), close = std::string("</w:p>").size();
    return first.substr(0, first.size() - close) + "<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>" +
           second.substr(open, second.size() - open - close) + "</w:p>";
  };
  const std::string along_the_line = "<w14:textFill" + w14 + "><w14:gradFill><w14:gsLst><w14:gs w14:pos=\"0\">"
                                     "<w14:srgbClr w14:val=\"0000FF\"/></w14:gs><w14:gs w14:pos=\"100000\">"
                                     "<w14:srgbClr w14:val=\"00FF00\"/></w14:gs></w14:gsLst>"
                                     "<w14:lin w14:ang=\"0\" w14:scaled=\"0\"/></w14:gradFill></w14:textFill>";
  WordParts parts = BodyOf(
      run("Hill", "<w14:textFill" + w14 + "><w14:solidFill><w14:srgbClr w14:val=\"FF0000\"/></w14:solidFill></w14:textFill>") +
      with(run("Mill", along_the_line),
           run("Fill", "<w14:textFill" + w14 + "><w14:gradFill><w14:gsLst><w14:gs w14:pos=\"0\"><w14:srgbClr w14:val=\"0000FF\"/>"
                       "</w14:gs><w14:gs w14:pos=\"100000\"><w14:srgbClr w14:val=\"00FF00\"/></w14:gs></w14:gsLst>"
                       "<w14:lin w14:ang=\"5400000\" w14:scaled=\"0\"/></w14:gradFill></w14:textFill>")) +

      run("Till", "<w14:textOutline" + w14 + " w14:w=\"6350\"><w14:solidFill><w14:srgbClr w14:val=\"0000FF\"/>"
                  "</w14:solidFill></w14:textOutline><w14:textFill" + w14 + "><w14:noFill/></w14:textFill>") +
      run("Hull", "<w:outline/>") + run("Dull", "") + run("Don\xE2\x80\x99t", along_the_line));
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "text-effects");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  struct Seen {
    int longest = 0;     // the longest run of painted pixels across the word
    uint32_t inked = 0;  // the colour most painted, roughly
  };
  // Across the middle rows of the word's letters ("ll" stems and the like).
  // `from` and `to` pick a share of the word's width.
  const auto scan = [&](const char* text, double from = 0, double to = 1, double at = 0.55) {
    Seen seen;
    const Word* w = c.Find(text);
    EXPECT_NE(w, nullptr) << text << " in " << c.AllText();
    if (w == nullptr) return seen;
    std::map<uint32_t, int> colours;
    const double mid = w->y0 + at * (w->y1 - w->y0);
    const int x0 = static_cast<int>(w->x0 + from * (w->x1 - w->x0)), x1 = static_cast<int>(w->x0 + to * (w->x1 - w->x0));
    for (int y = static_cast<int>(mid) - 3; y <= static_cast<int>(mid) + 3; ++y) {
      int length = 0;
      for (int x = x0; x <= x1 && x < static_cast<int>(image.width); ++x) {
        const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        const bool painted = p[0] < 160 || p[1] < 160 || p[2] < 160;
        length = painted ? length + 1 : 0;
        seen.longest = std::max(seen.longest, length);
        if (painted) ++colours[(uint32_t(p[0] / 32) << 16) | (uint32_t(p[1] / 32) << 8) | uint32_t(p[2] / 32)];
      }
    }
    int best = 0;
    for (const auto& [colour, count] : colours)
      if (count > best) best = count, seen.inked = colour;
    return seen;
  };
  const Seen hill = scan("Hill"), mill = scan("Mill"), till = scan("Till"), hull = scan("Hull"), dull = scan("Dull");
  EXPECT_EQ(hill.inked, 0x070000u) << std::hex << hill.inked << ": red glyphs";
  // Blue to green from left to right: the "M" blue, the last "l" green, and
  // the M's right stem greener than its left: a shading, not a colour a letter.
  (void)mill;
  const Seen mill_left = scan("Mill", 0, 0.35), mill_right = scan("Mill", 0.8, 1);
  const auto green = [](uint32_t inked) { return static_cast<int>((inked >> 8) & 0xFF); };
  const auto blue = [](uint32_t inked) { return static_cast<int>(inked & 0xFF); };
  EXPECT_GE(blue(mill_left.inked) - green(mill_left.inked), 2) << std::hex << mill_left.inked << ": the start blue";
  EXPECT_GE(green(mill_right.inked) - blue(mill_right.inked), 2) << std::hex << mill_right.inked << ": the end green";
  const Seen m_left = scan("Mill", 0, 0.08), m_right = scan("Mill", 0.24, 0.32);
  EXPECT_GT(green(m_right.inked), green(m_left.inked)) << std::hex << m_left.inked << " " << m_right.inked;
  // Top to bottom, across the line: blue above, green below.
  const Seen fill_top = scan("Fill", 0, 1, 0.3), fill_bottom = scan("Fill", 0, 1, 0.7);
  EXPECT_GT(blue(fill_top.inked), green(fill_top.inked)) << std::hex << fill_top.inked;
  EXPECT_GT(green(fill_bottom.inked), blue(fill_bottom.inked)) << std::hex << fill_bottom.inked;
  // A curly apostrophe joins nothing: the word still runs blue to green.
  const Seen dont_left = scan("Don\xE2\x80\x99t", 0, 0.3), dont_right = scan("Don\xE2\x80\x99t", 0.8, 1);
  EXPECT_GE(blue(dont_left.inked) - green(dont_left.inked), 4) << std::hex << dont_left.inked << ": the start blue";
  EXPECT_GE(green(dont_right.inked) - blue(dont_right.inked), 4) << std::hex << dont_right.inked << ": the end green";
  // A thin blue line: its blue full, red and green what smoothing leaves.
  EXPECT_EQ(till.inked & 0xFF, 7u) << std::hex << till.inked << ": a blue outline";
  EXPECT_LE((till.inked >> 16) & 0xFF, 3u) << std::hex << till.inked;
  EXPECT_GE(dull.longest, 6) << "filled stems";
  EXPECT_GE(hill.longest, 6);
  EXPECT_LE(till.longest, 3) << "hollow stems";
  EXPECT_LE(hull.longest, 3) << "hollow stems";
}

// Word's shadow and glow (w14:shadow, w14:glow) draw under the letters and
// read as no text, their w14:alpha a transparency; a character style's
// effects reach its runs, and the legacy w:shadow of the same name is not one.
TEST(WordTextEffects, ShadowAndGlowDrawUnderTheLetters) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string w14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  // 12 pt at 45 degrees, opaque red; a 6 pt glow of green at 60 % transparency.
  const std::string shadow = "<w14:shadow" + w14 + " w14:blurRad=\"0\" w14:dist=\"152400\" w14:dir=\"2700000\" "
                             "w14:sx=\"100000\" w14:sy=\"100000\" w14:kx=\"0\" w14:ky=\"0\" w14:algn=\"tl\">"
                             "<w14:srgbClr w14:val=\"FF0000\"><w14:alpha w14:val=\"0\"/></w14:srgbClr></w14:shadow>";
  const std::string glow = "<w14:glow" + w14 + " w14:rad=\"76200\"><w14:srgbClr w14:val=\"00A000\">"
                           "<w14:alpha w14:val=\"60000\"/></w14:srgbClr></w14:glow>";
  const auto run = [](const std::string& text, const std::string& r_pr) {
    return "<w:p><w:r><w:rPr><w:color w:val=\"000000\"/><w:sz w:val=\"120\"/>" + r_pr + "</w:rPr><w:t>" + text +
           "</w:t></w:r></w:p>";
  };
  WordParts parts = BodyOf(run("Cast", shadow) + run("Halo", glow) + run("Plain", "<w:shadow/>") +
                           run("Styled", "<w:rStyle w:val=\"Shadowed\"/>"));
  parts.styles = "<w:style w:type=\"character\" w:styleId=\"Shadowed\"><w:name w:val=\"Shadowed\"/><w:rPr>" + shadow +
                 "</w:rPr></w:style>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "text-shadow-glow");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_EQ(c.words.size(), 4u) << "the copies read as text: " << c.AllText();
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // Pixels near `rgb` in a window right of (or left of) the word's box.
  const auto near = [&](const char* text, unsigned rgb, bool right, int tolerance = 50) {
    const Word* w = c.Find(text);
    EXPECT_NE(w, nullptr) << text << " in " << c.AllText();
    if (w == nullptr) return 0;
    int n = 0;
    const int x0 = right ? static_cast<int>(w->x1) + 1 : static_cast<int>(w->x0) - 6;
    for (int y = static_cast<int>(w->y0); y < static_cast<int>(w->y1) + 10; ++y)
      for (int x = x0; x < x0 + 6; ++x) {
        if (x < 0 || y < 0 || x >= static_cast<int>(image.width) || y >= static_cast<int>(image.height)) continue;
        const uint8_t* p = image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
        n += std::abs(p[0] - static_cast<int>((rgb >> 16) & 0xFF)) <= tolerance &&
             std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= tolerance &&
             std::abs(p[2] - static_cast<int>(rgb & 0xFF)) <= tolerance;
      }
    return n;
  };
  EXPECT_GT(near("Cast", 0xFF0000, true), 10) << "the shadow right of the word";
  EXPECT_GT(near("Styled", 0xFF0000, true), 10) << "the style's shadow";
  EXPECT_EQ(near("Plain", 0xFF0000, true), 0) << "w:shadow is no w14 effect";
  // 40 % of 00A000 over white: a pale green, not the full colour.
  EXPECT_GT(near("Halo", 0x99D999, false, 30), 10) << "a light glow left of the word";
  EXPECT_EQ(near("Halo", 0x00A000, false, 40), 0) << "the glow's alpha is a transparency";
}

// A text gradient of thousands of stops keeps 64 of them, evenly spaced with
// both ends, in the style of every run it paints.
TEST_F(WordPartsTest, TextGradientStopsAreCapped) {
  const std::string w14 = " xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";
  std::string stops;
  for (int i = 0; i <= 5000; ++i) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06X", i % 2 == 0 ? 0x0000FF : 0x00FF00);
    stops += "<w14:gs w14:pos=\"" + std::to_string(i * 20) + "\"><w14:srgbClr w14:val=\"" + colour + "\"/></w14:gs>";
  }
  const std::string fill = "<w14:textFill" + w14 + "><w14:gradFill><w14:gsLst>" + stops +
                           "</w14:gsLst><w14:lin w14:ang=\"0\" w14:scaled=\"0\"/></w14:gradFill></w14:textFill>";
  const std::string run = "<w:r><w:rPr>" + fill + "</w:rPr><w:t xml:space=\"preserve\">Shaded </w:t></w:r>";
  Opened o(WordPackage(BodyOf("<w:p>" + run + run + "</w:p><w:p>" + run + "</w:p>")));
  Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
  ASSERT_NE(doc, nullptr);
  int shaded = 0;
  for (Layout::ElementTreeWalker w(doc->GetBody(), 0); !w.IsEnd(); w.Next()) {
    if (!Layout::IsA(w.Current(), Layout::ElementKind::kSimpleTextRun)) continue;
    const auto* r = static_cast<const Layout::SimpleTextRun*>(w.Current());
    const auto& got = r->GetTextStyleRef()->GetTextEffects().fill_stops;
    if (got.empty()) continue;
    ++shaded;
    ASSERT_EQ(got.size(), 64u);
    EXPECT_DOUBLE_EQ(got.front().first, 0);
    EXPECT_EQ(got.front().second & 0xFFFFFFu, 0x0000FFu);
    EXPECT_DOUBLE_EQ(got.back().first, 1);
    for (size_t i = 1; i < got.size(); ++i) {
      const double gap = got[i].first - got[i - 1].first;
      EXPECT_GT(gap, 0.014) << i;
      EXPECT_LT(gap, 0.018) << i;
    }
  }
  EXPECT_GE(shaded, 2);
}

// Superscripts and subscripts are drawn at the size they are set at: the
// smaller glyphs, not full-size ones squeezed onto their advances; and they
// are moved off the baseline once, a raised word's top about level with the
// plain text's.
TEST(WordScripts, ScriptsAreDrawnAtTheirOwnSize) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  WordParts parts = BodyOf("<w:p>" + std::string("<w:r><w:t xml:space=\"preserve\">Plain </w:t></w:r>") +
                           "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>raised</w:t></w:r>"
                           "<w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>"
                           "<w:r><w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr><w:t>lowered</w:t></w:r></w:p>" +
                           Para("raised lowered"));
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "scripts");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* plain = c.Find("Plain");
  ASSERT_NE(plain, nullptr) << c.AllText();
  std::vector<const Word*> raised, lowered;
  for (const Word& w : c.words) {
    if (w.text == "raised") raised.push_back(&w);
    if (w.text == "lowered") lowered.push_back(&w);
  }
  ASSERT_EQ(raised.size(), 2u) << c.AllText();
  ASSERT_EQ(lowered.size(), 2u) << c.AllText();
  for (const std::vector<const Word*>* pair : {&raised, &lowered}) {
    const Word& script = *(*pair)[0];
    const Word& full = *(*pair)[1];
    EXPECT_LT(script.y1 - script.y0, 0.8 * (plain->y1 - plain->y0)) << script.text;
    EXPECT_LT(script.x1 - script.x0, 0.8 * (full.x1 - full.x0)) << script.text;
  }
  EXPECT_LT(raised[0]->y1, plain->y1);
  EXPECT_GT(lowered[0]->y1, plain->y1);
  const double height = plain->y1 - plain->y0;
  EXPECT_LT(plain->y1 - raised[0]->y1, 0.6 * height) << "raised twice";
  EXPECT_GT(raised[0]->y0, plain->y0 - 0.25 * height) << "raised above the line";
}

// The settings' theme font languages pick the theme's typeface for each
// slot group's script; without them the slots take en-US, zh-CN and ar-SA.
TEST_F(WordPartsTest, ThemeFontLanguagesPickTheScriptsTypeface) {
  WordParts parts = BodyOf(Para("Text"));
  parts.theme =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "name=\"T\"><a:themeElements><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Majorface\"/><a:ea typeface=\"\"/>"
      "<a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Minorface\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
      "<a:font script=\"Jpan\" typeface=\"Jpanface\"/><a:font script=\"Hans\" typeface=\"Hansface\"/>"
      "<a:font script=\"Viet\" typeface=\"Vietface\"/><a:font script=\"Hebr\" typeface=\"Hebrface\"/>"
      "<a:font script=\"Arab\" typeface=\"Arabface\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";
  const auto slot = [](const Opened& o, const char* name) {
    const ThemeFontTable& t = o.converter.ThemeFonts();
    auto it = t.find(StringRef(name));
    return it != t.end() ? it->second.ToStdString() : std::string("none");
  };
  {
    Opened o(WordPackage(parts));
    EXPECT_EQ(slot(o, "minorHAnsi"), "Minorface");
    EXPECT_EQ(slot(o, "minorEastAsia"), "Hansface");
    EXPECT_EQ(slot(o, "minorBidi"), "Arabface");
  }
  parts.settings = "<w:themeFontLang w:val=\"vi-VN\" w:eastAsia=\"ja-JP\" w:bidi=\"he-IL\"/>";
  {
    Opened o(WordPackage(parts));
    EXPECT_EQ(slot(o, "minorAscii"), "Vietface");
    EXPECT_EQ(slot(o, "minorEastAsia"), "Jpanface");
    EXPECT_EQ(slot(o, "minorBidi"), "Hebrface");
    EXPECT_EQ(slot(o, "majorEastAsia"), "Majorface") << "the major fonts name no scripts";
  }
}

TEST(WordThemeColours, TableBordersTakeTheDocumentsThemeColour) {
  if (!HasTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  WordParts parts = BodyOf(
      "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"9000\"/></w:tblGrid>"
      "<w:tr><w:tc><w:tcPr><w:tcBorders><w:top w:val=\"single\" w:sz=\"48\" w:color=\"000000\" w:themeColor=\"accent2\"/>"
      "</w:tcBorders></w:tcPr>" + Para("Cell") + "</w:tc></w:tr></w:tbl>" + Para("After"));
  parts.theme =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "name=\"T\"><a:themeElements><a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr "
      "val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
      "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"FF0000\"/></a:accent2><a:accent3>"
      "<a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4><a:accent5><a:srgbClr "
      "val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/>"
      "</a:hlink><a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"F\"><a:majorFont>"
      "<a:latin typeface=\"Liberation Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin "
      "typeface=\"Liberation Sans\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
      "<a:fmtScheme name=\"S\"><a:fillStyleLst/><a:lnStyleLst/><a:bgFillStyleLst/></a:fmtScheme></a:themeElements></a:theme>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "theme-border");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* cell = c.Find("Cell");
  ASSERT_NE(cell, nullptr) << c.AllText();
  const std::string png = c.pdf_path + ".png";
  RunCommand("pdftoppm -r 72 -f 1 -l 1 -png -singlefile '" + c.pdf_path + "' '" + c.pdf_path + "' 2>/dev/null");
  const readback::Image image = readback::ReadPng(png);
  std::filesystem::remove(png);
  ASSERT_TRUE(image.ok);
  // The 6 pt line runs along the cell's top, past the word's right end: in
  // that column, near the word's height, it is red and nowhere black (the
  // w:color fallback).
  bool red = false, black = false;
  const uint32_t x = static_cast<uint32_t>(cell->x1 + 20);
  ASSERT_LT(x, image.width);
  for (double y = cell->y0 - 12; y < cell->y1 + 12; y += 1) {
    if (y < 0) continue;
    const uint8_t* p = image.At(x, static_cast<uint32_t>(y));
    red |= p[0] > 200 && p[1] < 60 && p[2] < 60;
    black |= p[0] < 60 && p[1] < 60 && p[2] < 60;
  }
  EXPECT_TRUE(red);
  EXPECT_FALSE(black);
}

TEST(WordOpenedPackageTest, TheFileTakesThePackageItIsGivenInsteadOfOpeningTheSourceAgain) {
  const std::string bytes = WordPackage(BodyOf(Para("handed over")));
  auto source = [&bytes] {
    return std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size()));
  };
  std::unique_ptr<OPC::Package> package;
  ASSERT_EQ(OfficeFileBase::eOfficeWord, OfficeFileBase::DetermineOfficeFileType(source(), &package));
  ASSERT_TRUE(package);
  const OPC::Package* given = package.get();
  DocxFile file(source(), std::move(package), nullptr);
  EXPECT_EQ(given, file.GetPackage());
  EXPECT_NE(nullptr, file.GetDocumentElement());
  // Without a package the source is opened as ever.
  DocxFile plain(source(), std::unique_ptr<OPC::Package>(), nullptr);
  EXPECT_NE(nullptr, plain.GetPackage());
  EXPECT_NE(nullptr, plain.GetDocumentElement());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
