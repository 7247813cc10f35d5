#include "PDF/Linearization/ObjLength.h"

#include <exception>

#include "Filters/CountFilter.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/WriteIndirectObject.h"

namespace kyv {
namespace SDF {

UInt32 GetObjLength(Indirect* obj, bool /*flag*/, Filters::Filter* sink) {
  if (!obj || !sink) return 0;
  try {
    const UInt64 before = sink->Count();
    Filters::FilterWriter out(sink);
    // The save's own writer, so that the count is what a save writes.
    WriteIndirectObject(out, *obj, nullptr);
    out.Flush();
    const UInt64 length = sink->Count() - before;
    return length > 0xFFFFFFFFull ? 0 : static_cast<UInt32>(length);
  } catch (const std::exception&) {
    return 0;
  }
}

UInt32 GetObjLength(Indirect* obj, bool flag) {
  Filters::CountFilter counter;
  return GetObjLength(obj, flag, &counter);
}

}  // namespace SDF
}  // namespace kyv
