// Fuzzes opening a document from bytes at the object level: the document
// reads the cross-reference data and, when that fails, rebuilds the table by
// the repair scan; then every object of the table is loaded, and the save's
// reachability walk runs over it. Only the library's own exception may come out, and
// nothing may hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/Filter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/MarkReferencedVst.h"
#include "SDF/SDFDoc.h"
#include "PDF/Korvane.h"

using namespace kyv;

// The library is set up once for the whole run, as a program does; each
// input then costs only its own opening and walking.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  RefPtr<SDF::SDFDoc> handle;
  try {
    handle.Reset(new SDF::SDFDoc(data, static_cast<UInt32>(size), false));
  } catch (const Common::Exception&) {
    return 0;
  }
  SDF::DocImpl* doc = handle->GetImpl();

  for (UInt32 n = 1; n < doc->m_xref.Size(); ++n) {
    SDF::Indirect* entry = doc->m_xref.Find(n);
    if (!entry || entry->IsFree()) continue;
    try {
      SDF::Obj* value = entry->GetRefObj();
      if (value && value->IsStream()) {
        std::unique_ptr<Filters::Filter> raw = value->GetRawStream(false);
        (void)raw;
      }
    } catch (const Common::Exception&) {
    }
  }
  // The save's reachability walk over whatever was loaded.
  try {
    if (SDF::Indirect* trailer = doc->m_xref.Find(0)) {
      SDF::MarkReferencedVst marker;
      trailer->Accept(marker);
      while (marker.Step()) {
      }
    }
  } catch (const Common::Exception&) {
  }
  return 0;
}
