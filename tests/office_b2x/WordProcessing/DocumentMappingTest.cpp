#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/StoryMappings.h"
#include "office_b2x/WordProcessing/DocTestKit.h"
#include "office_b2x/WordProcessing/DocToDocx.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/DocumentMapping.h"

namespace kyv::b2xtranslator {
namespace {

using namespace doc_testing;

std::string DocumentXml(const DocBuilder& b) { return ReadZip(ConvertDocToDocx(b.Build()))["word/document.xml"]; }

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// sprmTDefTable for a row with the given cell boundaries.
Bytes DefTable(const std::vector<Int16>& centers) {
  Bytes op = {static_cast<UInt8>(centers.size() - 1)};
  for (Int16 c : centers) Append16(op, static_cast<UInt16>(c));
  op.resize(op.size() + 20 * (centers.size() - 1), 0);
  Bytes sprm = {0x08, 0xD6};
  Append16(sprm, static_cast<UInt16>(op.size() + 1));
  Append(sprm, op);
  return sprm;
}

const Bytes kInTable = {0x16, 0x24, 0x01};
Bytes RowEnd(const std::vector<Int16>& centers) {
  Bytes g = {0x16, 0x24, 0x01, 0x17, 0x24, 0x01};
  Append(g, DefTable(centers));
  return g;
}

TEST(TableGridTest, ColumnsFromTheDistinctBoundaries) {
  WordprocessingMLMapping::TableGrid grid;
  grid.rowBoundaries = {{0, 2000, 4000}, {0, 1000, 4000}};
  grid.computeWidths();
  EXPECT_EQ(grid.columnWidths, (std::vector<Int16>{1000, 1000, 2000}));
  EXPECT_EQ(grid.left, 0);
  EXPECT_EQ(grid.right, 4000);
  WordprocessingMLMapping::TableGrid none;
  none.computeWidths();
  EXPECT_TRUE(none.columnWidths.empty());
}

// Two rows whose boundaries differ: one grid over both.
TEST(DocumentMappingTest, TableRowsCellsAndGrid) {
  DocBuilder b;
  b.text = std::string("a\x07") + "b\x07" + "\x07" + "c\x07" + "d\x07" + "\x07" + "After\r";
  b.papxRuns = {{2, kInTable}, {4, kInTable}, {5, RowEnd({0, 2000, 4000})},
                {7, kInTable}, {9, kInTable}, {10, RowEnd({0, 1000, 4000})}, {16, {}}};
  const std::string xml = DocumentXml(b);
  EXPECT_EQ(Count(xml, "<w:tbl>"), 1u);
  EXPECT_EQ(Count(xml, "<w:tr>"), 2u);
  EXPECT_EQ(Count(xml, "<w:tc>"), 4u);
  EXPECT_NE(xml.find("<w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"),
            std::string::npos);
  EXPECT_NE(xml.find("After"), std::string::npos);
}

// A row that never ends stops the grid's look-ahead at its cap, which is
// reported, and the conversion goes on.
TEST(DocumentMappingTest, GridLookAheadCapIsReported) {
  struct Sink : Common::iDiagnosticSink {
    const char* GetTypeName() const override { return "Sink"; }
    void Report(Int32, const char* message, const char*) override {
      if (std::string(message).find("table grid") != std::string::npos) ++reports;
    }
    std::atomic<int> reports{0};
  };
  RefPtr<Sink> sink(new Sink);
  auto previous = Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(sink.Get()));
  DocBuilder b;
  b.text = std::string("a\x07") + "\x07" + "z\r";
  // Every paragraph says it ends a row; the look-ahead cannot move.
  b.papxRuns = {{4, RowEnd({0, 1000})}};
  EXPECT_NO_THROW(ConvertDocToDocx(b.Build()));
  Common::SetDiagnosticSink(previous);
  EXPECT_GE(sink->reports.load(), 1);
}

// A character run with the opposite-of-style toggle: against a bold style
// it turns bold off, against a plain one it turns bold on.
TEST(DocumentMappingTest, ToggleResolvedAgainstTheStyle) {
  for (bool styleBold : {true, false}) {
    DocBuilder b;
    b.text = "Styled words\r";
    b.styles = {{u"Normal", 0, 1, 0xFFF, {}, {}},
                {u"Emph", 0xFFE, 2, 0xFFF, {}, styleBold ? Bytes{0x35, 0x08, 0x01} : Bytes{0x36, 0x08, 0x01}}};
    b.chpxRuns = {{6, {0x30, 0x4A, 0x01, 0x00, 0x35, 0x08, 0x81}}, {13, {}}};
    const std::string xml = DocumentXml(b);
    EXPECT_NE(xml.find(styleBold ? "<w:b w:val=\"0\"/>" : "<w:b/>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<w:rStyle w:val=\"Emph\"/>"), std::string::npos);
  }
}

// A base-style chain that leads back into itself ends at the first style
// already visited.
TEST(DocumentMappingTest, StyleLoopEnds) {
  DocBuilder b;
  b.text = "Looped\r";
  b.styles = {{u"Normal", 0, 1, 0xFFF, {}, {}}, {u"A", 0xFFE, 2, 2, {}, {0x36, 0x08, 0x01}},
              {u"B", 0xFFE, 2, 1, {}, {0x36, 0x08, 0x01}}};
  b.chpxRuns = {{7, {0x30, 0x4A, 0x01, 0x00, 0x35, 0x08, 0x81}}};
  EXPECT_NE(DocumentXml(b).find("<w:b/>"), std::string::npos);
}

// Revision marks: a date the fields cannot make is left out, a sound one is
// written.
TEST(DocumentMappingTest, RevisionDatesAreWrittenOnlyWhenValid) {
  struct Case {
    Bytes dttm;
    bool written;
  } cases[] = {{{0, 0, 0, 0}, false}, {{0x9E, 0x72, 0x93, 0x26}, true}};
  for (const auto& c : cases) {
    DocBuilder b;
    b.text = "Inserted\r";
    Bytes g = {0x01, 0x08, 0x01, 0x05, 0x68};
    Append(g, c.dttm);
    b.chpxRuns = {{9, g}};
    const std::string xml = DocumentXml(b);
    EXPECT_NE(xml.find("<w:ins w:id="), std::string::npos);
    EXPECT_EQ(xml.find("w:date=\"2005-03-14T10:30:00Z\"") != std::string::npos, c.written);
    EXPECT_EQ(xml.find("w:date=") != std::string::npos, c.written);
  }
}

// Short plexes: a section table with one position, and no paragraph pages.
TEST(DocumentMappingTest, ShortPlexesConvert) {
  DocBuilder oneCp;
  oneCp.tweak = [](Bytes& w, Bytes&) { Put32(w, FcOffset(kPlcfSed) + 4, 4); };
  EXPECT_NE(DocumentXml(oneCp).find("Hello world"), std::string::npos);
  DocBuilder noPapx;
  noPapx.tweak = [](Bytes& w, Bytes&) { Put32(w, FcOffset(kPlcfBtePapx) + 4, 0); };
  const std::string xml = DocumentXml(noPapx);
  EXPECT_NE(xml.find("Hello world"), std::string::npos);
}

// Symbols, note marks and hyphens of the text.
TEST(DocumentMappingTest, SpecialCharacters) {
  DocBuilder b;
  b.text = std::string("(x") + "\x1E" + "y\x0C" + "z\r";
  // sprmCSymbol: font 0, character U+F041.
  b.chpxRuns = {{1, {0x09, 0x6A, 0x00, 0x00, 0x41, 0xF0}}, {7, {}}};
  const std::string xml = DocumentXml(b);
  EXPECT_NE(xml.find("<w:sym w:font=\"Times New Roman\" w:char=\"f041\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:noBreakHyphen/>"), std::string::npos);
  EXPECT_NE(xml.find("<w:br w:type=\"page\"/>"), std::string::npos);
}

}  // namespace
}  // namespace kyv::b2xtranslator

