#pragma once
// Reading entries of objects that may be missing or freed: a freed indirect
// object reads as absent, so comparisons treat it like a missing entry.
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace LiveEntries {

inline SDF::Obj* Live(SDF::Obj* o) {
  if (!o) return nullptr;
  if (o->IsIndirect() && o->IsFree()) return nullptr;
  return o;
}

// `key` of a dictionary or stream; null when either is missing or freed.
inline SDF::Obj* Entry(SDF::Obj* dict, const char* key) {
  dict = Live(dict);
  if (!dict || (!dict->IsDict() && !dict->IsStream())) return nullptr;
  return Live(dict->FindObj(key));
}

inline bool DeepEqual(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return a == b;
  return a->IsEqual(b, true, nullptr);
}

}  // namespace LiveEntries
}  // namespace PDF
}  // namespace kyv
