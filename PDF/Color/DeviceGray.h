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
  int GetComponentNum() const override { return 1; }
};

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
