#pragma once
// Annotations that follow their objects: moving or scaling an annotation
// (or its popup) by a matrix, with the geometry each subtype keeps.
#include <cstdint>

namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQMatrix;
struct XQPage;

// Moves the annotation, or with as_popup its /Popup (nothing without one,
// made at least min_popup_size wide and high first when that is above 0),
// by the matrix. 0 or the error code (10 for a missing argument).
int xqAnnotTransform(XQPage* page, SDF::Obj* annot, const XQMatrix* matrix, int as_popup, float min_popup_size);
// The subtype's own geometry: quadrilaterals, line ends, vertices and ink
// strokes, and the page's item of the annotation. 0 or the error code.
int xqAnnotTransformGeometry(XQPage* page, SDF::Obj* annot, const XQMatrix* matrix, float scale_x, float scale_y);
// Every (x, y) pair of the number array through the matrix; for markup
// annotations the pairs at the array's smallest x then take the
// annotation's left edge.
void xqAnnotTransformPoints(SDF::Obj* annot, SDF::Obj* array, const XQMatrix* matrix);

}  // namespace kyv::Qestra
