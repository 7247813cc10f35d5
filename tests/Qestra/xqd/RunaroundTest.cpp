// Run-around candidates beyond images (other galleys, the shape drawn
// behind one), clips over an object, and the page passes and offset rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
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

// The page's galleys processed again: nothing counts as an edit, and a
// galley going on from one of another page is not the page's own story
// start; the pages its galleys go on into are listed once each.
TEST_F(RunaroundTest, APageReflowsItsGalleysWithoutAnEditAndListsItsStoryStarts) {
  const int32_t changes = xqPageGetChanges(page);
  EXPECT_EQ(xqPageReflow(page), 0) << yzvErrorMessage();
  EXPECT_EQ(xqPageGetChanges(page), changes);
  EXPECT_EQ(xqPageGetGalleys(page).size(), 2u);
  SDF::Obj* b = xqTLGalleyGetDict(gb);
  ASSERT_NE(b, nullptr);
  gb->prevId = 99;
  b->PutNumber("PrevPg", 4);
  const std::vector<XQVisual*> own = xqPageGetGalleys(page);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(xqTLGalleyOf(own[0]), ga);
  SDF::Obj* a = xqTLGalleyGetDict(ga);
  ga->nextId = 98;
  a->PutNumber("NextPg", 0);  // the page itself, and beyond the document
  EXPECT_TRUE(xqPageLinkedPages(page).empty());
  a->PutNumber("NextPg", 7);
  EXPECT_TRUE(xqPageLinkedPages(page).empty());
  gb->prevId = 0;
  ga->nextId = 0;
  EXPECT_EQ(xqPageReflow(nullptr), 0);
}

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

// A box scaled with its text as an object: the room the picture leaves its
// lines is its own, and scales with it; scaled back, it is as it was. It
// kept the inset it had at the old width, and a later edit broke the lines
// short of where the scale put their ends.
TEST_F(RunaroundTest, ABoxScaledWithItsTextScalesTheRoomAPictureLeavesIt) {
  // Its frame as its quad: the box the transform maps.
  const XQPoint corners[4] = {{72, 640}, {72, 710}, {260, 710}, {260, 640}};
  std::copy(corners, corners + 4, ga->group.header.quad);
  ga->group.header.bbox = XQRect{710, 72, 640, 260};
  ASSERT_EQ(xqPageComputeGalleyRunaround(ga, image, image->bbox, 0), 0);
  ASSERT_NEAR(RightEnd(660, 670), 150, 0.01);
  const XQMatrix half{0.5f, 0, 0, 0.5f, 0, 0};
  ASSERT_EQ(xqVisTransform(page, &ga->group.header, half, 0.5f), 0);
  ASSERT_NEAR(ga->group.header.bbox.right, 130, 0.01);
  EXPECT_NEAR(RightEnd(330, 335), 75, 0.01);
  const XQMatrix twice{2, 0, 0, 2, 0, 0};
  ASSERT_EQ(xqVisTransform(page, &ga->group.header, twice, 2), 0);
  EXPECT_NEAR(RightEnd(660, 670), 150, 0.01);
}

