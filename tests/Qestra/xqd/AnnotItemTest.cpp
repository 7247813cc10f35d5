// Annotation items read from a page's annotation dictionaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Utf8;
using test::WriteTemp;
using test::XqdTest;

class AnnotItemTest : public XqdTest {
protected:
  XQPage* Open(const std::vector<std::string>& annots) {
    std::string refs;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "", "<< /Length 0 >>\nstream\n\nendstream"};
    for (size_t i = 0; i < annots.size(); ++i) {
      refs += std::to_string(5 + i) + " 0 R ";
      objects.push_back(annots[i]);
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [" + refs + "] >>";
    path = WriteTemp("xqd_annots.pdf", MakePdf(objects));
    doc = xqDocOpen(path.c_str());
    EXPECT_NE(doc, nullptr);
    page = doc ? xqDocGetPage(doc, 0) : nullptr;
    return page;
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(AnnotItemTest, ANoteGetsItsDefaultPopupAndItsTextWithCarriageReturns) {
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /Text /Rect [100 200 118 220] /Contents (one\\r\\ntwo\\nthree) "
                  "/T (Ann) /Name /SBApproved /C [1 0 0] /CA 0.5 >>"}),
            nullptr);
  XQAnnotItem* item = xqPageGetAnnotItems(page);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->next, nullptr);
  EXPECT_EQ(item->kind, 1);
  EXPECT_EQ(Utf8(item->contents), "one\rtwo\rthree");
  EXPECT_EQ(Utf8(item->title), "Ann");
  EXPECT_STREQ(item->iconName, "Approved");
  EXPECT_FLOAT_EQ(item->popupRect.left, 128);
  EXPECT_FLOAT_EQ(item->popupRect.right, 278);
  EXPECT_FLOAT_EQ(item->popupRect.top, 210);
  EXPECT_FLOAT_EQ(item->popupRect.bottom, 10);
  EXPECT_FLOAT_EQ(item->colour[0], 1);
  EXPECT_FLOAT_EQ(item->opacity, 0.5f);
  // An icon outside the standard seven has no icon box.
  EXPECT_EQ(item->appearanceBox.right, 0);
}

TEST_F(AnnotItemTest, ABadColourSpoilsOnlyItsOwnAnnotation) {
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] >>",
                  "<< /Type /Annot /Subtype /Circle /Rect [60 10 90 50] /C [0 1] >>",
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>",
                  "<< /Type /Annot /Subtype /Popup /Rect [0 0 5 5] >>",
                  "<< /Type /Annot /Subtype /Text /Rect [100 200 118 220] >>"}),
            nullptr);
  std::vector<int> kinds;
  for (XQAnnotItem* i = xqPageGetAnnotItems(page); i; i = i->next) kinds.push_back(i->kind);
  EXPECT_EQ(kinds, (std::vector<int>{4, 6, 1}));
  XQAnnotItem* circle = xqPageGetAnnotItems(page)->next;
  EXPECT_FLOAT_EQ(circle->colour[0], 0);
  EXPECT_FLOAT_EQ(circle->colour[1], 0);
  // A standard note gets the Note icon's 18 x 20 box.
  XQAnnotItem* note = circle->next;
  EXPECT_FLOAT_EQ(note->appearanceBox.right - note->appearanceBox.left, 18);
  EXPECT_FLOAT_EQ(note->appearanceBox.top - note->appearanceBox.bottom, 20);
  xqPageDropAnnotItems(page);
  EXPECT_NE(xqPageGetAnnotItems(page), nullptr);
}

TEST_F(AnnotItemTest, AnnotationIdentifiersAreTheirIndexInBase62) {
  std::vector<std::string> annots(64, "<< /Type /Annot /Subtype /Square /Rect [1 1 2 2] >>");
  ASSERT_NE(Open(annots), nullptr);
  char id[8] = {};
  ASSERT_EQ(xqAnnotGetOidStr(page, xqPageGetAnnot(page, 63), id), 0);
  EXPECT_STREQ(id, "BB");
  ASSERT_EQ(xqAnnotGetOidStr(page, xqPageGetAnnot(page, 0), id), 0);
  EXPECT_STREQ(id, "A");
  EXPECT_EQ(xqAnnotGetOidStr(page, nullptr, id), 10);
  EXPECT_EQ(xqPageGetAnnot(page, 64), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
}

// Found by fuzz_xqd_annot_items: an annotation whose dictionary cannot be
// parsed threw out of the item builder.
TEST_F(AnnotItemTest, ADamagedAnnotationIsPassedOverAndTheOthersRead) {
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /StrikeOut \x0e\x0e) >>",
                  "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>"}),
            nullptr);
  XQAnnotItem* items = nullptr;
  EXPECT_NO_THROW(items = xqPageGetAnnotItems(page));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(items->kind, 4);
  EXPECT_EQ(items->next, nullptr);
}

}  // namespace
}  // namespace kyv::Qestra
