// What the analysis reads once and shares between pages or galleys: the
// structure tree's tables, indexed by the pages they are on, and the drawn
// lines that become the text's decorations when a page's galleys are made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

std::string ScanTemp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ScanStream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Three pages and three one-cell tables: A names page 1 as its own /Pg, B
// page 3 and, through its cell's /Pg, page 2; C names no page and so stands
// on each. A cell's box starts at 72, 200 or 330 to tell them apart.
std::string ThreeTablesPdf() {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  for (int page = 0; page < 3; ++page) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * page) + " 0 R >>");
    objects.push_back(ScanStream("BT /F1 12 Tf 72 500 Td (Page " + std::to_string(page + 1) + " text) Tj ET"));
  }
  auto cell = [](int left, const std::string& pg) {
    return "<< /S /TD " + pg + " /A << /O /Layout /BBox [" + std::to_string(left) + " 600 " + std::to_string(left + 100) +
           " 700] >> >>";
  };
  objects.push_back("<< /Type /StructTreeRoot /K [11 0 R 12 0 R 13 0 R] >>");  // 10
  objects.push_back("<< /S /Table /P 10 0 R /Pg 4 0 R /K [14 0 R] >>");          // 11: A
  objects.push_back("<< /S /Table /P 10 0 R /Pg 8 0 R /K [16 0 R] >>");          // 12: B
  objects.push_back("<< /S /Table /P 10 0 R /K [18 0 R] >>");                    // 13: C
  objects.push_back("<< /S /TR /P 11 0 R /K [15 0 R] >>");                       // 14
  objects.push_back(cell(72, ""));                                               // 15
  objects.push_back("<< /S /TR /P 12 0 R /K [17 0 R] >>");                       // 16
  objects.push_back(cell(200, "/Pg 6 0 R"));                                     // 17
  objects.push_back("<< /S /TR /P 13 0 R /K [19 0 R] >>");                       // 18
  objects.push_back(cell(330, ""));                                              // 19
  return kyv::testing::PdfFromObjects(objects);
}

// The left edges of the page's tables, in the order the page holds them.
std::vector<int> TableLefts(YZVPage* page) {
  std::vector<int> out;
  for (const auto& t : page->tables) out.push_back(int(t->item.rect.left));
  return out;
}

TEST(PageScansTest, EachPageHasTheTablesOfTheTreeThatNameIt) {
  const std::string pdf = ScanTemp("three_tables.pdf", ThreeTablesPdf());
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  const std::vector<std::vector<int>> expected = {{72, 330}, {200, 330}, {200, 330}};
  std::vector<YZVPage*> pages;
  for (int n = 0; n < 3; ++n) {
    YZVPage* page = yzvDocGetPage(s.doc, n);
    ASSERT_NE(page, nullptr);
    pages.push_back(page);
    ASSERT_EQ(analysePage(page), 0) << yzvErrorMessage();
    std::vector<int> lefts = TableLefts(page);
    std::sort(lefts.begin(), lefts.end());
    EXPECT_EQ(lefts, expected[size_t(n)]) << "page " << n + 1;
  }
  // The pages read the tree once; taking C out of it is seen by each page
  // that looks again.
  SDF::Obj* tree = xqDictFind(xqDocGetRoot(s.doc->engine), "StructTreeRoot");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(xqArrayRemoveAt(xqDictFind(tree, "K"), 2), 0);
  const std::vector<std::vector<int>> after = {{72}, {200}, {200}};
  for (int n = 0; n < 3; ++n) {
    pageBuildTables(pages[size_t(n)]);
    EXPECT_EQ(TableLefts(pages[size_t(n)]), after[size_t(n)]) << "page " << n + 1;
  }
  for (YZVPage* page : pages) yzvPageRelease(page);
}

// Two blocks far apart, each with its own drawn underline: the galleys of
// the page share one gathering of its lines, and each takes its own.
TEST(PageScansTest, TheGalleysOfAPageEachTakeTheirOwnUnderline) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The quick fox) Tj ET\n"
      "BT /F1 12 Tf 72 300 Td (The lazy dog) Tj ET\n"
      "0 G 0.6 w 96 699.09 m 124 699.09 l S\n"
      "0 G 0.6 w 96 299.09 m 118 299.09 l S\n";
  const std::string pdf = ScanTemp(
      "two_underlines.pdf",
      kyv::testing::PdfFromObjects(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
           "/Contents 5 0 R >>",
           ScanStream(content)}));
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  ASSERT_EQ(boxes, 2);
  std::vector<std::string> underlined;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    std::string on;
    XQGalley* g = xqTLGalleyOf(box);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        if (xqTLCharDecorationOn(l->chars[i], 0)) on += char(xqTLCharCode(l->chars[i]) & 0x7F);
      }
    }
    underlined.push_back(on);
  }
  std::sort(underlined.begin(), underlined.end());
  EXPECT_EQ(underlined, (std::vector<std::string>{"lazy", "quick"}));
  int paths = 0;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
    paths += v->type == XQ_VIS_PATH && !v->ignored;
  }
  EXPECT_EQ(paths, 0);
  yzvPageRelease(page);
}

}  // namespace
}  // namespace kyv::Qestra
