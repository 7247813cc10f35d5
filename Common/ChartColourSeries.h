#pragma once
// Colour series for charts that need more colours than their palette has:
// darker shades of the palette first, then the palette made opaque, then
// ever lighter shades of the colours already in the series.
#include "Common/FlexVector.h"
#include "Common/Types.h"

namespace kyv {

// Fills `out` with exactly `count` colours (ARGB) derived from the
// `size` colours of `palette`; an empty palette gives an empty series.
void BuildColourSeries(const UInt32* palette, UInt32 size, UInt32 count, FlexVector<UInt32, 0>& out);

}  // namespace kyv
