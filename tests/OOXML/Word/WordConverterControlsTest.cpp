// Word content controls: the binding XPath evaluator over a parsed custom
// XML part, the mapping of bound values, and controls in a converted
// document (read back with pdftotext).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "OOXML/FlowStructsWord/FlowStructuredDocumentTag.h"
#include "OOXML/schema/ParserRoot.h"
#include "OOXML/WordConvertKit.h"
#include "XMLParserGen/ParserBranchBase.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

TEST(WordBindingXPathTest, PrefixesAreDroppedFromEveryStep) {
  EXPECT_EQ(NormaliseBindingXPath("/ns0:root[1]/ns0:title[1]"), "/root[1]/title[1]");
  EXPECT_EQ(NormaliseBindingXPath("/a:b/c/x-1.y:d[2]"), "/b/c/d[2]");
  // Not a prefix: a step starting with a digit, a colon inside a position.
  EXPECT_EQ(NormaliseBindingXPath("/1a:b/c[1:2]"), "/1a:b/c[1:2]");
  // Text that would mean something to a regular expression is only text.
  EXPECT_EQ(NormaliseBindingXPath("/(a*:[b"), "/(a*:[b");
}

TEST(WordBindingXPathTest, StepsFindElementsByNameAndPosition) {
  const std::string xml =
      "<root xmlns=\"urn:t\"><title>One</title><title>Two</title><items><item><name>A</name></item>"
      "<item><name>B</name></item><item><name>C</name></item></items><empty/></root>";
  ParserRoot root(std::make_unique<Filters::ExtBufInputFilter>(xml.data(), static_cast<UInt32>(xml.size())),
                  StringRef("root"));
  ASSERT_TRUE(root.Parse(-1));
  const XML::ParserBranchBase* top = root.GetDocumentElement();
  ASSERT_NE(top, nullptr);
  struct Case {
    const char* xpath;
    Int32 count;
    const char* text;
  };
  const Case cases[] = {
      {"/root[1]/title[1]", 2, "One"},
      {"/root/title[2]", 2, "Two"},
      {"root[1]/items[1]/item[3]/name[1]", 1, "C"},
      // A repeated element's count, with no text of its own.
      {"/root[1]/items[1]/item", 3, ""},
      {"/root[1]/empty[1]", 1, ""},
      // Past the last sibling, or a name that is not there: not found.
      {"/root[1]/title[3]", 0, ""},
      {"/root[1]/items[1]/item[9]/name[1]", 0, ""},
      {"/root[1]/nothing[1]", 0, ""},
      {"/other[1]/title[1]", 0, ""},
      {"", 0, ""},
      {"///", 0, ""},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(EvaluateBindingXPath(c.xpath, top, text), c.count) << c.xpath;
    EXPECT_EQ(text, c.text) << c.xpath;
  }
}

TEST(WordBindingXPathTest, BoundValuesAreMappedForTheirControl) {
  FlowStructuredDocumentTag plain;
  plain.common.emplace();
  plain.kind = 1;
  SdtReplacement r;
  r.text = "a\nb";
  EXPECT_EQ(AdjustReplacement(plain, r)->text, "ab");
  plain.multi_line = true;
  EXPECT_EQ(AdjustReplacement(plain, r)->text, "a\nb");

  FlowStructuredDocumentTag list;
  list.common.emplace();
  list.common->dropdown = SdtDropdown{{{"ok", "Approved"}, {"no", "Rejected"}}, "last"};
  const auto mapped = [&list](const char* value) {
    SdtReplacement v;
    v.text = value;
    const std::optional<SdtReplacement> out = AdjustReplacement(list, v);
    return out ? out->text : std::string("<cached>");
  };
  EXPECT_EQ(mapped("ok"), "Approved");
  EXPECT_EQ(mapped("maybe"), "maybe");
  EXPECT_EQ(mapped("last"), "<cached>");

  FlowStructuredDocumentTag placeholder;
  placeholder.common.emplace();
  placeholder.common->showing_placeholder = true;
  EXPECT_FALSE(AdjustReplacement(placeholder, SdtReplacement{}));
}

class WordControlsTest : public PDF::LibraryCycleTest {};

