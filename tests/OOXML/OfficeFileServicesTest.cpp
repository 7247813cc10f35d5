/*
 * Checks what an opened office file offers to a conversion: the protection flag, the parsed main
 * part, run information, named buffers and the converter for its kind. Files are built in memory
 * by Package, which can add further parts through a callback before saving. The converter tests
 * then follow links through package relationships and read display options that came in as JSON.
 * Two tests use a simple flow document alone, for tracing copied paragraphs and for column widths.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Common/Options/JSONOptionsBase.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/Common/PictureCache.h"
#include "OOXML/Common/TableColumnWidths.h"
#include "OOXML/Word/DocxFile.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Base/PackageServices.h"
#include "OOXML/Word/Word2FlowConverter.h"
#include "OOXML/Workbook/XLSXFile.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "OfficeFileTestSupport.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace officetest;

// Ends with a slash because the tests append the last word of the relationship type.
const char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char kWordMain[] = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const char kSlidesMain[] = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
const char kSheetMain[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
const char kWordNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The smallest Word document with a body, used by the tests that create a Word converter.
const std::string kDocument = std::string("<w:document xmlns:w='") + kWordNs + "'><w:body/></w:document>";

// A package whose main part holds `main_xml`; `extend` adds to it.
std::string Package(const char* content_type, const std::string& main_xml,
                    const std::function<void(OPC::Part&)>& extend = {}) {
  OPC::Package p;
  OPC::Part* main = p.GetRelationships()->CreateRelatedPart(std::string(kRel) + "officeDocument", "x/main.xml",
                                                           content_type, 1);
  main->SetBytes(main_xml.data(), main_xml.size());
  // Runs before the save, so parts and relationships added here end up in the bytes. An empty
  // function means there is nothing to add.
  if (extend) extend(*main);
  Filters::MemoryFilter sink(1024, false);
  {
    Filters::FilterWriter w(sink);
    p.Save(w);
  }
  return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
}

std::function<void(OPC::Part&)> WithSettings(const std::string& xml) {
  // The text is captured by value because the returned function may run after the argument has
  // gone.
  return [xml](OPC::Part& main) {
    OPC::Part* settings = main.GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "settings", "settings.xml",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml", 1);
    settings->SetBytes(xml.data(), xml.size());
  };
}

// Each kind keeps its protection elsewhere: Word in the settings part, presentations and workbooks
// in the main part under different element names. Settings that are missing or not well formed
// count as unprotected and do not raise an error.
TEST(OfficeFileServicesTest, ModifyProtectionByKind) {
  const std::string w = std::string("<w:settings xmlns:w='") + kWordNs + "'>";
  struct Case {
    const char* name;
    std::string bytes;
    bool protected_;
  };
  const Case cases[] = {
      {"word with writeProtection", Package(kWordMain, "<d/>", WithSettings(w + "<w:writeProtection/></w:settings>")),
       true},
      {"word without", Package(kWordMain, "<d/>", WithSettings(w + "<w:zoom/></w:settings>")), false},
      {"word without settings", Package(kWordMain, "<d/>"), false},
      {"word, settings damaged", Package(kWordMain, "<d/>", WithSettings(w + "<w:writeProtection>")), false},
      {"presentation", Package(kSlidesMain, "<p:presentation xmlns:p='urn:p'><p:modifyVerifier/></p:presentation>"),
       true},
      {"presentation without", Package(kSlidesMain, "<p:presentation xmlns:p='urn:p'/>"), false},
      {"workbook", Package(kSheetMain, "<workbook><fileSharing readOnlyRecommended='1'/></workbook>"), true},
      {"workbook without", Package(kSheetMain, "<workbook><sheets/></workbook>"), false},
      // The element names the other kinds' protection, not this one's.
      {"workbook naming another kind's", Package(kSheetMain, "<workbook><modifyVerifier/></workbook>"), false},
  };
  for (const Case& c : cases) {
    OfficeFileBase file(StreamOf(c.bytes), nullptr);
    EXPECT_EQ(file.HasModifyProtection(), c.protected_) << c.name;
  }
}

TEST(OfficeFileServicesTest, MainDocumentParsedOnceAndTimed) {
  Layout::ConversionRunInfo info;
  const std::string xml = std::string("<w:document xmlns:w='") + kWordNs + "'><w:body/></w:document>";
  // The run information is declared before the file, which keeps the pointer it is given, so it is
  // still alive when the file is destroyed.
  OfficeFileBase file(StreamOf(Package(kWordMain, xml)), nullptr, &info);
  EXPECT_EQ(file.GetRunInformation(), &info);
  XML::ParserRootBase* root = file.ParseMainDocument();
  ASSERT_NE(root, nullptr);
  // The same pointer comes back, so callers share one tree and changes made through it are seen by
  // all of them.
  EXPECT_EQ(file.ParseMainDocument(), root);
  EXPECT_EQ(info.TimeStats(Layout::OOXMLParse).count, 2);

  // Without the caller's, the file keeps its own.
  OfficeFileBase own(StreamOf(Package(kWordMain, xml)), nullptr);
  ASSERT_NE(own.GetRunInformation(), nullptr);
  EXPECT_EQ(own.GetRunInformation(), own.GetRunInformation());
  NamedBufferStorage& buffers = own.GetNamedBufferStorage();
  // A buffer comes into being when its name is first asked for and is returned by reference. The
  // byte added here is therefore found by the later lookup.
  buffers.GetBuffer("a").push_back(7);
  EXPECT_EQ(&own.GetNamedBufferStorage(), &buffers);
  EXPECT_EQ(own.GetNamedBufferStorage().GetBuffer("a").size(), 1u);
}

TEST(OfficeFileServicesTest, ConverterOfTheKind) {
  OfficeFileBase plain(StreamOf(Package(kWordMain, "<d/>")), nullptr);
  // The plain class has no converter for a Word file, and after the throw GetConverter still
  // returns null. Word conversion has to go through DocxFile.
  EXPECT_THROW(plain.CreateConverter(nullptr, 0), OOXMLException);
  EXPECT_EQ(plain.GetConverter(), nullptr);

  // A workbook opened as a plain file takes the factory of its kind.
  const std::string workbook = Package(
      kSheetMain, "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheets/></workbook>");
  XLSXFile through_class(StreamOf(workbook), nullptr);
  OfficeFileBase plain_workbook(StreamOf(workbook), nullptr);
  std::shared_ptr<FlowConverterBase> sheets = plain_workbook.CreateConverter(nullptr, 0);
  ASSERT_NE(sheets, nullptr);
  // The file keeps the converter it returns, and the converter points back at that file, so the
  // file must outlive its use.
  EXPECT_EQ(plain_workbook.GetConverter(), sheets);
  EXPECT_EQ(sheets->GetDocumentPackage(), &plain_workbook);

  DocxFile docx(StreamOf(Package(kWordMain, kDocument)), nullptr);
  std::shared_ptr<FlowConverterBase> converter = docx.CreateConverter(nullptr, 1);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(docx.GetConverter(), converter);
  EXPECT_EQ(converter->GetDocumentPackage(), &docx);
  EXPECT_TRUE(converter->GetLinkback().IsEnabled());
}

// The recorder traces copies of copies to the first original, and a removed
// original's copies count as new.
TEST(OfficeFileServicesTest, LinkbackTracesCopies) {
  Layout::SimpleFlowDocument doc;
  Layout::SimpleParagraph* a = doc.NewParagraph();
  Layout::SimpleParagraph* b = doc.NewParagraph();
  Layout::SimpleParagraph* c = doc.NewParagraph();
  Layout::SimpleParagraph* d = doc.NewParagraph();
  {
    FlowDocToWord::Linkback off(&doc, false);
    doc.NotifyElementCopied(a, b);
    EXPECT_EQ(off.GetOriginal(b), b);
  }
  FlowDocToWord::Linkback record(&doc, true);
  doc.NotifyElementCopied(a, b);
  // With a copied to b and b to c, c resolves to a and not to b.
  doc.NotifyElementCopied(b, c);
  // An element reported as a copy of itself must not create a loop; it stays its own original.
  doc.NotifyElementCopied(d, d);
  EXPECT_EQ(record.GetOriginal(b), a);
  EXPECT_EQ(record.GetOriginal(c), a);
  EXPECT_EQ(record.GetOriginal(a), a);
  EXPECT_EQ(record.GetOriginal(d), d);
  // Removing the middle element leaves c resolving to a, so the answer cannot depend on b still
  // being there. Only the loss of a makes c an original.
  doc.NotifyElementRemoved(b);
  EXPECT_EQ(record.GetOriginal(c), a);
  doc.NotifyElementRemoved(a);
  EXPECT_EQ(record.GetOriginal(c), c);
}

TEST(OfficeFileServicesTest, RelationshipLinks) {
  // The callback fills these while the package is being built, which is finished before DocxFile
  // is constructed, so they are set when first read.
  std::string external, internal, other_internal, dangling;
  DocxFile docx(StreamOf(Package(kWordMain, kDocument, [&](OPC::Part& main) {
                  OPC::Relationships* rels = main.GetRelationships();
                  external = rels->AddRelationship("https://example.com/a?b=1", std::string(kRel) + "hyperlink", true, "");
                  rels->CreateRelatedPart(std::string(kRel) + "subDocument", "other.xml", "application/xml", 1,
                                          &internal);
                  other_internal = rels->AddRelationship("other.xml", std::string(kRel) + "hyperlink", false, "");
                  dangling = rels->AddRelationship("missing.xml", std::string(kRel) + "hyperlink", false, "");
                })),
                nullptr);
  std::shared_ptr<FlowConverterBase> converter = docx.CreateConverter(nullptr, 0);
  EXPECT_EQ(converter->ResolveRelationshipLink("/x/main.xml", external), "https://example.com/a?b=1");
  const std::string link = converter->ResolveRelationshipLink("/x/main.xml", internal);
  ASSERT_EQ(link.rfind('@', 0), 0u) << link;
  // An external link gives its address unchanged, while an internal one gives "@" and the number
  // kept for the absolute part name. The target "other.xml" is relative to the main part and so
  // becomes "/x/other.xml".
  EXPECT_EQ(link, "@" + std::to_string(converter->GetIdForName("/x/other.xml")));
  // Every link to the same part gets the same identifier.
  EXPECT_EQ(converter->ResolveRelationshipLink("/x/main.xml", other_internal), link);
  EXPECT_NE(converter->GetIdForName("/x/another.xml"), converter->GetIdForName("/x/other.xml"));
  // A link that cannot be resolved gives an empty string, not an exception: here the relationship
  // exists but its part does not. The lines below cover an unknown identifier, an unknown source
  // part and a null first argument.
  EXPECT_EQ(converter->ResolveRelationshipLink("/x/main.xml", dangling), "");
  EXPECT_EQ(converter->ResolveRelationshipLink("/x/main.xml", "rId999"), "");
  EXPECT_EQ(converter->ResolveRelationshipLink("/x/none.xml", external), "");
  EXPECT_EQ(ResolveRelationshipLink(nullptr, "/x/main.xml", external, {}), "");
}

TEST(OfficeFileServicesTest, DisplayOptionsReadOnce) {
  struct Case {
    const char* json;
    bool comments;
    double update;
  };
  // Comments are shown for exactly 1; 2 and 0.5 both read as no. The update value loses its
  // fraction towards zero, so 2.9 gives 2 and -2.9 gives -2, and 1e300 is held at the largest
  // 32-bit integer.
  const Case cases[] = {
      {"{}", false, 0},
      {"{\"DisplayComments\": 1, \"UpdateDynamicFields\": 2.9}", true, 2},
      {"{\"DisplayComments\": 2, \"UpdateDynamicFields\": -2.9}", false, -2},
      {"{\"DisplayComments\": 0.5, \"UpdateDynamicFields\": 1e300}", false, 2147483647},
  };
  for (const Case& c : cases) {
    JSONOptionsBase json(c.json);
    OfficeToPDFOptions options(json);
    DocxFile docx(StreamOf(Package(kWordMain, kDocument)), &options);
    std::shared_ptr<FlowConverterBase> converter = docx.CreateConverter(nullptr, 0);
    EXPECT_EQ(converter->DisplayComments(), c.comments) << c.json;
    EXPECT_EQ(converter->UpdateDynamicFields(), c.update) << c.json;
    EXPECT_TRUE(converter->DisplayChangeTracking()) << c.json;
  }
}

TEST(OfficeFileServicesTest, ColumnWidthsInTwips) {
  Layout::SimpleFlowDocument doc;
  Layout::SimpleTable* table = doc.NewTable();
  table->SetNumColumns(3);
  // The first number is the unit: 1 is percent and 2 is points. The table takes 50% of 400 points,
  // or 200; the first column takes 25% of that, 50 points, which is 1000 twips at 20 to the point.
  // The third column has no width and gives 0.
  table->SetPreferredWidth({1, 50});
  table->SetColumnWidth(0, {1, 25});
  table->SetColumnWidth(1, {2, 36.025});  // 720.5 twips: halves go to even
  // With no available width there is nothing to take the table's percentage of, so the result is
  // empty.
  EXPECT_TRUE(GetColumnWidthsInTwips(*table, std::nullopt).empty());
  EXPECT_EQ(GetColumnWidthsInTwips(*table, 400.0), (std::vector<Int32>{1000, 720, 0}));
  table->SetPreferredWidth({2, 1e12});
  table->SetColumnWidth(0, {1, 100});
  // 1e12 points would be 2e13 twips, beyond a 32-bit integer, so the width stops at the maximum
  // and does not wrap.
  EXPECT_EQ(GetColumnWidthsInTwips(*table, 400.0)[0], 2147483647);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