TEST_F(RunaroundTest, AGalleyMostlyOffThePageTakesNoProfile) {
  gb->group.header.bbox = XQRect{700, 180, 650, 260};
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  ASSERT_TRUE(xqGalleyHasProfile(ga));
  xqGalleyDropProfile(ga, 0);
  // A's box moved right until a twentieth of it is left on the 300-wide page.
  const XQRect kept = ga->group.header.bbox;
  const float width = kept.right - kept.left;
  ga->group.header.bbox.left = 300 - width / 20;
  ga->group.header.bbox.right = ga->group.header.bbox.left + width;
  ASSERT_EQ(xqGalleyComputeRunaround(ga, 10), 0);
  EXPECT_FALSE(xqGalleyHasProfile(ga));
  ga->group.header.bbox = kept;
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

// The run-around page drawn turned about (150, 650) by some degrees: the
// same galleys, picture and clip, each frame set to the turned quad of its
// upright rectangle. In its own frame a turned galley must see what the
// upright one sees.
class TurnedScene {
public:
  TurnedScene(const char* name, double degrees) : c_(std::cos(degrees * M_PI / 180)), s_(std::sin(degrees * M_PI / 180)) {
    char cm[160];
    std::snprintf(cm, sizeof(cm), "%.6f %.6f %.6f %.6f %.6f %.6f cm\n", c_, s_, -s_, c_, 150 - (c_ * 150 - s_ * 650),
                  650 - (s_ * 150 + c_ * 650));
    std::string content = std::string("q ") + cm;
    content += "BT /F1 10 Tf 72 700 Td (alpha beta gamma delta epsilon zeta) Tj ET\n";
    const char* shorts[] = {"alpha beta", "alpha beta.", "alpha beta", "alpha beta"};
    for (int k = 1; k < 5; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(700 - 14 * k) + " Td (" + shorts[k - 1] + ") Tj ET\n";
    }
    content += "BT /F1 10 Tf 72 400 Td (side text) Tj ET\nBT /F1 10 Tf 72 386 Td (more side) Tj ET\n";
    content += "q 150 656.5 100 20 re W n q 100 0 0 100 150 600 cm /Im1 Do Q Q\nQ\n";
    const std::string red = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12);
    path_ = test::WriteTemp(
        name, test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 1000] /Contents 4 0 R "
                             "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                             test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                             test::Stream(red, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                                               "/DeviceRGB /BitsPerComponent 8")}));
    doc = xqDocOpen(path_.c_str());
    if (!doc) return;
    page = xqDocGetPage(doc, 0);
    if (!page || xqPageLoadContent(page) != 0) return;
    lines = test::BuildLines(page);
    if (lines.size() != 7) return;
    lines[4]->next = nullptr;
    lines[5]->prev = nullptr;
    XQVisual* a = xqTLGalleyCreate(lines[0], Bounds(XQRect{710, 72, 640, 260}), 0);
    XQVisual* b = xqTLGalleyCreate(lines[5], Bounds(XQRect{410, 72, 370, 260}), 0);
    ga = xqTLGalleyOf(a);
    gb = xqTLGalleyOf(b);
    if (!ga || !gb) return;
    SetFrame(&ga->group.header, XQRect{710, 72, 640, 260});
    SetFrame(&gb->group.header, XQRect{410, 72, 370, 260});
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_IMAGE) image = v;
    }
  }
  ~TurnedScene() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
  }
  bool Ready() const { return image && ga && gb; }
  XQPoint Turn(XQPoint p) const {
    const double dx = p.x - 150.0, dy = p.y - 650.0;
    return XQPoint{float(150 + dx * c_ - dy * s_), float(650 + dx * s_ + dy * c_)};
  }
  XQRect Bounds(const XQRect& upright) const {
    XQRect b{-1e9f, 1e9f, 1e9f, -1e9f};
    for (const XQPoint& q : Corners(upright)) {
      const XQPoint p = Turn(q);
      b = XQRect{std::max(b.top, p.y), std::min(b.left, p.x), std::min(b.bottom, p.y), std::max(b.right, p.x)};
    }
    return b;
  }
  // The object's quad becomes the turned rectangle, its box that quad's bounds.
  void SetFrame(XQVisual* v, const XQRect& upright) const {
    const std::vector<XQPoint> corners = Corners(upright);
    for (int i = 0; i < 4; ++i) v->quad[i] = Turn(corners[size_t(i)]);
    v->bbox = Bounds(upright);
  }
  std::vector<XQRunaroundEntry> Profile() const {
    const auto* e = static_cast<const XQRunaroundEntry*>(ga->runaroundProfile);
    return xqGalleyHasProfile(ga) ? std::vector<XQRunaroundEntry>(e, e + ga->runaroundCount) : std::vector<XQRunaroundEntry>{};
  }

  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  XQGalley* ga = nullptr;
  XQGalley* gb = nullptr;
  XQVisual* image = nullptr;

private:
  static std::vector<XQPoint> Corners(const XQRect& r) {
    return {XQPoint{r.left, r.bottom}, XQPoint{r.left, r.top}, XQPoint{r.right, r.top}, XQPoint{r.right, r.bottom}};
  }
  double c_, s_;
  std::string path_;
};

