#pragma once
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

// The pattern space. Without a base space a colour in it is the pattern alone; with one, the components of the base space come with it.
class Pattern : public ColorSpaceImpl {
public:
  // `base` may be a null handle.
  Pattern(SDF::Obj* obj, const ColorSpace& base);
  explicit Pattern(SDF::Obj* obj) : Pattern(obj, ColorSpace()) {}
  ~Pattern() override;

  int GetType() const override;
  // The base space's components; 1 without a base space.
  int GetComponentNum() const override;
  const ColorSpace& GetBaseColorSpace() const noexcept { return m_base; }

private:
  ColorSpace m_base;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
