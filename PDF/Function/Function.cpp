/*
 * Lets callers hold functions by value while the implementation lives as a shared resource
 * attached to the function's object. Construction from an object reuses a resource already
 * attached and calls FunctionImpl::Create only when there is none. Evaluation and the type and
 * cardinality queries pass through Checked, which throws on a null handle, whereas GetSDFObj
 * answers null.
 */
#include "PDF/Function/Function.h"

#include "Common/Exception.h"
#include "PDF/Function/FunctionImpl.h"
#include "SDF/DocumentResourceCache.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

FunctionImpl* Checked(FunctionImpl* impl, const char* function) {
  if (!impl) throw Common::Exception("mp_impl", __LINE__, __FILE__, function, "NULL Function", 0);
  return impl;
}

}  // namespace

Function::Function(SDF::Obj* obj) {
  if (!obj) return;
  // The lookup and the attachment both use the resolved object, so different references to one
  // function lead to the same implementation.
  SDF::Obj* direct = obj->GetDirect(true);
  if (!direct) return;
  SDF::SharedResourceLink found;
  if (SDF::FindSharedResource(direct, found)) {
    // The resource found on the object may be of another class. This check is what allows GetImpl
    // to use a static_cast.
    if (!dynamic_cast<FunctionImpl*>(found.GetResource())) {
      throw Common::Exception("v", __LINE__, __FILE__, "kyv::PDF::Function::Function",
                              "Corrupt Function", 0);
    }
    m_link = found;
    return;
  }
  SDF::AttachSharedResource(m_link, FunctionImpl::Create(direct));
}

Function::Function(FunctionImpl* impl) {
  if (impl) SDF::AttachSharedResource(m_link, impl);
}

Function& Function::operator=(const Function& other) {
  m_link.AssignHandle(other.m_link);
  return *this;
}

FunctionImpl* Function::GetImpl() const noexcept {
  return static_cast<FunctionImpl*>(m_link.GetResource());
}

SDF::Obj* Function::GetSDFObj() const {
  FunctionImpl* impl = GetImpl();
  return impl ? impl->GetSDFObj() : nullptr;
}

int Function::GetType() const { return Checked(GetImpl(), "kyv::PDF::Function::GetType")->GetType(); }

int Function::GetInputCardinality() const {
  return Checked(GetImpl(), "kyv::PDF::Function::GetInputCardinality")->GetInputCardinality();
}

int Function::GetOutputCardinality() const {
  return Checked(GetImpl(), "kyv::PDF::Function::GetOutputCardinality")->GetOutputCardinality();
}

void Function::Eval(const double* in, double* out) const {
  Checked(GetImpl(), "kyv::PDF::Function::Eval")->Eval(in, out);
}

}  // namespace PDF
}  // namespace kyv
