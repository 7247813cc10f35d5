#include "Layout/FlowDocument/PaddingX4.h"

#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

bool PaddingX4::SetProperty(UInt16 id, const PropertyValue& value) {
  switch (id) {
    case PropertyKey::kLeft: left = PropertyToInt32(value); return true;
    case PropertyKey::kUp: up = PropertyToInt32(value); return true;
    case PropertyKey::kRight: right = PropertyToInt32(value); return true;
    case PropertyKey::kDown: down = PropertyToInt32(value); return true;
    default: return false;
  }
}

namespace {
Int32 SaturatedSum(Int32 a, Int32 b) {
  const Int64 s = static_cast<Int64>(a) + b;
  if (s > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (s < -0x7FFFFFFFLL - 1) return static_cast<Int32>(-0x7FFFFFFFLL - 1);
  return static_cast<Int32>(s);
}
}  // namespace

Shape Shape::Collapse() const {
  return Shape(PaddingX4(SaturatedSum(HardExtent.left, SoftExtent.left), SaturatedSum(HardExtent.up, SoftExtent.up),
                         SaturatedSum(HardExtent.right, SoftExtent.right),
                         SaturatedSum(HardExtent.down, SoftExtent.down)),
               PaddingX4());
}

}  // namespace Layout
}  // namespace kyv
