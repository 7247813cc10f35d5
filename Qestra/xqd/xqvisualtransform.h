#pragma once

// Transforming visual objects in place: the points of a path, the glyphs
// and matrix of a text object, the matrix of an image, and everything
// inside a group.
namespace kyv::Qestra {

struct XQPage;
struct XQVisual;
struct XQMatrix;
struct XQPoint;

// A matrix that flattens what it maps (|det| below 3e-8) or holds a value
// that is not finite: refused, as no transform could be undone by another.
bool xqMatrixIsSingular(const XQMatrix& m);
// Applies m (after the object's own placement) with the line-width scale
// s; a locked visual is left alone. 0, or 24 for a singular matrix (the
// visual unchanged) or 3 for a path operation the engine does not know.
int xqVisTransform(XQPage* page, XQVisual* v, const XQMatrix& m, float s);
int xqPathTransform(XQPage* page, XQVisual* v, const XQMatrix& m, float s);
int xqTextTransform(XQPage* page, XQVisual* v, const XQMatrix& m, float s);
int xqImageTransform(XQPage* page, XQVisual* v, const XQMatrix& m);
// The group's matrix and every descendant.
int xqGroupTransform(XQPage* page, XQVisual* group, const XQMatrix& m, float s);
// Each sibling from first up to (not including) stop, locked ones left
// alone. 0, or the first failure, which ends the walk.
int xqVisTransformRange(XQPage* page, XQVisual* first, XQVisual* stop, const XQMatrix& m, float s);
// (c, d) of the matrix, (0, 0) for none.
XQPoint xqMatrixGetColumn2(const XQMatrix* m);

// A host's own transform of an image or a path: while one is installed,
// xqImageTransform (or xqPathTransform) hands it every object it would
// move, after the matrix passed the singular test, and answers its status
// in place of moving the object itself. Null (the default) leaves the
// engine's own transform. The hooks belong to the engine context.
using XQTransformHook = int (*)(XQPage* page, XQVisual* object, const XQMatrix* matrix, float scale);
XQTransformHook xqImageTransformHook();
XQTransformHook xqPathTransformHook();
void xqSetImageTransformHook(XQTransformHook hook);
void xqSetPathTransformHook(XQTransformHook hook);

}  // namespace kyv::Qestra
