/*
 * Checks how boxes, rotation, resources, annotations and other attributes are read from a page.
 * The fixture builds a three-level tree, so a value can sit on the page, on the node above it or
 * on the root, and the inherited ones are found by climbing the Parent links. Within a test,
 * values put in earlier stay in force for the later checks, so the order of the statements
 * matters. The last tests cover Parent chains that loop or run too long, and null or invalid
 * handles.
 */
#include "PDF/Page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PageTreeFixture.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

using testing::AddNode;
using testing::AddPage;

// Compares the corners as stored, without sorting them, so a reversed rectangle passes only if its
// order was kept.
void ExpectRect(const Rect& r, double x1, double y1, double x2, double y2) {
  EXPECT_DOUBLE_EQ(r.x1, x1);
  EXPECT_DOUBLE_EQ(r.y1, y1);
  EXPECT_DOUBLE_EQ(r.x2, x2);
  EXPECT_DOUBLE_EQ(r.y2, y2);
}

// A page under an intermediate node under the root.
class PageTest : public ::testing::Test {
protected:
  void SetUp() override {
    root = doc.GetPages();
    node = AddNode(doc.GetSDFDoc(), root);
    page = AddPage(doc.GetSDFDoc(), node);
    // Counts are derived from the Kids arrays, so this runs after the page is attached. Node and
    // root both get 1.
    testing::FixCounts(root);
  }

  // The three pointers below point into this document and are of use only while it lives.
  PDFDoc doc;
  SDF::Obj* root = nullptr;
  SDF::Obj* node = nullptr;
  SDF::Obj* page = nullptr;
};

TEST_F(PageTest, MediaBoxIsInheritedOrDefaults) {
  ExpectRect(IMPL_KYV_PageGetMediaBox(page), 0, 0, 612, 792);
  root->PutRect(SDF::NameId::MediaBox, 0, 0, 300, 400);
  ExpectRect(IMPL_KYV_PageGetMediaBox(page), 0, 0, 300, 400);
  // The page's own array hides the root's 300 by 400 box even though it has only three numbers.
  // The result is therefore the 612 by 792 default and not the inherited box.
  SDF::Obj* shortbox = page->PutArray(SDF::NameId::MediaBox);
  for (double v : {0.0, 0.0, 612.0}) shortbox->PushBackNumber(v);
  ExpectRect(IMPL_KYV_PageGetMediaBox(page), 0, 0, 612, 792);
  ExpectRect(IMPL_KYV_PageGetMediaBox(nullptr), 0, 0, 612, 792);
}

TEST_F(PageTest, DegenerateAndReversedMediaBoxes) {
  page->PutRect(SDF::NameId::MediaBox, 0, 0, 0, 792);
  ExpectRect(IMPL_KYV_PageGetMediaBox(page), 0, 0, 0, 792);
  // GetMediaBox returns the zero width as written, while GetBox widens it to 0.0001. Neither call
  // sorts the reversed box further down.
  ExpectRect(IMPL_KYV_PageGetBox(page, kMediaBox), 0, 0, 0.0001, 792);
  page->PutRect(SDF::NameId::MediaBox, 612, 792, 0, 0);
  ExpectRect(IMPL_KYV_PageGetMediaBox(page), 612, 792, 0, 0);
  ExpectRect(IMPL_KYV_PageGetBox(page, kMediaBox), 612, 792, 0, 0);
}

TEST_F(PageTest, NullCoordinatesReadAsZero) {
  SDF::Obj* box = page->PutArray(SDF::NameId::MediaBox);
  box->PushBackNumber(0);
  box->PushBackNull();
  box->PushBackNumber(100);
  box->PushBackNumber(100);
  ExpectRect(IMPL_KYV_PageGetMediaBox(page), 0, 0, 100, 100);
}

TEST_F(PageTest, CropBoxRules) {
  root->PutRect(SDF::NameId::MediaBox, 0, 0, 600, 800);
  struct Case {
    double crop[4];
    double expected[4];
  } cases[] = {
      {{-10, -10, 700, 900}, {0, 0, 600, 800}},      // clipped to the media box
      {{100, 100, 200, 300}, {100, 100, 200, 300}},  // inside
      {{700, 700, 900, 900}, {700, 700, 900, 900}},  // apart, with an area: as written
      {{700, 700, 700, 900}, {0, 0, 600, 800}},      // apart and degenerate: the media box
  };
  for (const Case& c : cases) {
    // The crop box is on the node and the media box on the root, so both reach the page by
    // inheritance. Each round replaces the crop box of the round before.
    node->PutRect(SDF::NameId::CropBox, c.crop[0], c.crop[1], c.crop[2], c.crop[3]);
    ExpectRect(Page(page).GetCropBox(), c.expected[0], c.expected[1], c.expected[2],
               c.expected[3]);
  }
}

