#include "PDF/Color/ColorSpaceImpl.h"

#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Color {

ColorSpaceImpl::ColorSpaceImpl(SDF::Obj* obj) : m_obj(obj), m_doc(obj ? obj->GetDoc() : nullptr) {}

ColorSpaceImpl::~ColorSpaceImpl() = default;

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
