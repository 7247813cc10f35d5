// Run-around candidates beyond images (other galleys, the shape drawn
// behind one), clips over an object, and the page passes and offset rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// Galley A: a long line over four short ones at the top; galley B: two
// lines far below. A
// picture at 150..250 x 600..700 is clipped to the band 655..675; a blue
// rectangle sits near B.
class RunaroundTest : public test::XqdTest {
protected:
  void SetUp() override {
    test::XqdTest::SetUp();
    std::string content;
    content += "BT /F1 10 Tf 72 700 Td (alpha beta gamma delta epsilon zeta) Tj ET\n";
    for (int k = 1; k < 5; ++k) content += "BT /F1 10 Tf 72 " + std::to_string(700 - 14 * k) + " Td (alpha beta) Tj ET\n";
    content += "BT /F1 10 Tf 72 400 Td (side text) Tj ET\nBT /F1 10 Tf 72 386 Td (more side) Tj ET\n";
    content += "q 150 655 100 20 re W n q 100 0 0 100 150 600 cm /Im1 Do Q Q\n";
    content += "0 0 1 rg 80 380 40 30 re f\n";
    const std::string red = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12);
    path = test::WriteTemp(
        "xqd_runaround.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                       test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       test::Stream(red, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8")}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 7u);
    lines[4]->next = nullptr;
    lines[5]->prev = nullptr;
    XQVisual* a = xqTLGalleyCreate(lines[0], XQRect{710, 72, 640, 260}, 0);
    XQVisual* b = xqTLGalleyCreate(lines[5], XQRect{410, 72, 370, 260}, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ga = xqTLGalleyOf(a);
    gb = xqTLGalleyOf(b);
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_IMAGE) image = v;
      if (v->type == XQ_VIS_PATH && !v->group) rect = v;
    }
    ASSERT_NE(image, nullptr);
    ASSERT_NE(rect, nullptr);
    was = xqSetDoRunaround(1);
  }
  void TearDown() override {
    xqSetDoRunaround(was);
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    test::XqdTest::TearDown();
  }
  SDF::Obj* NewDict() { return static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict()); }
  // The right end of A's interval over [bottom, top], or 0 without one.
  float RightEnd(float bottom, float top) {
    float x0 = 0, x1 = 0;
    return xqTLRunaroundIntervalAt(ga, bottom, top, &x0, &x1, nullptr, nullptr) ? x1 : 0;
  }
  double Number(SDF::Obj* dict, const char* key) {
    SDF::Obj* v = dict ? dict->FindObj(key) : nullptr;
    return v && v->IsNumber() ? v->GetNumber() : -1;
  }

  // Bytes cut from the page's object memory so far.
  size_t ChainUsed() {
    size_t used = 0;
    for (const yzvChain* b = xqPageGetObjectChain(page); b; b = b->next) used += b->capacity - b->remaining;
    return used;
  }

  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  XQGalley* ga = nullptr;
  XQGalley* gb = nullptr;
  XQVisual* image = nullptr;
  XQVisual* rect = nullptr;
  uint8_t was = 0;
};

TEST_F(RunaroundTest, AClipOverAnImageCutsItsScanlines) {
  ASSERT_NEAR(image->bbox.bottom, 600, 0.01);
  ASSERT_NEAR(image->bbox.top, 700, 0.01);
  ASSERT_EQ(xqPageComputeGalleyRunaround(ga, image, image->bbox, 0), 0);
  EXPECT_NEAR(RightEnd(660, 670), 150, 0.01);  // inside the clip: text keeps left of the picture
  EXPECT_EQ(RightEnd(641, 650), 0);            // the picture is there, but clipped away
  EXPECT_EQ(RightEnd(680, 690), 0);
}

TEST_F(RunaroundTest, AnotherGalleyIsRunAroundUnlessExcludedAndTheShapeBehindItWins) {
  // Galley B moved beside A's upper lines; the picture takes no part.
  SDF::Obj* own = NewDict();
  own->PutNumber("Runaround", 0);
  image->dict = own;
  gb->group.header.bbox = XQRect{700, 180, 650, 260};
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  EXPECT_NEAR(RightEnd(680, 690), 180 - 10, 0.01);  // kept a font size clear

  // Excluded, it is no candidate.
  SDF::Obj* dict = xqTLGalleyGetDict(gb);
  ASSERT_NE(dict, nullptr);
  dict->PutNumber("Runaround", 0);
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  EXPECT_FALSE(xqGalleyHasProfile(ga));
  dict->PutNumber("Runaround", 1);

  // A filled shape drawn inside B's frame, held by no other galley, stands
  // for B.
  rect->bbox = XQRect{690, 200, 670, 240};
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  EXPECT_NEAR(RightEnd(680, 690), 200 - 10, 0.01);
  EXPECT_EQ(RightEnd(651, 655), 0);  // B's own frame no longer counts
}

