// Word form fields and buttons in a converted document: drawn checkboxes
// of their size, a drop-down's chosen entry, button texts, a hyperlink
// field's link and a QR code (read back with pdftotext and by pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/SDFDoc.h"
#include "OOXML/Word/Word2FlowFields.h"
#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

// Converts Word documents with form fields and barcodes and checks the printed page by word
// positions and by pixels. The first test converts one fixture twice: one conversion gives the
// words and their boxes in points, the other is saved, reread and drawn at four pixels a point.
// Word boxes times four then mark the regions where the checkboxes are looked for, so both
// conversions must lay out alike. The barcode tests need no fixture file: one reads switches
// straight from a map, the other builds small packages and measures the gap a code leaves between
// two words.
class WordFormsTest : public PDF::LibraryCycleTest {};

// The box around the dark pixels of a region (pixels), or none.
struct DarkBox {
  // All corners stay at -1 until a dark pixel is found, so Found() needs to test x0 alone.
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  bool Found() const { return x0 >= 0; }
};
// Right and bottom are exclusive, while the returned corners are inclusive. Dark pixels at (9,6)
// and (5,7) give the box 5,6 to 9,7. Pixels off the page are passed over, so a region may reach
// past its edge.
DarkBox FindDark(const kyv::testing::RenderedPage& page, int left, int top, int right, int bottom) {
  DarkBox b;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      // Only the low colour byte is compared, which is enough for black lines on white paper.
      if (!page.Inside(x, y) || (page.RGB(x, y) & 0xFF) > 128) continue;
      // The first dark pixel sets all four corners; otherwise the minimum below would keep x0 and
      // y0 at -1.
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
  // The length is passed on because PDF bytes may contain zeros. The string is declared before the
  // document reread from it, so it outlives that document.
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
  // These stop the test on a missing word, as the pointers are dereferenced below.
  ASSERT_NE(checked, nullptr);
  ASSERT_NE(unchecked, nullptr);
  ASSERT_NE(end, nullptr);
  // The band reaches 12 points above the word and 8 below it, to take in a box taller than the
  // text. It serves both checkboxes, which therefore have to stand on one line.
  const int top = static_cast<int>((checked->y0 - 12) * 4), bottom = static_cast<int>((checked->y1 + 8) * 4);
  // Three pixels are left out at either end to keep the edges of the neighbouring letters from
  // counting as part of the box.
  const DarkBox first = FindDark(page, static_cast<int>(checked->x1 * 4) + 3, top, static_cast<int>(unchecked->x0 * 4) - 3, bottom);
  ASSERT_TRUE(first.Found());
  // Both edges are inclusive, so the difference is one pixel short of the full width: 44 pixels
  // measure 43 / 4 = 10.75 points, well within the tolerance.
  EXPECT_NEAR((first.x1 - first.x0) / 4.0, 11.0, 1.0);
  EXPECT_NEAR((first.y1 - first.y0) / 4.0, 11.0, 1.0);
  const DarkBox second = FindDark(page, static_cast<int>(unchecked->x1 * 4) + 3, top, static_cast<int>(end->x0 * 4) - 3, bottom);
  ASSERT_TRUE(second.Found());
  EXPECT_NEAR((second.x1 - second.x0) / 4.0, 12.1, 1.0);
  // The cross: the checked box's centre is dark, the unchecked one's light.
  EXPECT_LT(page.RGB((first.x0 + first.x1) / 2, (first.y0 + first.y1) / 2) & 0xFF, 160u);
  // A centre between 160 and 200 would pass neither check, so a grey smear counts as neither
  // crossed nor empty.
  EXPECT_GT(page.RGB((second.x0 + second.x1) / 2, (second.y0 + second.y1) / 2) & 0xFF, 200u);
  // The QR code stands between its words.
  const Word* code = c.Find("Code:");
  const Word* after = c.Find("AfterCode");
  ASSERT_NE(code, nullptr);
  ASSERT_NE(after, nullptr);
  // The code is no text to search for, so it is known by the room it takes: over 40 points between
  // the two words.
  EXPECT_GT(after->x0 - code->x1, 40);
  // Without this tool only the link check is dropped; the rest of the test has already run.
  if (HasTool("pdftohtml")) {
    const std::string html = wordconvert::RunCommand("pdftohtml -xml -stdout '" + c.pdf_path + "' 2>/dev/null");
    EXPECT_NE(html.find("https://example.com/page#part"), std::string::npos);
  }
}


