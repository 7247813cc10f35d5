// A paragraph that only carries a section break takes no room on the page:
// after a full page it leaves no blank page, and a continuous break leaves
// no empty line between its sections.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordSectionBreaksTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

// A page four lines of 18 pt tall, without margins.
const std::string kSmallPage =
    "<w:pgSz w:w=\"4000\" w:h=\"1440\"/><w:pgMar w:top=\"0\" w:bottom=\"0\" w:left=\"200\" w:right=\"200\" "
    "w:header=\"0\" w:footer=\"0\"/>";
const std::string kLine = "<w:spacing w:line=\"360\" w:lineRule=\"exact\" w:before=\"0\" w:after=\"0\"/>";

std::string Carrier(const std::string& runs, const std::string& type) {
  return "<w:p><w:pPr>" + kLine + "<w:rPr><w:sz w:val=\"16\"/></w:rPr><w:sectPr>" + type + kSmallPage +
         "</w:sectPr></w:pPr>" + runs + "</w:p>";
}

struct Case {
  const char* what;
  std::string runs;  // the carrier paragraph's content
  bool takes_room;
};

const Case kCases[] = {
    {"no run", "", false},
    {"an empty run", "<w:r/>", false},
    {"a run of properties alone", "<w:r><w:rPr><w:sz w:val=\"16\"/></w:rPr></w:r>", false},
    {"a run with text", "<w:r><w:t>Mark</w:t></w:r>", true},
};

TEST_F(WordSectionBreaksTest, ABreakAfterAFullPageLeavesNoBlankPage) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    WordParts parts;
    for (int i = 1; i <= 4; ++i) parts.body += Para("Line" + std::to_string(i), kLine);
    parts.body += Carrier(k.runs, "") + Para("Next", kLine) + "<w:sectPr>" + kSmallPage + "</w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* last = c.Find("Line4");
    const Word* next = c.Find("Next");
    ASSERT_TRUE(last != nullptr && next != nullptr) << c.AllText();
    EXPECT_EQ(last->page, 1);
    // Text on the carrier goes to a page of its own; nothing else does.
    EXPECT_EQ(next->page, k.takes_room ? 3 : 2);
    EXPECT_EQ(c.page_sizes.size(), static_cast<size_t>(next->page));
  }
}

TEST_F(WordSectionBreaksTest, AContinuousBreakLeavesNoEmptyLine) {
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    WordParts parts;
    parts.body = Para("First", kLine) + Carrier(k.runs, "<w:type w:val=\"continuous\"/>") + Para("Second", kLine) +
                 "<w:sectPr><w:type w:val=\"continuous\"/>" + kSmallPage + "</w:sectPr>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* first = c.Find("First");
    const Word* second = c.Find("Second");
    ASSERT_TRUE(first != nullptr && second != nullptr) << c.AllText();
    ASSERT_EQ(first->page, second->page);
    EXPECT_NEAR(second->y0 - first->y0, k.takes_room ? 36.0 : 18.0, 0.5);
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
