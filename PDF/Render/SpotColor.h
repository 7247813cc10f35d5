#pragma once
// The spot inks of a page's colour spaces, for the spot planes of
// separations output.
#include <string>
#include <vector>

#include "PDF/Render/SpotPlanes.h"

namespace kyv {
namespace PDF {
class ColorSpace;
namespace Render {

// The colorant names of a Separation (one) or DeviceN space array; empty for
// other spaces or a damaged array.
std::vector<std::string> ColorantNames(const ColorSpace& space);

// Prepares the planes' next paint for a colour in `space` with `count`
// components `comps` (0..1), as SpotPlanes::PrepareColor does for its
// colorants; an Indexed colour over spot inks paints its table entry's inks.
SpotPlanes::PrepareResult PrepareSpotColor(SpotPlanes& spots, const ColorSpace& space, const double* comps,
                                           int count, bool overprint, double cmyk[4]);

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
