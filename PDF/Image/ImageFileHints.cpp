/*
 * Reads the page choice and the XPS flag from a hint dictionary, leaving the defaults in place
 * when the dictionary or an entry is missing, free or of another type.
 */
#include "PDF/Image/ImageFileHints.h"

#include <cmath>

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

ImageFileHints ReadImageFileHints(SDF::Obj* hints) {
  ImageFileHints out;
  if (!hints || hints->IsFree() || !SDF::Obj::IsDict(hints)) return out;
  SDF::Obj* xps = hints->FindObj("XPS_SPEC");
  if (xps && !xps->IsFree() && xps->IsBool()) out.xps_spec = xps->GetBool();
  SDF::Obj* page = hints->FindObj("PageNumber");
  if (page && !page->IsFree() && page->IsNumber()) {
    const double v = page->GetNumber();
    // A value from the file never becomes an out-of-range integer.
    if (std::isnan(v)) {
      // NaN fails both range comparisons below, so it is caught first; in-range values lose their
      // fraction, 2.9 giving 2.
      out.page_number = -1;
    } else if (v >= 2147483647.0) {
      out.page_number = 2147483647;
    } else if (v <= -2147483648.0) {
      out.page_number = -2147483647 - 1;
    } else {
      out.page_number = static_cast<Int32>(v);
    }
  }
  return out;
}

}  // namespace PDF
}  // namespace kyv
