#pragma once
// Whether UTF-16 text has a PDFDocEncoding byte for every unit. The standard
// security handler of revisions 2 to 4 hashes passwords as PDFDocEncoding
// bytes, and refuses a password that would convert lossily.
#include "Common/Types.h"
#include "Common/UStringRef.h"

namespace kyv {

// True when the PDFDocEncoding encoder gives the unit a byte other than 0.
bool IsPDFDocEncodableUnit(Unicode unit) noexcept;

// Applies the predicate to each unit in order; false at the first unit it
// refuses, true otherwise (and for an empty view).
template <typename Predicate>
bool AllUnitsSatisfy(UStringRef view, Predicate predicate) {
  for (UInt32 i = 0; i < view.Size(); ++i) {
    if (!predicate(view[i])) return false;
  }
  return true;
}

// True when count is 0 or every unit is encodable.
bool IsPDFDocEncodable(const Unicode* units, UInt32 count) noexcept;

}  // namespace kyv
