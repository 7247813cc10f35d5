#pragma once
#include "PDF/Color/ColorSpaceImpl.h"

namespace kyv {
namespace PDF {
namespace Color {

// The device RGB space: red, green and blue, each 0 to 1.
class DeviceRGB : public ColorSpaceImpl {
public:
  explicit DeviceRGB(SDF::Obj* obj) : ColorSpaceImpl(obj) {}

  int GetType() const override;
  int GetComponentNum() const override { return 3; }
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
