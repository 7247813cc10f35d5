// Annotation items read from a page's annotation dictionaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfannot.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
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
TEST_F(AnnotItemTest, AnnotationsAreClassedAndTheirRectanglesURIsAndGroupsRead) {
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /Link /Rect [20 80 10 40] /A << /S /URI /URI (https://x.example/) >> >>",
                  "<< /Subtype /Link /Rect [0 0 5 5] /Dest [3 0 R /Fit] >>",
                  "<< /Type /Annot /Subtype /Highlight /Rect [1 2 3 4] /QuadPoints [1 9 4 9 1 2 4 2] >>",
                  "<< /Subtype /Square /Rect [0 0 1 1] /GroupID 17 /R [5 5 6 6] >>",
                  "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /A << /S /Qestra#20Image#20Box >> >>"}),
            nullptr);
  SDF::Obj* uri = xqPageGetAnnot(page, 0);
  SDF::Obj* dest = xqPageGetAnnot(page, 1);
  SDF::Obj* mark = xqPageGetAnnot(page, 2);
  SDF::Obj* square = xqPageGetAnnot(page, 3);
  SDF::Obj* box = xqPageGetAnnot(page, 4);
  ASSERT_TRUE(uri && dest && mark && square && box);
  EXPECT_STREQ(xqAnnotGetActionType(uri), "URI");
  EXPECT_STREQ(xqAnnotGetActionType(dest), "GoTo");
  EXPECT_TRUE(xqAnnotIsLinkLike(uri));
  EXPECT_TRUE(xqAnnotIsLinkLike(dest));
  EXPECT_TRUE(xqAnnotIsLinkLike(box));
  yzvErrorClear();
  EXPECT_FALSE(xqAnnotIsLinkLike(mark));  // an annotation without action or destination
  EXPECT_EQ(yzvErrorGet(), 12);
  yzvErrorClear();
  EXPECT_FALSE(xqAnnotIsLinkLike(square));  // no /Type and not a link
  EXPECT_EQ(yzvErrorGet(), 35);
  EXPECT_TRUE(xqAnnotIsMarkup(mark));
  EXPECT_FALSE(xqAnnotIsMarkup(square));
  EXPECT_STREQ(xqAnnotGetSubtype(square), "Square");

  XQRect r{};
  ASSERT_TRUE(xqAnnotGetRect(uri, &r));  // normalised
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 40);
  EXPECT_EQ(r.top, 80);
  ASSERT_EQ(xqAnnotSetRect(square, XQRect{9, 1, 2, 8}), 0);
  ASSERT_TRUE(xqAnnotGetRect(square, &r));
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 9);
  // Only /Rect changes, not another array of the annotation.
  SDF::Obj* other = square->FindObj("R");
  ASSERT_TRUE(other && other->IsArray() && other->Size() == 4);
  EXPECT_EQ(other->GetAt(0)->GetNumber(), 5);
  EXPECT_EQ(other->GetAt(2)->GetNumber(), 6);
  ASSERT_TRUE(xqAnnotQuadBBox(mark->FindObj("QuadPoints"), 0, &r));
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.right, 4);
  EXPECT_EQ(r.bottom, 2);
  EXPECT_EQ(r.top, 9);
  EXPECT_FALSE(xqAnnotQuadBBox(mark->FindObj("QuadPoints"), 2, &r));  // past the array

  char* text = xqAnnotGetURI(uri);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "https://x.example/");
  std::free(text);
  EXPECT_EQ(xqAnnotHasURI(uri), 1);
  EXPECT_EQ(xqAnnotHasURI(dest), 0);
  yzvErrorClear();
  EXPECT_EQ(xqAnnotGetURI(nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 35);

  EXPECT_EQ(xqAnnotGetGroupId(square), 17);
  EXPECT_EQ(xqAnnotGetGroupId(uri), 0);
  xqAnnotSetGroupId(doc, uri, 5);
  EXPECT_EQ(xqAnnotGetGroupId(uri), 5);
}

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

std::vector<double> Numbers(SDF::Obj* array) {
  std::vector<double> out;
  for (int i = 0; array && array->IsArray() && i < array->Size(); ++i) out.push_back(array->GetAt(i)->GetNumber());
  return out;
}

