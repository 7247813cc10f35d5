// A shape that text runs across, anchored in the last line of a page, may
// hang into the margin below the text: its paragraph stays on the page.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordFloatsAtPageFootTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

TEST_F(WordFloatsAtPageFootTest, ALineBelowTheLastLineHangsIntoTheMargin) {
  // Room for four lines of 18 pt above a bottom margin of 72 pt.
  const std::string line = "<w:spacing w:line=\"360\" w:lineRule=\"exact\" w:before=\"0\" w:after=\"0\"/>";
  WordParts parts;
  for (int i = 1; i <= 3; ++i) parts.body += Para("Line" + std::to_string(i), line);
  // The shape stands 25.5 pt below its paragraph's top: 7.5 pt into the
  // margin.
  parts.body += "<w:p><w:pPr>" + line +
                "</w:pPr><w:r><w:t>Line4</w:t></w:r><w:r><w:pict><v:line "
                "xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"position:absolute;left:0\" from=\"0pt,25.5pt\" "
                "to=\"150pt,25.5pt\" strokecolor=\"#008000\" strokeweight=\"2pt\"/></w:pict></w:r></w:p>"
                "<w:sectPr><w:pgSz w:w=\"4000\" w:h=\"2880\"/><w:pgMar w:top=\"0\" w:bottom=\"1440\" w:left=\"200\" "
                "w:right=\"200\" w:header=\"0\" w:footer=\"0\"/></w:sectPr>";
  Converted c;
  ConvertBytes(WordPackage(parts), c, "{}", "float-foot");
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const Word* last = c.Find("Line4");
  ASSERT_TRUE(last != nullptr) << c.AllText();
  EXPECT_EQ(last->page, 1);
  EXPECT_EQ(c.page_sizes.size(), 1u);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadBytes(c.pdf_path));
  bool drawn = false;
  for (int y = 76; y <= 84; ++y) drawn = drawn || page.Near(60, y, 0x008000, 60);
  EXPECT_TRUE(drawn) << "the line is drawn in the margin";
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
