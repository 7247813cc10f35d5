// Flat Word 2003 XML documents: the name translation, and a document
// converted as the package made from it gives the text of the same content
// saved as a package, with its header, footer and embedded picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OOXML/2003XML/Convert2003XML.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

std::filesystem::path FlatPath(const std::string& name) {
  return std::filesystem::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "word_2003" / name;
}

TEST(Word2003NamesTest, HyphensTurnToCamelCaseAndFareastToEastAsia) {
  const std::pair<const char*, const char*> cases[] = {
      {"h-ansi", "hAnsi"}, {"fareast", "eastAsia"}, {"panose-1", "panose1"}, {"line-rule", "lineRule"},
      {"a-b-c", "aBC"},     {"rFonts", "rFonts"},    {"-x", "X"},            {"x-", "x"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(Word2003Name(from), to) << from;
}

TEST(Word2003NamesTest, OtherXmlIsRefusedWithAMessage) {
  const std::string not_word = "<?xml version=\"1.0\"?><root xmlns=\"urn:x\"/>";
  EXPECT_THROW(Convert2003XML(std::vector<UInt8>(not_word.begin(), not_word.end())), OOXMLBadOfficeDocException);
  const std::string broken = "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"><w:body>";
  EXPECT_THROW(Convert2003XML(std::vector<UInt8>(broken.begin(), broken.end())), OOXMLBadOfficeDocException);
}

class Word2003ConversionTest : public PDF::LibraryCycleTest {};

TEST_F(Word2003ConversionTest, FlatDocumentGivesThePackagesText) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  Converted flat;
  {
    PDF::PDFDoc doc;
    flat.result = ConvertWordToPDF(FlatPath("flat.xml").string(), doc);
    ASSERT_TRUE(flat.result.ok) << flat.result.error;
    Save(doc, flat, "flat2003");
    ReadBack(flat);
  }
  // The same body as a package.
  WordParts parts;
  parts.body = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Flat Heading</w:t></w:r></w:p>" +
               Para("Spaces stay between runs") + Para("ListedLine") + Para("PictureBefore  PictureAfter") +
               Para("InsertedWords") +
               "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>" +
               Para("CellOne") + "</w:tc><w:tc>" + Para("CellTwo") + "</w:tc></w:tr></w:tbl>" + Para("LastWords") +
               "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rIdFooter1\"/></w:sectPr>";
  parts.footer = Para("FlatFooter");
  Converted package;
  ConvertBytes(WordPackage(parts), package);
  ASSERT_TRUE(package.result.ok) << package.result.error;
  std::vector<std::string> flat_words = flat.WordsOnPage(1), package_words = package.WordsOnPage(1);
  // The flat document's header is its own.
  ASSERT_FALSE(flat_words.empty());
  EXPECT_EQ(flat_words.front(), "FlatHeader");
  flat_words.erase(flat_words.begin());
  EXPECT_EQ(Join(flat_words), Join(package_words));
  // A deletion and the list's definitions are not shown.
  EXPECT_EQ(flat.AllText().find("DeletedWords"), std::string::npos);
  // Wrapper elements are gone, the heading is bold and large.
  const Word* heading = flat.Find("Heading");
  const Word* body = flat.Find("Spaces");
  ASSERT_NE(heading, nullptr);
  ASSERT_NE(body, nullptr);
  EXPECT_GT(heading->y1 - heading->y0, body->y1 - body->y0 + 2);

  // The picture whose data comes after it is drawn, green, between its words.
  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(FlatPath("flat.xml").string(), doc).ok);
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(std::string(buffer, size));
  const Word* before = flat.Find("PictureBefore");
  ASSERT_NE(before, nullptr);
  const int x = static_cast<int>(before->x1) + 36, y = static_cast<int>(before->y1) - 20;
  ASSERT_TRUE(page.Inside(x, y));
  const unsigned rgb = page.RGB(x, y);
  EXPECT_LT((rgb >> 16) & 0xFF, 60u) << std::hex << rgb;
  EXPECT_GT((rgb >> 8) & 0xFF, 90u) << std::hex << rgb;
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