class TurnedRunaroundTest : public test::XqdTest {
protected:
  void SetUp() override {
    test::XqdTest::SetUp();
    was = xqSetDoRunaround(1);
  }
  void TearDown() override {
    xqSetDoRunaround(was);
    test::XqdTest::TearDown();
  }
  uint8_t was = 0;
};

TEST_F(TurnedRunaroundTest, ATurnedGalleySeesInItsFrameWhatAnUprightOneSees) {
  TurnedScene upright("xqd_runaround_0.pdf", 0), turned("xqd_runaround_30.pdf", 30);
  ASSERT_TRUE(upright.Ready());
  ASSERT_TRUE(turned.Ready());
  // The turned picture's quad is its placement's, not its box's.
  const XQPoint* q = turned.image->quad;
  EXPECT_NEAR(std::atan2(q[3].y - q[0].y, q[3].x - q[0].x) * 180 / M_PI, 30, 0.01);
  EXPECT_FALSE(xqGalleyIsTurned(upright.ga));
  EXPECT_TRUE(xqGalleyIsTurned(turned.ga));
  // B (a turned galley candidate) beside A's short lines, and the clipped
  // picture.
  for (TurnedScene* s : {&upright, &turned}) {
    s->SetFrame(&s->gb->group.header, XQRect{688, 180, 650, 260});
    ASSERT_EQ(xqGalleyComputeRunaround(s->ga, 10), 0);
  }
  const std::vector<XQRunaroundEntry> a = upright.Profile(), b = turned.Profile();
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  int insets = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(a[i].t, b[i].t, 1e-6);
    EXPECT_NEAR(a[i].leftInset, b[i].leftInset, 0.05);
    EXPECT_NEAR(a[i].rightInset, b[i].rightInset, 0.05);
    insets += a[i].rightInset > 0;
  }
  EXPECT_GT(insets, 2);

  // A short line's interval, turned back, runs along the line and ends a
  // font size short of B.
  XQPoint from{}, to{};
  ASSERT_EQ(xqTLRunaroundIntervalEnds(turned.lines[1], &from, &to), 1);
  EXPECT_NEAR(std::atan2(to.y - from.y, to.x - from.x) * 180 / M_PI, 30, 0.05);
  float x0 = 0, x1 = 0;
  ASSERT_EQ(xqTLRunaroundInterval(upright.lines[1], &x0, &x1, nullptr, nullptr), 1);
  EXPECT_NEAR(x1, 170, 0.05);
  EXPECT_NEAR(std::hypot(to.x - from.x, to.y - from.y), x1 - x0, 0.05);
  const XQPoint end = turned.Turn(XQPoint{170, 0});
  const XQPoint foot = turned.Turn(XQPoint{0, 0});
  // The end lies on the upright x = 170, turned: its projection on the
  // baseline direction matches.
  const double along = (to.x - foot.x) * std::cos(M_PI / 6) + (to.y - foot.y) * std::sin(M_PI / 6);
  EXPECT_NEAR(along, (end.x - foot.x) * std::cos(M_PI / 6) + (end.y - foot.y) * std::sin(M_PI / 6), 0.05);

  // The outline is the upright one turned.
  XQVisual* ou = xqGalleyProfileOutline(upright.ga, upright.page);
  XQVisual* ot = xqGalleyProfileOutline(turned.ga, turned.page);
  ASSERT_NE(ou, nullptr);
  ASSERT_NE(ot, nullptr);
  const auto* pu = reinterpret_cast<const XQPathVisual*>(ou);
  const auto* pt = reinterpret_cast<const XQPathVisual*>(ot);
  ASSERT_EQ(pu->pointCount, pt->pointCount);
  for (int32_t i = 0; i < pu->pointCount; i += 7) {
    const XQPoint want = turned.Turn(pu->points[i]);
    EXPECT_NEAR(pt->points[i].x, want.x, 0.05);
    EXPECT_NEAR(pt->points[i].y, want.y, 0.05);
  }
  // Reflow lays out display space only: a turned line keeps no limits.
  EXPECT_EQ(xqTLComputeRunaround(turned.lines[1], turned.lines[1]->baseline), 0);
}

