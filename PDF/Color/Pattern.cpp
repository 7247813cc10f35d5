#include "PDF/Color/Pattern.h"

namespace kyv {
namespace PDF {
namespace Color {

Pattern::Pattern(SDF::Obj* obj, const ColorSpace& base) : ColorSpaceImpl(obj), m_base(base) {}

Pattern::~Pattern() = default;

int Pattern::GetType() const { return ColorSpace::kPattern; }

int Pattern::GetComponentNum() const {
  return m_base.GetImpl() ? m_base.GetImpl()->GetComponentNum() : 1;
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