namespace kyv::b2xtranslator {
namespace {

// A document with a glossary: the glossary's AutoText entries become the
// parts of the glossary document, with its own fonts, styles and settings.
TEST(DocumentMappingTest, GlossaryEntriesBecomeDocParts) {
  DocBuilder b;
  b.tweak = [](Bytes& word, Bytes& table) {
    Bytes fib(word.begin(), word.begin() + 900);
    const size_t names = table.size();
    const Bytes sttb = {0xFF, 0xFF, 1, 0, 0, 0, 4, 0, 'S', 0, 'i', 0, 'g', 0, 1, 0};
    table.insert(table.end(), sttb.begin(), sttb.end());
    const size_t plc = table.size();
    for (UInt32 cp : {0u, 12u, 13u}) Append32(table, cp);
    Put32(fib, FcOffset(kSttbfGlsy), static_cast<UInt32>(names));
    Put32(fib, FcOffset(kSttbfGlsy) + 4, static_cast<UInt32>(sttb.size()));
    Put32(fib, FcOffset(kPlcfGlsy), static_cast<UInt32>(plc));
    Put32(fib, FcOffset(kPlcfGlsy) + 4, 12);
    word.resize((word.size() + 511) / 512 * 512, 0);
    const UInt16 page = static_cast<UInt16>(word.size() / 512);
    word.insert(word.end(), fib.begin(), fib.end());
    Put16(word, 8, page);
  };
  const auto parts = ReadZip(ConvertDocToDocx(b.Build()));
  std::string glossary;
  size_t glossaryParts = 0;
  for (const auto& [name, xml] : parts) {
    if (name.find("glossary") == std::string::npos) continue;
    ++glossaryParts;
    if (name.find("document") != std::string::npos && name.find(".rels") == std::string::npos) glossary = xml;
  }
  EXPECT_EQ(glossaryParts, 5u);  // the document, its relationships, fonts, styles and settings
  EXPECT_NE(glossary.find("<w:name w:val=\"Sig\"/>"), std::string::npos) << glossary;
  EXPECT_NE(glossary.find("Hello world"), std::string::npos);
}

}  // namespace
}  // namespace kyv::b2xtranslator


