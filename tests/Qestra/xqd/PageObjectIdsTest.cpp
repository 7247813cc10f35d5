// Object numbers of a page: what a page's objects are called depends on
// its document and page alone, never on the pages or documents read
// before it, and a page read again never gives an old number to a new
// object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace page_object_ids_test {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// Two pages, each with a picture (numbered as the page is read), a few
// paths and a text (numbered when first asked for).
std::string TwoPagePdf() {
  const std::string content = "q 20 0 0 20 10 10 cm /Im1 Do Q\n0 0 m 50 50 l S\n10 0 m 60 50 l S\n20 0 m 70 50 l S\n"
                              "BT /F1 12 Tf 10 150 Td (Hello) Tj ET\n";
  const std::string resources =
      "/Resources << /Font << /F1 7 0 R >> /XObject << /Im1 8 0 R >> >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R " + resources + " >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R " + resources + " >>",
                  Stream(content), Stream(content + "30 0 m 80 50 l S\n"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                  Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                 "/BitsPerComponent 8")});
}

// The numbers of the page's objects in page order, the page numbered
// whole first.
std::vector<uint32_t> NumbersOf(XQPage* page) {
  std::vector<uint32_t> out;
  if (xqPageLoadContent(page) != 0) return out;
  xqPageNumberVisuals(page);
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) out.push_back(xqVisGetOID(page, v));
  return out;
}

class PageObjectIdsTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_page_oids.pdf", TwoPagePdf());
  }
  void TearDown() override {
    std::remove(path.c_str());
    XqdTest::TearDown();
  }
  std::string path;
};

TEST_F(PageObjectIdsTest, APageNumbersItsObjectsAsWhenReadAlone) {
  std::vector<uint32_t> alone;
  {
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* second = xqDocGetPage(doc, 1);
    ASSERT_NE(second, nullptr);
    alone = NumbersOf(second);
    xqPageRelease(second);
    xqDocFree(doc);
  }
  ASSERT_GE(alone.size(), 5u);
  EXPECT_EQ(alone.front(), 1u);  // the picture, numbered first as the page is read
  // Another document, and the first page of this one, numbered before: the
  // second page's objects are called as they were.
  XQDoc* other = xqDocOpen(path.c_str());
  ASSERT_NE(other, nullptr);
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* elsewhere = xqDocGetPage(other, 1);
  XQPage* first = xqDocGetPage(doc, 0);
  ASSERT_NE(elsewhere, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(NumbersOf(elsewhere).empty());
  EXPECT_FALSE(NumbersOf(first).empty());
  XQPage* second = xqDocGetPage(doc, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(NumbersOf(second), alone);
  // Each number names one object of its page.
  for (uint32_t oid : alone) EXPECT_NE(xqPageFindVisualByOID(second, oid), nullptr) << oid;
  xqPageRelease(second);
  xqPageRelease(first);
  xqPageRelease(elsewhere);
  xqDocFree(doc);
  xqDocFree(other);
}

TEST_F(PageObjectIdsTest, APageReadAgainOrReopenedGoesOnPastItsNumbers) {
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  const std::vector<uint32_t> before = NumbersOf(page);
  ASSERT_FALSE(before.empty());
  const uint32_t highest = *std::max_element(before.begin(), before.end());
  xqPageRelease(page);  // no edits: the page goes
  // Read again, its new objects take new numbers: a number handed out
  // before names no other object now.
  page = xqDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  const std::vector<uint32_t> again = NumbersOf(page);
  ASSERT_EQ(again.size(), before.size());
  for (uint32_t oid : again) EXPECT_GT(oid, highest);
  const uint32_t next = xqDocPageObjectIdFloor(doc, 1);
  EXPECT_GT(next, *std::max_element(again.begin(), again.end()));
  EXPECT_EQ(xqDocPageObjectIdFloor(doc, 0), 1u);  // the first page numbered nothing
  // The document reopened (as a save reopens it) goes on from there.
  XQDoc* reopened = xqDocOpen(path.c_str());
  ASSERT_NE(reopened, nullptr);
  xqDocCarrySessionNotes(doc, reopened);
  XQPage* carried = xqDocGetPage(reopened, 1);
  ASSERT_NE(carried, nullptr);
  const std::vector<uint32_t> after = NumbersOf(carried);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(*std::min_element(after.begin(), after.end()), next);
  xqPageRelease(carried);
  xqDocFree(reopened);
  xqPageRelease(page);
  xqDocFree(doc);
}

}  // namespace page_object_ids_test
}  // namespace kyv::Qestra
