#pragma once
// The engine's matrix, point, rectangle and quadrilateral operations that
// go by name, over the matrix of xqtext.h and the rectangle of xqd.h.
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtext.h"

namespace kyv::Common {
class Matrix2D;
}
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

XQMatrix* xqMatrixIdentity(XQMatrix* m);
void xqMatrixTransformXY(float* outX, float* outY, const XQMatrix& m, float x, float y);
XQPoint* xqMatrixTransformPoint(XQPoint* dst, const XQMatrix& m, const XQPoint& src);
XQPoint* xqMatrixTransformQuad(XQPoint dst[4], const XQMatrix& m, const XQPoint src[4]);
// (left, bottom) and (right, top) mapped, not normalised again: a mirror
// leaves top below bottom.
XQRect* xqMatrixTransformRectCorners(XQRect* dst, const XQMatrix& m, const XQRect& src);
// The inverse, worked in double: 19 ("non-invertible matrix") with dst
// untouched when |det| < 3e-8.
int calcInverseMatrix(XQMatrix* dst, const XQMatrix& m);
XQMatrix* xqMatrixFromDoubles(XQMatrix* dst, double a, double b, double c, double d, double e, double f);
// A rotation by theta (radians) about the centre, and a horizontal skew.
XQMatrix* xqMatrixRotationAbout(XQMatrix* dst, double theta, XQPoint centre);
XQMatrix* xqMatrixSkewAbout(XQMatrix* dst, double theta, XQPoint centre);
// 1, 2, 3: a quarter, half and three-quarter turn; any other code the identity.
XQMatrix* xqMatrixQuarterTurn(XQMatrix* dst, int code);
// The skew left once the rotation is taken out (radians): pi for a mirror
// that also turns.
float xqMatrixSkewAngle(const XQMatrix& m);
bool xqMatrixHasLargeSkew(const XQMatrix& m);
void xqMatrixScaleFactors(float* sx, float* sy, const XQMatrix& m);
// As above, negative for an axis with a negative component.
void xqMatrixSignedScaleFactors(float* sx, float* sy, const XQMatrix& m);

// Rotations by degrees about a centre, in place.
void xqPointRotateAbout(XQPoint* p, float degrees, XQPoint centre);
void xqPointRotate(XQPoint* p, float degrees, float cx, float cy);
void xqPointsRotate(XQPoint* points, int count, float degrees, float cx, float cy);

float xqRectWidth(const XQRect& r);
float xqRectHeight(const XQRect& r);
void xqRectClear(XQRect* r);
// All four values exactly 0.
bool xqRectIsUnset(const XQRect& r);
// The union, an unset rectangle counting as empty.
XQRect* xqRectUnionSet(XQRect* dst, const XQRect& a, const XQRect& b);
void xqQuadClear(XQPoint q[4]);
XQRect* xqQuadBounds(XQRect* r, const XQPoint q[4]);

void xqMatrixToKyv(Common::Matrix2D* target, const XQMatrix& m);
// Turns the corners (left, bottom) and (right, top) in place, without
// normalising.
void xqRectRotateAbout(XQRect* r, float degrees, float cx, float cy);
// Where the line through p at the angle (degrees) crosses the quad's
// outline, in edge order p0-p1, p1-p2, p2-p3, p3-p0; false with the
// outputs untouched when it crosses fewer than twice.
bool xqQuadChordAt(XQPoint* out1, XQPoint* out2, const XQPoint q[4], XQPoint p, float degrees);

// [left bottom right top]: 35 for no array, else as xqArrayToRect.
int xqRectFromArrayObj(XQRect* r, SDF::Obj* array);
// Elements 0 to 3 become left, bottom, right and top.
int xqRectToArray(const XQRect& r, SDF::Obj* array);
// Eight numbers as QuadPoints hold them (p1, p0, p2, p3): 12 for another
// count, else the or of the element results (what could be read is kept).
int xqQuadFromArray(XQPoint q[4], SDF::Obj* array);
// The array emptied and given p1, p0, p2, p3.
int xqQuadToArray(const XQPoint q[4], SDF::Obj* array);

}  // namespace kyv::Qestra
