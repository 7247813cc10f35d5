// Word form fields and buttons in a converted document: drawn checkboxes
// of their size, a drop-down's chosen entry, button texts, a hyperlink
// field's link and a QR code (read back with pdftotext and by pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/SDFDoc.h"
#include "WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

class WordFormsTest : public PDF::LibraryCycleTest {};

// The box around the dark pixels of a region (pixels), or none.
struct DarkBox {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  bool Found() const { return x0 >= 0; }
};
DarkBox FindDark(const kyv::testing::RenderedPage& page, int left, int top, int right, int bottom) {
  DarkBox b;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      if (!page.Inside(x, y) || (page.RGB(x, y) & 0xFF) > 128) continue;
      if (!b.Found()) b = {x, y, x, y};
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  return b;
}

TEST_F(WordFormsTest, FormFieldsButtonsLinksAndCodesShowOnThePage) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  Converted c;
  ConvertFixture("forms.docx", c);
  ASSERT_TRUE(c.result.ok) << c.result.error;
  const std::string text = c.AllText();
  EXPECT_NE(text.find("Choice: SecondEntry"), std::string::npos) << text;
  EXPECT_EQ(text.find("CachedEntry"), std::string::npos) << text;
  EXPECT_NE(text.find("Press this button then Jump there now"), std::string::npos) << text;
  EXPECT_NE(text.find("Link: LinkedWords"), std::string::npos) << text;
  EXPECT_NE(text.find("AfterCode"), std::string::npos) << text;

  PDF::PDFDoc doc;
  ASSERT_TRUE(ConvertWordToPDF(FixturePath("forms.docx").string(), doc).ok);
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  const std::string pdf(buffer, size);
  PDF::PDFDraw draw(288);  // four pixels a point
  PDF::PDFDoc reread(pdf.data(), pdf.size());
  const kyv::testing::RenderedPage page = kyv::testing::DrawPage(draw, reread.GetPage(1), PDF::PDFDraw::kRGB);
  ASSERT_FALSE(page.pixels.empty());
  // A checkbox of size 20 (10 points) is an 11-point box, crossed when
  // checked; one sized by its 11-point paragraph is 12.1 points.
  const Word* checked = c.Find("Checked");
  const Word* unchecked = c.Find("Unchecked");
  const Word* end = c.Find("EndBoxes");
  ASSERT_NE(checked, nullptr);
  ASSERT_NE(unchecked, nullptr);
  ASSERT_NE(end, nullptr);
  const int top = static_cast<int>((checked->y0 - 12) * 4), bottom = static_cast<int>((checked->y1 + 8) * 4);
  const DarkBox first = FindDark(page, static_cast<int>(checked->x1 * 4) + 3, top, static_cast<int>(unchecked->x0 * 4) - 3, bottom);
  ASSERT_TRUE(first.Found());
  EXPECT_NEAR((first.x1 - first.x0) / 4.0, 11.0, 1.0);
  EXPECT_NEAR((first.y1 - first.y0) / 4.0, 11.0, 1.0);
  const DarkBox second = FindDark(page, static_cast<int>(unchecked->x1 * 4) + 3, top, static_cast<int>(end->x0 * 4) - 3, bottom);
  ASSERT_TRUE(second.Found());
  EXPECT_NEAR((second.x1 - second.x0) / 4.0, 12.1, 1.0);
  // The cross: the checked box's centre is dark, the unchecked one's light.
  EXPECT_LT(page.RGB((first.x0 + first.x1) / 2, (first.y0 + first.y1) / 2) & 0xFF, 160u);
  EXPECT_GT(page.RGB((second.x0 + second.x1) / 2, (second.y0 + second.y1) / 2) & 0xFF, 200u);
  // The QR code stands between its words.
  const Word* code = c.Find("Code:");
  const Word* after = c.Find("AfterCode");
  ASSERT_NE(code, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_GT(after->x0 - code->x1, 40);
  if (HasTool("pdftohtml")) {
    const std::string html = wordconvert::RunCommand("pdftohtml -xml -stdout '" + c.pdf_path + "' 2>/dev/null");
    EXPECT_NE(html.find("https://example.com/page#part"), std::string::npos);
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