// Moved and scaled by a matrix, an annotation takes its rectangle and its
// subtype's geometry along (a highlight its appearance, which viewers fit
// into the rectangle); a popup moves alone, made big enough first.
TEST_F(AnnotItemTest, AnAnnotationFollowsAMatrixWithItsGeometry) {
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /Highlight /Rect [100 100 160 112] "
                  "/QuadPoints [100 112 160 112 100 100 160 100] /AP << >> >>",
                  "<< /Type /Annot /Subtype /Line /Rect [10 10 50 50] /L [10 10 50 50] >>",
                  "<< /Type /Annot /Subtype /Ink /Rect [0 0 20 20] /InkList [[0 0 10 10] [20 20]] >>",
                  "<< /Type /Annot /Subtype /Text /Rect [200 200 218 220] /Popup 9 0 R >>",
                  "<< /Type /Annot /Subtype /Popup /Rect [220 200 230 205] >>"}),
            nullptr);
  XQMatrix m;
  m.a = 2;
  m.d = 2;
  m.e = 10;
  m.f = -5;  // x' = 2x + 10, y' = 2y - 5
  SDF::Obj* highlight = xqPageGetAnnot(page, 0);
  ASSERT_NE(highlight, nullptr);
  ASSERT_NE(xqPageGetAnnotItems(page), nullptr);
  ASSERT_EQ(xqAnnotTransform(page, highlight, &m, 0, 0), 0);
  EXPECT_EQ(Numbers(highlight->FindObj("Rect")), (std::vector<double>{210, 195, 330, 219}));
  EXPECT_EQ(Numbers(highlight->FindObj("QuadPoints")), (std::vector<double>{210, 219, 330, 219, 210, 195, 330, 195}));
  // Its appearance is fitted into the new rectangle by viewers: kept.
  EXPECT_NE(highlight->FindObj("AP"), nullptr);
  EXPECT_NE(highlight->FindObj("M"), nullptr);
  for (XQAnnotItem* item = xqPageGetAnnotItems(page); item; item = item->next) {
    if (item->kind != xqAnnotKindFromSubtype("Highlight")) continue;
    EXPECT_FLOAT_EQ(item->rect.left, 210);
    EXPECT_FLOAT_EQ(item->rect.top, 219);
  }

  SDF::Obj* line = xqPageGetAnnot(page, 1);
  ASSERT_EQ(xqAnnotTransform(page, line, &m, 0, 0), 0);
  EXPECT_EQ(Numbers(line->FindObj("L")), (std::vector<double>{30, 15, 110, 95}));
  SDF::Obj* ink = xqPageGetAnnot(page, 2);
  ASSERT_EQ(xqAnnotTransform(page, ink, &m, 0, 0), 0);
  EXPECT_EQ(Numbers(ink->FindObj("InkList")->GetAt(0)), (std::vector<double>{10, -5, 30, 15}));
  EXPECT_EQ(Numbers(ink->FindObj("InkList")->GetAt(1)), (std::vector<double>{50, 35}));

  // The note's popup, at least 20 wide and high, moves; the note stays.
  SDF::Obj* note = xqPageGetAnnot(page, 3);
  XQMatrix shift;
  shift.e = 5;
  ASSERT_EQ(xqAnnotTransform(page, note, &shift, 1, 20), 0);
  EXPECT_EQ(Numbers(note->FindObj("Popup")->FindObj("Rect")), (std::vector<double>{225, 185, 245, 205}));
  EXPECT_EQ(Numbers(note->FindObj("Rect")), (std::vector<double>{200, 200, 218, 220}));
  // A note without a popup has nothing to move as one.
  EXPECT_EQ(xqAnnotTransform(page, line, &shift, 1, 20), 0);
  EXPECT_EQ(Numbers(line->FindObj("Rect")), (std::vector<double>{30, 15, 110, 95}));
}

