#include "PDF/DispCache/DispListBuilder.h"

#include "PDF/DispCache/DispCache.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

DispListBuilder::DispListBuilder(Disp& disp) : m_disp(disp) {}

void DispListBuilder::Record(SDF::Obj* page, DispView& root) {
  SetRecordingJob(&m_disp, &root);
  Begin(page);
  try {
    RecordForJob();
  } catch (...) {
    End();
    throw;
  }
  End();
}

bool DispListBuilder::CanRecordInBackground(SDF::DocImpl& doc, std::string& path) {
  // The second instance reads the file: the document must be that file,
  // complete, unchanged, and readable without a password.
  if (doc.GetFilePath().Empty() || doc.GetInputSecurityHandler() || !doc.IsInputComplete() ||
      doc.IsNewDocument() || doc.GetConformanceLevel() != 0 || doc.m_xref.AnyModified()) {
    return false;
  }
  path = doc.GetFilePath().ConvertToUtf8();
  return !path.empty();
}

Disp::Job DispListBuilder::MakeJob(DispCache* cache, std::string path, UInt32 xref_size) {
  return [cache, path = std::move(path), xref_size](Disp& disp, DispView& view) {
    DispCache::ShadowLease shadow = cache->LeaseShadow(path, xref_size, disp);
    if (!shadow.doc) return;  // the view ends caching-failed: the renderer parses
    SDF::Indirect* entry = shadow.doc->GetObjOrNull(disp.GetRoot().first);
    if (!entry || entry->GetGenNum() != disp.GetRoot().second || !entry->IsDict()) return;
    DispListBuilder builder(disp);
    builder.Record(entry, view);
  };
}

}  // namespace PDF
}  // namespace kyv
