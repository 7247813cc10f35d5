// Fuzzes opening a document from bytes at the object level: the document
// reads the cross-reference data and, when that fails, rebuilds the table by
// the repair scan; then every object of the table is loaded, and the save's
// reachability walk runs over it. Only the library's own exception may come out, and
// nothing may hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "Filters/Filter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/MarkReferencedVst.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityManager.h"
#include "SDF/StreamDataWriter.h"
#include "PDF/Korvane.h"

using namespace kyv;

// The library is set up once for the whole run, as a program does; each
// input then costs only its own opening and walking.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  // The library's own scheme is enabled for a few numbers, so that files
  // naming them take that path; new stream data goes to the temporary store.
  for (int n = 0; n < 10; ++n) {
    SDF::SecurityManager::Instance().RegisterHandler(
        "KYV_Custom" + std::to_string(n), {"custom", &SDF::CreateDefaultSecurityHandler});
  }
  SDF::StreamDataWriter::SetSpoolDefaults(true, 0);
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
  if (!doc->IsSecurityInitialised()) {
    try {
      doc->InitStdSecurityHandler(UString(""));
    } catch (const Common::Exception&) {
    }
  }
  bool replaced = false;

  for (UInt32 n = 1; n < doc->m_xref.Size(); ++n) {
    SDF::Indirect* entry = doc->m_xref.Find(n);
    if (!entry || entry->IsFree()) continue;
    try {
      SDF::Obj* value = entry->GetRefObj();
      if (value && value->IsStream()) {
        std::unique_ptr<Filters::Filter> raw = value->GetRawStream(false);
        (void)raw;
        if (!replaced) {
          // The first stream's data replaced in place (into the store) and read back.
          replaced = true;
          value->SetStreamData(reinterpret_cast<const char*>(data), static_cast<UInt32>(size / 2),
                               nullptr);
          std::unique_ptr<Filters::Filter> back = value->GetRawStream(false);
          (void)back;
        }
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