TEST_F(RunaroundTest, AnOffsetIsLoweredToTheGapBesideTheLines) {
  ASSERT_GT(lines[1]->count, 0);
  float right = 0;
  for (int i = 0; i < lines[1]->count; ++i) right = std::max(right, lines[1]->chars[i]->header.bbox.right);
  // The shape starts 13 right of the short lines' ends.
  rect->bbox = XQRect{700, right + 13, 650, 250};
  EXPECT_NEAR(xqRunaroundLimitOffset(ga, rect, 20), 13, 0.01);
  EXPECT_NEAR(Number(rect->dict, "Offset"), 13, 0.01);
  // A gap already below the free one is kept, and nothing is written.
  rect->dict = nullptr;
  EXPECT_NEAR(xqRunaroundLimitOffset(ga, rect, 10), 10, 0.01);
  EXPECT_EQ(rect->dict, nullptr);
  EXPECT_FALSE(xqGalleyHasProfile(ga));  // the galley's own profile is put back
}

TEST_F(RunaroundTest, AColumnGalleyTakesBackItsQuadAndThePagePassMarksImagesBesideText) {
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  const XQRect before = ga->group.header.bbox;
  EXPECT_EQ(xqGalleyFitToRunaround(ga, 15), 0);  // no column set
  ASSERT_EQ(xqTLGalleySetNumber(ga, "GalleyColumn", 1), 0);
  for (XQPoint& p : ga->group.header.quad) p.x += 30;
  ga->group.header.bbox.right += 30;
  EXPECT_EQ(xqGalleyFitToRunaround(ga, 15), 1);
  EXPECT_NEAR(ga->group.header.bbox.right, before.right, 0.01);
  EXPECT_NEAR(ga->group.header.quad[0].x, before.left, 0.01);

  // The picture lies right of A's short lines, below the long one: it runs
  // around; moved over them it is part of the text.
  ASSERT_EQ(xqPageMarkRunaround(page), 0);
  EXPECT_EQ(Number(xqTLGalleyGetDict(ga), "Runaround"), 1);
  EXPECT_EQ(Number(image->dict, "Runaround"), 1);
  image->bbox = XQRect{690, 100, 600, 200};
  ASSERT_EQ(xqPageMarkRunaround(page), 0);
  EXPECT_EQ(Number(image->dict, "Runaround"), 0);
  xqSetDoRunaround(0);
  EXPECT_EQ(xqGalleyFitToRunaround(ga, 15), 0);  // only with the setting on
}

TEST_F(RunaroundTest, TheProfilesOutlineRunsUpItsRightEndsAndDownItsLeftEnds) {
  EXPECT_EQ(xqGalleyProfileOutline(ga, page), nullptr);  // no profile yet
  ASSERT_EQ(xqPageComputeGalleyRunaround(ga, image, image->bbox, 0), 0);
  XQVisual* v = xqGalleyProfileOutline(ga, page);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->type, XQ_VIS_PATH);
  const auto* path = reinterpret_cast<const XQPathVisual*>(v);
  const int32_t n = ga->runaroundCount;
  ASSERT_EQ(path->pointCount, 2 * n + 1);
  EXPECT_EQ(path->paintOp, 5);
  EXPECT_EQ(path->ops[0], kXQPathMove);
  const XQRect box = ga->group.header.bbox;
  int clipped = 0;
  for (int32_t i = 0; i < n; ++i) {
    const XQPoint right = path->points[i];
    const XQPoint left = path->points[2 * n - 1 - i];
    EXPECT_NEAR(left.x, box.left, 0.01);  // nothing on the left
    EXPECT_NEAR(left.y, right.y, 0.01);
    if (right.y >= 655 && right.y <= 675) {
      EXPECT_NEAR(right.x, 150, 0.01);  // the clipped picture's band
      ++clipped;
    } else {
      EXPECT_NEAR(right.x, box.right, 0.01);
    }
  }
  EXPECT_GT(clipped, 0);
  EXPECT_FLOAT_EQ(path->points[2 * n].x, path->points[0].x);  // closed
  EXPECT_EQ(xqPageSplitIndentParas(page), 0);
}

TEST_F(RunaroundTest, ComputingAgainTakesNoMorePageMemory) {
  // B beside A's upper lines and the picture: two candidates, each with a
  // trial profile for its offset.
  gb->group.header.bbox = XQRect{700, 180, 650, 260};
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  ASSERT_TRUE(xqGalleyHasProfile(ga));
  const float right = RightEnd(680, 690);
  const size_t used = ChainUsed();
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
    xqGalleyDropProfile(ga, 1);
    xqRunaroundLimitOffset(ga, image, 20);
  }
  EXPECT_EQ(ChainUsed(), used);
  EXPECT_FLOAT_EQ(RightEnd(680, 690), right);  // the same intervals
}

TEST_F(RunaroundTest, ThePagePassWalksThePageOnceForTheShapesBehindGalleys) {
  // A and B overlap, each a galley candidate of the other, with a shape
  // drawn behind B.
  gb->group.header.bbox = XQRect{700, 180, 650, 260};
  rect->bbox = XQRect{690, 200, 670, 240};
  int64_t objects = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) ++objects;
  const int64_t before = xqRunaroundObjectsVisited();
  ASSERT_EQ(xqPageApplyRunaround(page, 10), 0);
  EXPECT_LE(xqRunaroundObjectsVisited() - before, objects);
  EXPECT_NEAR(RightEnd(680, 690), 200 - 10, 0.01);  // the shape still stands for B
}

}  // namespace
}  // namespace kyv::Qestra
