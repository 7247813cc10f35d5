// The save slots of the document handle.
#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {

// Goes through the memory form below, so the whole document is built before the first byte reaches
// `out`. A save that throws leaves `out` untouched.
void SDFDoc::Save(Filters::Filter& out, UInt32 flags, ProgressMonitor* progress,
                  const char* header) {
  const char* bytes = nullptr;
  UInt32 size = 0;
  Save(bytes, size, flags, progress, header);
  Filters::FilterWriter writer(out);
  writer.WriteBuffer(bytes, size);
  // The writer sits on top of `out`, so whatever it still holds must be passed down before `out`
  // itself is flushed.
  writer.Flush();
  out.Flush();
}

void SDFDoc::Save(const char*& out_buffer, UInt32& out_size, UInt32 flags,
                  ProgressMonitor* progress, const char* header) {
  m_impl->SaveToBuffer(out_buffer, out_size, flags, progress, header);
}

void SDFDoc::Save(const UString& path, UInt32 flags, ProgressMonitor* progress,
                  const char* header) {
  m_impl->SaveToPath(path, flags, progress, header);
}

void SDFDoc::FinishPendingSignature(Filters::Filter& output) {
  m_impl->FinishPendingSignature(output);
}

// This form and the two after it take the same signature bytes and field and differ only in where
// the result goes: a filter, a memory buffer or a path.
void SDFDoc::SaveCustomSignature(const UInt8* signature, size_t size, Obj* field, Filters::Filter& out) {
  m_impl->SaveCustomSignatureToFilter(signature, size, field, out);
}

void SDFDoc::SaveCustomSignature(const UInt8* signature, size_t size, Obj* field,
                                 const char*& out_buffer, UInt32& out_size) {
  m_impl->SaveCustomSignatureToBuffer(signature, size, field, out_buffer, out_size);
}

void SDFDoc::SaveCustomSignature(const UInt8* signature, size_t size, Obj* field, const UString& path) {
  m_impl->SaveCustomSignatureToPath(signature, size, field, path);
}

}  // namespace SDF
}  // namespace kyv