// A quarter turn takes a highlight's quadrilaterals round, but viewers fit
// its appearance upright into the new rectangle: the appearance is drawn
// again over the turned quadrilaterals, a new stream in its colour (the
// old one stays as it was for what else shows it). Without a colour of its
// own there is none to draw it in, and the appearance goes.
TEST_F(AnnotItemTest, AHighlightTurnedByAMatrixIsDrawnAgainInItsColour) {
  for (const bool coloured : {true, false}) {
    SCOPED_TRACE(coloured);
    ASSERT_NE(Open({"<< /Type /Annot /Subtype /Highlight /Rect [100 100 160 112] " +
                    std::string(coloured ? "/C [0.2 0.5 1] " : "") +
                    "/QuadPoints [100 112 160 112 100 100 160 100] /AP << /N 4 0 R >> >>"}),
              nullptr);
    SDF::Obj* highlight = xqPageGetAnnot(page, 0);
    ASSERT_NE(highlight, nullptr);
    ASSERT_NE(xqPageGetAnnotItems(page), nullptr);
    XQMatrix turn;
    turn.a = 0;
    turn.b = 1;
    turn.c = -1;
    turn.d = 0;
    turn.e = 300;  // (x, y) -> (300 - y, x)
    ASSERT_EQ(xqAnnotTransform(page, highlight, &turn, 0, 0), 0);
    EXPECT_EQ(Numbers(highlight->FindObj("QuadPoints")), (std::vector<double>{188, 100, 188, 160, 200, 100, 200, 160}));
    SDF::Obj* ap = highlight->FindObj("AP");
    if (!coloured) {
      EXPECT_EQ(ap, nullptr);
    } else {
      ASSERT_NE(ap, nullptr);
      SDF::Obj* normal = ap->FindObj("N");
      ASSERT_NE(normal, nullptr);
      EXPECT_TRUE(normal->IsStream());
      EXPECT_NE(normal->GetObjNum(), 4u);
    }
    yzvErrorClear();
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
}

// A mark's quadrilaterals hold the corners of its text in the text's own
// order: upper-left, upper-right, lower-left, lower-right as the text
// reads. Fitted to a new place, given more lines, or moved by a matrix,
// a mark or link over text running up or down the page (a turned page) or
// upside down keeps that order: written in the page's upright order, its
// underline was drawn across the words' ends instead of along their foot.
TEST_F(AnnotItemTest, QuadrilateralsFollowingTheirTextKeepItsCornerOrder) {
  const struct {
    const char* what;
    const char* quad;         // over [100 100 160 112] or, upright, [100 100 112 160]
    XQRect to, next;          // the new place, and a second line's
    std::vector<double> fitted, second;
  } cases[] = {
      {"upright", "100 112 160 112 100 100 160 100", {132, 150, 120, 230}, {118, 150, 106, 230},
       {150, 132, 230, 132, 150, 120, 230, 120}, {150, 118, 230, 118, 150, 106, 230, 106}},
      {"running up", "100 100 100 160 112 100 112 160", {200, 150, 120, 162}, {200, 136, 120, 148},
       {150, 120, 150, 200, 162, 120, 162, 200}, {136, 120, 136, 200, 148, 120, 148, 200}},
      {"running down", "112 160 112 100 100 160 100 100", {200, 150, 120, 162}, {200, 164, 120, 176},
       {162, 200, 162, 120, 150, 200, 150, 120}, {176, 200, 176, 120, 164, 200, 164, 120}},
      {"upside down", "160 100 100 100 160 112 100 112", {132, 150, 120, 230}, {146, 150, 134, 230},
       {230, 120, 150, 120, 230, 132, 150, 132}, {230, 134, 150, 134, 230, 146, 150, 146}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string mark = std::string("<< /Type /Annot /Subtype /Underline /Rect [100 100 160 160] /QuadPoints [") +
                             c.quad + "] >>";
    ASSERT_NE(Open({mark, mark}), nullptr);
    SDF::Obj* fitted = xqPageGetAnnot(page, 0);
    ASSERT_EQ(updateAnnotQuadPointsAndRect(fitted, 0, c.to), 0);
    EXPECT_EQ(Numbers(fitted->FindObj("QuadPoints")), c.fitted);
    EXPECT_EQ(Numbers(fitted->FindObj("Rect")),
              (std::vector<double>{c.to.left, c.to.bottom, c.to.right, c.to.top}));
    // Its words now on two lines: the second line's text runs as the first's.
    SDF::Obj* wrapped = xqPageGetAnnot(page, 1);
    ASSERT_EQ(xqAnnotSetQuads(wrapped, {c.to, c.next}), 0);
    std::vector<double> both = c.fitted;
    both.insert(both.end(), c.second.begin(), c.second.end());
    EXPECT_EQ(Numbers(wrapped->FindObj("QuadPoints")), both);
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  // A link's quadrilateral, where readers take it to be hit, goes with its
  // rectangle under a matrix (x' = 2x + 10, y' = 2y - 5), the text's order
  // kept; and it follows a rectangle given anew, a line set aslant staying
  // aslant, inside the rectangle.
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /Link /Rect [100 100 112 160] "
                  "/QuadPoints [100 100 100 160 112 100 112 160] >>",
                  "<< /Type /Annot /Subtype /Link /Rect [100 100 140 120] "
                  "/QuadPoints [100 116 136 120 104 100 140 104] >>"}),
            nullptr);
  XQMatrix m;
  m.a = 2;
  m.d = 2;
  m.e = 10;
  m.f = -5;
  SDF::Obj* link = xqPageGetAnnot(page, 0);
  ASSERT_EQ(xqAnnotTransform(page, link, &m, 0, 0), 0);
  EXPECT_EQ(Numbers(link->FindObj("Rect")), (std::vector<double>{210, 195, 234, 315}));
  EXPECT_EQ(Numbers(link->FindObj("QuadPoints")), (std::vector<double>{210, 195, 210, 315, 234, 195, 234, 315}));
  SDF::Obj* aslant = xqPageGetAnnot(page, 1);
  xqAnnotQuadsFollowRect(aslant, XQRect{120, 100, 100, 140}, XQRect{340, 200, 300, 280});
  EXPECT_EQ(Numbers(aslant->FindObj("QuadPoints")), (std::vector<double>{200, 332, 272, 340, 208, 300, 280, 308}));
  // Turned by an eighth, its corners leave the rectangle its two corners
  // give: the rectangle grows to hold them, as readers want it to.
  XQMatrix eighth;
  eighth.a = eighth.d = eighth.b = 0.70710678f;
  eighth.c = -0.70710678f;
  ASSERT_EQ(xqAnnotTransform(page, aslant, &eighth, 0, 0), 0);
  const std::vector<double> rect = Numbers(aslant->FindObj("Rect")), quad = Numbers(aslant->FindObj("QuadPoints"));
  ASSERT_EQ(rect.size(), 4u);
  ASSERT_EQ(quad.size(), 8u);
  for (size_t i = 0; i < 8; i += 2) {
    EXPECT_GE(quad[i], rect[0]);
    EXPECT_LE(quad[i], rect[2]);
    EXPECT_GE(quad[i + 1], rect[1]);
    EXPECT_LE(quad[i + 1], rect[3]);
  }
}

