/*
 * Gives callers a handle on a shading by resolving the object, looking in the shared-resource
 * cache and creating an implementation when none is found there.
 */
#include "PDF/Shading.h"

#include "Common/Exception.h"
#include "SDF/DocumentResourceCache.h"
#include "PDF/Shading/ShadingImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

Shading::Shading(SDF::Obj* obj) {
  if (!obj) return;
  SDF::Obj* direct = obj->GetDirect(true);
  if (!direct || direct->IsNull()) return;
  SDF::SharedResourceLink found;
  if (SDF::FindSharedResource(direct, found)) {
    // This check at the entry is what lets GetImpl use a static_cast: a link taken from the cache
    // is kept only if its resource is a ShadingImpl.
    if (!dynamic_cast<Shd::ShadingImpl*>(found.GetResource())) {
      throw Common::Exception("v", __LINE__, __FILE__, "kyv::PDF::Shading::Shading", "Corrupt SH", 0);
    }
    m_link = found;
    return;
  }
  SDF::AttachSharedResource(m_link, Shd::ShadingImpl::Create(direct));
}

Shading& Shading::operator=(const Shading& other) {
  m_link.AssignHandle(other.m_link);
  return *this;
}

Shd::ShadingImpl* Shading::GetImpl() const noexcept {
  return static_cast<Shd::ShadingImpl*>(m_link.GetResource());
}

Shd::ShadingImpl& Shading::Get() const {
  Shd::ShadingImpl* impl = GetImpl();
  if (!impl) throw Common::Exception("mp_impl", __LINE__, __FILE__, "kyv::PDF::Shading::Get", "NULL Shading", 0);
  return *impl;
}

// Unlike Get, a null handle gives nullptr here instead of an exception.
SDF::Obj* Shading::GetSDFObj() const {
  Shd::ShadingImpl* impl = GetImpl();
  return impl ? impl->GetSDFObj() : nullptr;
}

int Shading::GetType() const { return Get().GetType(); }

}  // namespace PDF
}  // namespace kyv
