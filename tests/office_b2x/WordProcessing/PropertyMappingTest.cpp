// The property mappings, the styles, numbering, fonts and settings parts,
// pictures and form fields, over documents built in the test and over the
// mappings applied alone.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/BlipImageType.h"
#include "office_b2x/WordProcessing/DocFileFormat/FormFieldData.h"
#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"
#include "office_b2x/WordProcessing/DocFileFormat/PictureDescriptor.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/DocTestKit.h"
#include "office_b2x/WordProcessing/DocToDocx.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CharacterPropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/CommandTableMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/NumberingMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StyleSheetMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/TablePropertiesMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlPictureMapping.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlShapeMapping.h"
#include "office_b2x/Common/OfficeDrawing/Record.h"

namespace kyv::b2xtranslator {
namespace {

using namespace doc_testing;
using namespace WordprocessingMLMapping;
using DocFileFormat::SinglePropertyModifier;
using DocFileFormat::TablePropertyExceptions;

std::map<std::string, std::string> Convert(const DocBuilder& b) { return ReadZip(ConvertDocToDocx(b.Build())); }

// The w:pPr of the first paragraph of the body.
std::string FirstPPr(const std::string& documentXml) {
  const size_t p = documentXml.find("<w:body>");
  const size_t a = documentXml.find("<w:pPr>", p);
  const size_t b = documentXml.find("</w:pPr>", a);
  if (a == std::string::npos || b == std::string::npos) return "";
  return documentXml.substr(a, b + 8 - a);
}

// A property modifier: the opcode, then its operand (with the size byte
// for the variable ones, as the caller gives it).
Bytes S16(Int16 v) {
  const UInt16 u = static_cast<UInt16>(v);
  return Bytes{static_cast<UInt8>(u & 0xFF), static_cast<UInt8>(u >> 8)};
}
Bytes Sprm(UInt16 op, const Bytes& operand) {
  Bytes b = S16(static_cast<Int16>(op));
  b.insert(b.end(), operand.begin(), operand.end());
  return b;
}

// One paragraph's modifiers and what its w:pPr holds (or lacks).
TEST(ParagraphPropertiesTest, ModifiersAndTheirElements) {
  Bytes tabs = {0};
  tabs.push_back(2);  // two removed
  Append16(tabs, 720);
  Append16(tabs, 1440);
  Append16(tabs, 0);  // tolerances of sprmPChgTabs
  Append16(tabs, 0);
  tabs.push_back(1);  // one added
  Append16(tabs, 2880);
  tabs.push_back(1);  // centred
  tabs[0] = static_cast<UInt8>(tabs.size() - 1);
  struct Row {
    const char* what;
    Bytes grpprl;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  } rows[] = {
      {"keep with next off after the style", Sprm(0x2406, {0}),
       {"<w:pPr><w:pStyle w:val=\"Normal\"/><w:keepNext w:val=\"false\"/>"}, {}},
      {"nest adds to the left indent", [] { Bytes g = Sprm(0x465F, S16(360)); Append(g, Sprm(0x845E, S16(720))); return g; }(),
       {"w:left=\"1080\""}, {}},
      {"nest alone is the left indent", Sprm(0x465F, S16(360)), {"w:left=\"360\""}, {}},
      {"a negative first line hangs", Sprm(0x8460, S16(-360)), {"w:hanging=\"360\""}, {"w:firstLine"}},
      {"exact line spacing", Sprm(0x6412, [] { Bytes b = S16(-240); Append16(b, 0); return b; }()),
       {"w:line=\"240\"", "w:lineRule=\"exact\""}, {}},
      {"no line height", Sprm(0x6412, {0, 0, 0, 0}), {"w:lineRule=\"auto\""}, {"w:line="}},
      {"right to left swaps right for left", [] { Bytes g = Sprm(0x2441, {1}); Append(g, Sprm(0x2461, {2})); return g; }(),
       {"<w:jc w:val=\"left\"/>", "<w:bidi/>"}, {}},
      {"frame centred", Sprm(0x8418, S16(-4)), {"w:xAlign=\"center\""}, {"w:x="}},
      {"frame at a position", Sprm(0x8418, S16(1440)), {"w:x=\"1440\""}, {"w:xAlign"}},
      {"distance from text without a frame", Sprm(0x842F, S16(200)), {}, {"w:hSpace", "w:framePr"}},
      {"tab changes", Sprm(0xC615, tabs),
       {"<w:tabs><w:tab w:val=\"clear\" w:pos=\"720\"/><w:tab w:val=\"clear\" w:pos=\"1440\"/>"
        "<w:tab w:val=\"center\" w:leader=\"none\" w:pos=\"2880\"/></w:tabs>"},
       {}},
      // The two high bits of a tab descriptor are unused: 0x9B is an
      // underscore leader, 0x40 none, and the leaders 6 and 7 have no name.
      {"tab leader with the unused bits set", Sprm(0xC60D, {5, 0, 1, 0x40, 0x0B, 0x9B}),
       {"<w:tab w:val=\"decimal\" w:leader=\"underscore\" w:pos=\"2880\"/>"}, {"w:leader=\"19\""}},
      {"tab leader of no kind", Sprm(0xC60D, {8, 0, 2, 0x40, 0x0B, 0x80, 0x16, 0x40, 0x30}),
       {"<w:tab w:val=\"left\" w:leader=\"none\" w:pos=\"2880\"/>",
        "<w:tab w:val=\"left\" w:leader=\"none\" w:pos=\"5760\"/>"},
       {"w:leader=\"8\"", "w:leader=\"6\""}},
      {"spacing before and after", [] { Bytes g = Sprm(0xA413, S16(120)); Append(g, Sprm(0xA414, S16(240))); return g; }(),
       {"<w:spacing w:before=\"120\" w:after=\"240\"/>"}, {}},
      {"page break before and keep lines", [] { Bytes g = Sprm(0x2407, {1}); Append(g, Sprm(0x2405, {1})); return g; }(),
       {"<w:pageBreakBefore/>", "<w:keepLines/>"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    DocBuilder b;
    b.papxRuns = {{static_cast<Int32>(b.text.size()), row.grpprl}};
    const std::string pPr = FirstPPr(Convert(b)["word/document.xml"]);
    for (const auto& h : row.has) EXPECT_NE(pPr.find(h), std::string::npos) << pPr;
    for (const auto& l : row.lacks) EXPECT_EQ(pPr.find(l), std::string::npos) << pPr;
  }
}

// An operand shorter than what is read ends the conversion with the
// library's error, never a read past the operand.
TEST(ParagraphPropertiesTest, ShortOperandsFailCleanly) {
  DocBuilder b;
  Bytes tabs = {3, 1, 0x10};  // claims a removed tab and runs out
  b.papxRuns = {{static_cast<Int32>(b.text.size()), Sprm(0xC60D, tabs)}};
  EXPECT_THROW(ConvertDocToDocx(b.Build()), Common::Exception);
}

// The paragraph properties of a style: a left indent of 0 without a first
// line indent is no indent; in the body it is one.
// A section's vertical alignment (sprmSVjc) by its name: 0 top, 1 center,
// 2 both, 3 bottom; a value beyond them writes none.
TEST(SectionPropertiesTest, VerticalAlignmentByName) {
  const struct {
    UInt8 value;
    const char* element;
  } rows[] = {{0, "<w:vAlign w:val=\"top\"/>"},
              {1, "<w:vAlign w:val=\"center\"/>"},
              {2, "<w:vAlign w:val=\"both\"/>"},
              {3, "<w:vAlign w:val=\"bottom\"/>"},
              {7, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.value));
    DocBuilder b;
    b.sections = {{static_cast<Int32>(b.text.size()), {0x1A, 0x30, row.value}}};
    const std::string xml = Convert(b)["word/document.xml"];
    if (row.element != nullptr) {
      EXPECT_NE(xml.find(row.element), std::string::npos) << xml;
    } else {
      EXPECT_EQ(xml.find("<w:vAlign"), std::string::npos) << xml;
    }
  }
}

TEST(StylesTest, StyleLeftIndentOfZeroIsLeftOut) {
  DocBuilder b;
  b.styles[0].papx = Sprm(0x840F, S16(0));
  b.papxRuns = {{static_cast<Int32>(b.text.size()), Sprm(0x840F, S16(0))}};
  auto parts = Convert(b);
  const std::string& styles = parts["word/styles.xml"];
  EXPECT_EQ(styles.find("w:left="), std::string::npos) << styles;
  EXPECT_NE(FirstPPr(parts["word/document.xml"]).find("w:left=\"0\""), std::string::npos);
}

// Styles: identifiers, names, references, defaults and the built-in table
// style.
TEST(StylesTest, IdentifiersNamesAndReferences) {
  DocBuilder b;
  b.styles = {{u"Normal", 0, 1, 0xFFF, {}, {}}, {u"heading 1", 1, 1, 0, {}, {}}, {u"My Style (2)", 0xFFE, 1, 0, {}, {}},
              {u"Char", 0xFFE, 2, 0xFFF, {}, {}}, {u"Own base", 0xFFE, 1, 4, {}, {}}};
  const std::string styles = Convert(b)["word/styles.xml"];
  EXPECT_NE(styles.find("w:styleId=\"Heading1\"><w:name w:val=\"Heading1\"/>"), std::string::npos) << styles;
  EXPECT_NE(styles.find("w:styleId=\"My_s_Style_s__op_2_cp_\"><w:name w:val=\"My Style (2)\"/>"), std::string::npos);
  EXPECT_NE(styles.find("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\">"), std::string::npos);
  EXPECT_NE(styles.find("<w:style w:type=\"character\" w:styleId=\"Char\"><w:name w:val=\"Char\"/><w:next"),
            std::string::npos) << styles;
  // Five slots: no built-in table style.
  EXPECT_EQ(styles.find("TableNormal"), std::string::npos);
  // Every base names a style that is there.
  std::set<std::string> ids;
  const std::regex idPattern("w:styleId=\"([^\"]*)\"");
  const std::regex basePattern("<w:basedOn w:val=\"([^\"]*)\"");
  for (std::sregex_iterator it(styles.begin(), styles.end(), idPattern), end; it != end; ++it) ids.insert((*it)[1]);
  for (std::sregex_iterator it(styles.begin(), styles.end(), basePattern), end; it != end; ++it)
    EXPECT_EQ(ids.count((*it)[1]), 1u) << (*it)[1];
  // A style based on itself names itself.
  EXPECT_NE(styles.find("w:styleId=\"Own_s_base\"><w:name w:val=\"Own base\"/><w:basedOn w:val=\"Own_s_base\"/>"),
            std::string::npos);
}

TEST(StylesTest, TableNormalComesFirstWhenSlotElevenIsEmpty) {
  DocBuilder b;
  b.styles.resize(20, {u"", 0xFFE, 1, 0xFFF, {}, {}});
  for (size_t i = 1; i < b.styles.size(); ++i) b.styles[i].name = std::u16string{u'S', static_cast<char16_t>(u'a' + i)};
  b.styles[11].empty = true;
  std::string styles = Convert(b)["word/styles.xml"];
  const size_t table = styles.find("w:styleId=\"TableNormal\"");
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(table, styles.find("w:styleId=\"Normal\""));
  EXPECT_NE(styles.find("<w:name w:val=\"Normal Table\"/><w:uiPriority w:val=\"99\"/>"), std::string::npos);
  // Eleven slots hold no slot 11 at all.
  b.styles.resize(11);
  styles = Convert(b)["word/styles.xml"];
  EXPECT_EQ(styles.find("TableNormal"), std::string::npos);
}

// The mend: without a font table the document defaults name no font.
TEST(StylesTest, RunDefaultsWithoutAFontTable) {
  DocBuilder b;
  const Bytes file = b.Build();
  b2x_streamreader source{Bytes(file)};
  StructuredStorage::Reader::StructuredStorageReader reader(source);
  DocFileFormat::WordDocument doc(&reader, UString());
  doc.FontTable.reset();
  auto docx = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(0);
  ConversionContext ctx(docx.get(), &doc);
  auto part = docx->GetMainDocumentPart()->GetStyleDefinitionsPart();
  StyleSheetMapping(&ctx, &doc, part.get()).Apply(*doc.mStyles);
  const auto bytes = part->GetBytes();
  const std::string xml(bytes.begin(), bytes.end());
  EXPECT_NE(xml.find("<w:rPrDefault><w:rPr><w:rFonts/></w:rPr></w:rPrDefault>"), std::string::npos) << xml;
}

// The mend: a base chain that loops ends at the first style met again when
// a toggle is resolved against it.
TEST(StylesTest, BaseLoopsEndWhenAStyleComesBack) {
  DocBuilder b;
  b.styles = {{u"Normal", 0, 1, 0xFFF, {}, {}},
              {u"A", 0xFFE, 1, 2, {}, {0x35, 0x08, 0x81}},
              {u"B", 0xFFE, 1, 1, {}, {0x35, 0x08, 0x01}}};
  b.papxRuns = {{static_cast<Int32>(b.text.size()), {}, 1}};
  b.chpxRuns = {{static_cast<Int32>(b.text.size()), {0x35, 0x08, 0x81}}};
  const auto parts = Convert(b);
  EXPECT_NE(parts.at("word/styles.xml").find("w:styleId=\"A\""), std::string::npos);
  EXPECT_NE(parts.at("word/document.xml").find("Hello world"), std::string::npos);
}

// The document mapping's output of one mapping, written inside a root.
template <typename F>
std::string MappingXml(F&& apply) {
  b2x_streamwriter target;
  auto writer = std::make_shared<b2x_XmlWriter>(&target);
  writer->WriteStartDocument();
  writer->WriteStartElement("w", "root", kWordNs);
  apply(writer);
  writer->WriteEndElement();
  writer->WriteEndDocument();
  writer->Flush();
  const Bytes bytes = b2x_testing::WrittenBytes(target);
  return std::string(bytes.begin(), bytes.end());
}

TablePropertyExceptions Tapx(std::vector<std::pair<UInt16, Bytes>> sprms) {
  TablePropertyExceptions t;
  for (auto& [op, arg] : sprms) {
    SinglePropertyModifier s;
    s.OpCode = op;
    s.Arguments = arg;
    t.grpprl.push_back(s);
  }
  return t;
}

Bytes DefTableOperand(const std::vector<Int16>& centers) {
  Bytes op = {static_cast<UInt8>(centers.size() - 1)};
  for (Int16 c : centers) Append16(op, static_cast<UInt16>(c));
  op.resize(op.size() + 20 * (centers.size() - 1), 0);
  return op;
}

// Table properties.
TEST(TablePropertiesTest, TableEdgeCases) {
  auto table = [](TablePropertyExceptions t) {
    return MappingXml([&](const std::shared_ptr<b2x_XmlWriter>& w) { TablePropertiesMapping(w, nullptr, true, false).Apply(t); });
  };
  const std::string empty = table({});
  EXPECT_NE(empty.find("<w:tblPr><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"0\" w:type=\"dxa\"/>"
                       "<w:right w:w=\"0\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr>"),
            std::string::npos)
      << empty;
  EXPECT_NE(table(Tapx({{0x3615, {1}}})).find("<w:tblLayout w:type=\"auto\"/>"), std::string::npos);
  const std::string gap = table(Tapx({{0x9602, S16(108)}, {0xD608, DefTableOperand({-108, 2000})}}));
  EXPECT_EQ(gap.find("tblInd"), std::string::npos) << gap;
  EXPECT_NE(gap.find("<w:left w:w=\"108\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/>"), std::string::npos);
  EXPECT_NE(table(Tapx({{0x940E, S16(-4)}})).find("w:tblpXSpec=\"center\""), std::string::npos);
  EXPECT_NE(table(Tapx({{0x940E, S16(720)}})).find("w:tblpX=\"720\""), std::string::npos);
  EXPECT_NE(table(Tapx({{0x940E, S16(0)}})).find("w:tblpXSpec=\"left\""), std::string::npos);
  // The mend: a look word with its top bit set is four hex digits.
  EXPECT_NE(table(Tapx({{0x740A, {0, 0, 0x21, 0x84}}})).find("<w:tblLook w:val=\"8421\"/>"), std::string::npos);
  // Cell spacing: a second one is ignored, and a header table ignores it.
  const Bytes spacing = {0, 1, 0x0F, 3, 0x2C, 0x01};
  const std::string twice = table(Tapx({{0xD633, spacing}, {0xD633, {0, 1, 0x0F, 3, 0x58, 0x02}}}));
  EXPECT_NE(twice.find("<w:tblCellSpacing w:w=\"300\" w:type=\"dxa\"/>"), std::string::npos) << twice;
  EXPECT_EQ(twice.find("w:w=\"600\""), std::string::npos);
  const std::string header = MappingXml(
      [&](const std::shared_ptr<b2x_XmlWriter>& w) { TablePropertiesMapping(w, nullptr, true, true).Apply(Tapx({{0xD633, spacing}})); });
  EXPECT_EQ(header.find("tblCellSpacing"), std::string::npos);
  // A borders operand too short for its six borders fails cleanly.
  EXPECT_THROW(table(Tapx({{0xD605, {1, 2, 3, 4, 5}}})), Common::Exception);
}

// Row properties: heights and the grid columns before the first cell.
TEST(TablePropertiesTest, RowHeightsAndGridBefore) {
  auto row = [](TablePropertyExceptions t, TableRowContext context) {
    Int32 before = -1;
    const std::string xml = MappingXml([&](const std::shared_ptr<b2x_XmlWriter>& w) {
      TableRowPropertiesMapping m(w, std::nullopt, context, 0x00C1);
      m.Apply(t);
      before = m.gridBefore;
    });
    return std::make_pair(xml, before);
  };
  EXPECT_NE(row(Tapx({{0x9407, S16(-400)}}), {}).first.find("<w:trHeight w:val=\"400\" w:hRule=\"exact\"/>"),
            std::string::npos);
  EXPECT_NE(row(Tapx({{0x9407, S16(400)}}), {}).first.find("w:hRule=\"atLeast\""), std::string::npos);
  EXPECT_EQ(row(Tapx({{0x9407, S16(0)}}), {}).first.find("trHeight"), std::string::npos);
  TableGrid grid;
  grid.rowBoundaries = {{0, 500, 1000, 2000}, {1000, 2000}};
  grid.computeWidths();
  TableRowContext context;
  context.grid = &grid;
  context.rowIndex = 1;
  const auto [xml, before] = row({}, context);
  EXPECT_EQ(before, 2);
  EXPECT_NE(xml.find("<w:gridBefore w:val=\"2\"/>"), std::string::npos) << xml;
  // Without borders of its own the row gets all six sides, as none.
  EXPECT_NE(xml.find("<w:insideV w:val=\"none\""), std::string::npos);
}

// Cell properties: widths, spans and shading entries.
TEST(TablePropertiesTest, CellWidthsSpansAndShading) {
  auto cell = [](TablePropertyExceptions t, const TableGrid* grid, Int32 gridIndex, Int32 cellIndex) {
    Int32 span = 0;
    const std::string xml = MappingXml([&](const std::shared_ptr<b2x_XmlWriter>& w) {
      TableCellPropertiesMapping m(w, grid, gridIndex, cellIndex, true);
      m.Apply(t);
      span = m.gridSpan;
    });
    return std::make_pair(xml, span);
  };
  EXPECT_NE(cell({}, nullptr, 0, 0).first.find("<w:tcPr><w:tcW w:type=\"nil\" w:w=\"0\"/></w:tcPr>"), std::string::npos);
  struct Row {
    std::vector<Int16> columns;
    Int16 width;
    Int32 span;
  } rows[] = {{{1500, 1500}, 3000, 2}, {{2900, 1}, 3000, 2}, {{3000, 1000}, 3000, 1}, {{1000, 1000, 1000}, 2100, 2}};
  for (const auto& r : rows) {
    TableGrid grid;
    grid.columnWidths = r.columns;
    const auto [xml, span] = cell(Tapx({{0xD608, DefTableOperand({0, r.width})}}), &grid, 0, 0);
    EXPECT_EQ(span, r.span) << xml;
  }
  // Cell 25 takes entry 4 of a second shading list of 10-byte entries.
  Bytes shd(10 * 5, 0);
  for (int i = 0; i < 5; ++i) shd[10 * i + 7] = 0xFF;  // automatic colours
  shd[10 * 4 + 4] = 0x12;
  shd[10 * 4 + 5] = 0x34;
  shd[10 * 4 + 6] = 0x56;
  shd[10 * 4 + 7] = 0;
  const std::string shaded = cell(Tapx({{0xD616, shd}}), nullptr, 0, 25).first;
  EXPECT_NE(shaded.find("w:fill=\"123456\""), std::string::npos) << shaded;
  // A border modifier shorter than its border fails cleanly.
  EXPECT_THROW(cell(Tapx({{0xD62F, {0, 1, 0x0F, 1, 2}}}), nullptr, 0, 0), Common::Exception);
}

// Number formats and the automatic numbers' level text.
TEST(NumberingTest, NumberFormatsAndLevelTexts) {
  const std::pair<int, const char*> formats[] = {{0, "decimal"}, {23, "bullet"}, {47, "none"}, {255, "none"},
                                                 {60, "decimal"}, {-1, "decimal"}, {59, "thaiCounting"}};
  for (const auto& [nfc, name] : formats) EXPECT_EQ(NumberingMapping::GetNumberFormat(nfc), name) << nfc;
  Bytes anld(52, 0);
  anld[1] = 1;
  anld[2] = 1;
  anld[20] = '(';
  anld[21] = ')';
  EXPECT_EQ(NumberingMapping::AutoNumberText(DocFileFormat::AutoNumberedListDataDescriptor(anld)), "(%1)");
  // The mend: counts past the 32 characters are cut there.
  Bytes wide(52, 'x');
  wide[1] = 200;
  wide[2] = 200;
  for (int i = 3; i < 20; ++i) wide[static_cast<size_t>(i)] = 0;
  EXPECT_EQ(NumberingMapping::AutoNumberText(DocFileFormat::AutoNumberedListDataDescriptor(wide)),
            std::string(32, 'x') + "%1");
}

// Numbering over a document: lists, their levels and their instances.
TEST(NumberingTest, ListsOfTheLibreOfficeFixture) {
  const auto parts = ReadZip(ConvertDocToDocx(ReadFileBytes(std::string(KYV_TEST_DATA_DIR) + "/office_b2x/doc/lists.doc")));
  const std::string& numbering = parts.at("word/numbering.xml");
  EXPECT_NE(numbering.find("<w:numFmt w:val=\"bullet\"/>"), std::string::npos);
  EXPECT_NE(numbering.find("<w:numFmt w:val=\"decimal\"/>"), std::string::npos);
  // Every instance names an abstract numbering that is there.
  const std::regex instance("<w:abstractNumId w:val=\"([-0-9]+)\"/>");
  for (std::sregex_iterator it(numbering.begin(), numbering.end(), instance), end; it != end; ++it)
    EXPECT_NE(numbering.find("w:abstractNumId=\"" + (*it)[1].str() + "\""), std::string::npos);
  EXPECT_NE(numbering.find("<w:nsid w:val=\""), std::string::npos);
}

// The image types of blips and the files made of DIBs and old
// metafiles.
TEST(PicturesTest, ImageTypesAndFiles) {
  EXPECT_EQ(VMLPictureMapping::imageTypeOfBlip(5), 4);
  EXPECT_EQ(VMLPictureMapping::imageTypeOfBlip(6), 5);
  EXPECT_EQ(VMLPictureMapping::imageTypeOfBlip(18), 4);
  EXPECT_EQ(VMLPictureMapping::imageTypeOfBlip(7), 0);
  EXPECT_EQ(VMLPictureMapping::imageTypeOfBlip(0), -1);
  EXPECT_EQ(VMLPictureMapping::imageTypeOfBlip(1), -1);
  // The mend: a DIB gets the file header of a .bmp; its bits follow the
  // info header and a colour table of 2 entries (1 bit per pixel).
  Bytes dib(40 + 8 + 4, 0);
  dib[0] = 40;
  dib[14] = 1;
  const Bytes bmp = VMLPictureMapping::bmpFileOf(dib);
  ASSERT_EQ(bmp.size(), dib.size() + 14);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Get32(bmp, 2), bmp.size());
  EXPECT_EQ(Get32(bmp, 10), 14u + 40u + 8u);
  // The mend: an old metafile picture gets the placeable header, its frame
  // from the picture's size in twips, and a checksum over the header.
  Bytes data;
  Append32(data, 0);
  DocFileFormat::CharacterPropertyExceptions none;
  DocFileFormat::PictureDescriptor pict(std::optional<DocFileFormat::CharacterPropertyExceptions>(none), &data, true);
  pict.dxaGoal = 2880;
  pict.dyaGoal = 1440;
  pict.metafileData = {1, 0, 9, 0};
  const Bytes wmf = VMLPictureMapping::placeableWmfOf(pict);
  ASSERT_EQ(wmf.size(), 22u + 4u);
  EXPECT_EQ(Get32(wmf, 0), 0x9AC6CDD7u);
  EXPECT_EQ(wmf[10] | (wmf[11] << 8), 2880);
  EXPECT_EQ(wmf[12] | (wmf[13] << 8), 1440);
  EXPECT_EQ(wmf[14] | (wmf[15] << 8), 1440);
  UInt16 sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<UInt16>(wmf[i] | (wmf[i + 1] << 8));
  EXPECT_EQ(wmf[20] | (wmf[21] << 8), sum);
  EXPECT_EQ(FormatDouble17(72.0), "72");
  EXPECT_EQ(FormatDouble17(0.1), "0.10000000000000001");
}

// OfficeArt records built in the test.
Bytes Record(UInt16 verInstance, UInt16 type, const Bytes& body) {
  Bytes b = S16(static_cast<Int16>(verInstance));
  Bytes t = S16(static_cast<Int16>(type));
  b.insert(b.end(), t.begin(), t.end());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(body.size() >> (8 * i)));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes U32(UInt32 v) { return Bytes{static_cast<UInt8>(v), static_cast<UInt8>(v >> 8), static_cast<UInt8>(v >> 16), static_cast<UInt8>(v >> 24)}; }

// A blip store entry of a picture, with the blip record that follows it.
Bytes BlipStoreEntryBytes(UInt8 btWin32, const Bytes& blip) {
  Bytes body = {btWin32, btWin32};
  body.resize(2 + 16, 0);
  Append(body, S16(0));
  Append(body, U32(static_cast<UInt32>(blip.size())));
  Append(body, U32(1));
  Append(body, U32(0));
  body.push_back(0);
  body.push_back(0);
  body.push_back(0);
  body.push_back(0);
  Append(body, blip);
  return Record(static_cast<UInt16>(0x0002 | (btWin32 << 4)), 0xF007, body);
}

struct PictureRun {
  std::string xml;
  std::map<std::string, std::string> parts;
  std::vector<std::string> reports;
};

PictureRun ConvertPicture(const Bytes& bse) {
  struct Sink : Common::iDiagnosticSink {
    const char* GetTypeName() const override { return "Sink"; }
    void Report(Int32, const char* message, const char*) override { messages.push_back(message); }
    std::vector<std::string> messages;
  };
  RefPtr<Sink> sink(new Sink);
  auto previous = Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(sink.Get()));
  DocFileFormat::CharacterPropertyExceptions none;
  Bytes empty(4, 0);
  DocFileFormat::PictureDescriptor pict(std::optional<DocFileFormat::CharacterPropertyExceptions>(none), &empty, true);
  pict.dxaGoal = 1440;
  pict.dyaGoal = 720;
  pict.mx = pict.my = 1000;
  b2x_streamreader records{Bytes(bse)};
  pict.blipStoreEntry = std::dynamic_pointer_cast<OfficeDrawing::BlipStoreEntry>(OfficeDrawing::Record::ReadRecord(records));
  auto docx = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(0);
  PictureRun run;
  run.xml = MappingXml([&](const std::shared_ptr<b2x_XmlWriter>& w) {
    VMLPictureMapping(w, docx->GetMainDocumentPart().get(), false, nullptr).Apply(pict);
  });
  run.parts = ReadZip(docx->SaveToBytes());
  Common::SetDiagnosticSink(previous);
  run.reports = sink->messages;
  return run;
}

// The mends: a DIB blip becomes a .bmp part with its file header; a blip
// record that is no picture, or a blip type no part is made for, is reported
// and left out, and the conversion goes on.
TEST(PicturesTest, BlipsOfEveryKindAreWrittenOrReported) {
  Bytes dib(40 + 8 + 4, 0);
  dib[0] = 40;
  dib[14] = 1;
  Bytes bitmapBody(17, 0);
  Append(bitmapBody, dib);
  const PictureRun bmp = ConvertPicture(BlipStoreEntryBytes(7, Record(0x7A80, 0xF01F, bitmapBody)));
  ASSERT_EQ(bmp.parts.count("word/media/image1.bmp"), 1u) << bmp.xml;
  EXPECT_EQ(bmp.parts.at("word/media/image1.bmp").substr(0, 2), "BM");
  EXPECT_EQ(bmp.parts.at("word/media/image1.bmp").size(), dib.size() + 14);
  EXPECT_NE(bmp.xml.find("style=\"width:72pt;height:36pt;\""), std::string::npos) << bmp.xml;

  const PictureRun odd = ConvertPicture(BlipStoreEntryBytes(6, Record(0x0000, 0xF0F0, Bytes(8, 0))));
  EXPECT_EQ(odd.xml.find("<v:shape"), std::string::npos);
  EXPECT_EQ(odd.reports.size(), 1u);
  const PictureRun unknown = ConvertPicture(BlipStoreEntryBytes(1, Bytes()));
  EXPECT_EQ(unknown.xml.find("<v:shape"), std::string::npos);
  EXPECT_EQ(unknown.reports.size(), 1u);
}

// The image part types of blip records.
TEST(PicturesTest, BlipImageTypes) {
  const std::pair<UInt32, Int32> rows[] = {{0xF01A, 1}, {0xF01B, 7}, {0xF01C, 5}, {0xF01D, 4}, {0xF01E, 5},
                                           {0xF01F, 0}, {0xF020, 6}, {0xF021, 5}, {0xF02A, 5}, {0x1F01A, 5}};
  for (const auto& [type, want] : rows) EXPECT_EQ(DocFileFormat::blipImageType(type), want) << std::hex << type;
}

// A picture character whose data is missing, damaged or empty.
TEST(PicturesTest, DamagedPictureDataStaysInvalid) {
  auto chpx = [](Int32 fc) {
    DocFileFormat::CharacterPropertyExceptions c;
    SinglePropertyModifier s;
    s.OpCode = 0x6A03;
    Append32(s.Arguments, static_cast<UInt32>(fc));
    c.grpprl.push_back(s);
    return std::optional<DocFileFormat::CharacterPropertyExceptions>(c);
  };
  Bytes data;
  Append32(data, 0);  // lcb 0: a valid empty picture
  EXPECT_TRUE(DocFileFormat::PictureDescriptor(chpx(0), &data, true).isValid);
  Bytes cut;
  Append32(cut, 500);
  Append16(cut, 68);
  Append16(cut, 100);  // shape data follows, but the header is cut short
  EXPECT_FALSE(DocFileFormat::PictureDescriptor(chpx(0), &cut, true).isValid);
  EXPECT_FALSE(DocFileFormat::PictureDescriptor(chpx(1000), &data, true).isValid);
  EXPECT_EQ(DocFileFormat::PictureDescriptor::GetFcPic(chpx(-1)), -1);
}

// Form field records.
TEST(FormFieldTest, RecordsOfTheThreeKinds) {
  auto record = [](UInt16 bits, const std::vector<std::u16string>& strings, bool wDef, const Bytes& tail) {
    Bytes b;
    Append32(b, 0xFFFFFFFF);
    Append16(b, bits);
    Append16(b, 0);
    Append16(b, 20);
    for (size_t i = 0; i < strings.size(); ++i) {
      Append16(b, static_cast<UInt16>(strings[i].size()));
      for (char16_t c : strings[i]) Append16(b, c);
      Append16(b, 0);
      if (i == 0 && wDef) Append16(b, 1);
    }
    Append(b, tail);
    return b;
  };
  const DocFileFormat::FormFieldData check(record(1 | (1 << 2), {u"Box", u"", u"", u"", u"", u""}, true, {}), true);
  EXPECT_EQ(check.iType, 1u);
  EXPECT_EQ(check.xstzName, u"Box");
  EXPECT_EQ(check.wDef, 1);
  EXPECT_EQ(check.iRes, 1);
  const DocFileFormat::FormFieldData text(record(0, {u"Name", u"Default", std::u16string(65, u'f'), u"help"}, false, {}), true);
  EXPECT_EQ(text.xstzTextDef, u"Default");
  EXPECT_TRUE(text.xstzTextFormat.empty());
  EXPECT_TRUE(text.xstzHelpText.empty());
  Bytes list;
  Append16(list, 0xFFFF);
  Append16(list, 3);
  Append16(list, 0);
  for (const char16_t* e : {u"Red", u"Green", u"Blue"}) {
    Append16(list, static_cast<UInt16>(std::u16string(e).size()));
    for (const char16_t* c = e; *c; ++c) Append16(list, *c);
  }
  const DocFileFormat::FormFieldData drop(record(2, {u"List", u"", u"", u"", u"", u""}, true, list), true);
  EXPECT_EQ(drop.hsttbDropList, (std::vector<std::u16string>{u"Red", u"Green", u"Blue"}));
  Bytes other(12, 0);
  EXPECT_EQ(DocFileFormat::FormFieldData(other, true).iType, 0u);
  EXPECT_TRUE(DocFileFormat::FormFieldData(other, true).xstzName.empty());
}

// The settings of a document without a long DOP.
TEST(SettingsTest, DefaultsOfAShortDop) {
  DocBuilder b;
  b.tweak = [](Bytes& word, Bytes& table) {
    Bytes dop(88, 0);
    Put16(dop, 10, 720);
    Put16(dop, 82, static_cast<UInt16>((100 << 3) | (2 << 12)));
    const size_t at = table.size();
    Append(table, dop);
    Put32(word, FcOffset(kDop), static_cast<UInt32>(at));
    Put32(word, FcOffset(kDop) + 4, static_cast<UInt32>(dop.size()));
  };
  const std::string settings = Convert(b)["word/settings.xml"];
  EXPECT_NE(settings.find("<w:zoom w:percent=\"100\" w:val=\"bestFit\"/>"), std::string::npos) << settings;
  EXPECT_NE(settings.find("<w:defaultTabStop w:val=\"720\"/>"), std::string::npos);
  EXPECT_NE(settings.find("<w:embedSystemFonts/>"), std::string::npos);
  EXPECT_EQ(settings.find("proofState"), std::string::npos);
  EXPECT_NE(settings.find("<w:compat><w:useAltKinsokuLineBreakRules/>"), std::string::npos);
  EXPECT_NE(settings.find("<w:rsids"), std::string::npos);
}

// A shape container: the shape record (type, id, flags) and its options,
// each (pid, op) or a complex one with its data.
Bytes ShapeBytes(UInt16 shapeType, UInt32 spid, const std::vector<std::pair<UInt16, Bytes>>& complex,
                 const std::vector<std::pair<UInt16, UInt32>>& simple) {
  Bytes shape = U32(spid);
  Append(shape, U32(0x0A00));
  Bytes table, data;
  for (const auto& [pid, op] : simple) {
    Append(table, S16(static_cast<Int16>(pid)));
    Append(table, U32(op));
  }
  for (const auto& [pid, bytes] : complex) {
    Append(table, S16(static_cast<Int16>(pid | 0x8000)));
    Append(table, U32(static_cast<UInt32>(bytes.size())));
    Append(data, bytes);
  }
  Append(table, data);
  Bytes body = Record(static_cast<UInt16>(0x0002 | (shapeType << 4)), 0xF00A, shape);
  Append(body, Record(static_cast<UInt16>(0x0003 | ((simple.size() + complex.size()) << 4)), 0xF00B, table));
  return Record(0x000F, 0xF004, body);
}

struct ShapeRun {
  std::string xml;
  bool failed = false;
};

ShapeRun ConvertShapeBytes(const Bytes& record) {
  DocBuilder b;
  const Bytes file = b.Build();
  b2x_streamreader source{Bytes(file)};
  StructuredStorage::Reader::StructuredStorageReader reader(source);
  DocFileFormat::WordDocument doc(&reader, UString());
  auto docx = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(0);
  ConversionContext ctx(docx.get(), &doc);
  b2x_streamreader records{Bytes(record)};
  auto parsed = OfficeDrawing::Record::ReadRecord(records);
  ShapeRun run;
  run.xml = MappingXml([&](const std::shared_ptr<b2x_XmlWriter>& w) {
    try {
      if (auto container = std::dynamic_pointer_cast<OfficeDrawing::ShapeContainer>(parsed))
        VMLShapeMapping(w, docx->GetMainDocumentPart().get(), nullptr, nullptr, &ctx).Apply(*container);
      else if (auto group = std::dynamic_pointer_cast<OfficeDrawing::GroupContainer>(parsed))
        VMLShapeMapping(w, docx->GetMainDocumentPart().get(), nullptr, nullptr, &ctx).Apply(
            *std::dynamic_pointer_cast<OfficeDrawing::ShapeContainer>(group->m_children.at(0)));
    } catch (const Common::Exception&) {
      run.failed = true;
    }
  });
  return run;
}

// Shapes write their fill and line explicitly, paths and wrap
// polygons from their data, and WordArt text without NULs.
TEST(ShapesTest, ShapesAndTheirProperties) {
  // A shape of a catalogue type with no options: its type first, then the
  // shape filled and stroked.
  const ShapeRun plain = ConvertShapeBytes(ShapeBytes(5, 1025, {}, {}));
  EXPECT_FALSE(plain.failed);
  EXPECT_NE(plain.xml.find("<v:shapetype"), std::string::npos) << plain.xml;
  EXPECT_NE(plain.xml.find("id=\"_x0000_s1025\" type=\"#_x0000_t5\" style=\"z-index:0;\" filled=\"t\" stroked=\"t\""),
            std::string::npos)
      << plain.xml;
  // A rectangle needs no shape type; the line and fill switches turn both off.
  const ShapeRun rect = ConvertShapeBytes(ShapeBytes(1, 7, {}, {{0x01BF, 0x00100000}, {0x01FF, 0x00080000}}));
  EXPECT_EQ(rect.xml.find("<v:shapetype"), std::string::npos);
  EXPECT_NE(rect.xml.find("<v:rect"), std::string::npos);
  EXPECT_NE(rect.xml.find("filled=\"f\" stroked=\"f\""), std::string::npos) << rect.xml;
  // Only the second adjust value.
  EXPECT_NE(ConvertShapeBytes(ShapeBytes(5, 2, {}, {{0x0148, 10800}})).xml.find("adj=\",10800,,,,,,\""),
            std::string::npos);
  // WordArt text: the NULs are dropped, the text stays.
  Bytes text;
  for (char16_t c : {u'W', u'o', u'\0', u'r', u'd', u'\n', u'A', u'r', u't'}) Append(text, S16(static_cast<Int16>(c)));
  const ShapeRun art = ConvertShapeBytes(ShapeBytes(136, 3, {{0x00C0, text}}, {}));
  EXPECT_NE(art.xml.find("string=\"WordArt\""), std::string::npos) << art.xml;
  // A path of a move, two lines and a close.
  Bytes vertices = {3, 0, 3, 0, 8, 0};
  for (Int32 v : {0, 0, 21600, 0, 21600, 21600}) Append(vertices, U32(static_cast<UInt32>(v)));
  Bytes segments = {4, 0, 4, 0, 2, 0};
  for (UInt16 seg : {0x4000, 0x0002, 0x6001, 0x8000}) Append(segments, S16(static_cast<Int16>(seg)));
  const ShapeRun path = ConvertShapeBytes(ShapeBytes(0, 4, {{0x0145, vertices}, {0x0146, segments}}, {}));
  EXPECT_NE(path.xml.find("path=\"m0,0l21600,0l21600,21600xe\""), std::string::npos) << path.xml;
  // Wrap polygon coordinates.
  Bytes wrap = {3, 0, 3, 0, 8, 0};
  for (Int32 v : {0, 0, 21600, 0, 21600, 21600}) Append(wrap, U32(static_cast<UInt32>(v)));
  EXPECT_NE(ConvertShapeBytes(ShapeBytes(1, 5, {{0x0383, wrap}}, {})).xml.find("wrapcoords=\"0 0 21600 0 21600 21600 \""),
            std::string::npos);
}

// The mend: groups nested deeper than the cap are cut there, the work
// bounded, without a failure.
TEST(ShapesTest, DeeplyNestedGroupsAreCut) {
  Bytes groupShape = Record(0x0001, 0xF009, [] {
    Bytes r;
    for (Int32 v : {0, 0, 1000, 1000}) Append(r, U32(static_cast<UInt32>(v)));
    return r;
  }());
  Append(groupShape, Record(0x0002, 0xF00A, [] {
    Bytes s = U32(1024);
    Append(s, U32(0x0201));
    return s;
  }()));
  const Bytes own = Record(0x000F, 0xF004, groupShape);
  Bytes nested = ShapeBytes(1, 2000, {}, {});
  for (int depth = 0; depth < 200; ++depth) {
    Bytes body = own;
    Append(body, nested);
    nested = Record(0x000F, 0xF003, body);
  }
  const ShapeRun run = ConvertShapeBytes(nested);
  EXPECT_FALSE(run.failed);
  size_t groups = 0;
  for (size_t at = run.xml.find("<v:group"); at != std::string::npos; at = run.xml.find("<v:group", at + 1)) ++groups;
  EXPECT_GE(groups, 1u);
  EXPECT_LE(groups, static_cast<size_t>(VMLShapeMapping::kMaxGroupDepth) + 1);
}

// The command table's parts, and the macro data and key
// maps written from them.
TEST(CommandTableTest, PartsKeyMapsAndMacroData) {
  Bytes tcg = {0xFF, 0x01};
  Append(tcg, U32(2));
  for (Int16 name : {0, 5}) {  // the second names a key no name has
    Bytes mcd(24, 0);
    mcd[2] = 0;
    mcd[4] = static_cast<UInt8>(name);
    Append(tcg, mcd);
  }
  tcg.push_back(0x03);
  Append(tcg, U32(1));
  Bytes kme(14, 0);
  kme[4] = 0x41;
  kme[5] = 0x08;
  kme[10] = 2;  // a macro command, macro name 0
  Append(tcg, kme);
  tcg.push_back(0x04);
  Append(tcg, U32(1));
  Bytes other(14, 0);
  other[8] = 1;
  Append(tcg, other);
  tcg.push_back(0x10);
  Append(tcg, {0xFF, 0xFF, 0, 0, 0, 0});
  tcg.push_back(0x11);
  Append(tcg, S16(2));
  for (const char16_t* name : {u"First", u"Second"}) {
    Append(tcg, S16(0));
    const std::u16string n(name);
    Append(tcg, S16(static_cast<Int16>(n.size())));
    for (char16_t c : n) Append(tcg, S16(static_cast<Int16>(c)));
    Append(tcg, S16(0));
  }
  // Custom toolbars: one customization of one delta; the bytes after the
  // wrapper are not its own.
  const size_t toolbarsAt = tcg.size();
  tcg.push_back(0x12);
  tcg.resize(tcg.size() + 7, 0);
  Append(tcg, S16(0));
  Append(tcg, S16(1));
  Append(tcg, U32(0));
  Append(tcg, U32(1));
  Append(tcg, S16(0));
  Append(tcg, S16(1));
  tcg.resize(tcg.size() + 18, 0x5A);
  const size_t toolbarsEnd = tcg.size();
  tcg.push_back(0x40);
  DocBuilder b;
  b.tweak = [&](Bytes& word, Bytes& table) {
    Put32(word, FcOffset(24), static_cast<UInt32>(table.size()));
    Put32(word, FcOffset(24) + 4, static_cast<UInt32>(tcg.size()));
    Append(table, tcg);
  };
  const Bytes file = b.Build();
  b2x_streamreader source{Bytes(file)};
  StructuredStorage::Reader::StructuredStorageReader reader(source);
  DocFileFormat::WordDocument doc(&reader, UString());
  const auto& table = *doc.mCommandTable;
  ASSERT_EQ(table.MacroCommands.size(), 2u);
  ASSERT_EQ(table.KeyMaps.size(), 2u);
  EXPECT_EQ(table.KeyMaps[1]->kt, 1);
  ASSERT_EQ(table.MacroNames.size(), 1u);
  EXPECT_EQ(table.MacroNames.at(0), u"Second");
  ASSERT_NE(table.CommandStrings, nullptr);
  EXPECT_EQ(table.Toolbars, Bytes(tcg.begin() + static_cast<std::ptrdiff_t>(toolbarsAt),
                                  tcg.begin() + static_cast<std::ptrdiff_t>(toolbarsEnd)));

  auto docx = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(1);
  auto main = docx->GetMainDocumentPart();
  CommandTableMapping(main->GetKeyMapCustomizationsPart().get()).Apply(table);
  auto data = main->GetVbaProjectPart()->GetVbaDataPart();
  MacroDataMapping(data.get()).Apply(table);
  const auto keys = main->GetKeyMapCustomizationsPart()->GetBytes();
  const std::string keyXml(keys.begin(), keys.end());
  EXPECT_NE(keyXml.find("<wne:keymap wne:kcmPrimary=\"0841\"><wne:macro wne:macroName=\"Second\"/></wne:keymap>"
                        "<wne:keymap><wne:macro/></wne:keymap>"),
            std::string::npos)
      << keyXml;
  EXPECT_NE(keyXml.find("<wne:toolbars><wne:toolbarData r:id=\"rId"), std::string::npos) << keyXml;
  const auto toolbarBytes = main->GetKeyMapCustomizationsPart()->GetToolbarsPart()->GetBytes();
  EXPECT_EQ(Bytes(toolbarBytes.begin(), toolbarBytes.end()), table.Toolbars);
  const auto bytes = data->GetBytes();
  const std::string dataXml(bytes.begin(), bytes.end());
  // The mend: a name key that names nothing writes no name and leaves the
  // table as it was.
  EXPECT_NE(dataXml.find("<wne:mcd wne:macroName=\"Second\" wne:name=\"Second\"/><wne:mcd wne:macroName=\"Second\"/>"),
            std::string::npos)
      << dataXml;
  EXPECT_EQ(table.MacroNames.size(), 1u);
  // Counts beyond the table's bytes cost the table, not the document.
  Bytes huge = {0xFF, 0x01};
  Append(huge, U32(0x10000000));
  DocBuilder c;
  c.tweak = [&](Bytes& word, Bytes& t) {
    Put32(word, FcOffset(24), static_cast<UInt32>(t.size()));
    Put32(word, FcOffset(24) + 4, static_cast<UInt32>(huge.size()));
    Append(t, huge);
  };
  const auto parts = ReadZip(ConvertDocToDocx(c.Build()));
  EXPECT_NE(parts.at("word/document.xml").find("Hello world"), std::string::npos);
}

// Language tags of language codes; a code the table lacks is "en-US".
TEST(CharacterPropertiesTest, LanguageTags) {
  const std::pair<Int32, const char*> rows[] = {{0x0409, "en-US"}, {0x0407, "de-DE"}, {0x040C, "fr-FR"},
                                                {0x0411, "ja-JP"}, {0x0419, "ru-RU"}, {0x7FFF, "en-US"}};
  for (const auto& [lcid, tag] : rows) EXPECT_EQ(languageTagOf(lcid), tag) << lcid;
}

// Two documents converted on two threads at once give two whole packages:
// image parts, relationship ids and trackers belong to each conversion.
TEST(PicturesTest, TwoConversionsAtOnceGiveTwoValidPackages) {
  const Bytes doc = ReadFileBytes(std::string(KYV_TEST_DATA_DIR) + "/office_b2x/doc/pictures.doc");
  const auto alone = ReadZip(ConvertDocToDocx(doc));
  std::vector<std::map<std::string, std::string>> results(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = ReadZip(ConvertDocToDocx(doc)); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.at("word/document.xml"), alone.at("word/document.xml"));
    EXPECT_EQ(r.at("word/_rels/document.xml.rels"), alone.at("word/_rels/document.xml.rels"));
    EXPECT_EQ(r.count("word/media/image1.png"), 1u);
  }
}

}  // namespace
}  // namespace kyv::b2xtranslator
