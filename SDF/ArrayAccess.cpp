/*
 * Reads array elements by unsigned index, answering null or a fallback where there is no such
 * element, and orders objects by number.
 */
#include "SDF/ArrayAccess.h"

#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

Obj* ArrayCursor::Current() const {
  if (!array || !array->IsArray()) return nullptr;
  if (index >= static_cast<UInt32>(array->Size())) return nullptr;
  return array->GetAt(static_cast<int>(index));
}

double GetArrayNumber(const Obj* obj, UInt32 index, double fallback) {
  // For an array of three, index 3 gives the fallback.
  if (!obj || !obj->IsArray() || index >= static_cast<UInt32>(obj->Size())) return fallback;
  const Obj* element = obj->GetAt(static_cast<int>(index));
  if (!element || element->IsNull()) return fallback;
  return element->GetNumber();
}

// Neither pointer may be null.
bool ObjNumLess(const Obj* a, const Obj* b) { return a->GetObjNum() < b->GetObjNum(); }

}  // namespace SDF
}  // namespace kyv