TEST_F(PageTest, BleedTrimArtAndUserCropBoxes) {
  page->PutRect(SDF::NameId::MediaBox, 0, 0, 600, 800);
  page->PutRect(SDF::NameId::CropBox, 50, 50, 550, 750);
  ExpectRect(IMPL_KYV_PageGetBox(page, kTrimBox), 50, 50, 550, 750);  // missing: crop box
  page->PutRect(SDF::NameId::TrimBox, 700, 700, 900, 900);
  // A trim box that misses the media box becomes all zeros, whereas a crop box in the same place
  // is returned as written.
  ExpectRect(IMPL_KYV_PageGetBox(page, kTrimBox), 0, 0, 0, 0);  // outside the media box
  node->PutRect(SDF::NameId::BleedBox, 10, 10, 590, 790);       // inherited, clipped to media
  ExpectRect(IMPL_KYV_PageGetBox(page, kBleedBox), 10, 10, 590, 790);
  page->PutRect(SDF::NameId::ArtBox, -5, -5, 100, 100);
  ExpectRect(IMPL_KYV_PageGetBox(page, kArtBox), 0, 0, 100, 100);
  page->PutRect("KYV_UserCrop", 0, 0, 100, 100);
  // The user crop is clipped to the crop box and not just to the media box: its lower corner moves
  // from 0, 0 to 50, 50.
  ExpectRect(IMPL_KYV_PageGetBox(page, kUserCrop), 50, 50, 100, 100);
  EXPECT_STREQ(GetPageBoxKey(kUserCrop), "KYV_UserCrop");
  // A box number outside the known ones gets the ArtBox key.
  EXPECT_STREQ(GetPageBoxKey(17), "ArtBox");
}

