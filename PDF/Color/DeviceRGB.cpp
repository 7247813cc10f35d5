#include "PDF/Color/DeviceRGB.h"

#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

int DeviceRGB::GetType() const { return ColorSpace::kDeviceRGB; }

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
