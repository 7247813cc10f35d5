#pragma once
#include "PDF/Color/ColorSpaceImpl.h"

namespace kyv {
namespace PDF {
namespace Color {

// The device CMYK space: cyan, magenta, yellow and black, each 0 to 1.
class DeviceCMYK : public ColorSpaceImpl {
public:
  explicit DeviceCMYK(SDF::Obj* obj) : ColorSpaceImpl(obj) {}

  int GetType() const override;
  int GetComponentNum() const override { return 4; }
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