// DISPLAYBARCODE switches over their defaults, known by their letter in
// either case, as Word documents them in lower case.
TEST(WordBarcodeSwitches, SwitchesReadOverTheirDefaults) {
  const FlowBarcodeSwitches defaults;
  EXPECT_EQ(defaults.height, 20);
  EXPECT_EQ(defaults.scaling_percent, 100);
  // Levels count from zero: the rows below give M as 1 and H as 3, so the default lies between
  // them.
  EXPECT_EQ(defaults.error_correction, 2);
  EXPECT_EQ(defaults.rotation, 0);
  EXPECT_EQ(defaults.foreground, 0xFF000000u);
  EXPECT_EQ(defaults.background, 0xFFFFFFFFu);
  struct Row {
    const char* name;
    const char* argument;
    std::function<bool(const FlowBarcodeSwitches&)> check;
  };
  // Scaling is held to 10 through 1000, so 5 and -3 both become 10. Error correction takes a
  // letter or a digit counted from one, so "2" means the same as "M". A rotation of 7 or an
  // unreadable value leaves the default, while a height too large for an int stops at 2147483647.
  // For colours, "0000FF" has FF in its low byte, which moves to the red place under a full alpha:
  // 0xFFFF0000.
  const Row rows[] = {
      {"\\s", "5", [](const FlowBarcodeSwitches& b) { return b.scaling_percent == 10; }},
      {"\\s", "5000", [](const FlowBarcodeSwitches& b) { return b.scaling_percent == 1000; }},
      {"\\S", "50", [](const FlowBarcodeSwitches& b) { return b.scaling_percent == 50; }},
      {"\\s", "-3", [](const FlowBarcodeSwitches& b) { return b.scaling_percent == 10; }},
      {"\\q", "M", [](const FlowBarcodeSwitches& b) { return b.error_correction == 1; }},
      {"\\q", "2", [](const FlowBarcodeSwitches& b) { return b.error_correction == 1; }},
      {"\\Q", "h", [](const FlowBarcodeSwitches& b) { return b.error_correction == 3; }},
      {"\\q", "1", [](const FlowBarcodeSwitches& b) { return b.error_correction == 0; }},
      {"\\q", "x", [](const FlowBarcodeSwitches& b) { return b.error_correction == 2; }},
      {"\\r", "7", [](const FlowBarcodeSwitches& b) { return b.rotation == 0; }},
      {"\\r", "3", [](const FlowBarcodeSwitches& b) { return b.rotation == 3; }},
      // Colours are written blue first: the low byte is red.
      {"\\f", "0000FF", [](const FlowBarcodeSwitches& b) { return b.foreground == 0xFFFF0000u; }},
      {"\\b", "0x00FF00", [](const FlowBarcodeSwitches& b) { return b.background == 0xFF00FF00u; }},
      {"\\f", "green", [](const FlowBarcodeSwitches& b) { return b.foreground == 0xFF000000u; }},
      {"\\h", "1440", [](const FlowBarcodeSwitches& b) { return b.height == 1440; }},
      {"\\h", "99999999999999", [](const FlowBarcodeSwitches& b) { return b.height == 2147483647; }},
      {"\\h", "tall", [](const FlowBarcodeSwitches& b) { return b.height == 20; }},
      {"\\p", "SUP5", [](const FlowBarcodeSwitches& b) { return b.postal_code_style == 2; }},
      {"\\p", "case", [](const FlowBarcodeSwitches& b) { return b.postal_code_style == 3; }},
      {"\\c", "EXT", [](const FlowBarcodeSwitches& b) { return b.case_style == 1; }},
      {"\\d", "", [](const FlowBarcodeSwitches& b) { return b.flag_d && !b.flag_x && !b.flag_t; }},
      {"\\x", "", [](const FlowBarcodeSwitches& b) { return b.flag_x; }},
      {"\\t", "", [](const FlowBarcodeSwitches& b) { return b.flag_t; }},
      {"\\*", "MERGEFORMAT", [](const FlowBarcodeSwitches& b) { return b.scaling_percent == 100 && !b.flag_t; }},
  };
  for (const Row& r : rows) {
    // Each row starts from a map with its one switch, so nothing carries over from the row before.
    const FlowBarcodeSwitches b(std::map<std::string, std::string>{{r.name, r.argument}});
    EXPECT_TRUE(r.check(b)) << r.name << " " << r.argument;
  }
}

// A QR code's lower-case switches act: "\s 50" draws it at half the size.
TEST(WordBarcodeSwitches, LowerCaseSwitchesSizeTheCode) {
  if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  // Gives the points between the words around the code. The field has no result between its
  // separate and end marks, so what fills the gap comes from the instruction.
  const auto gap = [](const char* switches) {
    WordParts parts;
    parts.body = std::string("<w:p><w:r><w:t xml:space=\"preserve\">Before </w:t></w:r>"
                             "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
                             "DISPLAYBARCODE \"https://example.com\" QR ") +
                 switches +
                 "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
                 "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t xml:space=\"preserve\"> After</w:t></w:r></w:p>";
    Converted c;
    ConvertBytes(WordPackage(parts), c);
    const Word* before = c.Find("Before");
    const Word* after = c.Find("After");
    // A missing word gives -1, which fails the checks below: with a full gap over 40, half of it
    // is over 20, far more than 6 away from -1.
    return before != nullptr && after != nullptr ? after->x0 - before->x1 : -1.0;
  };
  const double full = gap("");
  const double half = gap("\\s 50");
  ASSERT_GT(full, 40);
  // The spaces around the code do not shrink with it, hence the wide tolerance. With 6 points of
  // spaces and a 60-point code, the gaps are 66 and 36, and 36 is 3 off half of 66.
  EXPECT_NEAR(half, full / 2, 6) << full;
  EXPECT_NEAR(gap("\\S 50"), half, 0.5);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
