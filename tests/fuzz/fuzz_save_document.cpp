// Fuzzes saving: a document opened from bytes gets one changed object, is
// saved whole (with object streams and with a classic table) and
// incrementally, and each output is opened again. Only the library's own
// exception may come out, and nothing may hang or grow without bound.
#include <cstddef>
#include <cstdint>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

using namespace kyv;

namespace {

void SaveAndReopen(const uint8_t* data, size_t size, UInt32 flags) {
  RefPtr<SDF::SDFDoc> doc;
  try {
    doc.Reset(new SDF::SDFDoc(data, static_cast<UInt32>(size), false));
  } catch (const Common::Exception&) {
    return;
  }
  try {
    if (SDF::Obj* trailer = doc->GetTrailer()) trailer->PutName("KyvFuzz", "Saved");
    const char* out = nullptr;
    UInt32 out_size = 0;
    doc->Save(out, out_size, flags, nullptr, "%PDF-1.7");
    RefPtr<SDF::SDFDoc> reread(new SDF::SDFDoc(out, out_size, false));
    if (SDF::Obj* trailer = reread->GetTrailer()) (void)trailer->FindObj("Root");
  } catch (const Common::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SaveAndReopen(data, size, 0);
  SaveAndReopen(data, size, SDF::SDFDoc::e_classic_xref);
  SaveAndReopen(data, size, SDF::SDFDoc::e_incremental);
  SaveAndReopen(data, size, SDF::SDFDoc::e_remove_unreferenced);
  return 0;
}