// A turned galley reflows in its own frame: an insertion and the reflow
// after it put every character where the upright galley puts it, turned,
// and the run-around bands keep the lines short of B there as well.
TEST_F(TurnedRunaroundTest, ATurnedGalleyReflowsInItsFrameAsAnUprightOneDoes) {
  TurnedScene upright("xqd_reflow_0.pdf", 0), turned("xqd_reflow_30.pdf", 30);
  ASSERT_TRUE(upright.Ready());
  ASSERT_TRUE(turned.Ready());
  for (TurnedScene* s : {&upright, &turned}) {
    s->SetFrame(&s->gb->group.header, XQRect{688, 180, 650, 260});
    ASSERT_EQ(xqGalleyComputeRunaround(s->ga, 10), 0);
    ASSERT_EQ(xqTLInsertChar(s->lines[1], 2, 'X', nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(xqTLReflow(s->lines[1]), 0);
  }
  XQTextLine* a = upright.lines[0];
  XQTextLine* b = turned.lines[0];
  int compared = 0;
  bool short_of_b = true;
  for (; a && b; a = a->next, b = b->next) {
    ASSERT_EQ(a->count, b->count);
    for (int i = 0; i < a->count; ++i) {
      const XQPoint want = turned.Turn(xqTLCharStart(a->chars[i]));
      const XQPoint got = xqTLCharStart(b->chars[i]);
      EXPECT_NEAR(got.x, want.x, 0.05) << "line char " << i;
      EXPECT_NEAR(got.y, want.y, 0.05) << "line char " << i;
      ++compared;
      const XQPoint end = xqTLCharStart(a->chars[i]);
      if (end.y > 650 && end.y < 688 && !xqTLIsControlChar(a->chars[i])) short_of_b = short_of_b && end.x < 180;
    }
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_GT(compared, 40);
  EXPECT_TRUE(short_of_b);
  // The galley's frame is turned back with it.
  EXPECT_TRUE(xqGalleyIsTurned(turned.ga));
  EXPECT_EQ(test::LineText(turned.lines[1]).substr(0, 4), "alXp");
  // Undone, the turned lines are as they were read.
  ASSERT_EQ(xqDocUndo(turned.doc), 0);
  EXPECT_EQ(test::LineText(turned.lines[1]), "alpha beta");
}

TEST_F(TurnedRunaroundTest, ThePagePassMarksATurnedImageByTheTurnedLines) {
  for (double degrees : {0.0, 30.0}) {
    SCOPED_TRACE(degrees);
    TurnedScene s(degrees == 0 ? "xqd_runaround_mark_0.pdf" : "xqd_runaround_mark_30.pdf", degrees);
    ASSERT_TRUE(s.Ready());
    // Right of the short lines, below the long one: beside the text.
    s.SetFrame(s.image, XQRect{690, 150, 640, 250});
    ASSERT_EQ(xqPageMarkRunaround(s.page), 0);
    SDF::Obj* mark = s.image->dict ? s.image->dict->FindObj("Runaround") : nullptr;
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->GetNumber(), 1);
    // Over them: part of the text. Its turned box would meet the lines
    // either way; only the turned quad tells.
    s.SetFrame(s.image, XQRect{690, 100, 640, 200});
    ASSERT_EQ(xqPageMarkRunaround(s.page), 0);
    EXPECT_EQ(s.image->dict->FindObj("Runaround")->GetNumber(), 0);
  }
}

TEST_F(TurnedRunaroundTest, ApplyingAProfileKeepsTextInPlaceAndJoinsSentencesAroundTheObject) {
  TurnedScene s("xqd_runaround_apply.pdf", 0);
  ASSERT_TRUE(s.Ready());
  // Lines 1 and 2 close paragraphs of their own; line 2 ends a sentence.
  SDF::SDFDoc* sdf = xqDocGetKyvDoc(s.doc)->GetSDFDoc();
  SDF::Obj* first = static_cast<SDF::Obj*>(sdf->CreateIndirectDict());
  SDF::Obj* second = static_cast<SDF::Obj*>(sdf->CreateIndirectDict());
  first->PutNumber("StartIndent", 7);
  second->PutNumber("StartIndent", 9);
  for (int k : {1, 2}) {
    if (!xqTLEndsPara(s.lines[k])) {
      ASSERT_EQ(xqTLAppendControl(s.lines[k], kXQCharParaEnd), 0);
    }
  }
  ASSERT_EQ(xqTLSetParaDict(s.lines[1], first), first);
  ASSERT_EQ(xqTLSetParaDict(s.lines[2], second), second);
  ASSERT_TRUE(xqTLEndsPara(s.lines[1]));
  // An object whose offset reaches into the short lines' ends.
  std::vector<float> ends;
  for (int k = 0; k < 5; ++k) {
    float right = 0;
    for (int i = 0; i < s.lines[size_t(k)]->count; ++i) {
      if (!xqTLIsControlChar(s.lines[size_t(k)]->chars[i])) {
        right = std::max(right, s.lines[size_t(k)]->chars[i]->header.bbox.right);
      }
    }
    ends.push_back(right);
  }
  ASSERT_LT(ends[1] + 2, 125.0f);
  ASSERT_EQ(xqPageComputeGalleyRunaround(s.ga, &s.gb->group.header, XQRect{690, 125, 666, 280}, 10), 0);
  float x0 = 0, x1 = 0;
  ASSERT_EQ(xqTLRunaroundInterval(s.lines[1], &x0, &x1, nullptr, nullptr), 1);
  ASSERT_LT(x1, ends[1]);  // the offset alone would move words

  ASSERT_EQ(xqGalleyApplyProfile(s.ga), 0);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    if (xqTLRunaroundInterval(s.lines[size_t(k)], &x0, &x1, nullptr, nullptr)) {
      EXPECT_GE(x1, ends[size_t(k)] - 0.01f);
      EXPECT_LE(x1, ends[size_t(k)] + 1.01f);  // truncated to whole units
    }
  }
  // Line 1 ends no sentence: its paragraph flows on; line 2's stays, and
  // the joined paragraph keeps the settings of the one that closes it.
  EXPECT_FALSE(xqTLEndsPara(s.lines[1]));
  EXPECT_TRUE(xqTLEndsPara(s.lines[2]));
  EXPECT_EQ(xqTLParaGetDict(s.lines[1], nullptr), second);
  EXPECT_EQ(xqTLParaGetDict(s.lines[2], nullptr), second);
  // Without a profile nothing happens.
  xqGalleyDropProfile(s.ga, 0);
  EXPECT_EQ(xqGalleyApplyProfile(s.ga), 0);
}

// Two galleys, each of four lines "alpha beta" with a picture beside it;
// the first three lines of each close paragraphs of their own.
class TwoGalleyScene {
public:
  TwoGalleyScene() {
    std::string content;
    for (int base : {700, 400}) {
      for (int k = 0; k < 4; ++k) {
        content += "BT /F1 10 Tf 72 " + std::to_string(base - 14 * k) + " Td (alpha beta) Tj ET\n";
      }
      content += "q 100 0 0 62 150 " + std::to_string(base - 50) + " cm /Im1 Do Q\n";
    }
    const std::string red = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12);
    path_ = test::WriteTemp(
        "xqd_runaround_two.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                       test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       test::Stream(red, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8")}));
    doc = xqDocOpen(path_.c_str());
    if (!doc) return;
    page = xqDocGetPage(doc, 0);
    if (!page || xqPageLoadContent(page) != 0) return;
    lines = test::BuildLines(page);
    if (lines.size() != 8) return;
    lines[3]->next = nullptr;
    lines[4]->prev = nullptr;
    XQGalley* a = xqTLGalleyOf(xqTLGalleyCreate(lines[0], XQRect{712, 72, 652, 260}, 0));
    XQGalley* b = xqTLGalleyOf(xqTLGalleyCreate(lines[4], XQRect{412, 72, 352, 260}, 0));
    for (size_t k : {0u, 1u, 2u, 4u, 5u, 6u}) {
      if (!xqTLEndsPara(lines[k]) && xqTLAppendControl(lines[k], kXQCharParaEnd) != 0) return;
      // A break read from the content: taking it out is a deletion on the
      // page.
      XQTextLine* l = lines[k];
      if (l->count > 1) l->chars[l->count - 1]->header.contentIndex = l->chars[l->count - 2]->header.contentIndex;
    }
    if (!a || !b) return;
    // The frames reach past the short lines to beside the pictures.
    SetFrame(a, XQRect{712, 72, 652, 260});
    SetFrame(b, XQRect{412, 72, 352, 260});
    ga = a;
    gb = b;
  }
  ~TwoGalleyScene() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
  }
  bool Ready() const { return ga && gb; }
  static void SetFrame(XQGalley* g, const XQRect& r) {
    XQVisual* v = &g->group.header;
    v->bbox = r;
    v->quad[0] = XQPoint{r.left, r.bottom};
    v->quad[1] = XQPoint{r.left, r.top};
    v->quad[2] = XQPoint{r.right, r.top};
    v->quad[3] = XQPoint{r.right, r.bottom};
  }
  // Characters of both chains.
  int64_t Chars() const {
    int64_t n = 0;
    for (const XQTextLine* l : lines) n += l->count;
    return n;
  }

  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  XQGalley* ga = nullptr;
  XQGalley* gb = nullptr;

