/*
 * Declares the one-component space whose conversions replace those of the base class for both rows
 * and points.
 */
#pragma once
#include "PDF/Color/ColorSpaceImpl.h"

namespace kyv {
namespace PDF {
namespace Color {

// The device grey space: one component, 0 black to 1 white.
class DeviceGray : public ColorSpaceImpl {
public:
  explicit DeviceGray(SDF::Obj* obj) : ColorSpaceImpl(obj) {}

  int GetType() const override;
  // One byte a pixel, so the byte count given to a row conversion equals its number of pixels.
  int GetComponentNum() const override { return 1; }
  void InitColor(ColorPoint& out) const override;
  void Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2Gray(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2RGB(const ColorPoint& in, ColorPoint& out) const override;
  void Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const override;
  void Convert2CMYK(const ColorPoint& in, ColorPoint& out) const override;
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
