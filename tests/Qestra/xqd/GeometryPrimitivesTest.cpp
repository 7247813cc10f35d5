// The engine's matrices, points, rectangles and quadrilaterals.
#include <gtest/gtest.h>

#include <cmath>

#include "Qestra/global/ErrorRecord.h"
#include "Common/Matrix2D.h"
#include "PDF/PDFDoc.h"
#include "Qestra/xqd/xqgeometry.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// Checks the geometry calls against small inputs whose results can be worked out by hand. Matrices
// come first, then rectangles, quads and chords built from plain values, and last the round trip
// of quads and rectangles through PDF number arrays, which needs the document the fixture holds.
// Matrices are compared element by element here, with a wider tolerance for the translation in e
// and f than for the other four.
void ExpectMatrix(const XQMatrix& m, const XQMatrix& want) {
  EXPECT_NEAR(m.a, want.a, 1e-5);
  EXPECT_NEAR(m.b, want.b, 1e-5);
  EXPECT_NEAR(m.c, want.c, 1e-5);
  EXPECT_NEAR(m.d, want.d, 1e-5);
  EXPECT_NEAR(m.e, want.e, 1e-4);
  EXPECT_NEAR(m.f, want.f, 1e-4);
}

TEST(GeometryPrimitivesTest, InversesAreRefusedForNearlySingularMatrices) {
  XQMatrix inv{};
  ASSERT_EQ(calcInverseMatrix(&inv, XQMatrix{2, 0, 0, 2, 10, 20}), 0);
  // Halving undoes the scale of 2, and the offsets become -10/2 = -5 and -20/2 = -10.
  ExpectMatrix(inv, XQMatrix{0.5f, 0, 0, 0.5f, -5, -10});
  const XQMatrix kept{3, 0, 0, 3, 1, 1};
  // The first determinant is 1*4 - 2*2 = 0; the second is 2e-8, so a determinant need not be
  // exactly zero to be refused.
  for (const XQMatrix& singular : {XQMatrix{1, 2, 2, 4, 0, 0}, XQMatrix{2e-8f, 0, 0, 1, 0, 0}}) {
    // Set again on each pass, so a refused call that still wrote its output would show.
    inv = kept;
    EXPECT_EQ(calcInverseMatrix(&inv, singular), 19);
    ExpectMatrix(inv, kept);
  }
  yzvErrorClear();
}

TEST(GeometryPrimitivesTest, SkewAnglesTellAMirrorThatTurnsFromAFlip) {
  // Swapping the axes has determinant -1, as the flip below has, yet only the swap counts as a
  // large skew.
  EXPECT_NEAR(xqMatrixSkewAngle(XQMatrix{0, 1, 1, 0, 0, 0}), M_PI, 1e-5);
  EXPECT_TRUE(xqMatrixHasLargeSkew(XQMatrix{0, 1, 1, 0, 0, 0}));
  EXPECT_FALSE(xqMatrixHasLargeSkew(XQMatrix{1, 0, 0, -1, 0, 792}));
  EXPECT_FALSE(xqMatrixHasLargeSkew(XQMatrix{0, 1, -1, 0, 0, 0}));
  XQMatrix m{};
  ExpectMatrix(*xqMatrixQuarterTurn(&m, 1), XQMatrix{0, 1, -1, 0, 0, 0});
  ExpectMatrix(*xqMatrixQuarterTurn(&m, 2), XQMatrix{-1, 0, 0, -1, 0, 0});
  // A count of 7 is not reduced to 3 turns, which would give {0, -1, 1, 0, 0, 0}.
  ExpectMatrix(*xqMatrixQuarterTurn(&m, 7), XQMatrix{});
  // A quarter turn about (10, 0) takes (20, 0) to (10, 10).
  xqMatrixRotationAbout(&m, M_PI / 2, XQPoint{10, 0});
  XQPoint p{};
  xqMatrixTransformPoint(&p, m, XQPoint{20, 0});
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.y, 10, 1e-4);
  // The shift in x is (15 - 5) * tan(45°) = 10; the pivot's x of 99 plays no part.
  xqMatrixSkewAbout(&m, M_PI / 4, XQPoint{99, 5});
  xqMatrixTransformPoint(&p, m, XQPoint{0, 15});
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.y, 15, 1e-4);
  float sx = 0, sy = 0;
  xqMatrixSignedScaleFactors(&sx, &sy, XQMatrix{-3, 0, 0, 4, 0, 0});
  EXPECT_FLOAT_EQ(sx, -3);
  EXPECT_FLOAT_EQ(sy, 4);
}

