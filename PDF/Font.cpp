#include "PDF/Font.h"

#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {

Font::Font(SDF::SharedResource* impl) { m_link.Attach(impl); }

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
