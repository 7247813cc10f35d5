#include "PDF/Font.h"

#include "SDF/DocumentResourceCache.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {

// A font already made from the same object is shared, and `impl` then goes.
Font::Font(SDF::SharedResource* impl) {
  if (impl) SDF::AttachSharedResource(m_link, impl);
}

Font& Font::operator=(const Font& other) {
  m_link.AssignHandle(other.m_link);
  return *this;
}

SDF::Obj* Font::GetSDFObj() const {
  SDF::SharedResource* impl = m_link.GetResource();
  return impl ? impl->GetSDFObj() : nullptr;
}

}  // namespace PDF
}  // namespace kyv