TEST(GeometryPrimitivesTest, RectanglesAndQuadsBoundAndUniteAsSet) {
  XQRect r{};
  // The fields run top, left, bottom, right. Top 50 maps to 100 - 50 = 50 and bottom 20 to 80, so
  // the height is -30.
  xqMatrixTransformRectCorners(&r, XQMatrix{1, 0, 0, -1, 0, 100}, XQRect{50, 10, 20, 30});
  EXPECT_LT(xqRectHeight(r), 0);  // a mirror is not normalised away
  EXPECT_FLOAT_EQ(xqRectWidth(r), 20);
  const XQRect a{10, 0, 0, 10};
  XQRect u{};
  EXPECT_TRUE(xqRectIsUnset(u));
  xqRectUnionSet(&u, XQRect{}, a);
  EXPECT_FLOAT_EQ(u.top, 10);
  EXPECT_FLOAT_EQ(u.bottom, 0);
  xqRectUnionSet(&u, a, XQRect{30, 20, 25, 40});
  EXPECT_FLOAT_EQ(u.top, 30);
  EXPECT_FLOAT_EQ(u.right, 40);
  EXPECT_FLOAT_EQ(u.bottom, 0);
  xqRectClear(&u);
  xqRectClear(nullptr);
  EXPECT_TRUE(xqRectIsUnset(u));
  XQPoint q[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  // The angle is in degrees here, while the matrix calls above take radians. Corner (1, 1) turns
  // to (0, 1.414), the top of the bounds.
  xqPointsRotate(q, 4, 45, 0, 0);
  xqQuadBounds(&r, q);
  EXPECT_NEAR(r.top, std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(r.left, -std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(r.right, std::sqrt(0.5), 1e-5);
  EXPECT_NEAR(r.bottom, 0, 1e-5);
  xqQuadClear(q);
  EXPECT_EQ(q[2].x, 0);
}

TEST(GeometryPrimitivesTest, AChordCrossesTheOutlineInEdgeOrder) {
  const XQPoint square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  XQPoint a{}, b{};
  // The left edge, q[0] to q[1], is met before the right one, so a lies at x = 0 and b at x = 1.
  ASSERT_TRUE(xqQuadChordAt(&a, &b, square, XQPoint{0.5f, 0.5f}, 0));
  EXPECT_NEAR(a.x, 0, 1e-4);
  EXPECT_NEAR(a.y, 0.5, 1e-4);
  EXPECT_NEAR(b.x, 1, 1e-4);
  EXPECT_NEAR(b.y, 0.5, 1e-4);
  const XQPoint untouched{7, 7};
  a = untouched;
  EXPECT_FALSE(xqQuadChordAt(&a, &b, square, XQPoint{0.5f, 3}, 0));
  EXPECT_EQ(a.x, 7);
  // Upright through the centre: the bottom and the top edges.
  ASSERT_TRUE(xqQuadChordAt(&a, &b, square, XQPoint{0.5f, 0.5f}, 90));
  // Minimum and maximum leave open which of the two edges fills a.
  EXPECT_NEAR(std::fmin(a.y, b.y), 0, 1e-3);
  EXPECT_NEAR(std::fmax(a.y, b.y), 1, 1e-3);
  EXPECT_NEAR(a.x, 0.5, 1e-3);
  XQRect r{10, 0, 0, 20};
  xqRectRotateAbout(&r, 180, 0, 0);
  EXPECT_NEAR(r.left, 0, 1e-4);
  EXPECT_NEAR(r.right, -20, 1e-4);  // not normalised
  Common::Matrix2D k;
  xqMatrixToKyv(&k, XQMatrix{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(k.b, 2);
  EXPECT_EQ(k.v, 6);
}

// Arrays put into dict belong to doc, so neither they nor dict may be used once doc is gone.
class GeometryArraysTest : public test::XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    dict = doc.GetSDFDoc()->CreateIndirectDict();
  }
  PDF::PDFDoc doc;
  SDF::Obj* dict = nullptr;
};

TEST_F(GeometryArraysTest, QuadsAndRectanglesComeBackFromTheirArraysElementForElement) {
  SDF::Obj* quad = dict->PutArray("Q");
  // All values differ, so a misplaced pair shows: (1, 8) lands in q[1] and (2, 3) in q[0].
  const double values[8] = {1, 8, 2, 3, 4, 5, 6, 7};
  for (double v : values) quad->PushBackNumber(v);
  XQPoint q[4];
  ASSERT_EQ(xqQuadFromArray(q, quad), 0);
  EXPECT_EQ(q[1].x, 1);  // the first pair is p1
  EXPECT_EQ(q[0].x, 2);
  SDF::Obj* back = dict->PutArray("B");
  // This entry must be replaced, not appended to: the size is 8 afterwards, not 9.
  back->PushBackNumber(99);
  ASSERT_EQ(xqQuadToArray(q, back), 0);
  ASSERT_EQ(back->Size(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(back->GetAt(i)->GetNumber(), values[i]) << i;
  SDF::Obj* seven = dict->PutArray("S");
  for (int i = 0; i < 7; ++i) seven->PushBackNumber(i);
  EXPECT_EQ(xqQuadFromArray(q, seven), 12);
  SDF::Obj* rect = dict->PutArray("R");
  for (int i = 0; i < 4; ++i) rect->PushBackNumber(0);
  ASSERT_EQ(xqRectToArray(XQRect{40, 10, 20, 30}, rect), 0);
  XQRect r{};
  ASSERT_EQ(xqRectFromArrayObj(&r, rect), 0);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(xqRectFromArrayObj(&r, dict), 35);
  yzvErrorClear();
}

}  // namespace
}  // namespace kyv::Qestra
