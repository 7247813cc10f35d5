#include "PDF/Font/FontStream.h"

#include <memory>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

bool ReadFontStream(SDF::Obj* obj, std::vector<UInt8>& out, UInt32 cap) {
  out.clear();
  if (obj == nullptr || !obj->IsStream()) return false;
  std::unique_ptr<Filters::Filter> filter = obj->GetDecodedStream();
  if (!filter) return false;
  Filters::FilterReader reader(filter.get());
  UChar buf[16384];
  for (;;) {
    UInt32 n = reader.Read(buf, sizeof buf);
    if (n == 0) break;
    if (out.size() + n > cap) {
      out.clear();
      return false;
    }
    out.insert(out.end(), buf, buf + n);
  }
  return true;
}

SDF::Obj* FindEntry(SDF::Obj* dict, const char* key) {
  if (dict == nullptr || !(dict->IsDict() || dict->IsStream())) return nullptr;
  SDF::Obj* value = dict->FindObj(key);
  if (value == nullptr || value->IsNull()) return nullptr;
  return value;
}

double FindNumber(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* value = FindEntry(dict, key);
  return value != nullptr && value->IsNumber() ? value->GetNumber() : fallback;
}

const char* FindName(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = FindEntry(dict, key);
  return value != nullptr && value->IsName() ? value->GetName() : nullptr;
}

}  // namespace PDF
}  // namespace kyv
