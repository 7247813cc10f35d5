/*
 * Implements the Pattern space, which carries an optional base space and leaves its outputs
 * untouched in every conversion.
 */
#include "PDF/Color/Pattern.h"

#include "PDF/Color/ObjEntries.h"

namespace kyv {
namespace PDF {
namespace Color {

Pattern::Pattern(SDF::Obj* obj, const ColorSpace& base) : ColorSpaceImpl(obj), m_base(base) {}

Pattern::~Pattern() = default;

// The caller takes ownership of the new object. A bare name, a one-element array or a null second
// element gives a null base.
Pattern* Pattern::FromObject(SDF::Obj* cs) {
  ColorSpace base;
  if (cs && cs->IsArray() && cs->Size() > 1) {
    SDF::Obj* under = Direct(cs->GetAt(1));
    if (under) base = ColorSpace(under);
  }
  return new Pattern(cs, base);
}

int Pattern::GetType() const { return ColorSpace::kPattern; }

// Answers 1 without a base, so callers that want 0 for patterns must test the type first, as
// SideOf does.
int Pattern::GetComponentNum() const {
  return m_base.GetImpl() ? m_base.GetImpl()->GetComponentNum() : 1;
}

// `out` keeps whatever it held, so callers cannot count on an initial colour.
void Pattern::InitColor(ColorPoint&) const {}
void Pattern::Convert2Gray(const Byte*, UInt64, Byte*) const {}
void Pattern::Convert2Gray(const ColorPoint&, ColorPoint&) const {}
void Pattern::Convert2RGB(const Byte*, UInt64, Byte*) const {}
void Pattern::Convert2RGB(const ColorPoint&, ColorPoint&) const {}
void Pattern::Convert2CMYK(const Byte*, UInt64, Byte*) const {}
void Pattern::Convert2CMYK(const ColorPoint&, ColorPoint&) const {}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
