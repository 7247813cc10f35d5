#include "SDF/SDFDoc.h"

#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"

namespace kyv {
namespace SDF {

namespace {

// Adds a new value, releasing it when the document refuses it.
Indirect* AddNew(DocImpl* doc, Obj* value) {
  try {
    return doc->AddObj(value);
  } catch (...) {
    delete value;
    throw;
  }
}

}  // namespace

SDFDoc::SDFDoc() {
  // The implementation points this handle at itself before it makes objects.
  new DocImpl(this);
}

SDFDoc::~SDFDoc() { delete m_impl; }

Obj* SDFDoc::GetTrailer() { return m_impl->GetTrailer(); }
Indirect* SDFDoc::GetObj(UInt32 num) { return m_impl->GetObj(num); }
UInt32 SDFDoc::XRefSize() const { return m_impl->m_xref.Size(); }

Indirect* SDFDoc::CreateIndirectArray() { return AddNew(m_impl, new Array()); }
Indirect* SDFDoc::CreateIndirectDict() { return AddNew(m_impl, new Dict()); }
Indirect* SDFDoc::CreateIndirectName(const char* name) { return AddNew(m_impl, new Name(name)); }
Indirect* SDFDoc::CreateIndirectNull() { return m_impl->AddObj(m_impl->GetSharedNull()); }

}  // namespace SDF
}  // namespace kyv
