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
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
