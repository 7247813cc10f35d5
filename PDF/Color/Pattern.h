#pragma once
#include "PDF/Color/ColorSpaceImpl.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

// The pattern space. Without a base space a colour in it is the pattern alone; with one, the components of the base space come with it.
// Its colours are patterns, not values: every conversion writes nothing.
class Pattern : public ColorSpaceImpl {
public:
  // `base` may be a null handle.
  Pattern(SDF::Obj* obj, const ColorSpace& base);
  explicit Pattern(SDF::Obj* obj) : Pattern(obj, ColorSpace()) {}
  ~Pattern() override;

  // The name /Pattern, or [/Pattern base] for uncoloured patterns.
  static Pattern* FromObject(SDF::Obj* cs);

  int GetType() const override;
  // The base space's components; 1 without a base space.
  int GetComponentNum() const override;
  void InitColor(ColorPoint& out) const override;
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
  ColorSpace GetBaseColorSpace() const override { return m_base; }
  void SetBaseColorSpace(const ColorSpace& cs) override { m_base = cs; }

private:
  ColorSpace m_base;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
