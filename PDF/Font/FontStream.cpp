#include "PDF/Font/FontStream.h"

#include <algorithm>
#include <memory>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

bool ReadFontStream(SDF::Obj* obj, std::vector<UInt8>& out, UInt32 cap) {
  out.clear();
  if (obj == nullptr || !obj->IsStream()) return false;
  std::unique_ptr<Filters::Filter> filter = obj->GetDecodedStream();
  if (!filter) return false;
  // Room for what the dictionary says the decoded data holds, so that the
  // buffer is not regrown (and its pages faulted in) several times over. A
  // hint far beyond the stored bytes is not trusted that far.
  // A Type 1 program gives the lengths of its three parts.
  double hint = FindNumber(obj, "Length1", 0);
  if (hint > 0) hint += std::max(0.0, FindNumber(obj, "Length2", 0)) + std::max(0.0, FindNumber(obj, "Length3", 0));
  if (!(hint > 0)) hint = FindNumber(obj, "DL", 0);
  const double stored = obj->GetRawStreamLength();
  hint = std::min({hint, 256 * stored + 65536.0, double(cap), double(UInt32(1) << 26)});
  if (hint > 0) {
    out.reserve(static_cast<size_t>(hint));
    // Flate data of a known size inflates in one step, about twice as fast
    // as a window at a time; a wrong size falls back to the stepwise way.
    Filters::ExpectWholeData(filter.get(), static_cast<UInt64>(hint));
  }
  // Each window is copied once, straight into the result.
  Filters::FilterReader reader(filter.get());
  for (;;) {
    if (reader.BytesInWindow() == 0 && reader.NextWindow() == 0) break;
    const UInt32 n = reader.BytesInWindow();
    if (out.size() + n > cap) {
      out.clear();
      return false;
    }
    const size_t at = out.size();
    out.resize(at + n);
    reader.Read(out.data() + at, n);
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
