// Fuzzes the custom appearance XML reader with raw XML (not Base64), so that
// the fuzzer reaches the element handling directly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Base64.h"
#include "Common/Exception.h"
#include "FDF/CustomApParser.h"
#include "FDF/XFDFParser.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  RefPtr<SDF::SDFDoc> doc = FDF::CreateEmptyFDFDocument();
  const std::string b64 = Base64Encode(data, UInt32(size));
  try {
    SDF::Obj* obj = FDF::ReadCustomAppearance(b64, doc.Get());
    FDF::DirectObjDeleter()(obj);
  } catch (const Common::Exception&) {
  }
  return 0;
}
