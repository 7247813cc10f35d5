#include "PDF/Color/DeviceGray.h"

#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

int DeviceGray::GetType() const { return ColorSpace::kDeviceGray; }

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
