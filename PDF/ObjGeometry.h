#pragma once
// Matrices and rectangles read from the arrays of PDF dictionaries (form
// and group Matrix and BBox entries).
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// An array of exactly six numbers as a matrix; anything else is the
// identity.
Common::Matrix2D MatrixFromArray(SDF::Obj* array);

// The box a page's content is placed by: its MediaBox, or its CropBox (of at
// least four numbers) clipped to the MediaBox; a CropBox outside the
// MediaBox that has a size is taken as it is. Normalised.
Rect PagePlacementBox(SDF::Obj* page);

// The page's default matrix for `box` and its rotation in quarter turns,
// without a y flip: it takes the rotated box to the origin.
Common::Matrix2D PageRotationMatrix(const Rect& box, Int32 quarter_turns);

}  // namespace PDF
}  // namespace kyv