TEST_F(WordControlsTest, BoundControlsShowTheirDataAndOthersTheirContent) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  Converted c;
  ConvertFixture("controls.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  bool date_warned = false;
  for (const std::string& w : c.result.warnings) {
    EXPECT_EQ(w.find("ontent control"), std::string::npos) << w;
    date_warned = date_warned || w == "Date is not formatted correctly";
  }
  // A bound value that is no date, with no date formatted before, is
  // reported and leaves the control's content; the conversion goes on.
  EXPECT_TRUE(date_warned);
  EXPECT_NE(c.AllText().find("CachedBadDate"), std::string::npos);
  const std::string text = c.AllText();
  // The block control shows its bound value once, in place of its runs.
  EXPECT_NE(text.find("BoundTitle"), std::string::npos) << text;
  EXPECT_EQ(text.find("CachedTitle"), std::string::npos) << text;
  EXPECT_EQ(text.find("MoreCached"), std::string::npos) << text;
  // A dropdown shows the display text of its bound value.
  EXPECT_NE(text.find("Status: ApprovedShown"), std::string::npos) << text;
  // A position past the bound element's siblings finds nothing.
  EXPECT_NE(text.find("KeptWhenPastTheEnd"), std::string::npos) << text;
  // A plain-text control shows a multi-line value on one line.
  EXPECT_NE(text.find("first linesecond line"), std::string::npos) << text;
  // A checked checkbox no longer shows its cached empty box.
  EXPECT_EQ(text.find("\xE2\x98\x90"), std::string::npos) << text;
  EXPECT_NE(text.find("Box: "), std::string::npos) << text;
  // A date control without a binding keeps its content.
  EXPECT_NE(text.find("CachedDate"), std::string::npos) << text;
}

// A repeating section of table rows bound to three items of a custom XML
// part: its one item's row comes out once per item, each showing its own
// item's bound value in place of the cached text.
TEST_F(WordControlsTest, RepeatingSectionRowsShowEachBoundItem) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string binding = "<w:dataBinding w:prefixMappings=\"xmlns:ns0='urn:fruit'\" w:xpath=\"";
  const std::string cell = "<w:tc><w:sdt><w:sdtPr>" + binding +
                           "/ns0:root[1]/ns0:items[1]/ns0:item[1]/ns0:name[1]\"/></w:sdtPr><w:sdtContent><w:p><w:r>"
                           "<w:t>CachedName</w:t></w:r></w:p></w:sdtContent></w:sdt></w:tc>";
  WordParts parts;
  parts.body = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>Fruit</w:t>"
               "</w:r></w:p></w:tc></w:tr><w:sdt><w:sdtPr>" + binding + "/ns0:root[1]/ns0:items[1]/ns0:item\"/>"
               "</w:sdtPr><w:sdtContent><w:sdt><w:sdtPr/><w:sdtContent><w:tr>" + cell +
               "</w:tr></w:sdtContent></w:sdt></w:sdtContent></w:sdt></w:tbl><w:p/>";
  parts.extras.push_back({"rIdData", "/customXml/item1.xml", "application/xml",
                          "<root xmlns=\"urn:fruit\"><items><item><name>Apple</name></item><item><name>Banana</name>"
                          "</item><item><name>Cherry</name></item></items></root>"});
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  EXPECT_NE(text.find("Fruit Apple Banana Cherry"), std::string::npos) << text;
  EXPECT_EQ(text.find("CachedName"), std::string::npos) << text;
}


// A cell-level content control (the w:sdt holds the w:tc) bound to a
// custom XML part shows the bound value in place of its placeholder text;
// one whose binding finds nothing keeps its content.
TEST_F(WordControlsTest, CellLevelControlsShowTheirBoundValue) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const auto control = [](const std::string& xpath, const std::string& cached) {
    return "<w:sdt><w:sdtPr><w:showingPlcHdr/><w:dataBinding w:prefixMappings=\"xmlns:ns0='urn:cells'\" w:xpath=\"" +
           xpath + "\"/></w:sdtPr><w:sdtContent><w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p>"
           "<w:r><w:t>" + cached + "</w:t></w:r></w:p></w:tc></w:sdtContent></w:sdt>";
  };
  WordParts parts;
  parts.body = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/>"
               "</w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>Client</w:t></w:r></w:p></w:tc>" +
               control("/ns0:root[1]/ns0:name[1]", "ClickHereName") + control("/ns0:root[1]/ns0:missing[1]", "KeptCached") +
               "</w:tr></w:tbl><w:p/>";
  parts.extras.push_back({"rIdData", "/customXml/item1.xml", "application/xml",
                          "<root xmlns=\"urn:cells\"><name>BoundName</name></root>"});
  Converted c;
  ConvertBytes(WordPackage(parts), c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  EXPECT_NE(text.find("Client BoundName KeptCached"), std::string::npos) << text;
  EXPECT_EQ(text.find("ClickHereName"), std::string::npos) << text;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
