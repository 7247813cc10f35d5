// Breaks at the start of a table cell's text: a column break there breaks
// as a page break does (the row starts a page), never leaving a page blank.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordTableBreaksTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

std::string Row(const std::string& runs) {
  return "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr><w:p>" + runs + "</w:p></w:tc></w:tr>";
}

TEST_F(WordTableBreaksTest, AColumnBreakOpeningACellStartsItsRowOnAPage) {
  struct Case {
    const char* what;
    std::string before;  // what stands before the table
    int row_page;        // the page the broken row is on
  };
  // At the top of the first page the row stays there and no page is
  // added; after a line it breaks to page 2.
  const Case cases[] = {{"the table opens the document", "", 1}, {"a line before", Para("Before"), 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WordParts parts;
    parts.body = k.before + "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid>"
                 "<w:gridCol w:w=\"4000\"/></w:tblGrid>" +
                 Row("<w:r><w:br w:type=\"column\"/></w:r><w:r><w:t>Brokenrow</w:t></w:r>") +
                 Row("<w:r><w:t>Nextrow</w:t></w:r>") + "</w:tbl>" + Para("After");
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* broken = c.Find("Brokenrow");
    const Word* next = c.Find("Nextrow");
    ASSERT_TRUE(broken != nullptr && next != nullptr) << c.AllText();
    EXPECT_EQ(broken->page, k.row_page);
    EXPECT_EQ(next->page, k.row_page);
    EXPECT_EQ(c.page_sizes.size(), static_cast<size_t>(k.row_page)) << "no page is left blank";
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
