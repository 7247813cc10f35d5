#pragma once
// Matrices and rectangles read from the arrays of PDF dictionaries (form
// and group Matrix and BBox entries).
#include "Common/Matrix2D.h"
#include "Common/Rect.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// An array of exactly six numbers as a matrix; anything else is the
// identity.
Common::Matrix2D MatrixFromArray(SDF::Obj* array);

}  // namespace PDF
}  // namespace kyv
