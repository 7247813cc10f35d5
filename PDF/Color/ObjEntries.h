#pragma once
// Entry access shared by the colour-space and function readers: references
// are resolved, and a null value counts as absent.
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/Types.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/ComplianceErrorSet.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Color {

inline SDF::Obj* Direct(SDF::Obj* obj) {
  if (!obj) return nullptr;
  SDF::Obj* direct = obj->GetDirect(true);
  return direct && !direct->IsNull() ? direct : nullptr;
}

// An optional entry of a dictionary or stream.
inline SDF::Obj* FindEntry(SDF::Obj* dict, const SDF::Name& key) {
  if (!dict || !(dict->IsDict() || dict->IsStream())) return nullptr;
  return Direct(dict->FindObj(key));
}

// A required entry: "The dictionary does not contain required key: " when
// absent.
inline SDF::Obj* GetEntry(SDF::Obj* dict, const SDF::Name& key) {
  SDF::Obj* found = FindEntry(dict, key);
  if (!found) {
    KYV_THROW("false", "The dictionary does not contain required key: %s", key.GetName());
  }
  return found;
}

inline SDF::Obj* ArrayAt(SDF::Obj* array, int i) { return Direct(array->GetAt(i)); }

// Element i as a number; the object errors of other kinds pass through.
inline double NumberAt(SDF::Obj* array, int i) {
  SDF::Obj* element = array->GetAt(i);
  SDF::Obj* direct = element ? element->GetDirect(true) : nullptr;
  if (!direct) KYV_THROW("element", "Array::GetAt - Index is out of range");
  return direct->GetNumber();
}

// Truncates toward zero, holding values outside Int32 (and NaN, as 0) in
// range: numbers from files never reach an undefined conversion.
inline Int32 TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Int32>(v);
}

// Up to `limit` bytes of a stream's decoded data.
inline std::vector<Byte> ReadDecoded(SDF::Obj* stream, UInt64 limit) {
  std::vector<Byte> data;
  std::unique_ptr<Filters::Filter> filter = stream->GetDecodedStream();
  if (!filter) return data;
  Filters::FilterReader reader(*filter);
  Byte chunk[16384];
  while (data.size() < limit) {
    UInt64 want = limit - data.size();
    if (want > sizeof chunk) want = sizeof chunk;
    const UInt32 got = reader.Read(chunk, static_cast<UInt32>(want));
    if (got == 0) break;
    data.insert(data.end(), chunk, chunk + got);
  }
  return data;
}

// The document's conformance level (PDF/A levels 1 to 11), 0 without one.
inline Int32 ConformanceLevelOf(SDF::SDFDoc* doc) {
  const Int32 level = doc && doc->GetImpl() ? doc->GetImpl()->GetConformanceLevel() : 0;
  return level >= 1 && level <= 11 ? level : 0;
}

// Records a conformance finding about `obj` while the document is checked.
inline void RecordConformance(SDF::SDFDoc* doc, int code, SDF::Obj* obj) {
  if (!ConformanceLevelOf(doc)) return;
  if (obj) {
    doc->GetImpl()->GetComplianceErrors().AddForObj(code, obj);
  } else {
    doc->GetImpl()->GetComplianceErrors().Add(code);
  }
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