TEST_F(AnnotItemTest, AnAnnotationTransformWithoutItsArgumentsSaysWhich) {
  ASSERT_NE(Open({"<< /Type /Annot /Subtype /Text /Rect [200 200 218 220] >>"}), nullptr);
  XQMatrix m;
  SDF::Obj* note = xqPageGetAnnot(page, 0);
  const struct {
    XQPage* page;
    SDF::Obj* annot;
    const XQMatrix* matrix;
    int popup;
    const char* message;
  } cases[] = {
      {nullptr, note, &m, 0, "Page argument missing for xqAnnotTransform"},
      {page, nullptr, &m, 0, "annot dict argument missing for xqAnnotTransform"},
      {page, note, nullptr, 0, "Matrix argument missing for xqAnnotTransform"},
      {nullptr, note, &m, 1, "Page argument missing for xqAnnotTransform popup"},
      {page, nullptr, &m, 1, "annot dict missing for xqAnnotTransform popup"},
      {page, note, nullptr, 1, "Matrix argument missing for xqAnnotTransform popup"},
  };
  for (const auto& c : cases) {
    yzvErrorClear();
    EXPECT_EQ(xqAnnotTransform(c.page, c.annot, c.matrix, c.popup, 0), 10) << c.message;
    EXPECT_STREQ(yzvErrorMessage(), c.message);
  }
  yzvErrorClear();
}

// An appearance made of page objects: its box is theirs, and its colour the
// first filled text's, else the last stroked path's.
TEST_F(AnnotItemTest, AnAppearanceGivesItsBoxAndTheColourItDrawsIn) {
  struct Case {
    const char* content;
    int found;
    float colour[3];
    float width;
  } cases[] = {
      {"1 0 0 RG 2 w 10 10 50 50 re S BT /F1 12 Tf 0 0 1 rg 20 20 Td (A) Tj ET\n", 1, {0, 0, 1}, 2},
      {"BT /F1 12 Tf 1 Tr 0 0 1 RG 20 20 Td (A) Tj ET 1 0 0 RG 3 w 10 10 50 50 re S\n", 1, {1, 0, 0}, 3},
      {"0 1 0 rg 10 10 50 50 re f\n", 0, {0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    const std::string file = WriteTemp(
        "xqd_appearance.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                 test::Stream(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    XQDoc* d = xqDocOpen(file.c_str());
    ASSERT_NE(d, nullptr);
    XQPage* p = xqDocGetPage(d, 0);
    ASSERT_EQ(xqPageLoadContent(p), 0);
    XQAnnotItem item{};
    item.kind = uint8_t(xqAnnotKindFromSubtype("Square"));
    item.appearance = xqPageFirstVisual(p);
    EXPECT_EQ(xqAnnotItemGetAppearance(&item), item.appearance);
    xqAnnotItemRefreshAppearanceBox(&item);
    EXPECT_EQ(item.appearanceBoxValid, 1);
    EXPECT_LE(item.appearanceBox.left, 10.01f) << c.content;
    EXPECT_GE(item.appearanceBox.top, 59.99f) << c.content;
    float colour[3] = {-1, -1, -1};
    int found = -1;
    float width = 0;
    xqAnnotItemAppearanceColour(&item, colour, &found, &width);
    EXPECT_EQ(found, c.found) << c.content;
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(colour[k], c.colour[k]) << c.content;
    EXPECT_FLOAT_EQ(width, c.width) << c.content;
    // A note's icon is its own: no colour is read from it.
    item.kind = uint8_t(xqAnnotKindFromSubtype("Text"));
    xqAnnotItemAppearanceColour(&item, colour, &found, &width);
    EXPECT_EQ(found, 0);
    xqPageRelease(p);
    xqDocFree(d);
  }
}

}  // namespace
}  // namespace kyv::Qestra