private:
  std::string path_;
};

TEST_F(TurnedRunaroundTest, ThePagePassAppliesEveryGalleysProfileInOneCaptureEach) {
  TwoGalleyScene s;
  ASSERT_TRUE(s.Ready());
  const int64_t chars = s.Chars();
  const int64_t captured = xqUndoCapturedChars();
  const int steps = xqDocUndoCount(s.doc);
  ASSERT_EQ(xqPageApplyRunaround(s.page, 10), 0);
  ASSERT_TRUE(xqGalleyHasProfile(s.ga));
  ASSERT_TRUE(xqGalleyHasProfile(s.gb));
  // Every break beside a picture that ends no sentence goes, in the second
  // galley as in the first: the first one's edit leaves the page as loaded
  // for the pass.
  for (size_t k : {0u, 1u, 2u, 4u, 5u, 6u}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(xqTLEndsPara(s.lines[k]));
  }
  // Each chain captured once, one step for each galley, however many
  // breaks go.
  EXPECT_LE(xqUndoCapturedChars() - captured, chars);
  EXPECT_LE(xqDocUndoCount(s.doc) - steps, 2);
}

// A page whose lists of changes hold a character (as after a conversion
// moved it into its box) counts as edited: the pass sets every line again
// and keeps the breaks. Said to stand as read, it keeps its lines as they
// are and lets the sentences beside the pictures flow on.
TEST_F(TurnedRunaroundTest, APageSaidToStandAsReadKeepsItsLinesThoughItsListsHoldChanges) {
  for (const bool as_read : {false, true}) {
    SCOPED_TRACE(as_read);
    TwoGalleyScene s;
    ASSERT_TRUE(s.Ready());
    ASSERT_EQ(xqPageMarkModified(s.page, &s.lines[3]->chars[0]->header), 0);
    ASSERT_EQ(xqPageApplyRunaround(s.page, 10, as_read), 0);
    ASSERT_TRUE(xqGalleyHasProfile(s.ga));
    EXPECT_EQ(xqTLEndsPara(s.lines[0]), !as_read);
    EXPECT_EQ(xqTLEndsPara(s.lines[4]), !as_read);
    // Set again on an edited page; as read, only the lines that gave up
    // their breaks are written anew.
    EXPECT_EQ(s.lines[3]->changed, as_read ? 0 : 1);
    EXPECT_EQ(s.lines[7]->changed, as_read ? 0 : 1);
  }
}

