// The Word converter end to end: python-docx documents through
// ConvertWordToPDF, read back with pdftotext -bbox and pdfinfo.
#include <gtest/gtest.h>

#include <cstring>

#include "WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

// Tests that read words back need pdftotext, so a machine without it reports them as skipped
// instead of failed.
class WordConverterTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    // The base set-up runs before the check because gtest still calls TearDown after a skip in
    // SetUp. Returning before it would leave TearDown facing a library that was not started for
    // this test.
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

TEST_F(WordConverterTest, PlainParagraphsKeepTheirWordsInOrder) {
  Converted c;
  ConvertFixture("plain.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  EXPECT_EQ(c.result.pages, 1);
  const std::string text = c.AllText();
  for (int i = 0; i < 5; ++i) EXPECT_NE(text.find("Paragraph" + std::to_string(i)), std::string::npos) << text;
  // Each paragraph starts a line below the one before.
  const Word* a = c.Find("Paragraph0");
  const Word* b = c.Find("Paragraph1");
  // Find gives a null pointer for a missing word, so both are checked before y0 is read.
  ASSERT_TRUE(a && b);
  EXPECT_GT(b->y0, a->y0 + 5);
}

TEST_F(WordConverterTest, InputsThatAreNoDocumentFailWithTheirMessage) {
  const struct {
    const char* fixture;
    const char* message;
  } cases[] = {
      {"nobody.docx", "This document is malformed! Can MS Word open it?"},
      {"does-not-exist.docx", "Unable to open the file"},
  };
  for (const auto& row : cases) {
    Converted c;
    ConvertFixture(row.fixture, c);
    EXPECT_FALSE(c.result.ok) << row.fixture;
    EXPECT_NE(c.result.error.find(row.message), std::string::npos) << row.fixture << ": " << c.result.error;
    EXPECT_EQ(c.result.pages, 0);
  }
  PDF::PDFDoc doc;
  // sizeof counts the closing zero byte too, so the converter gets 21 bytes for 20 characters.
  const UChar junk[] = "not a package at all";
  OfficeToPDFResult r = ConvertWordToPDF(junk, sizeof junk, doc);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  // The document is the one that converts above; only the option value 3 differs, so the failure
  // has to come from reading the options.
  r = ConvertWordToPDF(FixturePath("plain.docx").string(), doc, "{\"DisplayHiddenText\": 3}");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