TEST_F(PageTest, RotationIsNormalisedToQuarterTurns) {
  // Whole turns drop out and negative angles wrap: 450 is 90 plus a turn, giving 1, and -450 is
  // 270 less two turns, giving 3. Angles below a full quarter, NaN and values as large as 1e300
  // give 0.
  struct Case {
    double rotate;
    Int32 expected;
  } cases[] = {{0, 0}, {90, 1}, {180, 2}, {270, 3}, {450, 1}, {-90, 3}, {-450, 3},
               {45, 0}, {89.9, 0}, {720, 0}, {1e300, 0}, {-1e300, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    page->PutNumber(SDF::NameId::Rotate, c.rotate);
    EXPECT_EQ(IMPL_KYV_PageGetRotation(page), c.expected) << c.rotate;
  }
  page->PutName(SDF::NameId::Rotate, "Ninety");
  EXPECT_EQ(IMPL_KYV_PageGetRotation(page), 0);
  // A Rotate on the page would be found before the root's, so it has to go before inheritance can
  // be checked.
  page->Erase(SDF::NameId::Rotate);
  root->PutNumber(SDF::NameId::Rotate, 270);
  EXPECT_EQ(IMPL_KYV_PageGetRotation(page), 3);
}

TEST_F(PageTest, WidthAndHeightFollowRotation) {
  // The same handle is used throughout, so each size must follow the values the dictionary holds
  // at the time of the call. A quarter turn swaps width and height, a half turn does not.
  Page p(page);
  EXPECT_DOUBLE_EQ(p.GetPageWidth(kCropBox), 612);
  EXPECT_DOUBLE_EQ(p.GetPageHeight(kCropBox), 792);
  page->PutNumber(SDF::NameId::Rotate, 90);
  EXPECT_DOUBLE_EQ(p.GetPageWidth(kCropBox), 792);
  EXPECT_DOUBLE_EQ(p.GetPageHeight(kCropBox), 612);
  page->PutRect(SDF::NameId::MediaBox, 100, 200, 0, 0);  // reversed: normalised for the size
  page->PutNumber(SDF::NameId::Rotate, 180);
  EXPECT_DOUBLE_EQ(p.GetPageWidth(kMediaBox), 100);
  EXPECT_DOUBLE_EQ(p.GetPageHeight(kMediaBox), 200);
}

TEST_F(PageTest, ViewToUserSpaceMapsCorners) {
  page->PutRect(SDF::NameId::MediaBox, 0, 0, 200, 100);
  struct Case {
    int rotate;
    double corner_x, corner_y;  // user space of the view's bottom-right corner
  } cases[] = {{0, 200, 0}, {90, 200, 100}, {180, 0, 100}, {270, 0, 0}};
  for (const Case& c : cases) {
    page->PutNumber(SDF::NameId::Rotate, c.rotate);
    double x = 0, y = 0, w = 0, h = 0;
    // The call takes y before x and writes its results into the same four variables. Afterwards w
    // and h hold the coordinates of a corner, not a size: with no rotation they become 200 and 0,
    // the box's bottom right.
    Page::ViewToUserSpace(nullptr, Page(page), y, x, w, h);
    EXPECT_NEAR(w, c.corner_x, 1e-9) << c.rotate;
    EXPECT_NEAR(h, c.corner_y, 1e-9) << c.rotate;
  }
  page->PutNumber(SDF::NameId::Rotate, 0);
  double x = 0, y = 0, w = 0, h = 0;
  Page::ViewToUserSpace(nullptr, Page(page), y, x, w, h);
  EXPECT_NEAR(x, 0, 1e-9);  // the view's top left is the box's top left
  EXPECT_NEAR(y, 100, 1e-9);
}

TEST_F(PageTest, AnnotsAreNotInherited) {
  node->PutArray(SDF::NameId::Annots);
  // The node's array must not show through, so a page without its own Annots gives null.
  EXPECT_EQ(IMPL_KYV_PageGetAnnots(page), nullptr);
  SDF::Obj* annots = page->PutArray(SDF::NameId::Annots);
  annots->PushBackNumber(1);
  annots->PushBackNumber(2);
  Page p(page);
  EXPECT_EQ(p.GetAnnots(), annots);
  // The index counts from 0, and the removal changes the page's own array, which goes from two
  // entries to one.
  p.RemoveAnnotAt(0);
  EXPECT_EQ(annots->Size(), 1);
}

TEST_F(PageTest, ResourcesAreInheritedOrMissing) {
  Page p(page);
  // Missing resources are reported by an exception, not by null, so callers have to be ready for
  // it.
  try {
    p.GetResourceDict();
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Page resources not found.");
  }
  SDF::Obj* res = root->PutDict(SDF::NameId::Resources);
  EXPECT_EQ(p.GetResourceDict(), res);
}

TEST_F(PageTest, InheritedLookupReportsItsHolder) {
  root->PutNumber(SDF::NameId::Rotate, 90);
  page->PutNumber("UserUnit", 2);
  SDF::Obj* holder = nullptr;
  // The last argument is the length of the key, 8 for "UserUnit" and 6 for "Rotate". The holder is
  // the dictionary that has the value, which may be the page itself.
  EXPECT_NE(FindInheritedAttributeWithHolder(page, holder, "UserUnit", 8), nullptr);
  EXPECT_EQ(holder, page);
  EXPECT_NE(FindInheritedAttributeWithHolder(page, holder, "Rotate", 6), nullptr);
  EXPECT_EQ(holder, root);
  EXPECT_EQ(FindInheritedAttributeWithHolder(page, holder, "Nowhere", 7), nullptr);
}

// Parent chains that never end: a self-reference, a loop of two nodes and a
// chain longer than any real tree all end the lookup with null.
TEST_F(PageTest, ParentLoopsEndTheLookup) {
  page->Put(SDF::NameId::Parent, page);
  EXPECT_EQ(IMPL_KYV_PageFindInheritedAttribute(page, "MediaBox"), nullptr);

  page->Put(SDF::NameId::Parent, node);
  node->Put(SDF::NameId::Parent, page);
  EXPECT_EQ(IMPL_KYV_PageFindInheritedAttribute(page, "MediaBox"), nullptr);
  SDF::Obj* holder = nullptr;
  EXPECT_EQ(FindInheritedAttributeWithHolder(page, holder, "CropBox", 7), nullptr);
  // The loop cuts the page off from the root, so the readers fall back to their defaults.
  ExpectRect(IMPL_KYV_PageGetCropBox(page), 0, 0, 612, 792);
  EXPECT_EQ(IMPL_KYV_PageGetRotation(page), 0);

  SDF::Obj* top = doc.GetSDFDoc()->CreateIndirectDict();
  top->PutNumber(SDF::NameId::Rotate, 90);
  SDF::Obj* below = top;
  for (int i = 0; i < kMaxParentChain + 10; ++i) {
    SDF::Obj* next = doc.GetSDFDoc()->CreateIndirectDict();
    next->Put(SDF::NameId::Parent, below);
    below = next;
  }
  // The Rotate of 90 sits kMaxParentChain + 10 links above this dictionary. The climb gives up
  // before reaching it, so the result is 0 and not 1.
  EXPECT_EQ(IMPL_KYV_PageGetRotation(below), 0);
}

TEST(Page, InvalidHandles) {
  EXPECT_FALSE(Page().IsValid());
  PDFDoc doc;
  SDF::Obj* number = doc.GetSDFDoc()->CreateIndirectDict();
  // A bare dictionary with no Type entry already counts as a valid page; IsValid does not check
  // that it is one.
  EXPECT_TRUE(Page(number).IsValid());
  EXPECT_FALSE(Page(doc.GetSDFDoc()->GetObj(99999)).IsValid());
  EXPECT_EQ(IMPL_KYV_PageFindInheritedAttribute(nullptr, "MediaBox"), nullptr);
  EXPECT_EQ(IMPL_KYV_PageGetRotation(nullptr), 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