// The pictures' offsets of a scene (-1 for one with none), in drawing order.
std::vector<double> PictureOffsets(XQPage* page) {
  std::vector<double> out;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_IMAGE) continue;
    SDF::Obj* d = v->dict ? v->dict->FindObj("Offset") : nullptr;
    out.push_back(d && d->IsNumber() ? d->GetNumber() : -1);
  }
  return out;
}

// A capture that fails in the second galley (the first's capture and its
// three deletions go through) leaves the page as the pass found it: the
// first galley's breaks are back, each galley has the profile (its
// entries too, though the new one was cut into its memory) and the frame
// before reflow it had, no picture's offset is lowered to the gap beside
// the text as a pass that succeeds lowers it, and no undo step is left
// for the pass.
TEST_F(TurnedRunaroundTest, APagePassThatFailsPartWayPutsBackWhatTheGalleysBeforeDid) {
  // The gap beside the text (the pictures begin 31.3 past it) is less than
  // asked for: the pass that succeeds lowers the offsets to it.
  constexpr float kGap = 40;
  {
    TwoGalleyScene done;
    ASSERT_TRUE(done.Ready());
    ASSERT_EQ(xqPageApplyRunaround(done.page, kGap), 0);
    for (double offset : PictureOffsets(done.page)) EXPECT_NEAR(offset, 31.3, 0.1);
  }
  TwoGalleyScene s;
  ASSERT_TRUE(s.Ready());
  // The first galley holds a profile before the pass, the second a frame
  // before reflow.
  ASSERT_EQ(xqPageComputeGalleyRunaround(s.ga, &s.gb->group.header, XQRect{700, 200, 690, 300}, 0), 0);
  ASSERT_TRUE(xqGalleyHasProfile(s.ga));
  void* const profile = s.ga->runaroundProfile;
  const int32_t count = s.ga->runaroundCount;
  const auto* entries = static_cast<const XQRunaroundEntry*>(profile);
  const std::vector<XQRunaroundEntry> had(entries, entries + count);
  const XQPoint quad{1, 2};
  for (XQPoint& p : s.gb->quadBeforeReflow) p = quad;
  const std::vector<double> offsets = PictureOffsets(s.page);
  ASSERT_EQ(offsets.size(), 2u);
  const int steps = xqDocUndoCount(s.doc);
  xqUndoFailCaptureAfter(4);
  const int status = xqPageApplyRunaround(s.page, kGap);
  xqUndoFailCaptureAfter(-1);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(yzvErrorGet(), 4);
  yzvErrorClear();
  EXPECT_EQ(s.ga->runaroundProfile, profile);
  EXPECT_EQ(s.ga->runaroundCount, count);
  for (int32_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].t, had[size_t(i)].t);
    EXPECT_EQ(entries[i].leftInset, had[size_t(i)].leftInset);
    EXPECT_EQ(entries[i].rightInset, had[size_t(i)].rightInset);
  }
  EXPECT_FALSE(xqGalleyHasProfile(s.gb));
  for (const XQPoint& p : s.gb->quadBeforeReflow) {
    EXPECT_EQ(p.x, quad.x);
    EXPECT_EQ(p.y, quad.y);
  }
  EXPECT_EQ(PictureOffsets(s.page), offsets);
  for (size_t k : {0u, 1u, 2u, 4u, 5u, 6u}) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(xqTLEndsPara(s.lines[k]));
  }
  EXPECT_EQ(xqDocUndoCount(s.doc), steps);
  EXPECT_EQ(xqTLRunaroundInterval(s.lines[5], nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(TurnedRunaroundTest, AGalleyMovedOffThePageKeepsNoProfile) {
  TwoGalleyScene s;
  ASSERT_TRUE(s.Ready());
  ASSERT_EQ(xqGalleyComputeRunaround(s.ga, 10), 0);
  ASSERT_TRUE(xqGalleyHasProfile(s.ga));
  TwoGalleyScene::SetFrame(s.ga, XQRect{712, 400, 652, 588});
  ASSERT_EQ(xqGalleyComputeRunaround(s.ga, 10), 0);
  EXPECT_FALSE(xqGalleyHasProfile(s.ga));
  EXPECT_EQ(xqTLRunaroundInterval(s.lines[0], nullptr, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace kyv::Qestra
