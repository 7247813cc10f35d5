#pragma once
// Rows of four-byte pixels, B, G, R and one left out (a page as it is
// drawn), narrowed to three bytes a pixel for the image writers: groups of
// pixels to a vector shuffle where the processor has one, the rest one at a
// time.
#include "Common/Types.h"

namespace kyv {
namespace Filters {

// `width` pixels at `in` as R, G, B at `out` (B, G, R when `rgb` is false).
// `out` may be `in` itself or lie before it in the same buffer (rows moved
// down); nothing past the row's 3 × `width` bytes is written.
void PackBGRXRow(const UChar* in, UChar* out, UInt32 width, bool rgb = true);

// The same, R, G, B into another buffer; the pixels at `in` are set back to
// white (0xFF bytes) once read, so that the page needs no second pass to be
// cleared for the next one.
void PackBGRXRowWhiten(UChar* in, UChar* out, UInt32 width);

}  // namespace Filters
}  // namespace kyv