namespace kyv::b2xtranslator {
namespace {

// The runs skipped up to a CP (the picture mark of an embedded object)
// resume at the first run that starts at or after it, even when none starts
// exactly there.
class SkipProbe : public WordprocessingMLMapping::MainDocumentMapping {
public:
  using MainDocumentMapping::MainDocumentMapping;
  std::string Runs(const DocFileFormat::WordDocument& doc, Int32 skipUntil,
                   const std::vector<std::pair<Int32, std::u16string>>& runs) {
    _doc = &doc;
    _skipRunsUntilCp = skipUntil;
    m_writer->WriteStartElement("w", "p", WordprocessingMLMapping::kWordNs);
    for (const auto& [cp, text] : runs) writeRun(std::vector<char16_t>(text.begin(), text.end()), std::nullopt, cp);
    m_writer->WriteEndElement();
    return m_writer->GetDocument()->ToXmlString();
  }
};

TEST(DocumentMappingTest, SkippedRunsResumeAfterTheirCp) {
  const Bytes file = DocBuilder().Build();
  b2x_streamreader source{Bytes(file)};
  StructuredStorage::Reader::StructuredStorageReader reader(source);
  DocFileFormat::WordDocument doc(&reader, UString());
  auto docx = OpenXmlLib::WordprocessingML::WordprocessingDocument::Create(0);
  WordprocessingMLMapping::ConversionContext ctx(docx.get(), &doc);
  {
    // A run starting exactly at the CP is the last one skipped.
    SkipProbe probe(&ctx, docx->GetMainDocumentPart().get());
    const std::string xml = probe.Runs(doc, 4, {{0, u"code"}, {4, u"pic"}, {7, u"after"}});
    EXPECT_EQ(xml.find("code"), std::string::npos);
    EXPECT_EQ(xml.find("pic"), std::string::npos);
    EXPECT_NE(xml.find("after"), std::string::npos);
  }
  {
    // No run starts at the CP: the first run after it is written again.
    SkipProbe probe(&ctx, docx->GetMainDocumentPart().get());
    const std::string xml = probe.Runs(doc, 5, {{0, u"code"}, {4, u"xpic"}, {8, u"after"}, {13, u"more"}});
    EXPECT_EQ(xml.find("xpic"), std::string::npos);
    EXPECT_NE(xml.find("after"), std::string::npos);
    EXPECT_NE(xml.find("more"), std::string::npos);
  }
}

}  // namespace
}  // namespace kyv::b2xtranslator

