#pragma once
// Colour spaces as the content reader meets them: the family and the
// component count of a colour-space object (a name, an abbreviation, an
// array or a profile stream), and the handle for it. The reader needs the
// family and count to check operands and to size inline images; the handle
// is what consumers convert colours through.
#include "Common/Types.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class ContentResources;

// The family code (ColorSpace::Type) of a colour-space object: names and the
// inline-image abbreviations (G, RGB, CMYK, I), arrays by their first
// element, a bare ICC profile stream. kUnknownSpace for anything else.
Int32 ClassifyColorSpace(SDF::Obj* cs);

// Components of one colour in the space; 0 when they cannot be told (an
// unknown family, a broken array). Pattern counts its underlying space's
// components (0 for a coloured-pattern space). Bounded: an Indexed or
// Pattern chain is followed a few levels only.
Int32 GetColorSpaceComponentCount(SDF::Obj* cs);

// Makes the handle for a colour-space object. The device families and
// Pattern map to the library-wide spaces; every other family is built (and
// shared per document) by the colour-space handle. It may throw; the reader
// treats a throw as a bad colour space.
ColorSpace CreateContentColorSpace(SDF::Obj* cs);

}  // namespace PDF
}  // namespace kyv
