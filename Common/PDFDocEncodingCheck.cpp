/*
 * Tests UTF-16 text unit by unit, so the halves of a surrogate pair are judged separately.
 */
#include "Common/PDFDocEncodingCheck.h"

#include "Common/TextEncoding.h"

namespace kyv {

bool IsPDFDocEncodableUnit(Unicode unit) noexcept {
  UInt8 byte = 0;
  return UnicodeToPDFDocEncoding(unit, &byte) && byte != 0;
}

bool IsPDFDocEncodable(const Unicode* units, UInt32 count) noexcept {
  // Returns before units is used, so the pointer may be null here.
  if (count == 0) return true;
  return AllUnitsSatisfy(UStringRef(units, count), IsPDFDocEncodableUnit);
}

}  // namespace kyv