namespace kyv::b2xtranslator {
namespace {

using namespace doc_testing;

// The text of a document's runs, in order.
std::string RunText(const std::string& xml) {
  std::string out;
  for (size_t at = xml.find("<w:t"); at != std::string::npos; at = xml.find("<w:t", at + 1)) {
    const size_t open = xml.find('>', at);
    if (open == std::string::npos || (xml[at + 4] != '>' && xml[at + 4] != ' ')) continue;
    out += xml.substr(open + 1, xml.find('<', open) - open - 1);
  }
  return out;
}

// Damaged run boundaries of a two-byte piece (between the bytes of one
// character, or out of text order) keep every character of the paragraph
// in place: none is lost and none is read shifted by a byte.
TEST(DocumentMappingTest, RunBoundariesOutOfOrderKeepTheText) {
  struct Case {
    const char* name;
    std::function<void(Bytes& page, UInt32 textFc)> damage;
  };
  const std::vector<Case> cases = {
      {"boundary between bytes", [](Bytes& page, UInt32 textFc) { Put32(page, 8, textFc + 2 * 6 + 1); }},
      {"boundaries out of order",
       [](Bytes& page, UInt32 textFc) {
         Put32(page, 4, textFc + 2 * 12);
         Put32(page, 8, textFc + 2 * 6);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocBuilder b;
    b.compressed = false;
    b.text = "Hello world, all of it stays\r";
    const Int32 n = static_cast<Int32>(b.text.size());
    b.chpxRuns = {{3, {0x35, 0x08, 0x01}}, {6, {}}, {n, {0x36, 0x08, 0x01}}};
    b.tweak = [&](Bytes& word, Bytes&) {
      const size_t page = (DocBuilder::kTextAt + 2 * static_cast<size_t>(n) + 511) / 512 * 512;
      Bytes fkp(word.begin() + static_cast<std::ptrdiff_t>(page), word.begin() + static_cast<std::ptrdiff_t>(page + 512));
      c.damage(fkp, static_cast<UInt32>(DocBuilder::kTextAt));
      std::copy(fkp.begin(), fkp.end(), word.begin() + static_cast<std::ptrdiff_t>(page));
    };
    EXPECT_EQ(RunText(DocumentXml(b)), "Hello world, all of it stays");
  }
}

// sprmTDefTable whose cells carry the given merge flags (1: the first of
// cells merged across, 2: merged into the cell before).
Bytes DefTableMerged(const std::vector<Int16>& centers, const std::vector<UInt8>& merges) {
  Bytes sprm = DefTable(centers);
  for (size_t i = 0; i < merges.size(); ++i) sprm[5 + 2 * centers.size() + 20 * i] = merges[i];
  return sprm;
}

// Cells merged across become one cell spanning their columns; the text of
// a merged cell joins the first one, and an empty merged cell adds no line.
TEST(DocumentMappingTest, CellsMergedAcrossBecomeOneSpanningCell) {
  DocBuilder b;
  b.text = std::string("a\x07") + "b\x07" + "c\x07" + "\x07" + "d\x07" + "e\x07" + "\x07" + "\x07" + "After\r";
  Bytes rowEnd = {0x16, 0x24, 0x01, 0x17, 0x24, 0x01};
  Append(rowEnd, DefTableMerged({0, 1000, 2000, 3000}, {0, 1, 2}));
  b.papxRuns = {{2, kInTable}, {4, kInTable}, {6, kInTable}, {7, rowEnd},
                {9, kInTable}, {11, kInTable}, {12, kInTable}, {13, rowEnd}, {19, {}}};
  const std::string xml = DocumentXml(b);
  EXPECT_EQ(Count(xml, "<w:tr>"), 2u);
  EXPECT_EQ(Count(xml, "<w:tc>"), 4u) << xml;
  EXPECT_EQ(Count(xml, "<w:gridSpan w:val=\"2\"/>"), 2u) << xml;
  EXPECT_EQ(Count(xml, "<w:tcW w:type=\"dxa\" w:w=\"2000\"/>"), 2u) << xml;
  const std::string text = RunText(xml);
  EXPECT_EQ(text, "abcdeAfter");
  // The second row's merged cell holds one paragraph: e's.
  const size_t second = xml.rfind("<w:tc>");
  EXPECT_EQ(Count(xml.substr(second, xml.find("</w:tc>", second) - second), "<w:p>") +
                Count(xml.substr(second, xml.find("</w:tc>", second) - second), "<w:p/>"),
            1u)
      << xml;
}

// The element names inside each <w:rPr> of a part, rPrChange's own content
// left out.
std::vector<std::vector<std::string>> RunPropertyNames(const std::string& xml) {
  std::vector<std::vector<std::string>> out;
  for (size_t at = xml.find("<w:rPr>"); at != std::string::npos; at = xml.find("<w:rPr>", at + 1)) {
    std::vector<std::string> names;
    size_t p = at + 7;
    int depth = 0;
    while (p < xml.size()) {
      if (xml.compare(p, 8, "</w:rPr>") == 0 && depth == 0) break;
      if (xml.compare(p, 3, "<w:") == 0) {
        const size_t end = xml.find_first_of(" />", p + 3);
        const std::string name = xml.substr(p + 3, end - p - 3);
        if (depth == 0) names.push_back(name);
        const size_t close = xml.find('>', p);
        if (xml[close - 1] != '/') ++depth;
        p = close + 1;
      } else if (xml.compare(p, 4, "</w:") == 0) {
        --depth;
        p = xml.find('>', p) + 1;
      } else {
        ++p;
      }
    }
    out.push_back(names);
  }
  return out;
}

// Run properties come out in the schema's order whatever order the file's
// property list gives them in, for runs and for paragraph marks alike.
TEST(DocumentMappingTest, RunPropertiesInTheSchemaOrder) {
  const std::vector<std::string> order = {
      "ins", "del", "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "vanish", "color",
      "spacing", "kern", "position", "sz", "szCs", "highlight", "u", "vertAlign", "rtl", "cs", "lang", "rPrChange"};
  DocBuilder b;
  b.fonts = {u"Times New Roman", u"Arial"};
  // Size, underline, bold, language, colour, italic, font: none in order.
  const Bytes grpprl = {0x43, 0x4A, 28, 0, 0x3E, 0x2A, 1, 0x35, 0x08, 1, 0x6D, 0x48, 0x09, 0x04,
                        0x42, 0x2A, 6, 0x36, 0x08, 1, 0x4F, 0x4A, 1, 0};
  b.chpxRuns = {{static_cast<Int32>(b.text.size()), grpprl}};
  const std::string xml = DocumentXml(b);
  const auto all = RunPropertyNames(xml);
  ASSERT_FALSE(all.empty()) << xml;
  size_t checked = 0;
  for (const auto& names : all) {
    int last = -1;
    for (const auto& n : names) {
      const auto it = std::find(order.begin(), order.end(), n);
      ASSERT_NE(it, order.end()) << n;
      const int rank = static_cast<int>(it - order.begin());
      EXPECT_GE(rank, last) << n << " in " << xml;
      last = rank;
    }
    checked += names.size();
  }
  EXPECT_GE(checked, 6u) << xml;
}

// A row whose cell borders are left all zero takes the table's borders
// (single blue rules here): the cells name no border of their own. A cell
// that names one keeps it.
TEST(DocumentMappingTest, CellsWithoutBordersOfTheirOwnShowTheTableGrid) {
  DocBuilder b;
  b.text = std::string("a\x07") + "b\x07" + "\x07" + "After\r";
  Bytes rowEnd = {0x16, 0x24, 0x01, 0x17, 0x24, 0x01};
  Bytes def = DefTable({0, 2000, 4000});
  // The second cell's right border: single, 1 pt, red (ico 6).
  const size_t tc1 = 5 + 2 * 3 + 20;
  def[tc1 + 16] = 8;
  def[tc1 + 17] = 1;
  def[tc1 + 18] = 6;
  Append(rowEnd, def);
  Bytes borders = {0x13, 0xD6, 48};
  for (int side = 0; side < 6; ++side) Append(borders, {0x00, 0x00, 0xFF, 0x00, 4, 1, 0, 0});
  Append(rowEnd, borders);
  b.papxRuns = {{2, kInTable}, {4, kInTable}, {5, rowEnd}, {11, {}}};
  const std::string xml = DocumentXml(b);
  EXPECT_NE(xml.find("<w:tblBorders><w:top w:val=\"single\" w:color=\"0000ff\""), std::string::npos) << xml;
  const size_t first = xml.find("<w:tc>");
  ASSERT_NE(first, std::string::npos) << xml;
  const std::string cell = xml.substr(first, xml.find("</w:tc>", first) - first);
  EXPECT_EQ(cell.find("w:val=\"none\""), std::string::npos) << cell;
  EXPECT_NE(xml.find("<w:right w:val=\"single\" w:color=\"FF0000\""), std::string::npos) << xml;
}

// A table or row property given twice (the row's own and its style's)
// gives one element, the last value holding.
TEST(DocumentMappingTest, RepeatedTablePropertiesGiveOneElement) {
  DocBuilder b;
  b.text = std::string("a\x07") + "\x07" + "After\r";
  Bytes rowEnd = {0x16, 0x24, 0x01, 0x17, 0x24, 0x01};
  Append(rowEnd, DefTable({0, 2000}));
  for (UInt16 width : {1000, 2000}) Append(rowEnd, {0x14, 0xF6, 3, static_cast<UInt8>(width), static_cast<UInt8>(width >> 8)});
  for (UInt16 height : {300, 400}) Append(rowEnd, {0x07, 0x94, static_cast<UInt8>(height), static_cast<UInt8>(height >> 8)});
  for (UInt8 after : {10, 20}) Append(rowEnd, {0x18, 0xF6, 3, after, 0});
  for (int twice = 0; twice < 2; ++twice) Append(rowEnd, {0x04, 0x34, 1});
  b.papxRuns = {{2, kInTable}, {3, rowEnd}, {9, {}}};
  const std::string xml = DocumentXml(b);
  EXPECT_EQ(Count(xml, "<w:tblW "), 1u) << xml;
  EXPECT_NE(xml.find("<w:tblW w:type=\"dxa\" w:w=\"2000\"/>"), std::string::npos) << xml;
  EXPECT_EQ(Count(xml, "<w:trHeight "), 1u) << xml;
  EXPECT_NE(xml.find("<w:trHeight w:val=\"400\""), std::string::npos) << xml;
  EXPECT_EQ(Count(xml, "<w:wAfter "), 1u) << xml;
  EXPECT_NE(xml.find("<w:wAfter w:w=\"20\""), std::string::npos) << xml;
  EXPECT_EQ(Count(xml, "<w:tblHeader/>"), 1u) << xml;
}


// A paragraph page overwritten by other data, after a table: its text is
// plain paragraphs, not more cells of the table that ends on the page
// before, and every word of it stays.
TEST(DocumentMappingTest, TextOfADamagedParagraphPageHasNoParagraphProperties) {
  DocBuilder b;
  b.text = std::string("a\x07") + "\x07" + "Tail one\r" + "Tail two\r";
  b.papxRuns = {{2, kInTable}, {3, RowEnd({0, 2000})}};
  b.tweak = [](Bytes& word, Bytes& table) {
    // The bin table gives the page of the table's paragraphs the first
    // three characters and a second page the rest; that page holds bytes
    // of something else (its run count says 30).
    const size_t bin = Get32(word, FcOffset(kPlcfBtePapx));
    const UInt32 first = Get32(table, bin), end = Get32(table, bin + 4), page = Get32(table, bin + 8);
    word.resize((word.size() + 511) / 512 * 512, 0);
    const UInt32 damaged = static_cast<UInt32>(word.size() / 512);
    for (size_t i = 0; i < 512; ++i) word.push_back(static_cast<UInt8>(0xE2 + 37 * i));
    word.back() = 30;
    const size_t at = table.size();
    for (UInt32 v : {first, first + 3, end, page, damaged}) Append32(table, v);
    Put32(word, FcOffset(kPlcfBtePapx), static_cast<UInt32>(at));
    Put32(word, FcOffset(kPlcfBtePapx) + 4, 20);
  };
  const std::string xml = DocumentXml(b);
  EXPECT_EQ(Count(xml, "<w:tr>"), 1u) << xml;
  EXPECT_EQ(Count(xml, "<w:tc>"), 1u) << xml;
  const size_t end = xml.find("</w:tbl>");
  ASSERT_NE(end, std::string::npos) << xml;
  EXPECT_NE(xml.find("Tail one", end), std::string::npos) << xml;
  EXPECT_NE(xml.find("Tail two", end), std::string::npos) << xml;
}
}  // namespace
}  // namespace kyv::b2xtranslator
